/*
 * Resolves a theme preference to "oscuro" or "claro", asking the platform check only when the
 * preference is neither. Systems outside the three named branches use a replaceable function held
 * in one static, which must be installed before the first query or the answer is light.
 */
#include "utils/tema_sistema.h"

#include <utility>

namespace {

// Built on first use, so installing a function during static initialisation finds it constructed.
SondaLuminosidadVentana& sonda_luminosidad() {
    static SondaLuminosidadVentana sonda;
    return sonda;
}

}  // namespace

void establecer_sonda_luminosidad_ventana(SondaLuminosidadVentana sonda) {
    sonda_luminosidad() = std::move(sonda);
}

bool modo_oscuro_por_paleta() {
    try {
        const SondaLuminosidadVentana& sonda = sonda_luminosidad();
        if (!sonda) {
            return false;
        }
        const std::optional<int> luminosidad = sonda();
        // The range splits in half: 127 is dark, 128 is light.
        return luminosidad.has_value() && *luminosidad < 128;
    } catch (...) {
        return false;
    }
}

bool detectar_modo_oscuro_sistema() {
#if defined(_WIN32)
    return es_modo_oscuro_windows();
#elif defined(__APPLE__)
    return es_modo_oscuro_macos();
#elif defined(__linux__)
    return es_modo_oscuro_linux();
#else
    return modo_oscuro_por_paleta();
#endif
}

std::string obtener_tema_efectivo(const std::string& preferencia_usuario) {
    if (preferencia_usuario == "oscuro") {
        return "oscuro";
    }
    if (preferencia_usuario == "claro") {
        return "claro";
    }
    return detectar_modo_oscuro_sistema() ? "oscuro" : "claro";
}
