/*
 * Builds a self-closing notice and drives its countdown. The constructor lays out the card and
 * starts a repeating timer; each tick lowers the remaining time and derives both the bar and the
 * seconds label from it, until the window closes. Button, Escape and timeout all end in hideEvent,
 * which stops the timer. The card and the emblem paint themselves, the latter from an SVG file or,
 * failing that, with drawn shapes.
 */
#include "ui/components/aviso_conectado.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/icons.h"
#include "ui/styles.h"
#include "utils/i18n.h"

namespace {

const QString COLOR_ACENTO = QStringLiteral("#7085DE");

QString texto_contador(int segundos) {
    return _t("aviso_cerrando_en").arg(segundos);
}

}  // namespace

TarjetaConectadoFrame::TarjetaConectadoFrame(QWidget* parent) : QFrame(parent) {
    // The card's style sheet selects this object name, so the two must change together.
    setObjectName(QStringLiteral("TarjetaConectado"));
}

void TarjetaConectadoFrame::paintEvent(QPaintEvent* event) {
    // The base class paints first; otherwise the frame could cover the accent line.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath linea;
    linea.addRoundedRect(QRectF(0, 0, width(), 2), 1.0, 1.0);
    painter.fillPath(linea, QColor(COLOR_ACENTO));
}

WidgetEmblemaCircular::WidgetEmblemaCircular(QWidget* parent) : QWidget(parent) {
    setFixedSize(76, 76);
    const QString ruta =
        QDir(Iconos::directorio_assets()).filePath(QStringLiteral("app_emblem.svg"));
    // Without the file the renderer stays null, which usa_archivo reads as a call for the drawn
    // emblem. When created, the renderer belongs to this widget.
    if (QFile::exists(ruta)) {
        renderer = new QSvgRenderer(ruta, this);
    }
}

// Covers two failures: a missing file leaves a null pointer, and a file that does not parse as SVG
// leaves an invalid renderer.
bool WidgetEmblemaCircular::usa_archivo() const {
    return renderer != nullptr && renderer->isValid();
}

