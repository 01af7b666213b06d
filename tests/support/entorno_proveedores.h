#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "support/entorno_prueba.h"

// A per-user folder of its own (LOCALAPPDATA) and a scratch folder for one
// test, so providers never touch the real user's token files.
class CarpetasPrueba {
  public:
    CarpetasPrueba();
    // The per-user folder the providers use by default.
    std::string carpeta_usuario() const;
    // A path in the scratch folder.
    std::string ruta(const std::string& nombre) const;
    std::string escribir(const std::string& nombre, const std::string& contenido) const;
    // A file of `tamano` zero bytes that takes no disk space (sparse).
    std::string archivo_disperso(const std::string& nombre, std::int64_t tamano) const;
    EntornoPrueba entorno;

  private:
    QTemporaryDir datos_locales_;
    QTemporaryDir trabajo_;
};

// Time that moves only when the code under test waits, so polling and expiry
// are tested without sleeping.
class RelojFalso {
  public:
    double ahora = 1781000000.0;
    std::vector<double> esperas;

    double leer() const { return ahora; }
    void dormir(double segundos) {
        esperas.push_back(segundos);
        ahora += segundos;
    }
};

std::string leer_archivo(const std::string& ruta);
