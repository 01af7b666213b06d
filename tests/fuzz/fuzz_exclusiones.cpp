// Exclusion patterns and globs over names and paths, and the escaping of
// names for terminals and logs: a shown name holds no control character, is
// valid UTF-8 and is shown the same when escaped again.
#include "apoyo_fuzz.h"
#include "core/exclusiones.h"
#include "utils/texto.h"

namespace {

// Well-formed UTF-8 lead and continuation bytes, without C1 controls.
bool es_utf8_sin_controles(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (extra > s.size() - i - 1) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string texto = como_texto(datos, tamano);
    const auto [patrones, resto] = partir_en_nul(texto);
    const auto [nombre, ruta] = partir_en_nul(resto);

    for (const auto& patron : FiltroExclusiones::separar_patrones(patrones)) {
        EXIGIR(!patron.empty());
        EXIGIR(patron.front() != ' ' && patron.back() != ' ');
        (void)coincide_glob(patron, nombre);
    }
    FiltroExclusiones filtro(patrones);
    (void)filtro.es_excluido(nombre, ruta);

    const std::string visible = texto_visible(texto);
    for (unsigned char c : visible) {
        EXIGIR(c >= 0x20 && c != 0x7F);
    }
    EXIGIR(es_utf8_sin_controles(visible));
    EXIGIR(texto_visible(visible) == visible);
    return 0;
}
