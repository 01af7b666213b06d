#pragma once

#include <optional>
#include <string>

// The Google account commands of the headless front end. Both work on the
// data directory given (the option `--data-dir`, else VELMOLARK_DATA_DIR,
// else the per-user folder) and never print a token.

// Exit status of a command line that cannot be understood.
constexpr int SALIDA_USO = 64;

// The data directory chosen by arguments that may only hold `--data-dir DIR`:
// absolute and normalised, the default when the option is absent. Nothing,
// with the reason in `error`, for any other argument.
std::optional<std::string> interpretar_directorio_datos(int argc, char** argv, std::string& error);
void mostrar_ayuda_cuenta(const std::string& orden);

// Signs in (the authorization address is always printed, since a server may
// have no browser) and prints the profile. 0 on success.
int orden_login(const std::string& directorio);

// Prints whether a credential is stored and, when one is, the profile and
// quota; with `como_json`, that and the folders (with their last result), the
// settings and the process holding the data directory as one JSON object.
// Never opens a browser. 0 when a credential is stored, 1 otherwise.
int orden_status(const std::string& directorio, bool como_json = false);
