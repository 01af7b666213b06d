#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

// Record builders shared by the providers.
nlohmann::json perfil_predeterminado(const std::string& nombre, bool autenticado);
nlohmann::json entrada_carpeta(const std::string& id, const std::string& nombre,
                               const std::string& fecha_modificacion = "");
nlohmann::json fallo_subida(const std::string& error);

// True when `filtro` is empty or `nombre` contains it, both compared in lower
// case by Unicode rules (the filter is typed by the user, names are anything).
bool coincide_filtro(const std::string& nombre, const std::string& filtro);

// Lenient readers of answer fields: a missing key, a value of another type or
// a number outside [minimo, maximo] (or not whole) gives the fallback instead
// of an exception or a wrapped value.
std::string texto_json(const nlohmann::json& objeto, const char* clave,
                       const std::string& predeterminado = "");
std::int64_t entero_json(const nlohmann::json& objeto, const char* clave,
                         std::int64_t predeterminado = 0,
                         std::int64_t minimo = std::numeric_limits<std::int64_t>::min(),
                         std::int64_t maximo = std::numeric_limits<std::int64_t>::max());
// Byte counts (quota, sizes): 0 and up.
std::int64_t bytes_json(const nlohmann::json& objeto, const char* clave);
double real_json(const nlohmann::json& objeto, const char* clave, double predeterminado);
const nlohmann::json& objeto_json(const nlohmann::json& objeto, const char* clave);

// Size of a local file, or -1 when it is missing or not a regular file.
std::int64_t tamano_archivo_local(const std::string& ruta);

// Creates the folder that will hold `ruta_archivo` (with missing ancestors).
bool preparar_carpeta_destino(const std::string& ruta_archivo);

// Downloads land in a side file first and replace the destination only once
// complete, so a broken transfer never leaves a truncated file in its place.
std::string ruta_descarga_parcial(const std::string& ruta_destino);
bool completar_descarga(const std::string& ruta_parcial, const std::string& ruta_destino);
void descartar_descarga(const std::string& ruta_parcial);
