#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace emulador {

struct PeticionRegistrada {
    std::uint64_t numero = 0;
    unsigned tipos = 0;  // TipoPeticion bits
    std::string metodo;
    std::string ruta;
    std::multimap<std::string, std::string> parametros;
    // Only the headers a test may ask about, names in lower case.
    std::map<std::string, std::string> cabeceras;
    std::size_t tamano_cuerpo = 0;
    // The start of the body, for metadata requests (not upload content).
    std::string cuerpo;
    int estado = 0;
    // The client's port: requests with the same one came over one kept-alive
    // connection.
    int puerto_cliente = 0;
    // The connection was closed before the answer was complete.
    bool cortada = false;
    // The answer was an injected fault.
    bool inyectada = false;

    std::string parametro(const std::string& clave) const;
    std::string cabecera(const std::string& nombre_minusculas) const;
};

// What the emulator was asked, in arrival order. It keeps the last `limite`
// entries (so a benchmark of a million requests stays small) and counts every
// request by kind.
class RegistroPeticiones {
  public:
    explicit RegistroPeticiones(std::size_t limite = 50000);

    void agregar(PeticionRegistrada peticion);
    std::vector<PeticionRegistrada> todas() const;
    // The kept entries of any of `tipos`.
    std::vector<PeticionRegistrada> de_tipo(unsigned tipos) const;
    // Every request of any of `tipos` since the last `limpiar`, kept or not.
    std::size_t contar(unsigned tipos) const;
    std::size_t total() const;
    void limpiar();

  private:
    mutable std::mutex mutex_;
    std::size_t limite_;
    std::deque<PeticionRegistrada> entradas_;
    std::map<unsigned, std::size_t> por_tipos_;
    std::uint64_t siguiente_ = 1;
};

}  // namespace emulador
