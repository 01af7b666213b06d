#include "services/ritmo_escrituras.h"

#include <algorithm>
#include <string>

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
    anotar(false);
    olvidar_antiguos(ahora);
    if (!ritmo_) {
        return;
    }
    // Growth follows the time spent succeeding, not the number of writes, so
    // ten workers do not climb ten times as fast as one.
    const double transcurrido = std::clamp(ahora - ultimo_ajuste_, 0.0, 1.0);
    ultimo_ajuste_ = ahora;
    const double calma = std::max(0.0, ahora - ultimo_rechazo_ - CALMA);
    const double subida =
        SUBIDA_POR_SEGUNDO * std::min(1.0 + ACELERACION * calma, TOPE_ACELERACION);
    *ritmo_ *= 1.0 + subida * transcurrido;
    if (*ritmo_ >= std::min(techo_, RITMO_SIN_LIMITE)) {
        ritmo_.reset();
        techo_ = RITMO_SIN_LIMITE;
    }
}

void RitmoEscrituras::tras_limite(double enviada) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (enviada <= ultimo_recorte_) {
        return;
    }
    const double ahora = reloj_();
    rechazos_.push_back(ahora);
    ultimo_rechazo_ = ahora;
    olvidar_antiguos(ahora);
    if (ritmo_ && *ritmo_ > referencia_) {
        // Probing above what got through last time: the quota again.
        recortar(ahora);
        return;
    }
    anotar(true);
    if (!ritmo_) {
        if (std::count(ultimas_.begin(), ultimas_.end(), true) >= RECHAZOS_PERSISTENTES) {
            recortar(ahora);
        }
        return;
    }
    const double rechazos = static_cast<double>(rechazos_.size());
    const double respuestas = rechazos + static_cast<double>(exitos_.size());
    if (rechazos >= RECHAZOS_PERSISTENTES_LIMITADO &&
        rechazos / respuestas >= PROPORCION_PERSISTENTE_LIMITADO) {
        recortar(ahora);
    }
}

void RitmoEscrituras::anotar(bool rechazo) {
    ultimas_.push_back(rechazo);
    while (ultimas_.size() > static_cast<std::size_t>(ULTIMAS_RESPUESTAS)) {
        ultimas_.pop_front();
    }
}

void RitmoEscrituras::recortar(double ahora) {
    // What got through since the last cut, or within the last second, is
    // about what the server allows.
    const double desde_recorte = ahora - ultimo_recorte_;
    const double desde = desde_recorte < 1.0 ? ultimo_recorte_ : ahora - 1.0;
    const double tramo = desde_recorte < 1.0 ? desde_recorte : 1.0;
    int despues = 0;
    for (double exito : exitos_) {
        despues += exito >= desde ? 1 : 0;
    }
    int rechazados = 0;
    for (double rechazo : rechazos_) {
        rechazados += rechazo >= desde ? 1 : 0;
    }
    double base = tramo > 0 ? despues / tramo : 0.0;
    if (base <= 0) {
        base = ritmo_ ? *ritmo_ / 2 : 1.0;
    }
    if (ritmo_) {
        base = std::min(base, *ritmo_);
    } else {
        // The pace before the first cut, refusals included: back there, the
        // series is over.
        techo_ = std::max(base, tramo > 0 ? (despues + rechazados) / tramo : base);
    }
    const double nuevo = std::max(RITMO_MINIMO, base * FACTOR_RECORTE);
    ritmo_ = nuevo;
    referencia_ = base;
    ultimo_recorte_ = ahora;
    ultimo_ajuste_ = ahora;
    ++recortes_;
    rechazos_.clear();
    ultimas_.clear();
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

void RitmoEscrituras::olvidar_antiguos(double ahora) {
    while (!exitos_.empty() && ahora - exitos_.front() > VENTANA) {
        exitos_.pop_front();
    }
    while (!rechazos_.empty() && ahora - rechazos_.front() > VENTANA) {
        rechazos_.pop_front();
    }
}
