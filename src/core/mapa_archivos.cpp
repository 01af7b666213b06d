/*
 * Keeps a map from file paths to cache entries in little memory. A path is split into a folder,
 * stored once and known by number, and a name copied into shared text blocks; numbered records
 * join the two with the entry. A hash table of record numbers finds them: `ubicar` does the search
 * for both lookups and insertions, and `agregar` continues from the place it returns. Table slots
 * move when the table grows or an entry is erased, but records stay where they are. Erased records
 * are reused, and their name bytes are reclaimed later by compaction.
 */
#include "core/mapa_archivos.h"

#include <algorithm>
#include <cstring>

namespace {

// Gives -1 for anything that is not a hexadecimal digit, which `poner_md5` relies on to refuse the
// text.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Where a path splits into its folder part (kept once) and its name: after
// the last separator of either system, so that the two parts always join back
// into the very same text.
std::size_t corte_de(std::string_view ruta) {
    const std::size_t separador = ruta.find_last_of("/\\");
    // "/a/b.txt" is cut at 3, into "/a/" and "b.txt". Without a separator the folder part is empty
    // and the whole text is the name.
    return separador == std::string_view::npos ? 0 : separador + 1;
}

}  // namespace

// An MD5 that is not 32 hexadecimal digits is dropped: the entry is built without one.
EntradaAlmacenada::EntradaAlmacenada(const EntradaCache& entrada)
    : mtime(entrada.mtime), size(entrada.size) {
    if (entrada.id) {
        poner_id(entrada.id->data(), entrada.id->size());
    }
    if (entrada.md5) {
        poner_md5(*entrada.md5);
    }
}

// An id on the heap gets its own copy through `poner_id`, so that each entry frees its own memory.
EntradaAlmacenada::EntradaAlmacenada(const EntradaAlmacenada& otra)
    : mtime(otra.mtime), size(otra.size), tiene_md5_(otra.tiene_md5_) {
    std::memcpy(md5_, otra.md5_, sizeof(md5_));
    if (otra.tiene_id()) {
        poner_id(otra.id_datos(), otra.id_tamano());
    }
}

// The copy is finished before the old id is released, so a failed allocation leaves this entry as
// it was.
EntradaAlmacenada& EntradaAlmacenada::operator=(const EntradaAlmacenada& otra) {
    if (this != &otra) {
        EntradaAlmacenada copia(otra);
        *this = std::move(copia);
    }
    return *this;
}

EntradaAlmacenada::EntradaAlmacenada(EntradaAlmacenada&& otra) noexcept
    : mtime(otra.mtime), size(otra.size), tiene_md5_(otra.tiene_md5_) {
    std::memcpy(md5_, otra.md5_, sizeof(md5_));
    std::memcpy(id_corto_, otra.id_corto_, sizeof(id_corto_));
    id_longitud_ = otra.id_longitud_;
    otra.id_longitud_ = SIN_ID;  // a heap id now belongs to this entry
}

// The old id is released first, or its heap block would be lost under the copied bytes. The source
// is then marked as having no id, so that its destructor does not free the block that moved here.
EntradaAlmacenada& EntradaAlmacenada::operator=(EntradaAlmacenada&& otra) noexcept {
    if (this != &otra) {
        quitar_id();
        mtime = otra.mtime;
        size = otra.size;
        tiene_md5_ = otra.tiene_md5_;
        std::memcpy(md5_, otra.md5_, sizeof(md5_));
        std::memcpy(id_corto_, otra.id_corto_, sizeof(id_corto_));
        id_longitud_ = otra.id_longitud_;
        otra.id_longitud_ = SIN_ID;
    }
    return *this;
}

EntradaAlmacenada::~EntradaAlmacenada() {
    quitar_id();
}

// Short ids are stored inside the entry and longer ones on the heap; `id_longitud_` holds either
// the short length or a mark. `datos` must not point into this entry's own id, which is released
// before the copy. The stored bytes have no final zero, so readers need `id_tamano`.
void EntradaAlmacenada::poner_id(const char* datos, std::size_t longitud) {
    quitar_id();
    if (longitud <= CAPACIDAD_CORTA) {
        std::memcpy(id_corto_, datos, longitud);
        id_longitud_ = static_cast<std::uint8_t>(longitud);
    } else {
        id_grande_.datos = new char[longitud];
        std::memcpy(id_grande_.datos, datos, longitud);
        id_grande_.longitud = longitud;
        id_longitud_ = EN_MONTICULO;
    }
}

void EntradaAlmacenada::quitar_id() {
    if (id_longitud_ == EN_MONTICULO) {
        delete[] id_grande_.datos;
    }
    id_longitud_ = SIN_ID;
}

