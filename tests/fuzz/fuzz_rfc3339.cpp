// RFC 3339 times: whatever reads as an instant lies in the range that can be
// written, and writing it gives a text that reads back as the same instant.
#include <cstring>

#include "apoyo_fuzz.h"
#include "services/credenciales.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    if (auto instante = leer_rfc3339(como_texto(datos, tamano))) {
        EXIGIR(*instante >= EPOCH_MINIMO_RFC3339 && *instante <= EPOCH_MAXIMO_RFC3339);
        const std::string texto = formatear_rfc3339(*instante);
        EXIGIR(leer_rfc3339(texto) == instante);
    }
    if (tamano >= sizeof(std::int64_t)) {
        std::int64_t segundos = 0;
        std::memcpy(&segundos, datos, sizeof(segundos));
        const std::string texto = formatear_rfc3339(segundos);
        const bool en_rango = segundos >= EPOCH_MINIMO_RFC3339 && segundos <= EPOCH_MAXIMO_RFC3339;
        EXIGIR(texto.empty() != en_rango);
        if (en_rango) {
            EXIGIR(leer_rfc3339(texto) == segundos);
        }
    }
    return 0;
}
