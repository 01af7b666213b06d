#pragma once

#include <QRecursiveMutex>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// What the cache knows of one local file: the size and modification time it
// had when its content was last confirmed in Drive, and where it went.
struct EntradaCache {
    double mtime = 0.0;
    std::int64_t size = 0;
    std::optional<std::string> id;
    std::optional<std::string> md5;

    bool operator==(const EntradaCache& otra) const {
        return mtime == otra.mtime && size == otra.size && id == otra.id && md5 == otra.md5;
    }
};

using MapaArchivos = std::unordered_map<std::string, EntradaCache>;
using MapaCarpetas = std::unordered_map<std::string, std::string>;

// The persistent file and folder caches ("sync_cache.json", "sync_folders.json").
// Every operation holds one re-entrant lock for its whole duration; the engine
// thread and the GUI thread both use it.
class GestorCache {
public:
    GestorCache(std::string ruta_cache_archivos, std::string ruta_cache_carpetas);

    void guardar_todo();
    std::optional<EntradaCache> obtener_archivo(const std::string& ruta) const;
    void actualizar_archivo(const std::string& ruta, const EntradaCache& entrada);
    std::optional<EntradaCache> eliminar_archivo(const std::string& ruta);
    std::optional<std::string> obtener_id_carpeta(const std::string& ruta) const;
    void actualizar_carpeta(const std::string& ruta, const std::string& id_drive);
    std::optional<std::string> eliminar_carpeta(const std::string& ruta);
    void limpiar_memoria();

    // The purge of the run controls: empties the file map and deletes
    // "sync_cache.json"; the folder map stays.
    bool purgar_cache_archivos();

    std::size_t cantidad_archivos() const;
    std::size_t cantidad_carpetas() const;
    const std::string& ruta_cache_archivos() const { return ruta_cache_archivos_; }
    const std::string& ruta_cache_carpetas() const { return ruta_cache_carpetas_; }

private:
    const std::string ruta_cache_archivos_;
    const std::string ruta_cache_carpetas_;
    MapaArchivos cache_archivos_;
    MapaCarpetas cache_carpetas_;
    mutable QRecursiveMutex mutex_;
};

// The file formats, usable on their own (benchmarks, tests, tools). Loading
// gives an empty map for a missing, unreadable, invalid or wrongly shaped file.
MapaArchivos cargar_mapa_archivos(const std::string& ruta);
MapaCarpetas cargar_mapa_carpetas(const std::string& ruta);
// One line, ", " and ": " separators, UTF-8 unescaped, written to "<ruta>.tmp",
// synced, renamed over the target and the folder synced: a crash at any
// instant leaves the old file or the new one. Returns success.
bool guardar_mapa_archivos(const std::string& ruta, const MapaArchivos& mapa);
bool guardar_mapa_carpetas(const std::string& ruta, const MapaCarpetas& mapa);

// The shortest text that reads back as the identical double, always with a
// fraction or exponent so it stays a JSON real.
std::string formatear_double_exacto(double valor);
