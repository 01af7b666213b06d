/*
 * Logs requests under one mutex: agregar numbers each entry, adds it to a tally keyed by its
 * `tipos` mask and trims the deque, while the readers hand back copies that stay usable after the
 * lock is gone. The tallies and the counter live apart from the deque, so contar and total still
 * include entries already trimmed.
 */
#include "registro_peticiones.h"

namespace emulador {

std::string PeticionRegistrada::parametro(const std::string& clave) const {
    auto it = parametros.find(clave);
    return it == parametros.end() ? std::string() : it->second;
}

std::string PeticionRegistrada::cabecera(const std::string& nombre_minusculas) const {
    auto it = cabeceras.find(nombre_minusculas);
    return it == cabeceras.end() ? std::string() : it->second;
}

RegistroPeticiones::RegistroPeticiones(std::size_t limite) : limite_(limite) {}

void RegistroPeticiones::agregar(PeticionRegistrada peticion) {
    std::lock_guard<std::mutex> lock(mutex_);
    peticion.numero = siguiente_++;
    ++por_tipos_[peticion.tipos];
    entradas_.push_back(std::move(peticion));
    // The oldest go first: with a limit of 2, a third entry leaves numbers 2 and 3.
    while (entradas_.size() > limite_) {
        entradas_.pop_front();
    }
}

std::vector<PeticionRegistrada> RegistroPeticiones::todas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {entradas_.begin(), entradas_.end()};
}

std::vector<PeticionRegistrada> RegistroPeticiones::de_tipo(unsigned tipos) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PeticionRegistrada> salida;
    for (const auto& p : entradas_) {
        if (p.tipos & tipos) {
            salida.push_back(p);
        }
    }
    return salida;
}

std::size_t RegistroPeticiones::contar(unsigned tipos) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    // Keys are whole masks, so a request matching several bits adds 1, not one per bit.
    for (const auto& [t, cuenta] : por_tipos_) {
        if (t & tipos) {
            n += cuenta;
        }
    }
    return n;
}

std::size_t RegistroPeticiones::total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbering starts at 1, so the last number given is the count.
    return static_cast<std::size_t>(siguiente_ - 1);
}

void RegistroPeticiones::limpiar() {
    std::lock_guard<std::mutex> lock(mutex_);
    entradas_.clear();
    por_tipos_.clear();
    siguiente_ = 1;
}

}  // namespace emulador
