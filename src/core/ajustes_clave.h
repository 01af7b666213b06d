#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The settings a front end without a window changes by name, mapped onto the
// members of "config_sync.json" with exactly the values the window's controls
// can hold, so that the window shows whatever the command line wrote.

struct AjusteConClave {
    // The name the user types ("workers").
    const char* clave;
    // Where it lives: a member of "ajustes", or the top-level "idioma".
    const char* miembro;
    bool en_ajustes;
};

const std::vector<AjusteConClave>& ajustes_con_clave();

// The worker counts of the settings' selector, by count (1 to 10), and the
// scheduled scan frequencies, by minutes.
std::string texto_hilos(int hilos);
// An upload limit as the settings store it: "4 MB/s", "512 KB/s", "800 B/s".
std::string texto_limite_subida(std::int64_t bytes_por_segundo);
const std::vector<std::pair<std::string, int>>& opciones_frecuencia();
// Minutes of a frequency text; 60 for one that is not a choice.
int minutos_frecuencia(const std::string& texto);

struct ValorAjuste {
    const AjusteConClave* ajuste = nullptr;
    nlohmann::ordered_json valor;
};

// The stored value for `texto` given to `clave`, or nothing with the reason in
// `error` (in the active language, listing the valid keys or values).
std::optional<ValorAjuste> interpretar_ajuste(const std::string& clave, const std::string& texto,
                                              std::string& error);

// The value of a setting as the user would type it back ("on", "5"), read
// from a whole configuration document; defaults where the file has nothing.
std::string valor_ajuste_visible(const AjusteConClave& ajuste,
                                 const nlohmann::ordered_json& documento);

// Writes a value into a whole configuration document, creating "ajustes" (with
// the window's defaults) when it is missing or not an object.
void aplicar_ajuste(nlohmann::ordered_json& documento, const ValorAjuste& valor);

// The value of a setting as a script reads it (`status --json`): a boolean
// for a switch, a whole number for `workers` and `interval` (minutes), the
// text of `exclusions`, and `language` as configured or null when none is
// (the program then follows the system's).
nlohmann::ordered_json valor_ajuste_json(const AjusteConClave& ajuste,
                                         const nlohmann::ordered_json& documento);

// The setting named `clave`; null for a name that is not one.
const AjusteConClave* buscar_ajuste(const std::string& clave);

// Puts one setting back to what a new installation has: the window's default
// value, and for `language` no choice at all (the system's language).
void restablecer_ajuste(nlohmann::ordered_json& documento, const AjusteConClave& ajuste);
