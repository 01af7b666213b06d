#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct RegistroEjecucion;

// `velmolark-cli history`: the runs the data directory remembers, newest
// last, as lines for a person or as JSON for a script.
class OrdenHistory {
  public:
    static int ejecutar(int argc, char** argv);
    static void mostrar_ayuda();

    // The lines a person reads for these records.
    static void imprimir(const std::vector<RegistroEjecucion>& registros, std::ostream& salida);
};
