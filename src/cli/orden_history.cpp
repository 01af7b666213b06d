/*
 * Prints the recorded runs of a data directory, as translated lines for a person or as a JSON
 * array for a script. ejecutar picks out its own two options, leaves the other arguments to the
 * shared data directory parser, reads the records and cuts them down to the newest ones. Text
 * output then goes through imprimir, while JSON is built straight from the records. Bad arguments
 * end in SALIDA_USO before the history is read; an empty history still counts as done.
 */
#include "cli/orden_history.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/comun.h"
#include "cli/ordenes_cuenta.h"
#include "core/archivos_datos.h"
#include "core/causa_fallo.h"
#include "core/historial_ejecuciones.h"
#include "utils/texto.h"
#include "utils/windows.h"

namespace {

// A person wants the recent runs; a script gets everything unless it asks.
constexpr std::size_t REGISTROS_PARA_PERSONAS = 20;

}  // namespace

void OrdenHistory::mostrar_ayuda() {
    std::cout << tr("ayuda_history");
}

void OrdenHistory::imprimir(const std::vector<RegistroEjecucion>& registros, std::ostream& salida) {
    if (registros.empty()) {
        salida << tr("historial_vacio") << "\n";
        return;
    }
    for (const RegistroEjecucion& registro : registros) {
        // The stored disparo and resultado complete translation keys, so a new value in either
        // needs a text under the matching key.
        salida << tr("historial_linea",
                     {{"inicio", texto_visible(registro.inicio)},
                      {"disparo", tr("historial_disparo_" + registro.disparo)},
                      {"alcance",
                       tr(registro.completa ? "historial_completa" : "historial_parcial")},
                      {"resultado", tr("historial_resultado_" + registro.resultado)},
                      {"subidos", std::to_string(registro.subidos)},
                      {"actualizados", std::to_string(registro.actualizados)},
                      {"trasladados", std::to_string(registro.trasladados)},
                      {"papelera", std::to_string(registro.a_papelera)},
                      {"fallidos", std::to_string(registro.fallidos)},
                      {"bytes", formatear_bytes(static_cast<double>(registro.bytes))}})
               << "\n";
        for (const RegistroEjecucion::Fallo& fallo : registro.primeros_fallos) {
            salida << "    " << texto_visible(fallo.ruta) << ": "
                   << describir_causa(causa_desde_codigo(fallo.causa)).toStdString() << "\n";
        }
        // fallidos is the total and primeros_fallos the part listed above: with 12 failures and 10
        // listed, the extra line says 2.
        const auto sin_listar = static_cast<std::size_t>(registro.fallidos);
        if (sin_listar > registro.primeros_fallos.size()) {
            salida << "    "
                   << tr("historial_mas_fallos",
                         {{"cantidad",
                           std::to_string(sin_listar - registro.primeros_fallos.size())}})
                   << "\n";
        }
    }
}

int OrdenHistory::ejecutar(int argc, char** argv) {
    bool como_json = false;
    // Zero stands for "no limit given", which is why --limit 0 is refused below.
    std::size_t limite = 0;
    std::vector<char*> resto;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--json") {
            como_json = true;
        } else if (argumento == "--limit") {
            const std::string valor = i + 1 < argc ? argv[++i] : "";
            // At most six characters, all digits, so std::stoul cannot throw; a missing value
            // arrives as an empty string and is refused too.
            if (valor.empty() || valor.find_first_not_of("0123456789") != std::string::npos ||
                valor.size() > 6 || std::stoul(valor) == 0) {
                imprimir_error("history", tr("history_limite_no_valido"));
                mostrar_ayuda();
                return SALIDA_USO;
            }
            limite = std::stoul(valor);
        } else {
            resto.push_back(argv[i]);
        }
    }
    std::string error;
    const std::optional<std::string> directorio =
        interpretar_directorio_datos(static_cast<int>(resto.size()), resto.data(), error);
    if (!directorio) {
        imprimir_error("history", error);
        mostrar_ayuda();
        return SALIDA_USO;
    }
    if (limite == 0 && !como_json) {
        limite = REGISTROS_PARA_PERSONAS;
    }

    // Reading only: the history is rewritten whole, so a reader never sees
    // half of it and needs no lock.
    HistorialEjecuciones historial(ArchivosDatos{*directorio}.historial());
    std::vector<RegistroEjecucion> registros = historial.leer();
    // Goes to the error stream so that the JSON on standard output stays parseable.
    if (!historial.apartado().empty()) {
        std::cerr << tr("historial_apartado", {{"ruta", historial.apartado()}}) << "\n";
    }
    // The newest records are at the end, so the cut is at the front: 50 records with a limit of 20
    // lose the first 30.
    if (limite > 0 && registros.size() > limite) {
        registros.erase(registros.begin(), registros.end() - static_cast<std::ptrdiff_t>(limite));
    }
    if (como_json) {
        nlohmann::ordered_json lista = nlohmann::ordered_json::array();
        for (const RegistroEjecucion& registro : registros) {
            lista.push_back(registro.a_json());
        }
        // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw
        // and lose the whole listing.
        std::cout << lista.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
        return SALIDA_HECHO;
    }
    imprimir(registros, std::cout);
    return SALIDA_HECHO;
}
