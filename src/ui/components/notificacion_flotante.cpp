/*
 * Shows a small always-on-top toast in the bottom right corner of the primary screen. The
 * constructor builds the widgets, sizes the toast to its message and places it; mostrar() then
 * closes the toast on display, takes its place in a shared pointer and starts the countdown.
 * Timeout, close button and a press on the toast all lead to animar_cierre(), which closes the
 * widget and clears the shared pointer if it still refers to this toast. The widget deletes itself
 * on closing, so nobody else has to free it.
 */
#include "ui/components/notificacion_flotante.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/icons.h"
#include "ui/styles.h"
#include "utils/i18n.h"

namespace {

// Palette entries, read when a toast is built: a toast lives seconds, so it
// never outlives a theme switch by much.
struct ColoresToast {
    // Colours the strip along the top edge and, for errors, the alert icon too.
    QString banda;
    QString fondo_emblema;
    QString borde_emblema;
    QString titulo;
};

ColoresToast colores(bool es_error) {
    if (es_error) {
        return {
            color_tema(QStringLiteral("texto_error")), color_tema(QStringLiteral("error_fondo")),
            color_tema(QStringLiteral("error_borde")), color_tema(QStringLiteral("texto_error"))};
    }
    return {color_tema(QStringLiteral("azul_accion")),
            color_tema(QStringLiteral("azul_destacado_fondo")),
            color_tema(QStringLiteral("azul_destacado_borde")),
            color_tema(QStringLiteral("texto_primario"))};
}

// The width is fixed, while the height is a lower bound that longer messages exceed.
constexpr int ANCHO_TOAST = 380;
constexpr int ALTO_MINIMO_TOAST = 94;

// Holds the one toast regarded as current. Being a QPointer, it also falls back to null if that
// toast is destroyed by some other route.
QPointer<NotificacionFlotante>& instancia_activa_ref() {
    static QPointer<NotificacionFlotante> instancia;
    return instancia;
}

}  // namespace

MarcoToastFrame::MarcoToastFrame(bool es_error, QWidget* parent)
    : QFrame(parent), es_error(es_error) {
    // The style sheet selects the frame by this name. QLabel derives from QFrame, so a plain
    // QFrame rule would draw the card's border around the labels as well.
    setObjectName(QStringLiteral("MarcoToast"));
}

// The base class paints first; the two-pixel strip would otherwise be covered by the frame's own
// drawing. The colour is looked up again on each repaint, unlike the others, which are fixed at
// construction.
void MarcoToastFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter pintor(this);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(QColor(colores(es_error).banda));
    pintor.drawRoundedRect(QRectF(0, 0, width(), 2), 1.0, 1.0);
}

