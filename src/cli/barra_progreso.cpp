/*
 * Draws a one-line progress bar in place on a terminal. The update methods store their figures and
 * then call dibujar, which limits how often the line is really written; figures skipped by one
 * call appear in the next drawing. dibujada_ tells whether a bar is on screen, and so whether
 * borrar and terminar have something to do.
 */
#include "cli/barra_progreso.h"

#include <unistd.h>

#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

constexpr int ANCHO_BARRA = 30;
// Redrawing on every finished file would cost more than the files themselves.
constexpr std::chrono::milliseconds INTERVALO_DIBUJO{100};

}  // namespace

BarraProgreso::BarraProgreso(std::FILE* destino)
    : destino_(destino), activa_(destino != nullptr && isatty(fileno(destino)) != 0) {}

void BarraProgreso::estadisticas(int procesados, int total, std::int64_t bytes) {
    procesados_ = procesados;
    total_ = total;
    bytes_ = bytes;
    dibujar(false);
}

void BarraProgreso::velocidad(double bytes_por_segundo, double segundos_restantes) {
    velocidad_ = bytes_por_segundo;
    restante_ = segundos_restantes;
    dibujar(false);
}

void BarraProgreso::porcentaje(int valor) {
    porcentaje_ = valor;
    // Reaching 100 skips the interval check, so the full bar is shown even right after another
    // drawing.
    dibujar(valor >= 100);
}

void BarraProgreso::borrar() {
    if (activa_ && dibujada_) {
        std::fputs("\r\033[K", destino_);
        std::fflush(destino_);
        dibujada_ = false;
    }
}

void BarraProgreso::terminar() {
    if (activa_ && dibujada_) {
        dibujar(true);
        std::fputc('\n', destino_);
        std::fflush(destino_);
        // The finished bar stays on its own line; clearing the flag keeps a later borrar from
        // wiping the line below.
        dibujada_ = false;
    }
}

void BarraProgreso::dibujar(bool forzar) {
    if (!activa_) {
        return;
    }
    auto ahora = std::chrono::steady_clock::now();
    // After borrar the flag is false, so the next update redraws at once.
    if (!forzar && dibujada_ && ahora - ultimo_dibujo_ < INTERVALO_DIBUJO) {
        return;
    }
    ultimo_dibujo_ = ahora;
    // The percentage must lie within 0 and 100, since a negative count on either side would
    // convert to a huge length. At 45, 13 of the 30 cells are filled and 17 are dashes.
    int llenas = porcentaje_ * ANCHO_BARRA / 100;
    std::string barra(static_cast<std::size_t>(llenas), '#');
    barra.append(static_cast<std::size_t>(ANCHO_BARRA - llenas), '-');
    char porcentaje[8];
    std::snprintf(porcentaje, sizeof porcentaje, "%3d%%", porcentaje_);
    std::string linea = "[" + barra + "] " + porcentaje + "  " + std::to_string(procesados_) + "/" +
                        std::to_string(total_) + "  " +
                        formatear_bytes(static_cast<double>(bytes_));
    // Speed and time left only while something moves and the engine has a
    // steady figure: a finished or paused run shows neither.
    if (velocidad_ > 0) {
        linea += "  " + formatear_bytes(velocidad_) + "/s";
        if (restante_ >= 0 && porcentaje_ < 100) {
            linea += "  " +
                     traducir("barra_restante", {{"tiempo", formatear_tiempo_restante(restante_)}});
        }
    }
    // Returns to the first column and clears the row, so a shorter line leaves no remains of a
    // longer one.
    std::fprintf(destino_, "\r\033[K%s", linea.c_str());
    std::fflush(destino_);
    dibujada_ = true;
}
