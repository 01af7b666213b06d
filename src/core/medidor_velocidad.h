#pragma once

#include <cstdint>
#include <deque>
#include <utility>

// The speed and the time left shown while a run transfers. The speed is what
// was actually sent over the last few seconds, so one large file or a burst of
// small ones does not swing it; the time left appears only once the speed has
// been measured long enough to mean something, and never for nothing left.
class MedidorVelocidad {
  public:
    static constexpr double VENTANA = 5.0;
    static constexpr double ESTABLE_TRAS = 3.0;

    // Starts measuring, or starts again after a pause: the paused time and
    // what came before it do not count.
    void empezar(double ahora, std::int64_t enviados);

    // `enviados`: bytes sent since the run began, never decreasing.
    void anotar(double ahora, std::int64_t enviados);

    // Bytes per second over the window; 0 until two readings exist.
    double velocidad() const;

    // Seconds to send `pendientes` bytes at the measured speed, or -1 while
    // the speed is not yet steady, is zero, or nothing is left.
    double segundos_restantes(std::int64_t pendientes) const;

  private:
    std::deque<std::pair<double, std::int64_t>> lecturas_;
    double inicio_ = 0.0;
};