// The toast is a top-level widget with no Qt parent: `parent` is only remembered as the window to
// bring forward on a press, and does not own the toast.
NotificacionFlotante::NotificacionFlotante(const QString& mensaje, bool es_error,
                                           const QString& titulo, QWidget* parent, int duracion_ms)
    : QWidget(nullptr), parent_app(parent), duracion_ms(duracion_ms), es_error(es_error) {
    // A sub-window tool window stays out of the taskbar; showing it without
    // activation leaves the keyboard focus with whatever the user is doing.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::SubWindow);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing is what frees the toast, so a pointer to it must not be used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const ColoresToast c = colores(es_error);

    auto* exterior = new QVBoxLayout(this);
    exterior->setContentsMargins(8, 8, 8, 8);  // room for the shadow

    marco = new MarcoToastFrame(es_error, this);
    marco->setStyleSheet(QStringLiteral("QFrame#MarcoToast { background: %1; "
                                        "border: 1px solid %2; border-radius: 10px; }")
                             .arg(color_tema(QStringLiteral("superficie_tarjeta")),
                                  color_tema(QStringLiteral("borde_medio"))));
    auto* sombra = new QGraphicsDropShadowEffect(marco);
    sombra->setBlurRadius(20);
    sombra->setOffset(0, 4);
    sombra->setColor(QColor(0, 0, 0, 40));
    marco->setGraphicsEffect(sombra);
    exterior->addWidget(marco);

    auto* fila = new QHBoxLayout(marco);
    fila->setContentsMargins(14, 10, 14, 10);
    fila->setSpacing(12);

    auto* emblema = new QLabel(marco);
    emblema->setObjectName(QStringLiteral("EmblemaToast"));
    emblema->setFixedSize(40, 40);
    emblema->setAlignment(Qt::AlignCenter);
    // The radius is half of the 40-pixel side, which makes the square label a circle.
    emblema->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %2; "
                                          "border-radius: 20px;")
                               .arg(c.fondo_emblema, c.borde_emblema));
    const QIcon icono = es_error ? Iconos::alert(24, c.banda) : Iconos::emblem(26);
    emblema->setPixmap(icono.pixmap(24, 24));
    fila->addWidget(emblema);

    auto* columna = new QVBoxLayout();
    columna->setSpacing(2);
    columna->setAlignment(Qt::AlignVCenter);

    // Without a title of its own a toast carries the product's name.
    auto* lbl_titulo = new QLabel(titulo.isEmpty() ? _t("app_nombre") : titulo, marco);
    lbl_titulo->setObjectName(QStringLiteral("TituloToast"));
    lbl_titulo->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 10, QFont::DemiBold));
    // A font-family in the style sheet takes precedence over the family given to QFont, while size
    // and weight still come from the QFont.
    lbl_titulo->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none; font-family: %2;")
            .arg(c.titulo, PILA_FUENTES));
    columna->addWidget(lbl_titulo);

    auto* lbl_mensaje = new QLabel(mensaje, marco);
    lbl_mensaje->setObjectName(QStringLiteral("MensajeToast"));
    lbl_mensaje->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // Wrapping makes the label's height depend on its width, which the measurement further down
    // relies on.
    lbl_mensaje->setWordWrap(true);
    lbl_mensaje->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none; font-family: %2;")
            .arg(color_tema(QStringLiteral("texto_secundario")), PILA_FUENTES));
    columna->addWidget(lbl_mensaje);
    // The stretch gives the text whatever width the emblem and the close button leave.
    fila->addLayout(columna, 1);

    auto* cerrar = new QPushButton(QStringLiteral("✕"), marco);
    cerrar->setObjectName(QStringLiteral("CerrarToast"));
    cerrar->setFixedSize(22, 22);
    cerrar->setCursor(Qt::PointingHandCursor);
    cerrar->setAccessibleName(_t("aviso_cerrar"));
    cerrar->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                       "font-size: 11px; font-weight: bold; border-radius: 4px; }\n"
                       "QPushButton:hover { background: %2; color: %3; }")
            .arg(color_tema(QStringLiteral("texto_apoyo")),
                 color_tema(QStringLiteral("superficie_elevada")),
                 color_tema(QStringLiteral("texto_primario"))));
    connect(cerrar, &QPushButton::clicked, this, &NotificacionFlotante::animar_cierre);
    fila->addWidget(cerrar);

    // A long message wraps and the toast grows to show all of it: laid out
    // once at the fixed width, the text column's width is known.
    setFixedWidth(ANCHO_TOAST);
    resize(ANCHO_TOAST, ALTO_MINIMO_TOAST);
    exterior->activate();
    const int alto_mensaje = lbl_mensaje->heightForWidth(lbl_mensaje->width());
    // Keeps the layout from squeezing the label and cutting off its last lines.
    lbl_mensaje->setMinimumHeight(alto_mensaje);
    // Adds the outer margins, the row's margins, the title, the spacing between title and message,
    // and the message. With a title of 18 and a message of 48 that is 16 + 20 + 18 + 2 + 48 = 104,
    // so the toast is 104 high; with a message of 16 the sum is 72 and the minimum of 94 applies.
    const int alto = 2 * 8 + 2 * 10 + lbl_titulo->sizeHint().height() + 2 + alto_mensaje;
    setFixedSize(ANCHO_TOAST, std::max(ALTO_MINIMO_TOAST, alto));

    // Placed once, at construction; Qt's right() and bottom() are inclusive.
    if (QScreen* pantalla = QGuiApplication::primaryScreen()) {
        // The available area leaves out the taskbar. For an area of 1920 by 1040 at the origin,
        // right() is 1919 and bottom() 1039, so a toast of 380 by 94 goes to (1519, 925). Without
        // a primary screen no position is set.
        const QRect area = pantalla->availableGeometry();
        move(area.right() - width() - 20, area.bottom() - height() - 20);
    }
}

// Null when no toast is current.
NotificacionFlotante* NotificacionFlotante::instancia_activa() {
    return instancia_activa_ref();
}

// Call it once per toast, since each call creates another timer.
void NotificacionFlotante::mostrar() {
    QPointer<NotificacionFlotante>& activa = instancia_activa_ref();
    if (activa && activa != this) {
        try {
            activa->animar_cierre();
        } catch (...) {
            // A toast that cannot be closed must not keep the new one off screen.
        }
    }
    // Must come after the previous toast has closed, because that toast's animar_cierre() resets
    // the shared pointer.
    activa = this;
    show();

    // As a child of the toast the timer is destroyed with it, so it cannot fire on a deleted
    // widget.
    timer_autocierre = new QTimer(this);
    timer_autocierre->setSingleShot(true);
    connect(timer_autocierre, &QTimer::timeout, this, &NotificacionFlotante::animar_cierre);
    timer_autocierre->start(duracion_ms);
}

// Closes at once; nothing is animated. With delete-on-close Qt only schedules the deletion, so
// `this` remains valid for the lines after close() and for the caller.
void NotificacionFlotante::animar_cierre() {
    close();
    // A replaced toast whose timer fires late must leave the newer one alone.
    QPointer<NotificacionFlotante>& activa = instancia_activa_ref();
    if (activa == this) {
        activa = nullptr;
    }
}

void NotificacionFlotante::mousePressEvent(QMouseEvent* event) {
    // Presses the labels let through land here; the close button keeps its own.
    if (parent_app && parent_app->isWindow()) {
        parent_app->showNormal();
        parent_app->raise();
        parent_app->activateWindow();
    }
    animar_cierre();
    // Still valid after closing, because the deletion waits for the event loop.
    QWidget::mousePressEvent(event);
}

// Builds and shows a toast in one step. The result is for observation only: the toast frees itself
// on closing, so a caller that keeps it should use a QPointer.
NotificacionFlotante* mostrar_notificacion_flotante(const QString& mensaje, bool es_error,
                                                    const QString& titulo, QWidget* parent,
                                                    int duracion_ms) {
    auto* toast = new NotificacionFlotante(mensaje, es_error, titulo, parent, duracion_ms);
    toast->mostrar();
    return toast;
}
