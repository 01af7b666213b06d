#include "ui/tabs/tab_progreso.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

TabProgreso::TabProgreso(VentanaPrincipal* parent) : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    lbl_titulo = new QLabel(this);
    lbl_archivo = new QLabel(this);
    lbl_cifras = new QLabel(this);
    btn_sync_ahora = new QPushButton(QStringLiteral(" Sincronizar Ahora"), this);
    layout->addWidget(lbl_titulo);
    layout->addWidget(lbl_archivo);
    layout->addWidget(lbl_cifras);
    layout->addWidget(btn_sync_ahora);
    layout->addStretch();
    connect(btn_sync_ahora, &QPushButton::clicked, parent_window,
            [this] { parent_window->iniciar_sincronizacion(false); });
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabProgreso::reset() {
    porcentaje_ = 0;
    lbl_cifras->clear();
}

void TabProgreso::establecer_progreso(int porcentaje) {
    porcentaje_ = porcentaje;
    lbl_cifras->setText(QStringLiteral("%1 %").arg(porcentaje_));
}

void TabProgreso::actualizar_estadisticas(int procesados, int total, qint64) {
    lbl_cifras->setText(
        QStringLiteral("%1 % · %2 / %3").arg(porcentaje_).arg(procesados).arg(total));
}

void TabProgreso::actualizar_velocidad_y_eta(double, double) {}

void TabProgreso::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_actividad"));
}

void TabProgreso::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    btn_sync_ahora->setStyleSheet(boton_primario_style());
}

void TabProgreso::establecer_bloqueado(bool bloqueado) {
    btn_sync_ahora->setEnabled(!bloqueado && !parent_window->sincronizacion_activa());
}