void WidgetEmblemaCircular::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fondo(59, 130, 246, 20);
    QColor borde(59, 130, 246, 50);
    painter.setPen(QPen(borde, 1.25));
    painter.setBrush(fondo);
    // The 2 px inset keeps the outline's outer half inside the 76 px widget.
    painter.drawEllipse(QRectF(2, 2, 72, 72));

    if (usa_archivo()) {
        // Centred in the 76 px square: 14 + 48 + 14 across and 16 + 44 + 16 down.
        renderer->render(&painter, QRectF(14, 16, 48, 44));
        return;
    }
    painter.setBrush(Qt::NoBrush);
    QPen nube(QColor(QStringLiteral("#60a5fa")), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(nube);
    painter.drawEllipse(QRectF(22, 26, 32, 22));
    QPen marca(QColor(QStringLiteral("#10b981")), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(marca);
    // The three points form the check mark: down to the low corner at (36, 42), then up to the
    // right.
    const QPointF puntos[] = {QPointF(31, 37), QPointF(36, 42), QPointF(46, 31)};
    painter.drawPolyline(puntos, 3);
}

// An empty address selects the general sentence, so the text never shows a gap where the address
// would be. Both forms end with the same closing phrase.
QString VentanaAvisoConectado::texto_descripcion(const QString& correo) {
    const QString segunda = _t("aviso_ya_puedes");
    if (correo.isEmpty()) {
        return _t("aviso_vinculada") + segunda;
    }
    // The address comes from the account: it must not be able to add markup.
    return _t("aviso_tu_cuenta") + correo.toHtmlEscaped() + _t("aviso_se_ha_vinculado") + segunda;
}

// The remaining time starts equal to the total. The countdown begins here and not when the window
// is shown, so a delay before showing it shortens the time on screen.
VentanaAvisoConectado::VentanaAvisoConectado(QWidget* parent, const QString& correo,
                                             int duracion_ms)
    : QDialog(parent), duracion_total_ms(duracion_ms), tiempo_restante_ms(duracion_ms) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    // The window itself is transparent, so only the rounded card and its shadow are seen.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(460, 500);
    // Not modal: the rest of the program stays usable while the notice counts down.
    setModal(false);

    auto* exterior = new QVBoxLayout(this);
    // This margin leaves transparent room around the card in which its shadow can be drawn.
    exterior->setContentsMargins(16, 16, 16, 16);

    card = new TarjetaConectadoFrame(this);
    // Selecting by object name matters because QLabel derives from QFrame: a bare QFrame rule
    // would also put the border and background on the labels inside.
    card->setStyleSheet(
        QStringLiteral("QFrame#TarjetaConectado { background-color: %1; "
                       "border: 1px solid %2; border-radius: 12px; }")
            .arg(color_tema(QStringLiteral("superficie_tarjeta")),
                 color_tema(QStringLiteral("borde_medio"))));
    auto* sombra = new QGraphicsDropShadowEffect(card);
    sombra->setBlurRadius(24);
    sombra->setOffset(0, 6);
    sombra->setColor(QColor(0, 0, 0, 40));
    card->setGraphicsEffect(sombra);
    exterior->addWidget(card);

    auto* columna = new QVBoxLayout(card);
    columna->setContentsMargins(28, 26, 28, 24);
    columna->setSpacing(10);
    columna->setAlignment(Qt::AlignCenter);

    emblema = new WidgetEmblemaCircular(card);
    columna->addWidget(emblema, 0, Qt::AlignHCenter);

    lbl_insignia = new QLabel(_t("aviso_insignia"), card);
    lbl_insignia->setObjectName(QStringLiteral("InsigniaConectado"));
    lbl_insignia->setFont(QFont(QStringLiteral("Segoe UI"), 9, QFont::Bold));
    // Twice the 13 px corner radius set below, which gives the badge fully round ends.
    lbl_insignia->setFixedHeight(26);
    lbl_insignia->setStyleSheet(
        QStringLiteral("QLabel { %1 border-radius: 13px; font-family: %2; }")
            .arg(insignia_style(true), PILA_FUENTES));
    columna->addWidget(lbl_insignia, 0, Qt::AlignHCenter);

    lbl_titulo = new QLabel(_t("aviso_titulo"), card);
    lbl_titulo->setObjectName(QStringLiteral("TituloConectado"));
    lbl_titulo->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 18, QFont::Bold));
    lbl_titulo->setStyleSheet(
        QStringLiteral("QLabel { color: %1; margin-top: 2px; background: transparent; "
                       "border: none; }")
            .arg(color_tema(QStringLiteral("texto_primario"))));
    lbl_titulo->setAlignment(Qt::AlignCenter);
    columna->addWidget(lbl_titulo);

    lbl_descripcion = new QLabel(card);
    lbl_descripcion->setObjectName(QStringLiteral("DescripcionConectado"));
    // The text is always read as markup, so anything placed in it from outside must already be
    // escaped, as texto_descripcion does with the address.
    lbl_descripcion->setTextFormat(Qt::RichText);
    lbl_descripcion->setText(QStringLiteral("<div style=\"line-height: 150%;\">") +
                             texto_descripcion(correo) + QStringLiteral("</div>"));
    lbl_descripcion->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    lbl_descripcion->setWordWrap(true);
    lbl_descripcion->setAlignment(Qt::AlignCenter);
    lbl_descripcion->setStyleSheet(
        QStringLiteral("QLabel { color: %1; padding: 0 10px; background: transparent; "
                       "border: none; }")
            .arg(color_tema(QStringLiteral("texto_secundario"))));
    columna->addWidget(lbl_descripcion);

    barra_progreso = new QProgressBar(card);
    // The bar works in percent and starts full; the ticks empty it, whatever the duration.
    barra_progreso->setRange(0, 100);
    barra_progreso->setValue(100);
    barra_progreso->setTextVisible(false);
    barra_progreso->setFixedHeight(4);
    barra_progreso->setStyleSheet(barra_progreso_style());
    columna->addWidget(barra_progreso);

    // The lower bound keeps a duration under one second from announcing zero.
    lbl_contador = new QLabel(texto_contador(std::max(1, duracion_total_ms / 1000)), card);
    lbl_contador->setObjectName(QStringLiteral("ContadorConectado"));
    lbl_contador->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    lbl_contador->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; border: none; }")
            .arg(color_tema(QStringLiteral("texto_apoyo"))));
    lbl_contador->setAlignment(Qt::AlignCenter);
    columna->addWidget(lbl_contador);

    btn_cerrar = new QPushButton(_t("aviso_cerrar_ahora"), card);
    btn_cerrar->setFixedHeight(38);
    btn_cerrar->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    btn_cerrar->setCursor(Qt::PointingHandCursor);
    btn_cerrar->setStyleSheet(boton_primario_style());
    connect(btn_cerrar, &QPushButton::clicked, this, &QDialog::close);
    columna->addWidget(btn_cerrar);

    // Created last, after the bar and label that each tick updates. Only this constructor starts
    // it, so showing a closed notice again does not resume the countdown.
    timer = new QTimer(this);
    timer->setInterval(intervalo_ms);
    connect(timer, &QTimer::timeout, this, &VentanaAvisoConectado::_actualizar_cuenta_regresiva);
    timer->start();
}

// Counts nominal intervals, not measured time, so late ticks make the notice last somewhat longer
// than its duration.
void VentanaAvisoConectado::_actualizar_cuenta_regresiva() {
    tiempo_restante_ms -= intervalo_ms;
    // The total need not be a multiple of the interval: from 2500 ms in steps of 40, the 63rd tick
    // reaches -20, so a test for exactly zero would miss the end.
    if (tiempo_restante_ms <= 0) {
        timer->stop();
        close();
        return;
    }
    // Widened to 64 bits before multiplying, so a long duration cannot overflow an int. With 2460
    // of 2500 ms left, 246000 / 2500 gives 98.
    const int porcentaje = duracion_total_ms > 0
                               ? static_cast<int>(std::max<qint64>(
                                     0, qint64{tiempo_restante_ms} * 100 / duracion_total_ms))
                               : 0;
    barra_progreso->setValue(porcentaje);
    // Adding 900 before the integer division rounds most fractions up: 1100 ms reads 2 and 1060 ms
    // reads 1. At 60 ms the division gives 0, which the lower bound raises to 1.
    lbl_contador->setText(texto_contador(std::max(1, (tiempo_restante_ms + 900) / 1000)));
}

void VentanaAvisoConectado::hideEvent(QHideEvent* event) {
    // Closed early by the button or Escape: nothing left to count.
    timer->stop();
    QDialog::hideEvent(event);
}
