#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace emulador {

extern const char* const MIME_CARPETA_DRIVE;

// One Drive item as the emulator keeps it. Times are milliseconds since the epoch.
struct ElementoDrive {
    std::string id;
    std::string nombre;
    std::string mime;
    std::string descripcion;
    std::vector<std::string> padres;
    bool papelera = false;
    // Trashed by a request naming this item, not because an ancestor was.
    bool papelera_explicita = false;
    bool destacado = false;
    // Binary content exists, so the item has a size and an MD5.
    bool con_contenido = false;
    std::int64_t tamano = 0;
    std::string md5;
    std::int64_t creado_ms = 0;
    std::int64_t modificado_ms = 0;
    std::int64_t version = 1;
    std::uint64_t secuencia = 0;
    // Answered as missing, the way Drive answers for items the user may not read.
    bool ilegible = false;
    std::string contenido;

    bool es_carpeta() const { return mime == MIME_CARPETA_DRIVE; }
};

// A refusal with the status, reason and message Drive would answer.
class ErrorDrive : public std::runtime_error {
  public:
    ErrorDrive(int estado, std::string razon, const std::string& mensaje,
               std::string ubicacion = "", std::string dominio = "global")
        : std::runtime_error(mensaje),
          estado(estado),
          razon(std::move(razon)),
          ubicacion(std::move(ubicacion)),
          dominio(std::move(dominio)) {}

    int estado;
    std::string razon;
    std::string ubicacion;
    std::string dominio;
};

}  // namespace emulador
