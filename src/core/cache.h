#pragma once

#include <QRecursiveMutex>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/mapa_archivos.h"

using MapaCarpetas = std::unordered_map<std::string, std::string>;

// The persistent file and folder caches ("sync_cache.json", "sync_folders.json").
// Every operation holds one re-entrant lock for its whole duration; the engine
// thread and the GUI thread both use it.
class GestorCache {
  public:
    GestorCache(std::string ruta_cache_archivos, std::string ruta_cache_carpetas);

    // Both maps, each atomically; false when either could not be written
    // (the previous file then stays as it was).
    bool guardar_todo();
    // Why the last `guardar_todo` failed: the errno of the failed step
    // (ENOSPC when the disk is full, see es_disco_lleno); 0 after a save that
    // succeeded.
    int error_guardado() const;
    std::optional<EntradaCache> obtener_archivo(const std::string& ruta) const;
    bool tiene_archivo(const std::string& ruta) const;
    void actualizar_archivo(const std::string& ruta, const EntradaCache& entrada);
    std::optional<EntradaCache> eliminar_archivo(const std::string& ruta);
    std::optional<std::string> obtener_id_carpeta(const std::string& ruta) const;
    void actualizar_carpeta(const std::string& ruta, const std::string& id_drive);
    std::optional<std::string> eliminar_carpeta(const std::string& ruta);
    void limpiar_memoria();
    // Both maps as the files hold them now: what another process saved while
    // this one did not hold the data directory.
    void recargar();
    // Forgets every file entry and folder id at or below the local folder
    // `raiz` (normalised), the folder's own included: what a sync folder
    // recorded for a destination it no longer has. Returns how many entries
    // went; nothing is saved.
    std::size_t olvidar_bajo_ruta(const std::string& raiz);
    // Every file entry and folder id at or below `origen` is put at the same
    // place below `destino` (a folder that moved), replacing what was there.
    // Returns how many entries moved; nothing is saved.
    std::size_t mover_bajo_ruta(const std::string& origen, const std::string& destino);

    // One pass over every file entry or folder id, under the lock. The map
    // may hold millions: the entry comes in its stored form, for the visitor
    // to convert only what it keeps. The visitor must not call back in.
    void visitar_archivos(
        const std::function<void(const std::string&, const EntradaAlmacenada&)>& visitante) const;
    void visitar_carpetas(
        const std::function<void(const std::string&, const std::string&)>& visitante) const;

    // The purge of the run controls: deletes "sync_cache.json" and empties the
    // file map; the folder map stays. False, with nothing changed, when the
    // file cannot be deleted.
    bool purgar_cache_archivos();

    std::size_t cantidad_archivos() const;
    std::size_t cantidad_carpetas() const;
    const std::string& ruta_cache_archivos() const { return ruta_cache_archivos_; }
    const std::string& ruta_cache_carpetas() const { return ruta_cache_carpetas_; }

    // The log line about entries that loading left out (empty when none);
    // given once, so a run reports it once however many runs follow.
    std::string tomar_aviso_carga();

  private:
    const std::string ruta_cache_archivos_;
    const std::string ruta_cache_carpetas_;
    std::size_t descartadas_archivos_ = 0;
    std::size_t descartadas_carpetas_ = 0;
    int error_guardado_ = 0;
    MapaArchivos cache_archivos_;
    MapaCarpetas cache_carpetas_;
    mutable QRecursiveMutex mutex_;
};

// The file formats, usable on their own (benchmarks, tests, tools). Loading
// gives an empty map for a missing or unreadable file, one that is not valid
// JSON or not one object. Entries of the wrong shape (a field of another type,
// a size out of range, a missing `mtime` or `size`) are left out one by one
// and counted in `descartadas`.
MapaArchivos cargar_mapa_archivos(const std::string& ruta, std::size_t* descartadas = nullptr);
MapaCarpetas cargar_mapa_carpetas(const std::string& ruta, std::size_t* descartadas = nullptr);
// One line, ", " and ": " separators, UTF-8 unescaped, written to "<ruta>.tmp",
// synced, renamed over the target and the folder synced: a crash at any
// instant leaves the old file or the new one. Returns success; `error`, when
// given, receives the errno of a failure.
bool guardar_mapa_archivos(const std::string& ruta, const MapaArchivos& mapa, int* error = nullptr);
bool guardar_mapa_carpetas(const std::string& ruta, const MapaCarpetas& mapa, int* error = nullptr);

// The shortest text that reads back as the identical double, always with a
// fraction or exponent so it stays a JSON real.
std::string formatear_double_exacto(double valor);
