#include "ui/tabs/tab_inicio.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

TabInicio::TabInicio(VentanaPrincipal* parent) : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    lbl_titulo = new QLabel(this);
    lbl_resumen = new QLabel(this);
    btn_sincronizar = new QPushButton(this);
    btn_pausar = new QPushButton(QStringLiteral(" Pausar"), this);
    btn_detener = new QPushButton(this);
    btn_pausar->setEnabled(false);
    btn_detener->setEnabled(false);
    layout->addWidget(lbl_titulo);
    layout->addWidget(lbl_resumen);
    auto* fila = new QHBoxLayout();
    fila->addWidget(btn_sincronizar);
    fila->addWidget(btn_pausar);
    fila->addWidget(btn_detener);
    fila->addStretch();
    layout->addLayout(fila);
    layout->addStretch();
    connect(btn_sincronizar, &QPushButton::clicked, parent_window,
            [this] { parent_window->iniciar_sincronizacion(true); });
    connect(btn_pausar, &QPushButton::clicked, parent_window, &VentanaPrincipal::pausar_reanudar);
    connect(btn_detener, &QPushButton::clicked, parent_window,
            &VentanaPrincipal::detener_sincronizacion);
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabInicio::actualizar_lista_carpetas(const std::vector<CarpetaSincronizada>& carpetas) {
    QStringList lineas;
    for (const CarpetaSincronizada& carpeta : carpetas) {
        lineas << QString::fromStdString(carpeta.local) + QStringLiteral("  →  ") +
                      QString::fromStdString(carpeta.ruta_drive_visual);
    }
    lbl_resumen->setText(lineas.join(QLatin1Char('\n')));
}

void TabInicio::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_inicio"));
    btn_sincronizar->setText(QStringLiteral(" Sincronizar"));
    btn_detener->setText(QStringLiteral(" Detener"));
}

void TabInicio::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    lbl_resumen->setStyleSheet(estilo_texto_secundario());
    btn_sincronizar->setStyleSheet(boton_primario_style());
    btn_pausar->setStyleSheet(boton_secundario_style());
    btn_detener->setStyleSheet(boton_peligro_style());
}

void TabInicio::establecer_bloqueado(bool bloqueado) {
    btn_sincronizar->setEnabled(!bloqueado && !parent_window->sincronizacion_activa());
}
