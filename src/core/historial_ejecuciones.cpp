/*
 * Turns records of finished runs into JSON and back, and keeps them in one file. Noting a run
 * reads the whole file, appends the record, drops the oldest beyond the limit and writes
 * everything again. Reading is lenient with single values, which fall back to defaults, but a
 * document of the wrong shape is set aside and gives an empty list. Each read also resets the path
 * that `apartado` reports, the read inside `anotar` included.
 */
#include "core/historial_ejecuciones.h"

#include <QFile>

#include <utility>

#include "core/configuracion.h"
#include "utils/guardado_atomico.h"

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// Saved beside the runs; `leer` goes by the shape of the document, not by this number.
constexpr int VERSION_HISTORIAL = 1;

// A missing key and a value of the wrong type both give the default, so one bad field does not
// cost the record: "uploaded": "3" holds text, `get<int>` throws and the count becomes 0.
template <typename T>
T valor(const json& objeto, const char* clave, T por_defecto) {
    const auto it = objeto.find(clave);
    if (it == objeto.end()) {
        return por_defecto;
    }
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        return por_defecto;
    }
}

}  // namespace

ordered_json RegistroEjecucion::a_json() const {
    // Starts as an array so that a run without failures is written as [] and not as null.
    ordered_json fallos = ordered_json::array();
    for (const Fallo& fallo : primeros_fallos) {
        fallos.push_back({{"path", fallo.ruta}, {"cause", fallo.causa}});
    }
    return ordered_json{{"start", inicio},       {"end", fin},
                        {"trigger", disparo},    {"full_scan", completa},
                        {"result", resultado},   {"folders", carpetas},
                        {"uploaded", subidos},   {"updated", actualizados},
                        {"trashed", a_papelera}, {"failed", fallidos},
                        {"bytes", bytes},        {"failures", std::move(fallos)}};
}

RegistroEjecucion RegistroEjecucion::desde_json(const json& objeto) {
    RegistroEjecucion registro;
    registro.inicio = valor<std::string>(objeto, "start", "");
    registro.fin = valor<std::string>(objeto, "end", "");
    registro.disparo = valor<std::string>(objeto, "trigger", "");
    registro.completa = valor<bool>(objeto, "full_scan", true);
    registro.resultado = valor<std::string>(objeto, "result", "");
    registro.carpetas = valor<std::vector<std::string>>(objeto, "folders", {});
    registro.subidos = valor<int>(objeto, "uploaded", 0);
    registro.actualizados = valor<int>(objeto, "updated", 0);
    registro.trasladados = valor<int>(objeto, "moved", 0);
    registro.a_papelera = valor<int>(objeto, "trashed", 0);
    registro.fallidos = valor<int>(objeto, "failed", 0);
    registro.bytes = valor<std::int64_t>(objeto, "bytes", 0);
    const auto fallos = objeto.find("failures");
    // Failures that are not in an array, or items that are not objects, are passed over; the rest
    // of the record still counts.
    if (fallos != objeto.end() && fallos->is_array()) {
        for (const json& fallo : *fallos) {
            if (fallo.is_object()) {
                registro.primeros_fallos.push_back({valor<std::string>(fallo, "path", ""),
                                                    valor<std::string>(fallo, "cause", "other")});
            }
        }
    }
    return registro;
}

// A limit of 0 becomes 1, so that the run just noted is kept.
HistorialEjecuciones::HistorialEjecuciones(std::string ruta, std::size_t maximo)
    : ruta_(std::move(ruta)), maximo_(maximo == 0 ? 1 : maximo) {}

// The order of the tests decides: stopped with 3 failures gives "stopped", while `fallidos`
// matters only for a run that succeeded, where 2 gives "with_failures".
std::string RegistroEjecucion::resultado_de(bool exito, bool detenida, int fallidos) {
    if (detenida) {
        return "stopped";
    }
    if (!exito) {
        return "failed";
    }
    return fallidos > 0 ? "with_failures" : "ok";
}

std::vector<RegistroEjecucion> HistorialEjecuciones::leer() {
    apartado_.clear();
    std::vector<RegistroEjecucion> registros;
    QFile archivo(QString::fromStdString(ruta_));
    if (!archivo.exists()) {
        return registros;
    }
    // With exceptions turned off, the parser returns a discarded value for broken text. A file
    // that cannot be opened gets the same value, so both end in the branch that sets the file
    // aside.
    const json documento = archivo.open(QIODevice::ReadOnly)
                               ? json::parse(archivo.readAll().toStdString(), nullptr, false)
                               : json(json::value_t::discarded);
    // Closed before it may be set aside, since Windows can refuse to rename an open file.
    archivo.close();
    const auto lista = documento.is_object() ? documento.find("runs") : documento.end();
    if (!documento.is_object() || lista == documento.end() || !lista->is_array()) {
        apartado_ = apartar_archivo_configuracion(ruta_);
        return registros;
    }
    for (const json& objeto : *lista) {
        if (objeto.is_object()) {
            registros.push_back(RegistroEjecucion::desde_json(objeto));
        }
    }
    return registros;
}

bool HistorialEjecuciones::anotar(const RegistroEjecucion& registro) {
    std::vector<RegistroEjecucion> registros = leer();
    registros.push_back(registro);
    // Comparing first keeps the unsigned subtraction from wrapping. With a limit of 200 and 201
    // records, `sobran` is 1 and the loop starts at the second oldest.
    const std::size_t sobran = registros.size() > maximo_ ? registros.size() - maximo_ : 0;
    ordered_json lista = ordered_json::array();
    for (std::size_t i = sobran; i < registros.size(); ++i) {
        RegistroEjecucion recortado = registros[i];
        // Applied to old records too; `fallidos` keeps the full count.
        if (recortado.primeros_fallos.size() > FALLOS_POR_REGISTRO) {
            recortado.primeros_fallos.resize(FALLOS_POR_REGISTRO);
        }
        lista.push_back(recortado.a_json());
    }
    const ordered_json documento{{"version", VERSION_HISTORIAL}, {"runs", std::move(lista)}};
    // A path from an odd file system is written with replacement characters
    // rather than losing the record.
    return guardar_archivo_atomico(
        ruta_, documento.dump(1, ' ', false, ordered_json::error_handler_t::replace));
}
