#pragma once

#include <optional>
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
    bool es_excluido(const std::string& nombre, const std::string& ruta_completa) const {
        return motivo_exclusion(nombre, ruta_completa).has_value();
    }
    // Why the entry is left out: the user's pattern that matches it, or an
    // empty text for a name never synchronised or a file of the program's
    // own; nothing when it is not left out.
    std::optional<std::string> motivo_exclusion(const std::string& nombre,
                                                const std::string& ruta_completa) const;

    const std::vector<std::string>& patrones() const { return patrones_; }

    // Keeps the program's own folders (`carpetas_propias_del_programa`) out of
    // the run whose sync folders are `raices`, on top of the user's patterns
    // and without becoming one of them, so none of it reaches the
    // configuration. Each folder is excluded whole; where a sync folder is the
    // folder itself or lies inside it, only the program's own files are, so
    // that sync folder still works. A folder that a sync folder reaches
    // through a symbolic link is recognised under that sync folder's path too.
    void excluir_carpetas_propias(const std::vector<std::string>& carpetas,
                                  const std::vector<std::string>& raices);

  private:
    bool es_propio(const std::string& ruta_completa) const;

    struct Patron {
        std::string texto;
        bool absoluto = false;
        std::string prefijo;  // normalised path + separator, for absolute patterns
        std::string normalizado;
    };

    std::vector<std::string> patrones_;
    std::vector<Patron> compilados_;
    // The program's own folders as the walk sees them, the sync folders that
    // lie at or inside one of them, and the program's own files in them.
    std::vector<std::string> carpetas_propias_;
    std::vector<std::string> raices_dentro_;
    std::vector<std::string> archivos_propios_;
};

// The folders that hold the program's state and secrets: each data directory
// given (configuration, caches, the Google credential), the per-user folder
// (key file, provider tokens, crash report) and the earlier per-user folder
// "Brookvale Enterprise", where a credential may have been saved when the data
// directory refused it. Absolute and normalised; empty entries are dropped.
// Every front end excludes these from its runs through the engine.
std::vector<std::string> carpetas_propias_del_programa(
    const std::vector<std::string>& directorios_datos);

bool es_nombre_excluido_siempre(const std::string& nombre);

// The platform's glob on one name: `*`, `?`, `[set]`, `[!set]`, the whole name
// must match. Case-sensitive on Linux; on Windows case is ignored and `/` and
// `\` are the same character.
bool coincide_glob(const std::string& patron, const std::string& nombre);
