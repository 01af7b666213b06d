#include "ui/tabs/tab_ajustes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

const std::vector<std::pair<QString, int>>& TabAjustes::opciones_hilos() {
    static const std::vector<std::pair<QString, int>> opciones = {
        {QStringLiteral("x1 (Conservador)"), 1},
        {QStringLiteral("x2"), 2},
        {QStringLiteral("x3"), 3},
        {QStringLiteral("x4"), 4},
        {QStringLiteral("x5 (Equilibrado)"), 5},
        {QStringLiteral("x6"), 6},
        {QStringLiteral("x7"), 7},
        {QStringLiteral("x8"), 8},
        {QStringLiteral("x9"), 9},
        {QStringLiteral("x10 (Turbo Enterprise)"), 10},
    };
    return opciones;
}

const QStringList& TabAjustes::opciones_ancho_banda() {
    static const QStringList opciones = {QStringLiteral("Sin límite (Máxima velocidad)"),
                                         QStringLiteral("10 MB/s"),
                                         QStringLiteral("5 MB/s"),
                                         QStringLiteral("2 MB/s"),
                                         QStringLiteral("1 MB/s"),
                                         QStringLiteral("500 KB/s")};
    return opciones;
}

TabAjustes::TabAjustes(VentanaPrincipal* parent) : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    lbl_titulo = new QLabel(this);
    layout->addWidget(lbl_titulo);
    auto* formulario = new QFormLayout();
    combo_idioma = new QComboBox(this);
    combo_idioma->addItem(QStringLiteral("Español (ES)"), QStringLiteral("es"));
    combo_idioma->addItem(QStringLiteral("English (US)"), QStringLiteral("en"));
    combo_tema = new QComboBox(this);
    combo_tema->addItem(QString(), QStringLiteral("sistema"));
    combo_tema->addItem(QString(), QStringLiteral("claro"));
    combo_tema->addItem(QString(), QStringLiteral("oscuro"));
    input_exclusiones = new QLineEdit(this);
    combo_hilos = new QComboBox(this);
    for (const auto& [texto, numero] : opciones_hilos()) {
        combo_hilos->addItem(texto, numero);
    }
    combo_hilos->setCurrentText(QStringLiteral("x5 (Equilibrado)"));
    combo_ancho_banda = new QComboBox(this);
    combo_ancho_banda->addItems(opciones_ancho_banda());
    check_espejo = new QCheckBox(this);
    check_inicio = new QCheckBox(this);
    check_notificaciones = new QCheckBox(this);
    check_notificaciones->setChecked(true);
    formulario->addRow(combo_idioma);
    formulario->addRow(combo_tema);
    formulario->addRow(input_exclusiones);
    formulario->addRow(combo_hilos);
    formulario->addRow(combo_ancho_banda);
    formulario->addRow(check_espejo);
    formulario->addRow(check_inicio);
    formulario->addRow(check_notificaciones);
    layout->addLayout(formulario);
    layout->addStretch();

    connect(combo_idioma, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { Q_EMIT idioma_cambiado(combo_idioma->currentData().toString()); });
    connect(combo_tema, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { Q_EMIT tema_cambiado(combo_tema->currentData().toString()); });
    connect(combo_ancho_banda, &QComboBox::currentTextChanged, this,
            &TabAjustes::limite_ancho_banda_cambiado);
    auto guardar = [this] { parent_window->guardar_configuracion(); };
    connect(input_exclusiones, &QLineEdit::editingFinished, parent_window, guardar);
    connect(combo_hilos, &QComboBox::currentTextChanged, parent_window, guardar);
    connect(check_espejo, &QCheckBox::toggled, parent_window, guardar);
    connect(check_notificaciones, &QCheckBox::toggled, parent_window, guardar);
    connect(check_inicio, &QCheckBox::toggled, parent_window, [this](bool activo) {
        parent_window->configurar_inicio_windows(activo);
        parent_window->guardar_configuracion();
    });
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabAjustes::actualizar_estado_sesion() {}

void TabAjustes::actualizar_info_cuenta() {}

void TabAjustes::actualizar_resumen_multinube() {}

void TabAjustes::establecer_tema_seleccionado(const QString& preferencia) {
    const int indice = combo_tema->findData(preferencia);
    if (indice >= 0) {
        combo_tema->setCurrentIndex(indice);
    }
}

void TabAjustes::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("ajustes_titulo"));
    combo_tema->setItemText(0, _t("tema_sistema"));
    combo_tema->setItemText(1, _t("tema_claro"));
    combo_tema->setItemText(2, _t("tema_oscuro"));
    check_espejo->setText(QStringLiteral(" ") + _t("ajustes_espejo"));
    check_inicio->setText(QStringLiteral(" ") + _t("ajustes_inicio"));
    check_notificaciones->setText(QStringLiteral(" ") + _t("ajustes_notificaciones"));
}

void TabAjustes::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    input_exclusiones->setStyleSheet(input_style());
    for (QComboBox* combo : {combo_idioma, combo_tema, combo_hilos, combo_ancho_banda}) {
        combo->setStyleSheet(combobox_style());
    }
    for (QCheckBox* check : {check_espejo, check_inicio, check_notificaciones}) {
        check->setStyleSheet(checkbox_style());
    }
}

void TabAjustes::establecer_bloqueado(bool) {}