std::size_t EntradaAlmacenada::id_tamano() const {
    if (id_longitud_ == SIN_ID) {
        return 0;
    }
    return id_longitud_ == EN_MONTICULO ? id_grande_.longitud : id_longitud_;
}

// The bytes are decoded into a local array first, so a refused text leaves an earlier MD5 intact.
// Each pair of digits makes one byte: "a7" gives 10 * 16 + 7 = 167. Capitals are accepted, but
// `md5_hex` writes small letters.
bool EntradaAlmacenada::poner_md5(const std::string& hexadecimal) {
    if (hexadecimal.size() != 32) {
        return false;
    }
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        int alto = valor_hex(hexadecimal[2 * i]);
        int bajo = valor_hex(hexadecimal[2 * i + 1]);
        if (alto < 0 || bajo < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(alto * 16 + bajo);
    }
    std::memcpy(md5_, bytes, sizeof(md5_));
    tiene_md5_ = true;
    return true;
}

// `destino` needs room for 33 characters: 32 digits and the final zero. The stored bytes mean
// something only while `tiene_md5_` is true.
void EntradaAlmacenada::md5_hex(char* destino) const {
    static const char* HEX = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        destino[2 * i] = HEX[md5_[i] >> 4];
        destino[2 * i + 1] = HEX[md5_[i] & 0xF];
    }
    destino[32] = '\0';
}

EntradaCache EntradaAlmacenada::a_entrada() const {
    EntradaCache entrada;
    entrada.mtime = mtime;
    entrada.size = size;
    if (tiene_id()) {
        entrada.id = std::string(id_datos(), id_tamano());
    }
    if (tiene_md5_) {
        char hex[33];
        md5_hex(hex);
        entrada.md5 = std::string(hex, 32);
    }
    return entrada;
}

// The id lengths are compared before the bytes, so `memcmp` reads no further than either id. MD5
// bytes count only when both entries have one.
bool EntradaAlmacenada::operator==(const EntradaAlmacenada& otra) const {
    return mtime == otra.mtime && size == otra.size && tiene_id() == otra.tiene_id() &&
           id_tamano() == otra.id_tamano() &&
           std::memcmp(id_datos(), otra.id_datos(), id_tamano()) == 0 &&
           tiene_md5_ == otra.tiene_md5_ &&
           (!tiene_md5_ || std::memcmp(md5_, otra.md5_, sizeof(md5_)) == 0);
}

MapaArchivos::MapaArchivos() = default;

MapaArchivos::~MapaArchivos() = default;

// Inserting the entries afresh leaves behind erased records, loose name bytes and folders without
// files, so a copy can take less memory than its source.
MapaArchivos::MapaArchivos(const MapaArchivos& otro) : MapaArchivos() {
    reserve(otro.size());
    otro.visitar([this](const std::string& ruta, const EntradaAlmacenada& entrada) {
        insert_or_assign(ruta, entrada);
    });
}

MapaArchivos& MapaArchivos::operator=(const MapaArchivos& otro) {
    if (this != &otro) {
        MapaArchivos copia(otro);
        intercambiar(copia);
    }
    return *this;
}

MapaArchivos::MapaArchivos(MapaArchivos&& otro) noexcept : MapaArchivos() {
    intercambiar(otro);
}

// The first swap hands the old contents to `vacio`, which frees them on return; the second leaves
// `otro` empty instead of holding them.
MapaArchivos& MapaArchivos::operator=(MapaArchivos&& otro) noexcept {
    if (this != &otro) {
        MapaArchivos vacio;
        intercambiar(vacio);
        intercambiar(otro);
    }
    return *this;
}

// Every member that refers to another must change hands with it: slots hold record numbers,
// records hold folder numbers and name pointers, and the folder index holds views of the folder
// texts.
void MapaArchivos::intercambiar(MapaArchivos& otro) noexcept {
    // The deques and vectors keep their blocks when swapped, so the folder
    // index and the name pointers stay valid.
    std::swap(bloques_, otro.bloques_);
    std::swap(usados_, otro.usados_);
    std::swap(libres_, otro.libres_);
    std::swap(cantidad_, otro.cantidad_);
    std::swap(tabla_, otro.tabla_);
    std::swap(carpetas_, otro.carpetas_);
    std::swap(indice_carpetas_, otro.indice_carpetas_);
    std::swap(textos_, otro.textos_);
    std::swap(libre_en_texto_, otro.libre_en_texto_);
    std::swap(bytes_nombres_, otro.bytes_nombres_);
    std::swap(bytes_sueltos_, otro.bytes_sueltos_);
}

