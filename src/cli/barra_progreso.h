#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// A one-line progress bar with speed and remaining time, redrawn in place on a
// terminal. Does nothing when its stream is not a terminal, so logs and pipes
// only ever receive the run's lines.
class BarraProgreso {
  public:
    explicit BarraProgreso(std::FILE* destino);

    bool activa() const { return activa_; }

    void estadisticas(int procesados, int total, std::int64_t bytes);
    void velocidad(double bytes_por_segundo, double segundos_restantes);
    void porcentaje(int valor);

    // Wipes the bar so that a line can be printed where it stood; the next
    // update draws it again below that line.
    void borrar();
    void terminar();

  private:
    void dibujar(bool forzar);

    std::FILE* destino_;
    bool activa_;
    bool dibujada_ = false;
    int procesados_ = 0;
    int total_ = 0;
    std::int64_t bytes_ = 0;
    double velocidad_ = 0.0;
    double restante_ = -1.0;
    int porcentaje_ = 0;
    std::chrono::steady_clock::time_point ultimo_dibujo_{};
};
