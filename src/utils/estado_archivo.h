#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the scan needs to know of one path, read in one system call.
struct EstadoArchivo {
    double mtime = 0.0;  // seconds since the epoch, with the fraction the file system keeps
    std::int64_t size = 0;
    bool es_directorio = false;
};

// Follows symbolic links; nothing when the path cannot be read.
std::optional<EstadoArchivo> leer_estado_archivo(const std::string& ruta);

// True when another program holds the file so that this one cannot use it.
// On Windows: it cannot be opened for appending (a sharing violation, or a
// read-only file). Elsewhere no program holds a file exclusively, so it is in
// use only when it cannot be read; the test opens it for reading alone,
// because opening it for writing would itself be reported as a change by the
// watcher and start the next run. A path that does not exist is not in use.
bool archivo_esta_bloqueado(const std::string& ruta);
