#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

// Helpers shared by the fuzz targets. Each target defines
// LLVMFuzzerTestOneInput; with clang it is linked against libFuzzer, with any
// other compiler against a main that replays the seed corpus, so the inputs
// that once broke a parser stay checked by the normal test run.

inline std::string como_texto(const std::uint8_t* datos, std::size_t tamano) {
    return std::string(reinterpret_cast<const char*>(datos), tamano);
}

// The input cut in two at its first NUL byte (the second part is empty when
// there is none): targets that take two texts read them this way.
inline std::pair<std::string, std::string> partir_en_nul(const std::string& texto) {
    const std::size_t corte = texto.find('\0');
    if (corte == std::string::npos) {
        return {texto, std::string()};
    }
    return {texto.substr(0, corte), texto.substr(corte + 1)};
}

// A property that must hold for every input: a broken one is a crash the
// fuzzer reports with the input that caused it.
#define EXIGIR(condicion)   \
    do {                    \
        if (!(condicion)) { \
            std::abort();   \
        }                   \
    } while (0)
