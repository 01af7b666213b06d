/*
 * Limits writes with one token bucket per key. admitir refills the key's bucket for the time since
 * its last call, then takes a token or refuses, all under the mutex. Changing the rate or the
 * clock discards the buckets, as their levels and times belong to the old setting.
 */
#include "cuota_escrituras.h"

#include <algorithm>
#include <chrono>

namespace emulador {

namespace {

double reloj_monotono() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CuotaEscrituras::establecer(double por_segundo) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    por_segundo_ = por_segundo > 0 ? por_segundo : 0.0;
    cubos_.clear();
}

double CuotaEscrituras::por_segundo() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return por_segundo_;
}

void CuotaEscrituras::establecer_reloj(Reloj reloj) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    reloj_ = std::move(reloj);
    cubos_.clear();
}

bool CuotaEscrituras::admitir(const std::string& clave) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (por_segundo_ <= 0) {
        return true;
    }
    // Runs with the mutex held, so the supplied clock must not call back into this object.
    const double ahora = reloj_ ? reloj_() : reloj_monotono();
    // One second of burst, and never less than one write.
    const double capacidad = std::max(1.0, por_segundo_);
    auto [it, nuevo] = cubos_.try_emplace(clave);
    Cubo& cubo = it->second;
    if (nuevo) {
        cubo.fichas = capacidad;
    } else {
        // A clock that steps back adds nothing. At 5 per second, 0.2 seconds restore one token.
        const double transcurrido = std::max(0.0, ahora - cubo.actualizado);
        cubo.fichas = std::min(capacidad, cubo.fichas + transcurrido * por_segundo_);
    }
    cubo.actualizado = ahora;
    if (cubo.fichas < 1.0) {
        return false;
    }
    cubo.fichas -= 1.0;
    return true;
}

}  // namespace emulador
