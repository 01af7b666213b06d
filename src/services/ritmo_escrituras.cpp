#include "services/ritmo_escrituras.h"

#include <algorithm>
#include <string>

namespace {

// Successes within this window give the rate that was getting through.
constexpr double VENTANA_EXITOS = 1.0;

}  // namespace

RitmoEscrituras::RitmoEscrituras(Reloj reloj, Dormir dormir)
    : reloj_(std::move(reloj)), dormir_(std::move(dormir)) {}

double RitmoEscrituras::antes_de_escribir() {
    for (;;) {
        double espera = 0.0;
        int recortes_al_pedir = 0;
        {
            std::lock_guard<std::mutex> bloqueo(mutex_);
            const double ahora = reloj_();
            if (!ritmo_) {
                return ahora;
            }
            // Each write takes the next free slot, so N workers waiting
            // together leave one after another at the rate, not all at once.
            const double turno = std::max(ahora, siguiente_);
            siguiente_ = turno + 1.0 / *ritmo_;
            espera = turno - ahora;
            recortes_al_pedir = recortes_;
        }
        if (espera > 0) {
            dormir_(espera);
        }
        std::lock_guard<std::mutex> bloqueo(mutex_);
        // A slot handed out at the rate before a cut is too early now.
        if (recortes_ == recortes_al_pedir) {
            return reloj_();
        }
    }
}

void RitmoEscrituras::tras_exito() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    const double ahora = reloj_();
    exitos_.push_back(ahora);
    olvidar_exitos_antiguos(ahora);
    if (!ritmo_) {
        return;
    }
    // Growth follows the time spent succeeding, not the number of writes, so
    // ten workers do not climb ten times as fast as one.
    const double transcurrido = std::clamp(ahora - ultimo_ajuste_, 0.0, 1.0);
    ultimo_ajuste_ = ahora;
    *ritmo_ *= 1.0 + SUBIDA_POR_SEGUNDO * transcurrido;
    if (*ritmo_ >= RITMO_SIN_LIMITE) {
        ritmo_.reset();
    }
}

void RitmoEscrituras::tras_limite(double enviada) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (enviada <= ultimo_recorte_) {
        return;
    }
    const double ahora = reloj_();
    olvidar_exitos_antiguos(ahora);
    // What got through since the last cut (or in the last second) is about
    // what the server allows.
    double base = 0.0;
    const double desde_recorte = ahora - ultimo_recorte_;
    if (desde_recorte < VENTANA_EXITOS) {
        int despues = 0;
        for (double exito : exitos_) {
            despues += exito >= ultimo_recorte_ ? 1 : 0;
        }
        base = desde_recorte > 0 ? despues / desde_recorte : 0.0;
    } else {
        base = static_cast<double>(exitos_.size()) / VENTANA_EXITOS;
    }
    if (base <= 0) {
        base = ritmo_ ? *ritmo_ / 2 : 1.0;
    }
    if (ritmo_) {
        base = std::min(base, *ritmo_);
    }
    const double nuevo = std::max(RITMO_MINIMO, base * FACTOR_RECORTE);
    ritmo_ = nuevo;
    ultimo_recorte_ = ahora;
    ultimo_ajuste_ = ahora;
    ++recortes_;
    // The server's bucket is empty now: the next write waits one interval.
    siguiente_ = std::max(siguiente_, ahora + 1.0 / nuevo);
}

std::optional<double> RitmoEscrituras::ritmo() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return ritmo_;
}

int RitmoEscrituras::recortes() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return recortes_;
}

bool RitmoEscrituras::es_respuesta_de_limite(int estado, const std::string& cuerpo) {
    if (estado == 429) {
        return true;
    }
    return estado == 403 && (cuerpo.find("userRateLimitExceeded") != std::string::npos ||
                             cuerpo.find("\"rateLimitExceeded\"") != std::string::npos);
}

void RitmoEscrituras::olvidar_exitos_antiguos(double ahora) {
    while (!exitos_.empty() && ahora - exitos_.front() > VENTANA_EXITOS) {
        exitos_.pop_front();
    }
}
