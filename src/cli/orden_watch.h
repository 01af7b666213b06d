#pragma once

#include <optional>
#include <string>

#include "cli/registro_salida.h"

// `velmolark-cli watch`: the window's real-time behaviour without a window.
// The watcher feeds the debounced queue, a catch-up full run starts at once,
// full scans repeat on the configured schedule, a changed configuration is
// picked up as it is saved, and SIGINT or SIGTERM end it within a bounded
// time with the cache saved. The data directory's lock is held during each
// run only, so `folders` and `settings` work while it waits for changes.
struct OpcionesWatch {
    std::string directorio_datos;
    // Minutes between full scans; 0 turns them off. Absent: the
    // configuration's schedule.
    std::optional<int> intervalo_min;
    // The queue's quiet time before a run.
    int espera_ms = 1500;
    // How long a stop waits for the active run before leaving anyway.
    int limite_salida_ms = 10000;
    OpcionesRegistro registro;
};

std::optional<OpcionesWatch> interpretar_watch(int argc, char** argv, std::string& error);
void mostrar_ayuda_watch();
// 0 when ended by a signal, 1 when it could not start.
int ejecutar_watch(const OpcionesWatch& opciones);
