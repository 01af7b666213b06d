#pragma once

#include <QString>
#include <QVariant>
#include <Qt>

#include <nlohmann/json.hpp>

class QComboBox;

// Combo options whose stored form is the Spanish text: the configuration file
// and the command line keep "x5 (Equilibrado)" or "1 hora" whatever the
// interface language, while the list shows the active language. The stored
// value rides in the item under this role.
constexpr int ROL_VALOR_GUARDADO = Qt::UserRole + 1;

// The option's text in the active language; the value itself when it has no
// translation ("10 MB/s").
QString texto_opcion(const QString& valor_guardado);

void anadir_opcion_traducida(QComboBox* combo, const QString& valor_guardado,
                             const QVariant& dato = {});
QString valor_guardado(const QComboBox* combo);
// False, with the selection unchanged, for a value the list does not hold.
bool seleccionar_valor_guardado(QComboBox* combo, const QString& valor);
void retraducir_opciones(QComboBox* combo);

// A stored setting of the configuration's "ajustes": its value when it has
// the expected type, else the default.
QString texto_ajuste(const nlohmann::ordered_json& ajustes, const char* clave,
                     const QString& por_defecto);
bool booleano_ajuste(const nlohmann::ordered_json& ajustes, const char* clave, bool por_defecto);
