#pragma once

#include <string>

// The last-resort failure report: "crash.log" in the per-user folder, whatever
// the data directory is, so a report survives a broken configuration.

// Its path.
std::string ruta_reporte_fallos();

// Formats one failure, appends it to "crash.log" under a dated header and
// echoes it to standard error. Never throws; a report that cannot be written
// is dropped.
void manejar_excepcion_global(const std::string& tipo, const std::string& valor,
                              const std::string& traza);

// The same for the exception being handled; call it only inside a catch block.
void reportar_excepcion_actual();

// Installs the process-wide handler for exceptions nothing caught (reported,
// then the process ends as the runtime requires).
void instalar_manejador_global();

// Standard output and error always accept writes: a missing stream is pointed
// at the null device and a closed pipe no longer kills the process.
void preparar_flujos_estandar();
