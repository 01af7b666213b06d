/*
 * Keeps one JSON record per sync folder and turns it into a readable line. Recording reads the
 * whole file, replaces the entries of the folders just run and writes everything back, while
 * describing works on an object already read. Both sides normalise the local path to form the key,
 * so they must keep doing it the same way.
 */
#include "core/resultados_carpetas.h"

#include <ctime>
#include <fstream>
#include <iterator>

#include "utils/i18n.h"
#include "core/engine.h"
#include "core/models.h"
#include "utils/guardado_atomico.h"
#include "utils/rutas.h"
#include "utils/texto.h"

using json = nlohmann::ordered_json;

namespace {

std::string ahora_iso() {
    return hora_local_actual("%Y-%m-%d %H:%M:%S");
}

}  // namespace

ResultadosCarpetas leer_resultados_carpetas(const std::string& directorio) {
    std::ifstream archivo(unir_ruta(directorio, ARCHIVO_RESULTADOS), std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(archivo)),
                            std::istreambuf_iterator<char>());
    // With exceptions turned off, a missing, empty or damaged file parses to a discarded value,
    // which is no object, so the caller gets an empty record set.
    json resultados = json::parse(texto, nullptr, false);
    return resultados.is_object() ? resultados : json::object();
}

std::string describir_resultado(const ResultadosCarpetas& resultados, const std::string& local) {
    const std::string clave = normalizar_ruta(local);
    // The key must be known to exist before the lookup below, because operator[] on a const object
    // does not insert a missing one.
    if (!resultados.contains(clave) || !resultados[clave].is_object()) {
        return _t("resultado_ninguno").toStdString();
    }
    const json& registro = resultados[clave];
    const std::string estado = registro.value("estado", "");
    return _t("resultado_" + (estado.empty() ? std::string("ninguno") : estado),
              {{"fallos", std::to_string(registro.value("fallos", 0))}})
               .toStdString() +
           " (" + registro.value("fecha", "") + ")";
}

bool registrar_resultados(const std::string& directorio,
                          const std::vector<CarpetaSincronizada>& carpetas, bool exito,
                          bool detenida, const std::vector<FalloElemento>& fallos) {
    json resultados = leer_resultados_carpetas(directorio);
    const std::string fecha = ahora_iso();
    for (const CarpetaSincronizada& carpeta : carpetas) {
        const std::string raiz = normalizar_ruta(carpeta.local);
        int fallidos = 0;
        for (const FalloElemento& fallo : fallos) {
            // A failure counts for every listed folder that contains it, so nested folders would
            // both include it.
            if (ruta_dentro_de(normalizar_ruta(fallo.elemento), raiz)) {
                ++fallidos;
            }
        }
        std::string estado = "ok";
        // The order decides: a stop outranks a failed run, and item failures only matter in a run
        // that succeeded. With two failures inside the folder, a successful run gives "con_fallos"
        // and a stopped one "detenida", both storing 2.
        if (detenida) {
            estado = "detenida";
        } else if (!exito) {
            estado = "fallida";
        } else if (fallidos > 0) {
            estado = "con_fallos";
        }
        resultados[raiz] = json{{"fecha", fecha}, {"estado", estado}, {"fallos", fallidos}};
    }
    return guardar_archivo_atomico(unir_ruta(directorio, ARCHIVO_RESULTADOS), resultados.dump());
}
