/*
 * Converts real, unsigned and signed numbers to a 64-bit integer within bounds. The first two
 * functions make sure the value fits before casting, then leave the bounds check to
 * entero_acotado.
 */
#include "utils/numeros_json.h"

#include <cmath>

std::optional<std::int64_t> entero_desde_real(double valor, std::int64_t minimo,
                                              std::int64_t maximo) {
    // 2^63 itself is already out of range; the comparisons also refuse NaN.
    constexpr double LIMITE = 9223372036854775808.0;
    // This must precede the cast below: 3.0 passes, while 3.5 is refused because truncation gives
    // 3.
    if (!(valor >= -LIMITE && valor < LIMITE) || std::trunc(valor) != valor) {
        return std::nullopt;
    }
    return entero_acotado(static_cast<std::int64_t>(valor), minimo, maximo);
}

std::optional<std::int64_t> entero_desde_sin_signo(std::uint64_t valor, std::int64_t minimo,
                                                   std::int64_t maximo) {
    // Without this test, 2^63 would turn negative in the cast and could pass the bounds.
    if (valor > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return entero_acotado(static_cast<std::int64_t>(valor), minimo, maximo);
}

std::optional<std::int64_t> entero_acotado(std::int64_t valor, std::int64_t minimo,
                                           std::int64_t maximo) {
    if (valor < minimo || valor > maximo) {
        return std::nullopt;
    }
    return valor;
}
