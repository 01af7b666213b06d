#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The file map of the cache: local path → entry, built for a million entries
// and more. Paths are not kept whole: the folder part (everything up to the
// last separator) is kept once for all the files it holds, and each entry
// only its name. Entries and names live in large blocks, without an
// allocation of their own, and an open-addressing table of 8-byte slots finds
// them. A path reads back exactly as it was given, whatever it holds.
class MapaArchivos {
  public:
    MapaArchivos();
    ~MapaArchivos();
    MapaArchivos(const MapaArchivos& otro);
    MapaArchivos& operator=(const MapaArchivos& otro);
    MapaArchivos(MapaArchivos&& otro) noexcept;
    MapaArchivos& operator=(MapaArchivos&& otro) noexcept;

    std::size_t size() const { return cantidad_; }
    bool empty() const { return cantidad_ == 0; }
    void clear();
    // Room for `cantidad` entries without growing the table.
    void reserve(std::size_t cantidad);

    const EntradaAlmacenada* buscar(std::string_view ruta) const;
    EntradaAlmacenada* buscar(std::string_view ruta);
    std::size_t count(std::string_view ruta) const { return buscar(ruta) ? 1 : 0; }
    // The entry of `ruta`, an empty one added when there is none.
    EntradaAlmacenada& operator[](std::string_view ruta);
    void insert_or_assign(std::string_view ruta, EntradaAlmacenada entrada);
    bool erase(std::string_view ruta);

    // Every entry once, in no particular order. The path is built in a buffer
    // that the next entry reuses; the visitor must not change the map.
    template <class Visitante>
    void visitar(Visitante&& visitante) const {
        std::string ruta;
        for (std::uint32_t i = 0; i < usados_; ++i) {
            const Registro& r = registro(i);
            if (r.carpeta != LIBRE) {
                ruta.assign(carpetas_[r.carpeta]);
                ruta.append(r.nombre, r.largo);
                visitante(static_cast<const std::string&>(ruta), r.entrada);
            }
        }
    }
    // Takes out every entry whose path `quitar` accepts, handing each with
    // its path to `recibir` (when given). Returns how many went.
    std::size_t extraer_si(const std::function<bool(const std::string&)>& quitar,
                           const std::function<void(std::string&&, EntradaAlmacenada&&)>& recibir);

    bool operator==(const MapaArchivos& otro) const;
    bool operator!=(const MapaArchivos& otro) const { return !(*this == otro); }

    // Iteration for tests and tools: each step builds its path anew.
    class const_iterator {
      public:
        using value_type = std::pair<std::string, const EntradaAlmacenada&>;
        const_iterator(const MapaArchivos* mapa, std::uint32_t i);
        value_type operator*() const;
        const_iterator& operator++();
        bool operator!=(const const_iterator& otro) const { return i_ != otro.i_; }
        bool operator==(const const_iterator& otro) const { return i_ == otro.i_; }

      private:
        void saltar_libres();
        const MapaArchivos* mapa_;
        std::uint32_t i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, usados_); }

  private:
    static constexpr std::uint32_t LIBRE = 0xFFFFFFFFu;
    static constexpr std::uint32_t POR_BLOQUE = 1024;
    static constexpr std::size_t BLOQUE_TEXTO = 256 * 1024;

    struct Registro {
        EntradaAlmacenada entrada;
        const char* nombre = nullptr;
        std::uint32_t largo = 0;
        std::uint32_t carpeta = LIBRE;
    };
    // `registro` is the entry's number + 1; 0 is an empty slot. The hash is
    // kept so that growing the table and removing never hash a name again.
    struct Ranura {
        std::uint32_t registro = 0;
        std::uint32_t hash = 0;
    };
    struct Ubicacion {
        std::size_t ranura;
        bool encontrada;
        std::uint32_t carpeta;  // LIBRE when the folder is unknown
        std::uint32_t hash;
    };

    Registro& registro(std::uint32_t i) { return bloques_[i / POR_BLOQUE][i % POR_BLOQUE]; }
    const Registro& registro(std::uint32_t i) const {
        return bloques_[i / POR_BLOQUE][i % POR_BLOQUE];
    }
    static std::uint32_t hash_de(std::uint32_t carpeta, std::string_view nombre);
    Ubicacion ubicar(std::string_view ruta) const;
    std::uint32_t carpeta_para(std::string_view prefijo);
    const char* guardar_nombre(std::string_view nombre);
    std::uint32_t nuevo_registro();
    EntradaAlmacenada& agregar(const Ubicacion& donde, std::string_view ruta);
    void quitar_en(std::size_t ranura);
    void crecer_tabla(std::size_t ranuras);
    void compactar_nombres();
    void intercambiar(MapaArchivos& otro) noexcept;

    std::vector<std::unique_ptr<Registro[]>> bloques_;
    std::uint32_t usados_ = 0;  // entries handed out, freed ones included
    std::vector<std::uint32_t> libres_;
    std::size_t cantidad_ = 0;
    std::vector<Ranura> tabla_;  // a power of two long, or empty
    // Folder parts, each once; the index points into the deque's strings,
    // which never move.
    std::deque<std::string> carpetas_;
    std::unordered_map<std::string_view, std::uint32_t> indice_carpetas_;
    std::vector<std::unique_ptr<char[]>> textos_;
    std::size_t libre_en_texto_ = 0;
    std::size_t bytes_nombres_ = 0;  // names in use
    std::size_t bytes_sueltos_ = 0;  // names of removed entries, until compacted
};
