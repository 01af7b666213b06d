#pragma once

#include <functional>
#include <string>

// Where the window keeps its state. An installed program (or one whose folder
// cannot be written, or a development build inside its build tree) keeps it in
// the per-user folder, after bringing over what an earlier installation left;
// a copy run from a writable folder of its own keeps it beside itself.

using RegistroLinea = std::function<void(const std::string& linea)>;

// The folder of the earlier product, beside the per-user folder.
inline constexpr const char* NOMBRE_CARPETA_ANTERIOR = "Brookvale Enterprise";

// Below a system location: Program Files (the environment's values and the
// usual spellings, letter case ignored) on Windows, /usr, /opt or /snap
// elsewhere.
bool es_carpeta_instalacion(const std::string& carpeta_programa);

// Creates, writes, closes and deletes ".write_test_<pid>" in the folder. Any
// failure means no.
bool carpeta_escribible(const std::string& carpeta);

// True when the folder or one of its three nearest parents holds
// "CMakeCache.txt": the program runs from where it was built.
bool dentro_de_arbol_compilacion(const std::string& carpeta_programa);

// Brings over what an earlier installation left, never overwriting or
// deleting anything: every entry of `carpeta_anterior` whose name is not in
// `destino` yet (folders with their tree, files with their times), then
// "credentials.json" and "config_sync.json" from the program folder when the
// destination lacks them. Each entry is copied under a temporary name and
// renamed once whole, so an interrupted copy is never taken for a complete
// one; a failed entry is left out and named through `registrar`.
void migrar_datos_anteriores(const std::string& destino, const std::string& carpeta_anterior,
                             const std::string& carpeta_programa,
                             const RegistroLinea& registrar = {});

// The data directory: VELMOLARK_DATA_DIR when set (created when missing, so
// the window and velmolark-cli always share it), else the per-user folder
// (with the migration above) or the program folder itself.
std::string elegir_directorio_datos(const std::string& carpeta_programa,
                                    const RegistroLinea& registrar = {});
