/*
 * Lets combo boxes change language while the settings keep fixed strings. A table pairs a stored
 * string with its translation key; adding an option puts the translation in the label and the
 * stored string in a separate item role. Reading, selecting and re-texting then go by that role,
 * never by the label. Two further helpers read typed settings out of JSON.
 */
#include "ui/opciones_traducidas.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "utils/i18n.h"

namespace {

struct OpcionTraducida {
    const char* valor;
    const char* clave;
};

// The left column must match the saved strings exactly, accents and case included. An altered
// entry no longer matches, and its option shows the raw stored text.
const OpcionTraducida OPCIONES[] = {
    {"x1 (Conservador)", "opcion_hilos_conservador"},
    {"x5 (Equilibrado)", "opcion_hilos_equilibrado"},
    {"x10 (Turbo Enterprise)", "opcion_hilos_turbo"},
    {"Sin límite (Máxima velocidad)", "ajustes_sin_limite"},
    {"Sin límite", "opcion_papelera_sin_limite"},
    {"5 minutos", "opcion_frecuencia_cinco_minutos"},
    {"15 minutos", "opcion_frecuencia_quince_minutos"},
    {"30 minutos", "opcion_frecuencia_treinta_minutos"},
    {"1 hora", "opcion_frecuencia_una_hora"},
    {"2 horas", "opcion_frecuencia_dos_horas"},
    {"6 horas", "opcion_frecuencia_seis_horas"},
    {"12 horas", "opcion_frecuencia_doce_horas"},
    {"24 horas", "opcion_frecuencia_veinticuatro_horas"},
};

}  // namespace

QString texto_opcion(const QString& valor_guardado) {
    for (const OpcionTraducida& o : OPCIONES) {
        if (valor_guardado == QString::fromUtf8(o.valor)) {
            return _t(o.clave);
        }
    }
    return valor_guardado;
}

void anadir_opcion_traducida(QComboBox* combo, const QString& valor_guardado,
                             const QVariant& dato) {
    combo->addItem(texto_opcion(valor_guardado), dato);
    // addItem appends and places `dato` under Qt::UserRole, so the new item is the last one and
    // both values coexist.
    combo->setItemData(combo->count() - 1, valor_guardado, ROL_VALOR_GUARDADO);
}

// Empty when nothing is selected.
QString valor_guardado(const QComboBox* combo) {
    return combo->currentData(ROL_VALOR_GUARDADO).toString();
}

bool seleccionar_valor_guardado(QComboBox* combo, const QString& valor) {
    const int indice = combo->findData(valor, ROL_VALOR_GUARDADO, Qt::MatchExactly);
    if (indice < 0) {
        return false;
    }
    combo->setCurrentIndex(indice);
    return true;
}

void retraducir_opciones(QComboBox* combo) {
    // Re-texting is not a choice of the user: nothing may be saved or applied.
    const QSignalBlocker bloqueo(combo);
    // Only labels change; the selection and the stored values stay.
    for (int i = 0; i < combo->count(); ++i) {
        combo->setItemText(i, texto_opcion(combo->itemData(i, ROL_VALOR_GUARDADO).toString()));
    }
}

QString texto_ajuste(const nlohmann::ordered_json& ajustes, const char* clave,
                     const QString& por_defecto) {
    const auto valor = ajustes.find(clave);
    // The type is checked first because get would throw on a number or null. A missing key also
    // gives the default.
    if (valor != ajustes.end() && valor->is_string()) {
        return QString::fromStdString(valor->get<std::string>());
    }
    return por_defecto;
}

bool booleano_ajuste(const nlohmann::ordered_json& ajustes, const char* clave, bool por_defecto) {
    const auto valor = ajustes.find(clave);
    if (valor != ajustes.end() && valor->is_boolean()) {
        return valor->get<bool>();
    }
    return por_defecto;
}
