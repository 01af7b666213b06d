#pragma once

#include <QRecursiveMutex>

#include <cstdint>
#include <functional>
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

// How an entry is held in memory. A cache of a million files must stay small:
// the Drive id (normally 28-44 characters) lives inside the entry instead of
// in its own allocation, and the MD5 as its 16 bytes. An MD5 text that is not
// 32 hexadecimal digits is kept as absent, which only costs a re-hash.
class EntradaAlmacenada {
  public:
    EntradaAlmacenada() = default;
    EntradaAlmacenada(const EntradaCache& entrada);  // NOLINT: implicit on purpose
    EntradaAlmacenada(const EntradaAlmacenada& otra);
    EntradaAlmacenada& operator=(const EntradaAlmacenada& otra);
    EntradaAlmacenada(EntradaAlmacenada&& otra) noexcept;
    EntradaAlmacenada& operator=(EntradaAlmacenada&& otra) noexcept;
    ~EntradaAlmacenada();

    EntradaCache a_entrada() const;
    bool operator==(const EntradaAlmacenada& otra) const;

    double mtime = 0.0;
    std::int64_t size = 0;

    void poner_id(const char* datos, std::size_t longitud);
    void quitar_id();
    bool tiene_id() const { return id_longitud_ != SIN_ID; }
    const char* id_datos() const {
        return id_longitud_ == EN_MONTICULO ? id_grande_.datos : id_corto_;
    }
    std::size_t id_tamano() const;

    // False when the text is not 32 hexadecimal digits.
    bool poner_md5(const std::string& hexadecimal);
    void quitar_md5() { tiene_md5_ = false; }
    bool tiene_md5() const { return tiene_md5_; }
    // Lower-case hexadecimal into `destino` (33 bytes with the terminator).
    void md5_hex(char* destino) const;

  private:
    static constexpr std::uint8_t CAPACIDAD_CORTA = 46;
    static constexpr std::uint8_t SIN_ID = 0xFF;
    static constexpr std::uint8_t EN_MONTICULO = 0xFE;

    struct TextoGrande {
        char* datos;
        std::size_t longitud;
    };
    union {
        char id_corto_[CAPACIDAD_CORTA];
        TextoGrande id_grande_;
    };
    std::uint8_t id_longitud_ = SIN_ID;
    bool tiene_md5_ = false;
    std::uint8_t md5_[16] = {};
};

using MapaArchivos = std::unordered_map<std::string, EntradaAlmacenada>;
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
