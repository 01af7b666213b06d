#pragma once

#include <string>
#include <vector>

// The exclusion test of a sync run: built-in names that are never synchronised
// (the program's own files, Office lock files, temporary files), then the
// user's comma-separated patterns, each either an absolute path (the entry and
// everything below it) or a glob matched against the entry's name alone.
class FiltroExclusiones {
  public:
    explicit FiltroExclusiones(const std::string& exclusiones_str = "");

    // Split at commas, each piece trimmed of surrounding white space, empty
    // pieces dropped, order kept.
    static std::vector<std::string> separar_patrones(const std::string& exclusiones_str);

    // `ruta_completa` is the entry's normalised absolute path.
    bool es_excluido(const std::string& nombre, const std::string& ruta_completa) const;

    const std::vector<std::string>& patrones() const { return patrones_; }

  private:
    struct Patron {
        std::string texto;
        bool absoluto = false;
        std::string prefijo;  // normalised path + separator, for absolute patterns
        std::string normalizado;
    };

    std::vector<std::string> patrones_;
    std::vector<Patron> compilados_;
};

bool es_nombre_excluido_siempre(const std::string& nombre);

// The platform's glob on one name: `*`, `?`, `[set]`, `[!set]`, the whole name
// must match. Case-sensitive on Linux; on Windows case is ignored and `/` and
// `\` are the same character.
bool coincide_glob(const std::string& patron, const std::string& nombre);
