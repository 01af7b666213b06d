#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/archivos_datos.h"
#include "core/models.h"

// The configuration document "config_sync.json": the sync folders, the user's
// settings, the last Google profile and the interface language. The window
// loads it once and saves it after every change; this is the part that reads
// and writes the file, without any widget.

inline constexpr const char* EXCLUSIONES_POR_DEFECTO =
    ".git, node_modules, env, venv, __pycache__, *.tmp, .sync_icon.ico, desktop.ini, Thumbs.db, "
    "~$*";

// The settings the window holds between loads, in the order written; the
// bandwidth text is not among them (the selector keeps its own default).
nlohmann::ordered_json ajustes_por_defecto();

// The settings a run is made with.
// The stored "ancho_banda" and "limite_papelera" that mean no limit.
inline constexpr const char* SIN_LIMITE_SUBIDA = "Sin límite (Máxima velocidad)";
inline constexpr const char* SIN_LIMITE_PAPELERA = "Sin límite";

// A stored "limite_papelera": a number of items, or no limit (`limite` left
// empty). False, with `limite` untouched, when the text is neither.
bool interpretar_limite_papelera(const std::string& texto, std::optional<int>& limite);

struct AjustesEjecucion {
    std::string exclusiones = EXCLUSIONES_POR_DEFECTO;
    bool espejo = false;
    int hilos = 5;
    // Trash moves one full scan may make per sync folder; nothing: no limit.
    std::optional<int> limite_papelera = 100;
    // Upload bytes per second for the whole run ("ancho_banda"); nothing: no limit.
    std::optional<std::int64_t> limite_subida;
};

// From the members of "ajustes" as read (`ConfiguracionLeida::ajustes`, or
// the window's copy), each missing one taken from the defaults.
AjustesEjecucion ajustes_de_ejecucion(const nlohmann::ordered_json& ajustes);

struct ConfiguracionLeida {
    enum class Estado {
        Ausente,   // no file: defaults, silently
        Valida,    // parsed; members of the wrong type were left out (see avisos)
        Ilegible,  // unreadable, not JSON or not an object: defaults
    };
    Estado estado = Estado::Ausente;
    std::vector<CarpetaSincronizada> carpetas;
    // Only the members of `ajustes` that have the expected type.
    nlohmann::ordered_json ajustes = nlohmann::ordered_json::object();
    nlohmann::ordered_json cuenta = nlohmann::ordered_json::object();
    std::string idioma = "es";
    // Why the file is `Ilegible`, in the active language.
    std::string motivo;
    // One line per member that was left out.
    std::vector<std::string> avisos;
    // Saving would lose something the file holds (it does not parse, or the
    // folder list is not a list of objects): the file must be set aside
    // before anything is written over it.
    bool apartar_antes_de_guardar = false;
};

ConfiguracionLeida leer_configuracion(const std::string& ruta);

// `ajustes`.`tema` when the file parses and holds one of "sistema", "claro"
// or "oscuro"; otherwise "sistema".
std::string leer_tema_guardado(const std::string& ruta);

// Indented by 4 spaces, UTF-8, non-ASCII characters unescaped.
std::string serializar_configuracion(const nlohmann::ordered_json& documento);

// Writes the document as a whole or not at all (a temporary sibling, flushed
// to disk, renamed over the file): a crash or a full disk never leaves a
// truncated file. False when nothing could be written.
bool guardar_archivo_configuracion(const std::string& ruta,
                                   const nlohmann::ordered_json& documento);

// The whole document, for a change made without the window: every member
// stays as the file has it, unknown ones included. A missing file gives the
// document the window writes first (no folders, default settings). Nothing,
// with the reason in `error`, when the file is there but unreadable, not JSON
// or holds a folder list that is not a list of objects: writing over it would
// lose what it holds.
std::optional<nlohmann::ordered_json> leer_documento_configuracion(const std::string& ruta,
                                                                   std::string& error);

// Renames the file to "<name>.ilegible-<date>-<time>" (with a counter when
// taken). Gives the new path, or "" when the rename failed.
std::string apartar_archivo_configuracion(const std::string& ruta);
