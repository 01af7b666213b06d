#include "ui/tabs/tab_programacion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

TabProgramacion::TabProgramacion(VentanaPrincipal* parent)
    : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    lbl_titulo = new QLabel(this);
    check_activar = new QCheckBox(this);
    combo_minutos = new QComboBox(this);
    combo_minutos->addItems({QStringLiteral("5 minutos"), QStringLiteral("15 minutos"),
                             QStringLiteral("30 minutos"), QStringLiteral("1 hora"),
                             QStringLiteral("2 horas"), QStringLiteral("6 horas"),
                             QStringLiteral("12 horas"), QStringLiteral("24 horas")});
    combo_minutos->setCurrentText(QStringLiteral("1 hora"));
    lbl_proxima = new QLabel(this);
    layout->addWidget(lbl_titulo);
    layout->addWidget(check_activar);
    layout->addWidget(combo_minutos);
    layout->addWidget(lbl_proxima);
    layout->addStretch();
    connect(check_activar, &QCheckBox::toggled, parent_window,
            [this] { parent_window->guardar_configuracion(); });
    connect(combo_minutos, &QComboBox::currentTextChanged, parent_window,
            [this] { parent_window->guardar_configuracion(); });
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabProgramacion::set_proxima_ejecucion(const QString& texto) {
    lbl_proxima->setText(texto);
}

void TabProgramacion::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_automatizacion"));
}

void TabProgramacion::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    check_activar->setStyleSheet(checkbox_style());
    combo_minutos->setStyleSheet(combobox_style());
}

void TabProgramacion::establecer_bloqueado(bool bloqueado) {
    check_activar->setEnabled(!bloqueado);
    combo_minutos->setEnabled(!bloqueado);
}