void MapaArchivos::clear() {
    MapaArchivos vacio;
    intercambiar(vacio);
}

// Uses the same three-quarters limit as `agregar`, so that many insertions need no growth: 13
// entries do not fit the 12 allowed in 16 slots, so 32 are made. It never shrinks the table.
void MapaArchivos::reserve(std::size_t cantidad) {
    std::size_t ranuras = 16;
    while (ranuras / 4 * 3 < cantidad) {
        ranuras *= 2;
    }
    if (ranuras > tabla_.size()) {
        crecer_tabla(ranuras);
    }
}

// The folder number is mixed in so that the same name in many folders spreads over the table;
// adding 1 lets folder 0 take part too. `std::hash` may differ between builds, so these values
// belong in memory and not in a file.
std::uint32_t MapaArchivos::hash_de(std::uint32_t carpeta, std::string_view nombre) {
    std::uint64_t h = std::hash<std::string_view>{}(nombre);
    h ^= (static_cast<std::uint64_t>(carpeta) + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// An unknown folder ends the search at once, with `LIBRE` as its number. Otherwise the result
// holds the matching slot or, for a missing file, the first empty one, where `agregar` can put it.
// The loop ends because the table is never completely full.
MapaArchivos::Ubicacion MapaArchivos::ubicar(std::string_view ruta) const {
    const std::size_t corte = corte_de(ruta);
    Ubicacion donde{0, false, LIBRE, 0};
    auto carpeta = indice_carpetas_.find(ruta.substr(0, corte));
    if (carpeta == indice_carpetas_.end() || tabla_.empty()) {
        return donde;
    }
    const std::string_view nombre = ruta.substr(corte);
    donde.carpeta = carpeta->second;
    donde.hash = hash_de(donde.carpeta, nombre);
    // The mask replaces a division and needs a power of two, which starting at 16 and doubling
    // provides.
    const std::size_t mascara = tabla_.size() - 1;
    for (std::size_t i = donde.hash & mascara;; i = (i + 1) & mascara) {
        const Ranura& ranura = tabla_[i];
        if (ranura.registro == 0) {
            donde.ranura = i;
            return donde;
        }
        // The stored hash rules out most other files without touching their records; equal hashes
        // still need the folder and name compared.
        if (ranura.hash != donde.hash) {
            continue;
        }
        const Registro& r = registro(ranura.registro - 1);
        if (r.carpeta == donde.carpeta && r.largo == nombre.size() &&
            (nombre.empty() || std::memcmp(r.nombre, nombre.data(), nombre.size()) == 0)) {
            donde.ranura = i;
            donde.encontrada = true;
            return donde;
        }
    }
}

const EntradaAlmacenada* MapaArchivos::buscar(std::string_view ruta) const {
    const Ubicacion donde = ubicar(ruta);
    return donde.encontrada ? &registro(tabla_[donde.ranura].registro - 1).entrada : nullptr;
}

EntradaAlmacenada* MapaArchivos::buscar(std::string_view ruta) {
    const Ubicacion donde = ubicar(ruta);
    return donde.encontrada ? &registro(tabla_[donde.ranura].registro - 1).entrada : nullptr;
}

// A missing path is added with a blank entry. The reference outlives growth of the table, but not
// the erasure of that path.
EntradaAlmacenada& MapaArchivos::operator[](std::string_view ruta) {
    const Ubicacion donde = ubicar(ruta);
    if (donde.encontrada) {
        return registro(tabla_[donde.ranura].registro - 1).entrada;
    }
    return agregar(donde, ruta);
}

void MapaArchivos::insert_or_assign(std::string_view ruta, EntradaAlmacenada entrada) {
    (*this)[ruta] = std::move(entrada);
}

// `donde` must come from `ubicar` on this same path, not found, with no change to the map in
// between. Its slot can be used directly only if the folder was known and the table does not grow;
// otherwise the search for an empty slot is repeated.
EntradaAlmacenada& MapaArchivos::agregar(const Ubicacion& donde, std::string_view ruta) {
    const std::size_t corte = corte_de(ruta);
    const std::string_view nombre = ruta.substr(corte);
    std::size_t ranura = donde.ranura;
    std::uint32_t carpeta = donde.carpeta;
    std::uint32_t hash = donde.hash;
    // Growing at three quarters keeps empty slots, without which searches would not end. In a
    // table of 16 the 13th entry exceeds 12 and doubles it; an empty table has a limit of 0, so
    // the first entry creates it.
    const bool crece = (cantidad_ + 1) > tabla_.size() / 4 * 3;
    if (carpeta == LIBRE) {
        carpeta = carpeta_para(ruta.substr(0, corte));
        hash = hash_de(carpeta, nombre);
    }
    if (crece) {
        crecer_tabla(tabla_.empty() ? 16 : tabla_.size() * 2);
    }
    if (crece || donde.carpeta == LIBRE) {
        const std::size_t mascara = tabla_.size() - 1;
        ranura = hash & mascara;
        while (tabla_[ranura].registro != 0) {
            ranura = (ranura + 1) & mascara;
        }
    }
    const std::uint32_t i = nuevo_registro();
    Registro& r = registro(i);
    r.nombre = guardar_nombre(nombre);
    r.largo = static_cast<std::uint32_t>(nombre.size());
    r.carpeta = carpeta;
    // Record numbers are stored plus one, so that 0 can mark an empty slot.
    tabla_[ranura] = {i + 1, hash};
    ++cantidad_;
    return r.entrada;
}

// The index key is a view of the text just stored in `carpetas_`, not of `prefijo`, which the
// caller may release. Those texts must therefore stay in place as the container grows. A folder
// keeps its number even after its last file is erased.
std::uint32_t MapaArchivos::carpeta_para(std::string_view prefijo) {
    auto it = indice_carpetas_.find(prefijo);
    if (it != indice_carpetas_.end()) {
        return it->second;
    }
    const auto numero = static_cast<std::uint32_t>(carpetas_.size());
    carpetas_.emplace_back(prefijo);
    indice_carpetas_.emplace(std::string_view(carpetas_.back()), numero);
    return numero;
}

// Names are stored without a final zero, so the record's length is needed to read them. An empty
// name takes no space and is a null pointer.
const char* MapaArchivos::guardar_nombre(std::string_view nombre) {
    bytes_nombres_ += nombre.size();
    if (nombre.empty()) {
        return nullptr;
    }
    if (nombre.size() > BLOQUE_TEXTO) {
        // A block of its own, put before the one being filled, which stays last.
        std::unique_ptr<char[]> propio(new char[nombre.size()]);
        std::memcpy(propio.get(), nombre.data(), nombre.size());
        const char* guardado = propio.get();
        textos_.insert(textos_.empty() ? textos_.end() : textos_.end() - 1, std::move(propio));
        return guardado;
    }
    // The tail of the old block is left unused when the name does not fit, since a name must lie
    // in one piece.
    if (nombre.size() > libre_en_texto_) {
        textos_.emplace_back(new char[BLOQUE_TEXTO]);
        libre_en_texto_ = BLOQUE_TEXTO;
    }
    char* destino = textos_.back().get() + (BLOQUE_TEXTO - libre_en_texto_);
    std::memcpy(destino, nombre.data(), nombre.size());
    libre_en_texto_ -= nombre.size();
    return destino;
}

// Numbers of erased records are used first, the latest one first. Otherwise a new block is added
// when the last is full, so existing records are not moved. A reused number means that iteration
// order need not be insertion order.
std::uint32_t MapaArchivos::nuevo_registro() {
    if (!libres_.empty()) {
        const std::uint32_t i = libres_.back();
        libres_.pop_back();
        return i;
    }
    if (usados_ % POR_BLOQUE == 0) {
        bloques_.emplace_back(new Registro[POR_BLOQUE]);
    }
    return usados_++;
}

bool MapaArchivos::erase(std::string_view ruta) {
    const Ubicacion donde = ubicar(ruta);
    if (!donde.encontrada) {
        return false;
    }
    quitar_en(donde.ranura);
    return true;
}

// The slot must be occupied. The record is blanked so that its next user starts clean, and `LIBRE`
// makes iteration and compaction skip it.
void MapaArchivos::quitar_en(std::size_t ranura) {
    const std::uint32_t i = tabla_[ranura].registro - 1;
    Registro& r = registro(i);
    r.entrada = EntradaAlmacenada();
    bytes_nombres_ -= r.largo;
    bytes_sueltos_ += r.largo;
    r.nombre = nullptr;
    r.largo = 0;
    r.carpeta = LIBRE;
    libres_.push_back(i);
    --cantidad_;

    // Linear probing without markers: the slots after the emptied one that
    // could no longer be reached move back into it.
    const std::size_t mascara = tabla_.size() - 1;
    std::size_t hueco = ranura;
    for (std::size_t j = (hueco + 1) & mascara;; j = (j + 1) & mascara) {
        if (tabla_[j].registro == 0) {
            break;
        }
        const std::size_t casa = tabla_[j].hash & mascara;
        // An entry can stay if its home slot lies after the gap and up to its own slot, counting
        // round the end. With the gap at 5 and an entry at 7, home 6 stays and home 5 moves back.
        // In 16 slots with the gap at 15 and an entry at 1, home 0 stays and home 14 moves.
        const bool alcanzable =
            hueco <= j ? (hueco < casa && casa <= j) : (hueco < casa || casa <= j);
        if (!alcanzable) {
            tabla_[hueco] = tabla_[j];
            hueco = j;
        }
    }
    tabla_[hueco] = Ranura{};

    // Waiting until loose bytes exceed both four blocks and the names in use keeps small maps from
    // being rewritten and spreads the cost over many erasures.
    if (bytes_sueltos_ > BLOQUE_TEXTO * 4 && bytes_sueltos_ > bytes_nombres_) {
        compactar_nombres();
    }
}

void MapaArchivos::crecer_tabla(std::size_t ranuras) {
    std::vector<Ranura> nueva(ranuras);
    const std::size_t mascara = ranuras - 1;
    for (const Ranura& ranura : tabla_) {
        if (ranura.registro == 0) {
            continue;
        }
        // The stored hash gives the new position, so names are not read again. No comparison is
        // needed either, since paths in the old table are already distinct.
        std::size_t i = ranura.hash & mascara;
        while (nueva[i].registro != 0) {
            i = (i + 1) & mascara;
        }
        nueva[i] = ranura;
    }
    tabla_ = std::move(nueva);
}

void MapaArchivos::compactar_nombres() {
    // The old blocks must live until the loop ends, because the names are copied out of them. The
    // counters start at zero since `guardar_nombre` counts each name again.
    std::vector<std::unique_ptr<char[]>> viejos = std::move(textos_);
    textos_.clear();
    libre_en_texto_ = 0;
    bytes_nombres_ = 0;
    bytes_sueltos_ = 0;
    for (std::uint32_t i = 0; i < usados_; ++i) {
        Registro& r = registro(i);
        if (r.carpeta != LIBRE) {
            r.nombre = guardar_nombre(std::string_view(r.nombre, r.largo));
        }
    }
}

// Paths are gathered first and erased afterwards, so the walk does not run over a map that is
// changing. `recibir` may be empty, which just discards the entries. It must not change the map,
// since the slot found before the call is used after it.
std::size_t MapaArchivos::extraer_si(
    const std::function<bool(const std::string&)>& quitar,
    const std::function<void(std::string&&, EntradaAlmacenada&&)>& recibir) {
    std::vector<std::string> rutas;
    visitar([&](const std::string& ruta, const EntradaAlmacenada&) {
        if (quitar(ruta)) {
            rutas.push_back(ruta);
        }
    });
    for (std::string& ruta : rutas) {
        const Ubicacion donde = ubicar(ruta);
        if (recibir) {
            recibir(std::move(ruta),
                    std::move(registro(tabla_[donde.ranura].registro - 1).entrada));
        }
        quitar_en(donde.ranura);
    }
    return rutas.size();
}

// With equal sizes, finding each path of one map in the other with an equal entry is enough;
// record order does not matter.
bool MapaArchivos::operator==(const MapaArchivos& otro) const {
    if (size() != otro.size()) {
        return false;
    }
    bool iguales = true;
    visitar([&](const std::string& ruta, const EntradaAlmacenada& entrada) {
        const EntradaAlmacenada* suya = otro.buscar(ruta);
        iguales = iguales && suya && *suya == entrada;
    });
    return iguales;
}

// Moves on at once if the starting record is free, so a new iterator stands on a live record or at
// the end.
MapaArchivos::const_iterator::const_iterator(const MapaArchivos* mapa, std::uint32_t i)
    : mapa_(mapa), i_(i) {
    saltar_libres();
}

void MapaArchivos::const_iterator::saltar_libres() {
    while (i_ < mapa_->usados_ && mapa_->registro(i_).carpeta == LIBRE) {
        ++i_;
    }
}

// The path is joined from its folder and name at each call, so every dereference builds a new
// string; keep the result rather than dereferencing twice.
MapaArchivos::const_iterator::value_type MapaArchivos::const_iterator::operator*() const {
    const Registro& r = mapa_->registro(i_);
    std::string ruta = mapa_->carpetas_[r.carpeta];
    ruta.append(r.nombre, r.largo);
    return {std::move(ruta), r.entrada};
}

MapaArchivos::const_iterator& MapaArchivos::const_iterator::operator++() {
    ++i_;
    saltar_libres();
    return *this;
}
