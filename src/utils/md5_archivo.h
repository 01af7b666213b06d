#pragma once

#include <optional>
#include <string>

// Lower-case hexadecimal MD5 of a file's content, read in blocks of 65536
// bytes; nothing when the file cannot be opened or read to its end.
std::optional<std::string> calcular_md5_archivo(const std::string& ruta);
