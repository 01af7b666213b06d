/*
 * Waits for the data directory's lock by repeated non-blocking tries and words the refusal from
 * what the last try left behind. The platform code supplies the try and the release, while the
 * timing, the message and the wait setting are kept here.
 */
#include "core/bloqueo_datos.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "utils/i18n.h"
#include "utils/rutas.h"

BloqueoDirectorioDatos::BloqueoDirectorioDatos(std::string directorio)
    : directorio_(std::move(directorio)),
      ruta_(unir_ruta(directorio_, NOMBRE_ARCHIVO_BLOQUEO)),
      dormir_([](std::chrono::milliseconds pausa) { std::this_thread::sleep_for(pausa); }) {}

BloqueoDirectorioDatos::~BloqueoDirectorioDatos() {
    liberar();
}

bool BloqueoDirectorioDatos::adquirir(std::chrono::milliseconds espera) {
    if (adquirido()) {
        return true;
    }
    constexpr std::chrono::milliseconds PAUSA(100);
    std::chrono::milliseconds esperado(0);
    while (true) {
        if (intentar()) {
            return true;
        }
        // A file that cannot be opened will not open by waiting.
        if (!error_.empty() || esperado >= espera) {
            return false;
        }
        // Time is counted by the pauses requested, not by a clock, so a replaced dormir_ needs no
        // real waiting. With espera at 250 ms the pauses are 100, 100 and 50, which makes four
        // tries; with 0 there is one try and no pause.
        const std::chrono::milliseconds pausa = std::min(PAUSA, espera - esperado);
        dormir_(pausa);
        esperado += pausa;
    }
}

std::string BloqueoDirectorioDatos::mensaje_rechazo() const {
    if (!error_.empty()) {
        return _t("bloqueo_error", {{"ruta", ruta_}, {"error", error_}}).toStdString();
    }
    if (pid_titular_ > 0) {
        return _t("bloqueo_ocupado", {{"directorio", directorio_}, {"pid", pid_titular_}})
            .toStdString();
    }
    return _t("bloqueo_ocupado_sin_pid", {{"directorio", directorio_}}).toStdString();
}

std::chrono::milliseconds espera_bloqueo_por_defecto() {
    const char* valor = std::getenv("VELMOLARK_ESPERA_BLOQUEO_MS");
    if (valor != nullptr && *valor != '\0') {
        char* fin = nullptr;
        const long long ms = std::strtoll(valor, &fin, 10);
        // The whole text must be a number: "200ms" stops at the "m" and falls back to 5000, as a
        // negative value does, while "0" is accepted and means a single try.
        if (fin != nullptr && *fin == '\0' && ms >= 0) {
            return std::chrono::milliseconds(ms);
        }
    }
    return std::chrono::milliseconds(5000);
}
