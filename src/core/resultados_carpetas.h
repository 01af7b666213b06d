#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/archivos_datos.h"

struct CarpetaSincronizada;
struct FalloElemento;

// The outcome of the last run for each sync folder (`ARCHIVO_RESULTADOS` in
// the data directory): local path → time,
// outcome ("ok", "con_fallos", "fallida", "detenida") and failed items.
using ResultadosCarpetas = nlohmann::ordered_json;

ResultadosCarpetas leer_resultados_carpetas(const std::string& directorio);

// One line for `folders list`: outcome and time, or "no run yet".
std::string describir_resultado(const ResultadosCarpetas& resultados, const std::string& local);

// Records a finished run for the folders it covered; folders it did not
// cover keep their earlier record. False when it could not be written (a
// full disk): not fatal, the record only informs, but the run says so.
bool registrar_resultados(const std::string& directorio,
                          const std::vector<CarpetaSincronizada>& carpetas, bool exito,
                          bool detenida, const std::vector<FalloElemento>& fallos);
