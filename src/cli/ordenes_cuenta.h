#pragma once

#include <optional>
#include <string>

// The Google account commands of the headless front end. They work on the
// data directory given (the option `--data-dir`, else VELMOLARK_DATA_DIR,
// else the per-user folder) and never print a token, a code or a secret.

// Exit status of a command line that cannot be understood.
constexpr int SALIDA_USO = 64;

// The data directory chosen by arguments that may only hold `--data-dir DIR`:
// absolute and normalised, the default when the option is absent. Nothing,
// with the reason in `error`, for any other argument.
std::optional<std::string> interpretar_directorio_datos(int argc, char** argv, std::string& error);
void mostrar_ayuda_cuenta(const std::string& orden);

// `login [--credentials FILE] [--no-browser] [--port N]`: stores the user's
// own Google client when given, then signs in unless a usable credential is
// stored already, and prints the profile. 0 on success, 1 when the sign-in
// did not complete or no usable client is configured, 64 for bad usage.
int orden_login(int argc, char** argv);

// Forgets the stored Google credential and says what it kept.
int orden_logout(const std::string& directorio);

// Prints whether a credential is stored and, when one is, the profile and
// quota (asked once, within a few seconds); with `como_json`, the document
// of InformeEstado. Never opens a browser. 0 when a credential is stored, 1
// otherwise.
int orden_status(const std::string& directorio, bool como_json = false);
