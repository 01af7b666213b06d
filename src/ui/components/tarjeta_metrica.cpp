/*
 * Builds a framed card from style-sheet strings and keeps it in step with the theme. The
 * constructor lays out an optional icon box beside a column with title and value. The setters
 * change the labels' text directly and the getters read it back from them, so no second copy
 * exists. Only the accent colour is stored, because the value's sheet is rebuilt from it. After a
 * theme change refrescar_estilos_tema must be called, as the sheets hold their colours as plain
 * text.
 */
#include "ui/components/tarjeta_metrica.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/styles.h"

namespace {

QString estilo_marco() {
    // The rules name the object because QLabel is itself a QFrame: a bare QFrame rule would also
    // draw the border and hover colours on the labels inside.
    return QStringLiteral(
               "QFrame#TarjetaMetrica { background-color: %1; border: 1px solid %2; "
               "border-radius: 8px; }\n"
               "QFrame#TarjetaMetrica:hover { background-color: %3; border: 1px solid %4; }")
        .arg(COLOR_SUPERFICIE_TARJETA, COLOR_BORDE_SUTIL, COLOR_SUPERFICIE_ELEVADA,
             COLOR_BORDE_MEDIO);
}

QString estilo_caja_icono(bool oscuro) {
    return QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: 8px;")
        .arg(oscuro ? QStringLiteral("#27272a") : QStringLiteral("#f1f5f9"),
             oscuro ? QStringLiteral("#3f3f46") : QStringLiteral("#e2e8f0"));
}

}  // namespace

TarjetaMetrica::TarjetaMetrica(const QString& titulo, const QString& valor_inicial,
                               const QIcon& icono, const QString& color_acento, QWidget* parent)
    : QFrame(parent), color_acento_(color_acento) {
    // Must match the name in estilo_marco(), or the frame's rules stop applying.
    setObjectName(QStringLiteral("TarjetaMetrica"));
    setStyleSheet(estilo_marco());
    apply_shadow(this, 10, 2, 25);

    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(14, 12, 14, 12);
    fila->setSpacing(12);

    // A null icon leaves lbl_icono null, which refrescar_estilos_tema checks for; the text column
    // then starts at the left margin.
    if (!icono.isNull()) {
        lbl_icono = new QLabel(this);
        lbl_icono->setFixedSize(36, 36);
        lbl_icono->setAlignment(Qt::AlignCenter);
        // Built with the light box, as the rest of the card; a theme refresh
        // sets the box of the active theme.
        lbl_icono->setStyleSheet(estilo_caja_icono(false));
        lbl_icono->setPixmap(icono.pixmap(20, 20));
        fila->addWidget(lbl_icono);
    }

    auto* columna = new QVBoxLayout();
    columna->setSpacing(2);
    lbl_titulo = new QLabel(titulo, this);
    lbl_titulo->setStyleSheet(estilo_titulo());
    lbl_valor = new QLabel(valor_inicial, this);
    lbl_valor->setStyleSheet(estilo_valor());
    columna->addWidget(lbl_titulo);
    columna->addWidget(lbl_valor);
    fila->addLayout(columna);
    // Takes the spare width, keeping icon and text together on the left.
    fila->addStretch();
}

QString TarjetaMetrica::estilo_titulo() const {
    return QStringLiteral(
               "color: %1; font-family: %2; font-size: 11px; font-weight: 600; "
               "background: transparent; border: none;")
        .arg(COLOR_TEXTO_SECUNDARIO, PILA_FUENTES);
}

QString TarjetaMetrica::estilo_valor() const {
    return QStringLiteral(
               "color: %1; font-family: %2; font-size: 15px; font-weight: 700; "
               "background: transparent; border: none;")
        .arg(color_acento_, PILA_FUENTES);
}

void TarjetaMetrica::set_color_acento(const QString& color) {
    color_acento_ = color;
    lbl_valor->setStyleSheet(estilo_valor());
}

void TarjetaMetrica::set_valor(const QString& texto) {
    lbl_valor->setText(texto);
}

void TarjetaMetrica::set_titulo(const QString& texto) {
    lbl_titulo->setText(texto);
}

QString TarjetaMetrica::valor() const {
    return lbl_valor->text();
}

QString TarjetaMetrica::titulo() const {
    return lbl_titulo->text();
}

void TarjetaMetrica::refrescar_estilos_tema() {
    setStyleSheet(estilo_marco());
    // The shadow's colour is fixed when it is made.
    apply_shadow(this, 10, 2, 25);
    if (lbl_icono != nullptr) {
        lbl_icono->setStyleSheet(estilo_caja_icono(es_tema_oscuro()));
    }
    // The value label is left alone here: its colour is the accent, which is not taken from the
    // theme.
    lbl_titulo->setStyleSheet(estilo_titulo());
}
