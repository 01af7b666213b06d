#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "utils/i18n.h"
#include "utils/texto.h"

class BloqueoDirectorioDatos;

// Helpers every command of the headless front end shares.

// Exit statuses for scripts.
constexpr int SALIDA_HECHO = 0;
constexpr int SALIDA_FALLO = 1;
constexpr int SALIDA_CON_FALLOS = 2;

// A catalogue text as UTF-8.
std::string tr(const std::string& clave, const ArgumentosI18n& argumentos = {});

// The language of the messages: the configured one when the data directory's
// configuration names one, else the system's.
void elegir_idioma(const std::string& directorio);

// The data directory named by `--data-dir DIR` anywhere in the arguments
// (absolute and normalised), else the default one.
std::string directorio_de_argumentos(int argc, char** argv);

// Creates the data directory when missing and takes its lock, waiting the
// usual bounded time. Null, with the reason printed on standard error, when
// another process holds it or it cannot be taken.
std::unique_ptr<BloqueoDirectorioDatos> tomar_directorio_datos(const std::string& directorio);

// "velmolark-cli <orden>: <mensaje>" on standard error, control characters
// made visible.
void imprimir_error(const std::string& orden, const std::string& mensaje);
