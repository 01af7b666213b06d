#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct CarpetaSincronizada;
struct FalloElemento;

// The outcome of the last headless run for each sync folder
// ("resultados_carpetas.json" in the data directory): local path → time,
// outcome ("ok", "con_fallos", "fallida", "detenida") and failed items.
using ResultadosCarpetas = nlohmann::ordered_json;

inline constexpr const char* NOMBRE_ARCHIVO_RESULTADOS = "resultados_carpetas.json";

ResultadosCarpetas leer_resultados_carpetas(const std::string& directorio);

// One line for `folders list`: outcome and time, or "no run yet".
std::string describir_resultado(const ResultadosCarpetas& resultados, const std::string& local);

// Records a finished run for the folders it covered; folders it did not
// cover keep their earlier record. False when it could not be written (a
// full disk): not fatal, the record only informs, but the run says so.
bool registrar_resultados(const std::string& directorio,
                          const std::vector<CarpetaSincronizada>& carpetas, bool exito,
                          bool detenida, const std::vector<FalloElemento>& fallos);
