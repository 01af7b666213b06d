#pragma once

#include <iosfwd>

struct ExplicacionArchivo;

// `velmolark-cli explain PATH`: why the next run would or would not upload
// one file, in a sentence, without asking Drive.
class OrdenExplain {
  public:
    static int ejecutar(int argc, char** argv);
    static void mostrar_ayuda();

    // The sentences for a person; the exit status of the command.
    static int imprimir(const ExplicacionArchivo& explicacion, std::ostream& salida);
};
