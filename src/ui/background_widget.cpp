/*
 * Fills the whole widget with one of two colour pairs, chosen through es_tema_oscuro, and caches
 * nothing.
 */
#include "ui/background_widget.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/styles.h"

BackgroundWidget::BackgroundWidget(QWidget* parent) : QWidget(parent) {}

void BackgroundWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter pintor(this);
    pintor.setRenderHint(QPainter::Antialiasing);
    // Ending at the current height stretches the gradient to any size: in a 600 px window the
    // second colour lands at y = 600.
    QLinearGradient degradado(0, 0, 0, height());
    if (es_tema_oscuro()) {
        degradado.setColorAt(0.0, QColor(0x00, 0x00, 0x00));
        degradado.setColorAt(1.0, QColor(0x12, 0x12, 0x14));
    } else {
        degradado.setColorAt(0.0, QColor(0xf8, 0xfa, 0xfc));
        degradado.setColorAt(1.0, QColor(0xff, 0xff, 0xff));
    }
    pintor.fillRect(rect(), degradado);
}
