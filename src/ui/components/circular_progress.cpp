/*
 * Draws a percentage ring that eases towards its target. set_value fixes the target and restarts
 * the animation, whose steps write valor_animado through the Qt property; that setter stores the
 * number and asks for a repaint. paintEvent reads the moving value and not the target, so arc,
 * colour and text agree in mid-glide.
 */
#include "ui/components/circular_progress.h"

#include <QEasingCurve>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPropertyAnimation>

#include <algorithm>

#include "ui/styles.h"

CircularProgress::CircularProgress(QWidget* parent, int diametro, int grosor_barra)
    : QWidget(parent), grosor_barra_(grosor_barra) {
    setMinimumSize(diametro, diametro);
    setMaximumSize(diametro, diametro);
    // The animation finds the setter by this name, so it must match the Q_PROPERTY.
    animacion_ = new QPropertyAnimation(this, "valor_animado", this);
    animacion_->setEasingCurve(QEasingCurve::OutCubic);
    animacion_->setDuration(450);
}

void CircularProgress::set_value(int valor) {
    valor_objetivo_ = std::clamp(valor, 0, 100);
    animacion_->stop();
    // The start is the value drawn now, so a value that arrives mid-way
    // carries on from where the ring is instead of jumping back.
    animacion_->setStartValue(valor_animado_);
    animacion_->setEndValue(static_cast<double>(valor_objetivo_));
    animacion_->start();
}

void CircularProgress::set_valor_animado(double valor) {
    valor_animado_ = valor;
    update();
}

int CircularProgress::span_arco(double valor) {
    // Qt's angle unit is a sixteenth of a degree: 25 gives 0.25 * 360 * 16 = 1440, returned as
    // -1440, a quarter turn.
    return -static_cast<int>(valor / 100.0 * 360.0 * 16.0);
}

void CircularProgress::establecer_con_fallos(bool con_fallos) {
    con_fallos_ = con_fallos;
    update();
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter pintor(this);
    pintor.setRenderHint(QPainter::Antialiasing);
    const double t = grosor_barra_;
    // A pen straddles its path, so the square is inset by half the thickness: 220 and 14 give a
    // start of 7 and a side of 206.
    const QRectF rect(t / 2.0, t / 2.0, width() - t, height() - t);
    const bool oscuro = es_tema_oscuro();

    QPen pluma(QColor(oscuro ? "#27272a" : "#e2e8f0"), t, Qt::SolidLine, Qt::RoundCap,
               Qt::RoundJoin);
    pintor.setPen(pluma);
    pintor.drawArc(rect, 0, 360 * 16);

    const char* arco = valor_animado_ >= UMBRAL_COMPLETO ? "#10b981" : "#7085DE";
    pluma.setColor(QColor(con_fallos_ ? "#ef4444" : arco));
    pintor.setPen(pluma);
    pintor.drawArc(rect, 90 * 16, span_arco(valor_animado_));

    QFont fuente(QStringLiteral("Segoe UI Variable Display"));
    fuente.setStyleHint(QFont::SansSerif);
    fuente.setPixelSize(36);
    fuente.setBold(true);
    pintor.setFont(fuente);
    pintor.setPen(QColor(oscuro ? "#ffffff" : "#0f172a"));
    pintor.drawText(rect, Qt::AlignCenter,
                    QString::number(static_cast<int>(valor_animado_)) + QLatin1Char('%'));
}
