#pragma once

#include <cstdint>
#include <limits>
#include <optional>

// Numbers that come from files and servers: a value that does not fit where it
// goes makes the field invalid instead of wrapping or reaching a conversion
// whose result is undefined (a double beyond the range of a 64-bit integer).

// A whole number within [minimo, maximo] from a JSON real: only a finite
// value without a fraction qualifies.
std::optional<std::int64_t> entero_desde_real(double valor, std::int64_t minimo,
                                              std::int64_t maximo);
// The same from the parser's unsigned and signed integer kinds.
std::optional<std::int64_t> entero_desde_sin_signo(std::uint64_t valor, std::int64_t minimo,
                                                   std::int64_t maximo);
std::optional<std::int64_t> entero_acotado(std::int64_t valor, std::int64_t minimo,
                                           std::int64_t maximo);

// A JSON value (nlohmann::json or ordered_json) as a whole number within
// [minimo, maximo]; absent for another type or a value out of range.
template <typename Json>
std::optional<std::int64_t> entero_en_rango(
    const Json& valor, std::int64_t minimo = std::numeric_limits<std::int64_t>::min(),
    std::int64_t maximo = std::numeric_limits<std::int64_t>::max()) {
    if (valor.is_number_unsigned()) {
        return entero_desde_sin_signo(valor.template get<std::uint64_t>(), minimo, maximo);
    }
    if (valor.is_number_integer()) {
        return entero_acotado(valor.template get<std::int64_t>(), minimo, maximo);
    }
    if (valor.is_number_float()) {
        return entero_desde_real(valor.template get<double>(), minimo, maximo);
    }
    return std::nullopt;
}
