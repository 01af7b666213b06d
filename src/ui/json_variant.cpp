/*
 * Converts values between nlohmann JSON and QVariant by recursion, each array or object building
 * its container from its converted children. One template reads both the ordered and the sorted
 * JSON type, while the way back builds ordered JSON. Kinds without a counterpart are reduced:
 * binary and discarded values become an invalid QVariant, and a QVariant type that has no case of
 * its own leaves as its text.
 */
#include "ui/json_variant.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

template <typename Json>
QVariant convertir(const Json& valor) {
    switch (valor.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return QVariant();
        case Json::value_t::boolean:
            return QVariant(valor.template get<bool>());
        case Json::value_t::number_integer:
            return QVariant(static_cast<qlonglong>(valor.template get<std::int64_t>()));
        case Json::value_t::number_unsigned:
            // Kept apart from the signed case so that a value above the signed maximum, such as
            // 9223372036854775808, does not turn negative.
            return QVariant(static_cast<qulonglong>(valor.template get<std::uint64_t>()));
        case Json::value_t::number_float:
            return QVariant(valor.template get<double>());
        case Json::value_t::string:
            return QVariant(QString::fromStdString(valor.template get<std::string>()));
        case Json::value_t::binary:
            return QVariant();
        case Json::value_t::array: {
            QVariantList lista;
            for (const auto& elemento : valor) {
                lista.append(convertir(elemento));
            }
            return lista;
        }
        case Json::value_t::object: {
            QVariantMap mapa;
            for (auto it = valor.begin(); it != valor.end(); ++it) {
                mapa.insert(QString::fromStdString(it.key()), convertir(it.value()));
            }
            return mapa;
        }
    }
    return QVariant();
}

}  // namespace

QVariant json_a_variant(const nlohmann::ordered_json& valor) {
    return convertir(valor);
}

QVariant json_a_variant(const nlohmann::json& valor) {
    return convertir(valor);
}

nlohmann::ordered_json variant_a_json(const QVariant& valor) {
    using json = nlohmann::ordered_json;
    // isNull() also catches typed nulls: a null QString becomes JSON null, while an empty but
    // non-null one stays "".
    if (!valor.isValid() || valor.isNull()) {
        return nullptr;
    }
    switch (static_cast<QMetaType::Type>(valor.userType())) {
        case QMetaType::Bool:
            return valor.toBool();
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return static_cast<std::int64_t>(valor.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            return static_cast<std::uint64_t>(valor.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return valor.toDouble();
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // Created as an array from the start, so an empty list leaves as [] and not as null.
            // The map case below does the same to obtain {}.
            json lista = json::array();
            for (const QVariant& elemento : valor.toList()) {
                lista.push_back(variant_a_json(elemento));
            }
            return lista;
        }
        case QMetaType::QVariantMap: {
            json objeto = json::object();
            const QVariantMap mapa = valor.toMap();
            for (auto it = mapa.begin(); it != mapa.end(); ++it) {
                objeto[it.key().toStdString()] = variant_a_json(it.value());
            }
            return objeto;
        }
        default:
            return valor.toString().toStdString();
    }
}
