#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// The C library calls that take a path or hand back an environment value, with
// the program's UTF-8 texts on every system. The narrow calls of the Windows
// C runtime read and write the ANSI code page, so any path or folder with a
// character outside it (an accented user name) would not open there; the
// Windows backend goes through the UTF-16 calls instead.

// fopen with a UTF-8 path; null on failure.
std::FILE* abrir_archivo(const std::string& ruta, const char* modo);

// Moves to a byte offset from the start with the full 64-bit range (a long
// is 32 bits on Windows, so plain fseek breaks past 2 GiB). Returns success.
bool desplazar_archivo(std::FILE* archivo, std::int64_t desplazamiento);

// A read-only binary descriptor (open/_wopen); -1 on failure.
int abrir_descriptor_lectura(const std::string& ruta);
void cerrar_descriptor(int descriptor);
// read(2), retried on interruption; -1 on failure, 0 at the end.
long leer_descriptor(int descriptor, unsigned char* destino, std::size_t capacidad);

// The value of an environment variable in UTF-8, nothing when it is not set.
std::optional<std::string> variable_entorno(const char* nombre);
