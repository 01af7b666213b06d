#pragma once

#include <optional>
#include <string>

// Platform integration and the shared human-readable formatters.

// True when another program holds the file so that it cannot be opened for
// appending (a sharing violation on Windows; a read-only file everywhere). A
// path that does not exist is not in use.
bool archivo_esta_bloqueado(const std::string& ruta);

// "1.50 KB": powers of 1024, always two decimals; no value gives "0 B".
std::string formatear_bytes(std::optional<double> valor);

// "01h 02m 05s" or "01m 05s"; "--:--" for no value, a negative one or more
// than seven days.
std::string formatear_tiempo_restante(std::optional<double> segundos);
