#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One finished run as the history keeps it. Words, not translations, so that
// `history --json` reads the same in either language; no secret ever goes in.
struct RegistroEjecucion {
    std::string inicio;  // ISO 8601 with the local offset
    std::string fin;
    std::string disparo;    // "manual", "realtime", "scheduled", "retry"
    bool completa = true;   // a full scan, not a pass over reported paths
    std::string resultado;  // "ok", "with_failures", "failed", "stopped"
    std::vector<std::string> carpetas;
    int subidos = 0;
    int actualizados = 0;
    int trasladados = 0;  // moved or copied inside Drive instead of sent
    int a_papelera = 0;
    int fallidos = 0;
    std::int64_t bytes = 0;

    struct Fallo {
        std::string ruta;
        std::string causa;  // `codigo_causa`
    };
    // The first few failures; `fallidos` counts them all.
    std::vector<Fallo> primeros_fallos;

    // A stopped run is "stopped" whatever else happened; one that ended early
    // "failed"; a finished one "ok" or "with_failures".
    static std::string resultado_de(bool exito, bool detenida, int fallidos);

    nlohmann::ordered_json a_json() const;
    static RegistroEjecucion desde_json(const nlohmann::json& objeto);
};

// The history of runs in the data directory: the newest `maximo` records,
// oldest first, rewritten through the durable save after each run. A file
// that is not a history (damaged, half-written by another program) is set
// aside under another name and the history starts again: it informs, it must
// never stop a run.
class HistorialEjecuciones {
  public:
    static constexpr std::size_t MAXIMO_REGISTROS = 200;
    static constexpr std::size_t FALLOS_POR_REGISTRO = 10;

    explicit HistorialEjecuciones(std::string ruta, std::size_t maximo = MAXIMO_REGISTROS);

    std::vector<RegistroEjecucion> leer();
    // False when the file could not be written (a full disk).
    bool anotar(const RegistroEjecucion& registro);
    // Where a damaged file was put by the last `leer`; empty when none was.
    const std::string& apartado() const { return apartado_; }

  private:
    std::string ruta_;
    std::size_t maximo_;
    std::string apartado_;
};
