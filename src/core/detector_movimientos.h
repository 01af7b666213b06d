#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/models.h"
#include "utils/estado_archivo.h"

class GestorCache;

// Where the content of a file that moved is already kept in Drive.
struct OrigenMovimiento {
    std::string ruta;  // the old local path, which no longer exists
    std::string id;    // the Drive file recorded for it
    std::string md5;
    // The first new path given this original: it may take the file itself
    // (a move); any later one (two identical files) gets a copy.
    bool primero = false;
    // The new file's time and size when its content was read.
    EstadoArchivo leido;
};

// Makes `tarea` from the Drive file `origen` names (null: none) when the new
// file still has the time and size its content was matched with; one that
// changed since is not the file that was matched. True when that Drive file
// is moved rather than copied (mirror mode, its first new path): the old path
// then no longer stands for it.
bool usar_origen(TareaSubida& tarea, const OrigenMovimiento* origen, const EstadoArchivo& estado,
                 bool espejo);

// A vanished folder whose whole content reappeared below a new local folder.
struct CarpetaMovida {
    std::string ruta;  // the old local path
    std::string id;    // its Drive folder
};

// Finds the files and folders a full scan meets at new paths that are in fact
// old ones moved or renamed. A local file the cache knows nothing about is
// the same file as a cache entry when that entry's path is gone from disk,
// lies in one of the run's sync folders, and size, modification time and MD5
// all agree; the time and size pick the candidates, the MD5 decides, so an
// edited file is never taken for its old self. Only new files with a
// candidate are read.
class DetectorMovimientos {
  public:
    using LecturaMd5Ruta = std::function<std::optional<std::string>(const std::string&)>;

    // `raices`: the run's sync folders, normalised.
    DetectorMovimientos(const GestorCache& cache, std::vector<std::string> raices,
                        LecturaMd5Ruta md5);

    // A local file without a cache entry.
    void agregar_nuevo(const std::string& ruta, const EstadoArchivo& estado);
    bool hay_nuevos() const { return !nuevos_.empty(); }

    // Pairs the new files with their originals: one pass over the cache,
    // then the disk checks and digests the candidates need.
    void resolver();

    const OrigenMovimiento* origen_de(const std::string& ruta_nueva) const;
    // The folder that the new local folder `ruta_nueva` was before it moved:
    // one the folder map knows, gone from disk, every file of which the cache
    // knew came back at the same relative path below `ruta_nueva`.
    std::optional<CarpetaMovida> carpeta_origen(const std::string& ruta_nueva) const;

    // True only when the system says nothing is at `ruta`: a path that cannot
    // be looked at (no permission, an I/O error) may be there still.
    static bool desaparecida(const std::string& ruta);

  private:
    struct Nuevo {
        std::string ruta;
        EstadoArchivo estado;
    };
    bool dentro_de_raices(const std::string& ruta) const;
    bool es_raiz(const std::string& ruta) const;
    void buscar_carpetas();

    const GestorCache& cache_;
    std::vector<std::string> raices_;
    LecturaMd5Ruta md5_;
    std::vector<Nuevo> nuevos_;
    std::unordered_map<std::string, OrigenMovimiento> origenes_;
    std::map<std::string, CarpetaMovida> carpetas_;
};
