#pragma once

#include <string>

// Path keys (cache, folder map, exclusions, watcher reports) must be made the
// same way everywhere, or the same file would be two different entries.
// Every module that builds a path key goes through these functions.

// The same normalisation by either system's rules, whatever the system we run
// on (tests check the Windows rules everywhere). Windows rules also keep a
// network share's "\\server\share" prefix.
std::string normalizar_ruta_segun(const std::string& ruta, bool reglas_windows);

// Lexical normalisation by the platform's rules, without touching the disk:
// repeated separators collapse, "." and ".." components are resolved, case is
// kept and no trailing separator remains (except for the root itself). On
// Windows forward slashes become backslashes first. An empty path gives ".".
std::string normalizar_ruta(const std::string& ruta);

// The path made absolute against the current directory, then normalised.
std::string ruta_absoluta_normalizada(const std::string& ruta);

// Joins two path parts with the platform separator (no normalisation).
std::string unir_ruta(const std::string& base, const std::string& nombre);

// The last component of a path ("" for the root).
std::string nombre_base(const std::string& ruta);

// Everything before the last component ("/" for a top-level entry).
std::string directorio_padre(const std::string& ruta);

// Per-user local data root: LOCALAPPDATA when set, else $XDG_DATA_HOME, else
// ~/.local/share. On Windows, LOCALAPPDATA or the home folder.
std::string carpeta_datos_locales();

// The path of the program's own per-user folder, "VelmoLark Enterprise" inside
// the local data root, without creating it.
std::string ruta_carpeta_usuario();

// The program's own per-user folder "VelmoLark Enterprise" inside the local
// data root, created (mode 0700) when missing. Crash report and provider token
// files live here whatever the data directory is.
std::string carpeta_usuario();

// The data directory of a headless run: VELMOLARK_DATA_DIR when set, else the
// per-user folder.
std::string directorio_datos_por_defecto();

// True when `ruta` is `raiz` or lies below it; both normalised. "/a/bc" is not
// below "/a/b".
bool ruta_dentro_de(const std::string& ruta, const std::string& raiz);
