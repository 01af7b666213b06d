/*
 * Turns byte counts and remaining seconds into display text, and hands whole-file saves to the
 * atomic save with a mode chosen by the executable flag.
 */
#include "utils/windows.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "utils/guardado_atomico.h"

std::string formatear_bytes(std::optional<double> valor) {
    if (!valor) {
        return "0 B";
    }
    static const char* const UNIDADES[] = {"B", "KB", "MB", "GB", "TB"};
    double cantidad = *valor;
    char buffer[64];
    for (const char* unidad : UNIDADES) {
        if (cantidad < 1024.0) {
            std::snprintf(buffer, sizeof(buffer), "%.2f %s", cantidad, unidad);
            return buffer;
        }
        // The last unit is not divided again, so larger amounts stay in TB: 2048 TB prints
        // "2048.00 TB".
        if (std::string(unidad) != "TB") {
            cantidad /= 1024.0;
        }
    }
    std::snprintf(buffer, sizeof(buffer), "%.2f TB", cantidad);
    return buffer;
}

std::string formatear_tiempo_restante(std::optional<double> segundos) {
    // NaN fails both comparisons, so it needs its own test; the bounds also keep the cast to long
    // in range.
    if (!segundos || std::isnan(*segundos) || *segundos < 0 || *segundos > 604800) {
        return "--:--";
    }
    // Fractions are dropped: 3725.9 becomes 3725, giving "01h 02m 05s".
    long total = static_cast<long>(*segundos);
    long horas = total / 3600;
    long minutos = (total % 3600) / 60;
    long resto = total % 60;
    char buffer[64];
    if (horas > 0) {
        std::snprintf(buffer, sizeof(buffer), "%02ldh %02ldm %02lds", horas, minutos, resto);
    } else {
        std::snprintf(buffer, sizeof(buffer), "%02ldm %02lds", minutos, resto);
    }
    return buffer;
}

bool escribir_archivo_atomico(const std::string& ruta, const std::string& contenido,
                              bool ejecutable) {
    return guardar_archivo_atomico(ruta, contenido,
                                   ejecutable ? MODO_ARCHIVO_EJECUTABLE : MODO_ARCHIVO_NORMAL);
}
