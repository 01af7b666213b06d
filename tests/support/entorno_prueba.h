#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets environment variables for one test and puts the old values back when
// it ends. Header-only, so core-only test executables can use it too.
class EntornoPrueba {
  public:
    EntornoPrueba() = default;
    EntornoPrueba(const EntornoPrueba&) = delete;
    EntornoPrueba& operator=(const EntornoPrueba&) = delete;

    void poner(const char* nombre, const std::string& valor) {
        guardar(nombre);
        ::setenv(nombre, valor.c_str(), 1);
    }
    void quitar(const char* nombre) {
        guardar(nombre);
        ::unsetenv(nombre);
    }
    ~EntornoPrueba() {
        for (const auto& [nombre, valor] : previos_) {
            if (valor) {
                ::setenv(nombre.c_str(), valor->c_str(), 1);
            } else {
                ::unsetenv(nombre.c_str());
            }
        }
    }

  private:
    void guardar(const char* nombre) {
        if (previos_.count(nombre)) {
            return;
        }
        const char* v = std::getenv(nombre);
        previos_[nombre] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> previos_;
};
