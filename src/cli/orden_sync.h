#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/registro_salida.h"

struct ResultadoEjecucion;

// `velmolark-cli sync`: one run of the sync engine without a window, with the
// folders, exclusions, mirror flag and worker count of the data directory's
// configuration (the flags override them), its caches and its stored Google
// credential. Never opens a browser.
class OrdenSync {
  public:
    struct Opciones {
        std::string directorio_datos;
        bool espejo = false;
        std::optional<int> hilos;
        // --max-delete: trash moves allowed per sync folder (nothing: "all").
        std::optional<std::optional<int>> limite_papelera;
        // --bwlimit: upload bytes per second (nothing: "off").
        std::optional<std::optional<std::int64_t>> limite_subida;
        std::vector<std::string> rutas;
        // --dry-run: plan and print, write nothing.
        bool simulacion = false;
        OpcionesRegistro registro;
    };

    // Parses the arguments that follow "sync". Nothing, with the reason in
    // `error`, when they are not valid.
    static std::optional<Opciones> interpretar(int argc, char** argv, std::string& error);
    static void mostrar_ayuda();

    // Exit status: 0 when every item got through, 2 when the run ended with
    // failed items (listed in the final summary) or kept back trash moves
    // over the limit, 1 when it failed, was stopped or could not start.
    static int ejecutar(const Opciones& opciones);

    // The closing lines of a finished run; gives its exit status (0 or 2).
    static int imprimir_resumen(const ResultadoEjecucion& resultado, std::ostream& salida);
};
