#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

// The few system calls of the headless front end that differ by platform.

// One line from standard input within `limite` (without its line end); absent
// at the end of the input or when the time is up. Blank lines are skipped.
std::optional<std::string> leer_linea_con_limite(std::chrono::milliseconds limite);

// Opens `ruta` for appending, created readable by the user alone when it is
// new; null with errno set on failure.
std::FILE* abrir_para_anadir_privado(const std::string& ruta);
