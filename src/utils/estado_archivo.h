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
