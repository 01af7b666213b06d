#include "ui/tabs/tab_progreso.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/components/circular_progress.h"
#include "ui/components/stat_card.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

const QString VELOCIDAD_CERO = QStringLiteral("0.00 B/s");
const QString ETA_VACIA = QStringLiteral("--:--");

QFont fuente(const QString& familia, int puntos, int peso = QFont::Normal) {
    QFont f(familia, puntos, peso);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

}  // namespace

TabProgreso::TabProgreso(VentanaPrincipal* parent) : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->setContentsMargins(32, 28, 32, 28);

    auto* cabecera = new QHBoxLayout();
    lbl_titulo = new QLabel(_t("progreso_titulo"), this);
    lbl_titulo->setFont(fuente(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    btn_sync_ahora = new QPushButton(QStringLiteral(" ") + _t("inicio_sincronizar"), this);
    btn_sync_ahora->setFixedHeight(38);
    btn_sync_ahora->setCursor(Qt::PointingHandCursor);
    btn_sync_ahora->setIcon(Iconos::sync(16, true, QStringLiteral("#ffffff")));
    cabecera->addWidget(lbl_titulo);
    cabecera->addStretch();
    cabecera->addWidget(btn_sync_ahora);
    layout->addLayout(cabecera);

    card_progreso = new TarjetaConFranjaSuperior(this, QStringLiteral("Card_Progreso"));
    apply_shadow(card_progreso, 16, 4, 35);
    auto* tarjeta = new QVBoxLayout(card_progreso);
    tarjeta->setContentsMargins(28, 24, 28, 24);
    tarjeta->setSpacing(18);

    lbl_archivo = new QLabel(_t("progreso_estado_espera"), this);
    lbl_archivo->setFont(fuente(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    lbl_archivo->setWordWrap(true);
    lbl_archivo->setAlignment(Qt::AlignCenter);
    establecer_color_estado(QStringLiteral("#7085DE"));
    tarjeta->addWidget(lbl_archivo);

    auto* fila_anillo = new QHBoxLayout();
    progress_ring = new CircularProgress(card_progreso);
    fila_anillo->addStretch();
    fila_anillo->addWidget(progress_ring);
    fila_anillo->addStretch();
    tarjeta->addLayout(fila_anillo);

    auto* fila_metricas = new QHBoxLayout();
    fila_metricas->setSpacing(12);
    card_velocidad = new TarjetaMetrica(_t("progreso_tarjeta_velocidad"), VELOCIDAD_CERO,
                                        Iconos::speed(20, QStringLiteral("#7085DE")),
                                        QStringLiteral("#7085DE"), card_progreso);
    card_eta = new TarjetaMetrica(_t("progreso_tarjeta_eta"), ETA_VACIA,
                                  Iconos::eta(20, QStringLiteral("#d97706")),
                                  QStringLiteral("#d97706"), card_progreso);
    card_elementos = new TarjetaMetrica(_t("progreso_tarjeta_procesados"), QStringLiteral("0 / 0"),
                                        Iconos::processed(20, QStringLiteral("#059669")),
                                        QStringLiteral("#059669"), card_progreso);
    fila_metricas->addWidget(card_velocidad);
    fila_metricas->addWidget(card_eta);
    fila_metricas->addWidget(card_elementos);
    tarjeta->addLayout(fila_metricas);

    lbl_estadisticas = new QLabel(this);
    lbl_estadisticas->setFont(fuente(QStringLiteral("Segoe UI"), 10));
    lbl_estadisticas->setAlignment(Qt::AlignCenter);
    lbl_estadisticas->setWordWrap(true);
    aplicar_estilo_estadisticas();
    tarjeta->addWidget(lbl_estadisticas);

    layout->addWidget(card_progreso);
    layout->addStretch();

    connect(btn_sync_ahora, &QPushButton::clicked, parent_window,
            [this] { parent_window->iniciar_sincronizacion(false); });
    refrescar_estilos_tema();
}

void TabProgreso::reset() {
    progress_ring->set_value(0);
    card_velocidad->set_valor(VELOCIDAD_CERO);
    card_eta->set_valor(ETA_VACIA);
    card_elementos->set_valor(QStringLiteral("0 / 0"));
    mostrar_fallos(0);
}

void TabProgreso::actualizar_estadisticas(int procesados, int total, qint64) {
    if (total > 0) {
        card_elementos->set_valor(QStringLiteral("%1 / %2").arg(procesados).arg(total));
    }
}

void TabProgreso::actualizar_velocidad_y_eta(double velocidad_bps, double segundos_eta) {
    if (velocidad_bps > 0) {
        card_velocidad->set_valor(QString::fromStdString(formatear_bytes(velocidad_bps)) +
                                  QStringLiteral("/s"));
        card_eta->set_valor(QString::fromStdString(formatear_tiempo_restante(segundos_eta)));
    } else {
        card_velocidad->set_valor(VELOCIDAD_CERO);
        card_eta->set_valor(ETA_VACIA);
    }
}

void TabProgreso::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("progreso_titulo"));
    btn_sync_ahora->setText(QLatin1Char(' ') + _t("inicio_sincronizar"));
    card_velocidad->set_titulo(_t("progreso_velocidad").toUpper());
    card_eta->set_titulo(_t("progreso_eta").toUpper());
    card_elementos->set_titulo(_t("progreso_elementos").toUpper());
    // A run owns the status line until it ends.
    if (!parent_window->sincronizacion_activa()) {
        lbl_archivo->setText(_bloqueado ? _t("progreso_bloqueado") : _t("progreso_estado_espera"));
    }
    aplicar_estilo_estadisticas();
}

void TabProgreso::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    btn_sync_ahora->setStyleSheet(boton_llamativo_style());
    aplicar_estilo_estadisticas();
    card_progreso->actualizar_estilo();
    apply_shadow(card_progreso, 16, 4, 35);
    card_velocidad->refrescar_estilos_tema();
    card_eta->refrescar_estilos_tema();
    card_elementos->refrescar_estilos_tema();
    progress_ring->update();
}

