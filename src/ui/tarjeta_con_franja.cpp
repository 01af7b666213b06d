/*
 * Paints a frame from its style sheet, then draws a rounded stripe over it. The constructor and
 * the theme refresh both build the sheet from the current object name.
 */
#include "ui/tarjeta_con_franja.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include "ui/styles.h"

TarjetaConFranjaSuperior::TarjetaConFranjaSuperior(QWidget* parent, const QString& nombre_objeto)
    : QFrame(parent) {
    // The sheet selects on the object name, so it must be set first.
    setObjectName(nombre_objeto);
    setStyleSheet(get_stylesheet());
}

QString TarjetaConFranjaSuperior::get_stylesheet() const {
    return get_glass_style(objectName());
}

void TarjetaConFranjaSuperior::actualizar_estilo() {
    setStyleSheet(get_stylesheet());
    update();
}

void TarjetaConFranjaSuperior::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter pintor(this);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(QColor(obtener_paleta_activa().value(QStringLiteral("azul_accion"))));
    // A radius of 1.25 is half the 2.5 height, so the stripe ends in semicircles.
    pintor.drawRoundedRect(QRectF(0, 0, width(), 2.5), 1.25, 1.25);
}
