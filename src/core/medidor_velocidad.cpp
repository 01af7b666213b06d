/*
 * Derives a transfer speed from the oldest and newest kept readings of time and total bytes sent,
 * and the time left from that speed.
 */
#include "core/medidor_velocidad.h"

void MedidorVelocidad::empezar(double ahora, std::int64_t enviados) {
    lecturas_.clear();
    lecturas_.emplace_back(ahora, enviados);
    inicio_ = ahora;
}

void MedidorVelocidad::anotar(double ahora, std::int64_t enviados) {
    if (lecturas_.empty()) {
        empezar(ahora, enviados);
        return;
    }
    lecturas_.emplace_back(ahora, enviados);
    // The oldest kept reading is the last one at or before the window's start,
    // so the window is always covered whole.
    while (lecturas_.size() > 2 && lecturas_[1].first <= ahora - VENTANA) {
        // With readings at 0, 2, 4 and 8 s, the 5 s window starts at 3 s, so only the reading at 0
        // goes.
        lecturas_.pop_front();
    }
}

double MedidorVelocidad::velocidad() const {
    if (lecturas_.size() < 2) {
        return 0.0;
    }
    const auto& [t0, b0] = lecturas_.front();
    const auto& [t1, b1] = lecturas_.back();
    if (t1 <= t0 || b1 <= b0) {
        return 0.0;
    }
    return static_cast<double>(b1 - b0) / (t1 - t0);
}

double MedidorVelocidad::segundos_restantes(std::int64_t pendientes) const {
    // Steadiness counts from `inicio_`, because `lecturas_` sheds its oldest readings.
    if (pendientes <= 0 || lecturas_.empty() || lecturas_.back().first - inicio_ < ESTABLE_TRAS) {
        return -1.0;
    }
    const double v = velocidad();
    return v > 0.0 ? static_cast<double>(pendientes) / v : -1.0;
}