void TabProgreso::establecer_bloqueado(bool bloqueado) {
    _bloqueado = bloqueado;
    // While a run is active its controls belong to it: an account update that
    // lands meanwhile changes them only once the run has ended.
    if (parent_window->sincronizacion_activa()) {
        return;
    }
    btn_sync_ahora->setEnabled(!bloqueado);
    if (bloqueado) {
        lbl_archivo->setText(_t("progreso_bloqueado"));
        establecer_color_estado(QStringLiteral("#dc2626"));
    } else {
        lbl_archivo->setText(_t("progreso_estado_espera"));
        establecer_color_estado(QStringLiteral("#7085DE"));
    }
}

void TabProgreso::establecer_color_estado(const QString& color) {
    color_estado_ = color;
    lbl_archivo->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; border: none; font-family: %2;")
            .arg(color, PILA_FUENTES));
}

void TabProgreso::mostrar_fallos(int cantidad) {
    fallos_ = cantidad < 0 ? 0 : cantidad;
    aplicar_estilo_estadisticas();
}

void TabProgreso::aplicar_estilo_estadisticas() {
    if (fallos_ > 0) {
        lbl_estadisticas->setText(
            (fallos_ == 1 ? _t("progreso_un_fallo") : _t("progreso_varios_fallos").arg(fallos_)) +
            _t("progreso_fallos_detalle"));
        lbl_estadisticas->setStyleSheet(
            QStringLiteral("color: #ef4444; background: transparent; border: none;"));
        return;
    }
    lbl_estadisticas->setText(_t("progreso_filtro_integridad"));
    lbl_estadisticas->setStyleSheet(estilo_texto_secundario());
}
