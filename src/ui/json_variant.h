#pragma once

#include <QVariant>

#include <nlohmann/json.hpp>

// Between the JSON records of the services and the QVariant maps the window
// hands its tabs. Integers stay integers both ways (a byte count never turns
// into a double), null stays null, object keys keep their JSON order on the
// way back only as far as QVariantMap allows (it sorts them).
QVariant json_a_variant(const nlohmann::ordered_json& valor);
QVariant json_a_variant(const nlohmann::json& valor);
nlohmann::ordered_json variant_a_json(const QVariant& valor);
