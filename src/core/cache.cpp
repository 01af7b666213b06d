/*
 * Loads, keeps and saves two maps, file entries by path and folder ids by path, each stored on
 * disk as one JSON object. Loading feeds parser events to a reader that fills the map directly;
 * saving appends the text by hand to the block of an atomic writer. GestorCache owns both maps,
 * and its methods work on them under mutex_. An unusable file gives an empty map, while bad
 * entries inside a usable one are dropped, counted and announced once. Ordinary updates stay in
 * memory until guardar_todo writes them.
 */
#include "core/cache.h"

#include <QMutexLocker>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/archivos_sistema.h"
#include "utils/guardado_atomico.h"
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "utils/i18n.h"
#include "utils/numeros_json.h"
#include "utils/rutas.h"

namespace {

using json = nlohmann::json;

// Builds the maps straight from the parser's events: a DOM of a million
// entries would take several times the memory of the maps themselves.
// A file that is not one JSON object is unusable as a whole; inside it, an
// entry of the wrong shape (a field of the wrong type, a size out of range, a
// list where an object belongs) is left out and counted, and the rest stays.
class LectorArchivos : public json::json_sax_t {
  public:
    explicit LectorArchivos(MapaArchivos& mapa) : mapa_(mapa) {}

    // Each scalar event ends in valor_escalar with its kind, its value as a real, the whole number
    // if there is one between 0 and the int64 maximum, and the text if it is a string.
    bool null() override { return valor_escalar(Escalar::Nulo, 0, std::nullopt, nullptr); }
    bool boolean(bool) override { return valor_escalar(Escalar::Otro, 0, std::nullopt, nullptr); }
    bool number_integer(number_integer_t v) override {
        return valor_escalar(Escalar::Numero, static_cast<double>(v),
                             entero_acotado(v, 0, std::numeric_limits<std::int64_t>::max()),
                             nullptr);
    }
    bool number_unsigned(number_unsigned_t v) override {
        return valor_escalar(Escalar::Numero, static_cast<double>(v),
                             entero_desde_sin_signo(v, 0, std::numeric_limits<std::int64_t>::max()),
                             nullptr);
    }
    bool number_float(number_float_t v, const string_t&) override {
        return valor_escalar(Escalar::Numero, v,
                             entero_desde_real(v, 0, std::numeric_limits<std::int64_t>::max()),
                             nullptr);
    }
    bool string(string_t& v) override { return valor_escalar(Escalar::Texto, 0, std::nullopt, &v); }
    bool binary(binary_t&) override {
        return valor_escalar(Escalar::Otro, 0, std::nullopt, nullptr);
    }

    bool start_object(std::size_t) override { return abrir(); }
    bool end_object() override {
        // Tested before the count goes down, because an entry is complete when its own object at
        // depth 2 closes, not one nested inside it.
        if (profundidad_ == 2) {
            cerrar_entrada();
        }
        --profundidad_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (profundidad_ == 0) {
            return error_forma();
        }
        return abrir();
    }
    // A list at depth 2 stands directly under a path key. abrir prepared an entry for it, and its
    // elements may even have written into that entry, but it is never stored and the next abrir
    // resets it.
    bool end_array() override {
        if (profundidad_ == 2) {
            ++descartadas_;  // a list where an entry belongs
        }
        --profundidad_;
        return true;
    }
    bool key(string_t& k) override {
        // Only paths and an entry's own field names are kept. Deeper keys are ignored, so a "size"
        // nested inside some other field cannot pass for the entry's size.
        if (profundidad_ == 1) {
            clave_archivo_ = std::move(k);
        } else if (profundidad_ == 2) {
            clave_campo_ = std::move(k);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        fallo_ = true;
        return false;
    }

    bool fallo() const { return fallo_; }
    std::size_t descartadas() const { return descartadas_; }

  private:
    enum class Escalar { Nulo, Numero, Texto, Otro };

    // Returning false stops the parser at once, and fallo_ makes cargar_mapa throw away whatever
    // the map had received.
    bool error_forma() {
        fallo_ = true;
        return false;
    }

    static bool campo_conocido(const std::string& clave) {
        return clave == "mtime" || clave == "size" || clave == "id" || clave == "md5";
    }

    // Depth 2 begins a new entry, so everything remembered about the previous one is reset. At
    // depth 3 a container is the value of a field: it spoils the entry under a known name and is
    // ignored under an unknown one, so extra fields do not cost an entry.
    bool abrir() {
        ++profundidad_;
        if (profundidad_ == 2) {
            actual_ = EntradaAlmacenada{};
            entrada_mala_ = false;
            con_mtime_ = false;
            con_size_ = false;
        } else if (profundidad_ == 3 && campo_conocido(clave_campo_)) {
            entrada_mala_ = true;
        }
        return true;
    }

    void cerrar_entrada() {
        // mtime and size must both have arrived, while id and md5 may be absent. When a path
        // occurs twice, the later valid entry replaces the earlier one.
        if (entrada_mala_ || !con_mtime_ || !con_size_) {
            ++descartadas_;
            return;
        }
        mapa_.insert_or_assign(std::move(clave_archivo_), std::move(actual_));
    }

    // Sorts a scalar by depth first and by field name after that. A repeated field keeps its last
    // value, but entrada_mala_ is never lowered within an entry: after "size": "x", a second
    // "size": 5 sets con_size_ and the entry is still dropped.
    bool valor_escalar(Escalar tipo, double real, std::optional<std::int64_t> entero,
                       std::string* texto) {
        if (profundidad_ == 0) {
            return error_forma();  // a bare scalar instead of the object
        }
        if (profundidad_ == 1) {
            ++descartadas_;  // an entry that is not an object
            return true;
        }
        if (profundidad_ > 2) {
            return true;  // inside a field that already spoiled its entry
        }
        if (clave_campo_ == "mtime") {
            con_mtime_ = tipo == Escalar::Numero;
            entrada_mala_ = entrada_mala_ || !con_mtime_;
            actual_.mtime = real;
        } else if (clave_campo_ == "size") {
            // A number alone is not enough: a size of -1 has no whole value in range, so entero is
            // empty and the entry is marked bad.
            con_size_ = tipo == Escalar::Numero && entero.has_value();
            entrada_mala_ = entrada_mala_ || !con_size_;
            actual_.size = entero.value_or(0);
        } else if (clave_campo_ == "id") {
            if (tipo == Escalar::Texto) {
                actual_.poner_id(texto->data(), texto->size());
            } else {
                actual_.quitar_id();
                // null is what escribir_id writes for a missing id, so it keeps the entry. A
                // number or a boolean in its place spoils it.
                entrada_mala_ = entrada_mala_ || tipo != Escalar::Nulo;
            }
        } else if (clave_campo_ == "md5") {
            // A digest that is not 32 hexadecimal digits only costs a re-hash.
            if (tipo != Escalar::Texto || !actual_.poner_md5(*texto)) {
                actual_.quitar_md5();
            }
            // A text that poner_md5 refuses leaves the entry usable without a digest. Only a value
            // that is neither text nor null spoils it.
            entrada_mala_ = entrada_mala_ || (tipo != Escalar::Texto && tipo != Escalar::Nulo);
        }
        return true;
    }

    MapaArchivos& mapa_;
    // Number of containers open: 0 before the root, 1 inside the root object, 2 inside an entry, 3
    // or more inside the value of a field.
    int profundidad_ = 0;
    std::string clave_archivo_;
    std::string clave_campo_;
    EntradaAlmacenada actual_;
    bool entrada_mala_ = false;
    bool con_mtime_ = false;
    bool con_size_ = false;
    std::size_t descartadas_ = 0;
    bool fallo_ = false;
};

// "sync_folders.json": path → Drive id. A value that is not a text is left
// out and counted, like a bad file entry.
class LectorCarpetas : public json::json_sax_t {
  public:
    explicit LectorCarpetas(MapaCarpetas& mapa) : mapa_(mapa) {}

    bool null() override { return escalar_ajeno(); }
    bool boolean(bool) override { return escalar_ajeno(); }
    bool number_integer(number_integer_t) override { return escalar_ajeno(); }
    bool number_unsigned(number_unsigned_t) override { return escalar_ajeno(); }
    bool number_float(number_float_t, const string_t&) override { return escalar_ajeno(); }
    bool binary(binary_t&) override { return escalar_ajeno(); }
    bool string(string_t& v) override {
        if (profundidad_ == 0) {
            return error_forma();
        }
        // Texts deeper than 1 belong to a container that was already counted as dropped, so they
        // are passed over.
        if (profundidad_ == 1) {
            mapa_.insert_or_assign(std::move(clave_), std::move(v));
        }
        return true;
    }
    bool start_object(std::size_t) override {
        // A container where an id belongs is counted once, as it opens. Its contents lie at depth
        // 2 or more, where they are neither stored nor counted again.
        if (++profundidad_ == 2) {
            ++descartadas_;
        }
        return true;
    }
    bool end_object() override {
        --profundidad_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (profundidad_ == 0) {
            return error_forma();
        }
        if (++profundidad_ == 2) {
            ++descartadas_;
        }
        return true;
    }
    bool end_array() override {
        --profundidad_;
        return true;
    }
    bool key(string_t& k) override {
        if (profundidad_ == 1) {
            clave_ = std::move(k);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return error_forma();
    }
    bool fallo() const { return fallo_; }
    std::size_t descartadas() const { return descartadas_; }

  private:
    bool escalar_ajeno() {
        if (profundidad_ == 0) {
            return error_forma();
        }
        if (profundidad_ == 1) {
            ++descartadas_;
        }
        return true;
    }
    bool error_forma() {
        fallo_ = true;
        return false;
    }
    MapaCarpetas& mapa_;
    std::string clave_;
    int profundidad_ = 0;
    std::size_t descartadas_ = 0;
    bool fallo_ = false;
};

template <typename Mapa, typename Lector>
Mapa cargar_mapa(const std::string& ruta, std::size_t* descartadas) {
    // A file that cannot be opened, a syntax error and a wrong root all give an empty map, so a
    // caller cannot tell them apart. The count of dropped entries is published only at the end;
    // for a file rejected as a whole it stays 0.
    Mapa mapa;
    if (descartadas) {
        *descartadas = 0;
    }
    std::FILE* entrada = abrir_archivo(ruta, "rb");
    if (!entrada) {
        return mapa;
    }
    // Each entry takes well over a hundred bytes on disk; reserving up front
    // saves the rehashing of a growing table.
    std::error_code ec;
    auto tamano = std::filesystem::file_size(std::filesystem::u8path(ruta), ec);
    if (!ec) {
        // A file of 16,000,000 bytes reserves room for 100,000 entries. The figure is only a hint,
        // so a failure to read the size is ignored.
        mapa.reserve(static_cast<std::size_t>(tamano / 160));
    }
    // The 1 MiB buffer has to be set before the first read of the stream.
    std::setvbuf(entrada, nullptr, _IOFBF, 1 << 20);
    Lector lector(mapa);
    bool correcto = false;
    // The exception is held here so that the file still gets closed and a half-filled map is not
    // returned.
    try {
        correcto = json::sax_parse(entrada, &lector);
    } catch (const std::exception&) {
        correcto = false;
    }
    std::fclose(entrada);
    if (!correcto || lector.fallo()) {
        return Mapa{};
    }
    if (descartadas) {
        *descartadas = lector.descartadas();
    }
    return mapa;
}

// JSON keys that are not valid UTF-8 cannot be written (a strict reader would
// then refuse the whole file); such paths are left out and simply re-hashed.
bool utf8_valido(const std::string& s) {
    // Goes from one sequence to the next: the lead byte gives the number of continuation bytes,
    // those are checked for their 10 prefix, and the first of them is then checked against the
    // narrower ranges that some lead bytes demand.
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        // Leads 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads above 0xF4 would
        // go past U+10FFFF, so neither matches a branch.
        if (c < 0x80) {
            extra = 0;
        } else if ((c >> 5) == 0x6 && c >= 0xC2) {
            extra = 1;
        } else if ((c >> 4) == 0xE) {
            extra = 2;
        } else if ((c >> 3) == 0x1E && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte. In a string of 5 bytes, a three-byte
        // lead at index 3 would need index 5, and 3 + 2 >= 5 refuses it before the loop reads past
        // the end.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= n) {
            return false;  // truncated sequence
        }
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) {
                return false;
            }
        }
        if (extra == 2) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) {
                return false;  // overlong form or UTF-16 surrogate
            }
        } else if (extra == 3) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            // After 0xF0 a byte below 0x90 makes an overlong form; after 0xF4 a byte of 0x90 or
            // more goes past U+10FFFF.
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) {
                return false;
            }
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Appends the text as a quoted JSON string. Bytes from 0x20 up, apart from the quote and the
// backslash, are copied unchanged, so callers must check with utf8_valido first. A control byte
// without a short form is written in hexadecimal, 0x1F ending in "001f".
void escribir_texto_json(std::string& salida, const std::string& texto) {
    static const char* HEX = "0123456789abcdef";
    salida += '"';
    for (char ch : texto) {
        // Where char is signed, bytes from 0x80 up are negative and the test against 0x20 would
        // take them for control characters.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                salida += "\\\"";
                break;
            case '\\':
                salida += "\\\\";
                break;
            case '\n':
                salida += "\\n";
                break;
            case '\r':
                salida += "\\r";
                break;
            case '\t':
                salida += "\\t";
                break;
            case '\b':
                salida += "\\b";
                break;
            case '\f':
                salida += "\\f";
                break;
            default:
                if (c < 0x20) {
                    salida += "\\u00";
                    salida += HEX[c >> 4];
                    salida += HEX[c & 0xF];
                } else {
                    salida += ch;
                }
        }
    }
    salida += '"';
}

// An id that is not valid UTF-8 is written as null, so the entry keeps its path, mtime, size and
// digest and loses only the id.
void escribir_id(std::string& salida, const EntradaAlmacenada& entrada) {
    std::string id(entrada.id_datos(), entrada.tiene_id() ? entrada.id_tamano() : 0);
    if (entrada.tiene_id() && utf8_valido(id)) {
        escribir_texto_json(salida, id);
    } else {
        salida += "null";
    }
}

void escribir_md5(std::string& salida, const EntradaAlmacenada& entrada) {
    if (!entrada.tiene_md5()) {
        salida += "null";
        return;
    }
    char hex[33];
    entrada.md5_hex(hex);
    salida += '"';
    // Exactly 32 digits are appended; the last byte of the buffer is not part of the text.
    salida.append(hex, 32);
    salida += '"';
}

}  // namespace

// to_chars without a precision gives the shortest text that reads back as the same double, so an
// mtime survives saving and loading bit for bit. A result that looks whole gets ".0" to stay a
// real number: 5 becomes "5.0", while "1e+20" is left alone.
std::string formatear_double_exacto(double valor) {
    char buffer[64];
    auto [fin, ec] = std::to_chars(buffer, buffer + sizeof(buffer), valor);
    if (ec != std::errc()) {
        return "0.0";
    }
    std::string texto(buffer, fin);
    if (texto.find_first_of(".eEn") == std::string::npos) {
        texto += ".0";
    }
    return texto;
}

MapaArchivos cargar_mapa_archivos(const std::string& ruta, std::size_t* descartadas) {
    return cargar_mapa<MapaArchivos, LectorArchivos>(ruta, descartadas);
}

MapaCarpetas cargar_mapa_carpetas(const std::string& ruta, std::size_t* descartadas) {
    return cargar_mapa<MapaCarpetas, LectorCarpetas>(ruta, descartadas);
}

bool guardar_mapa_archivos(const std::string& ruta, const MapaArchivos& mapa, int* error) {
    EscrituraAtomica escritura(ruta);
    // This is the writer's own block, taken by reference: what is appended here is what gets
    // written, and vaciar_si_lleno can empty it between entries so that a large map need not exist
    // as one text in memory.
    std::string& salida = escritura.bloque();
    salida += '{';
    bool primero = true;
    char numero[32];
    mapa.visitar([&](const std::string& clave, const EntradaAlmacenada& entrada) {
        // Skipped before the comma is considered, so primero follows the entries written and not
        // those visited. If the first path is invalid, the second one still starts without a
        // comma.
        if (!utf8_valido(clave)) {
            return;
        }
        if (!primero) {
            salida += ", ";
        }
        primero = false;
        escribir_texto_json(salida, clave);
        salida += ": {\"mtime\": ";
        salida += formatear_double_exacto(entrada.mtime);
        salida += ", \"size\": ";
        auto [fin, ec] = std::to_chars(numero, numero + sizeof(numero), entrada.size);
        (void)ec;
        salida.append(numero, fin);
        salida += ", \"id\": ";
        escribir_id(salida, entrada);
        salida += ", \"md5\": ";
        escribir_md5(salida, entrada);
        salida += '}';
        escritura.vaciar_si_lleno();
    });
    salida += '}';
    const bool ok = escritura.terminar();
    if (error) {
        *error = escritura.error();
    }
    return ok;
}

bool guardar_mapa_carpetas(const std::string& ruta, const MapaCarpetas& mapa, int* error) {
    EscrituraAtomica escritura(ruta);
    std::string& salida = escritura.bloque();
    salida += '{';
    bool primero = true;
    for (const auto& [clave, id] : mapa) {
        // Unlike a file entry, a folder entry has nothing but its id, so an id that cannot be
        // written drops the whole entry.
        if (!utf8_valido(clave) || !utf8_valido(id)) {
            continue;
        }
        if (!primero) {
            salida += ", ";
        }
        primero = false;
        escribir_texto_json(salida, clave);
        salida += ": ";
        escribir_texto_json(salida, id);
        escritura.vaciar_si_lleno();
    }
    salida += '}';
    const bool ok = escritura.terminar();
    if (error) {
        *error = escritura.error();
    }
    return ok;
}

// Members are initialised in the order the class declares them, so the paths and the two counters
// must be declared before the maps: the loaders read the paths and write the counters.
GestorCache::GestorCache(std::string ruta_cache_archivos, std::string ruta_cache_carpetas)
    : ruta_cache_archivos_(std::move(ruta_cache_archivos)),
      ruta_cache_carpetas_(std::move(ruta_cache_carpetas)),
      cache_archivos_(cargar_mapa_archivos(ruta_cache_archivos_, &descartadas_archivos_)),
      cache_carpetas_(cargar_mapa_carpetas(ruta_cache_carpetas_, &descartadas_carpetas_)) {}

// Replaces both maps with what is on disk, so changes not yet saved are lost, and a missing or
// damaged file leaves its map empty. Other threads wait on the lock until both files are read.
void GestorCache::recargar() {
    QMutexLocker lock(&mutex_);
    cache_archivos_ = cargar_mapa_archivos(ruta_cache_archivos_, &descartadas_archivos_);
    cache_carpetas_ = cargar_mapa_carpetas(ruta_cache_carpetas_, &descartadas_carpetas_);
}

// Taking the warning also clears the counters, so a second call returns an empty text until
// recargar drops entries again.
std::string GestorCache::tomar_aviso_carga() {
    QMutexLocker lock(&mutex_);
    std::string aviso;
    auto agregar = [&aviso](std::size_t& cantidad, const std::string& ruta) {
        if (cantidad > 0) {
            aviso +=
                (aviso.empty() ? "" : " ") +
                traducir("cache_entradas_descartadas", {{"cantidad", cantidad}, {"ruta", ruta}});
            cantidad = 0;
        }
    };
    agregar(descartadas_archivos_, ruta_cache_archivos_);
    agregar(descartadas_carpetas_, ruta_cache_carpetas_);
    return aviso;
}

// The two results are computed before they are combined, so a failure with the files does not keep
// the folders from being saved. If both fail, the error kept is that of the files; if only the
// folders fail, theirs is kept.
bool GestorCache::guardar_todo() {
    QMutexLocker lock(&mutex_);
    int error_archivos = 0;
    int error_carpetas = 0;
    const bool archivos =
        guardar_mapa_archivos(ruta_cache_archivos_, cache_archivos_, &error_archivos);
    const bool carpetas =
        guardar_mapa_carpetas(ruta_cache_carpetas_, cache_carpetas_, &error_carpetas);
    error_guardado_ = error_archivos != 0 ? error_archivos : error_carpetas;
    return archivos && carpetas;
}

int GestorCache::error_guardado() const {
    QMutexLocker lock(&mutex_);
    return error_guardado_;
}

bool GestorCache::tiene_archivo(const std::string& ruta) const {
    QMutexLocker lock(&mutex_);
    return cache_archivos_.count(ruta) > 0;
}

// Returns a value of its own and not a pointer into the map, because another thread may change the
// map once the lock is released.
std::optional<EntradaCache> GestorCache::obtener_archivo(const std::string& ruta) const {
    QMutexLocker lock(&mutex_);
    const EntradaAlmacenada* entrada = cache_archivos_.buscar(ruta);
    if (!entrada) {
        return std::nullopt;
    }
    return entrada->a_entrada();
}

void GestorCache::actualizar_archivo(const std::string& ruta, const EntradaCache& entrada) {
    QMutexLocker lock(&mutex_);
    cache_archivos_.insert_or_assign(ruta, EntradaAlmacenada(entrada));
}

std::optional<EntradaCache> GestorCache::eliminar_archivo(const std::string& ruta) {
    QMutexLocker lock(&mutex_);
    const EntradaAlmacenada* almacenada = cache_archivos_.buscar(ruta);
    if (!almacenada) {
        return std::nullopt;
    }
    // Converted before the erase, because almacenada points into the map and is no longer valid
    // afterwards.
    EntradaCache entrada = almacenada->a_entrada();
    cache_archivos_.erase(ruta);
    return entrada;
}

std::optional<std::string> GestorCache::obtener_id_carpeta(const std::string& ruta) const {
    QMutexLocker lock(&mutex_);
    auto it = cache_carpetas_.find(ruta);
    if (it == cache_carpetas_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void GestorCache::actualizar_carpeta(const std::string& ruta, const std::string& id_drive) {
    QMutexLocker lock(&mutex_);
    cache_carpetas_.insert_or_assign(ruta, id_drive);
}

std::optional<std::string> GestorCache::eliminar_carpeta(const std::string& ruta) {
    QMutexLocker lock(&mutex_);
    auto it = cache_carpetas_.find(ruta);
    if (it == cache_carpetas_.end()) {
        return std::nullopt;
    }
    std::string id = std::move(it->second);
    cache_carpetas_.erase(it);
    return id;
}

// Drops the file and folder entries that ruta_dentro_de places under raiz and returns their joint
// number: 3 files and 2 folders give 5. Nothing is written to disk here.
std::size_t GestorCache::olvidar_bajo_ruta(const std::string& raiz) {
    QMutexLocker lock(&mutex_);
    std::size_t olvidadas = 0;
    olvidadas += cache_archivos_.extraer_si(
        [&raiz](const std::string& ruta) { return ruta_dentro_de(ruta, raiz); }, nullptr);
    for (auto it = cache_carpetas_.begin(); it != cache_carpetas_.end();) {
        if (ruta_dentro_de(it->first, raiz)) {
            // erase returns the next position; advancing the erased iterator would be invalid.
            it = cache_carpetas_.erase(it);
            ++olvidadas;
        } else {
            ++it;
        }
    }
    return olvidadas;
}

// Works in two passes for each map: matching entries are taken out under their new paths and put
// back only after the walk. Inserting during the walk could disturb it, or meet the same entry
// again when destino lies inside origen. An entry already stored at a new path is replaced.
std::size_t GestorCache::mover_bajo_ruta(const std::string& origen, const std::string& destino) {
    QMutexLocker lock(&mutex_);
    // Cuts origen off by length, so each matching path must begin with exactly that text. With
    // origen "/a/b" and destino "/c", "/a/b/x.txt" becomes "/c" plus "/x.txt".
    auto nueva_ruta = [&](const std::string& ruta) { return destino + ruta.substr(origen.size()); };
    std::size_t movidas = 0;
    std::vector<std::pair<std::string, EntradaAlmacenada>> archivos;
    cache_archivos_.extraer_si(
        [&origen](const std::string& ruta) { return ruta_dentro_de(ruta, origen); },
        [&](std::string&& ruta, EntradaAlmacenada&& entrada) {
            archivos.emplace_back(nueva_ruta(ruta), std::move(entrada));
        });
    for (auto& [ruta, entrada] : archivos) {
        cache_archivos_.insert_or_assign(ruta, std::move(entrada));
        ++movidas;
    }
    std::vector<std::pair<std::string, std::string>> carpetas;
    for (auto it = cache_carpetas_.begin(); it != cache_carpetas_.end();) {
        if (ruta_dentro_de(it->first, origen)) {
            carpetas.emplace_back(nueva_ruta(it->first), std::move(it->second));
            it = cache_carpetas_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [ruta, id] : carpetas) {
        cache_carpetas_[ruta] = std::move(id);
        ++movidas;
    }
    return movidas;
}

void GestorCache::visitar_archivos(
    const std::function<void(const std::string&, const EntradaAlmacenada&)>& visitante) const {
    // The lock is held during the whole visit, so a slow visitor holds up every other user of the
    // cache. The visitor must not add or remove entries, since that would change the map being
    // walked.
    QMutexLocker lock(&mutex_);
    cache_archivos_.visitar(visitante);
}

void GestorCache::visitar_carpetas(
    const std::function<void(const std::string&, const std::string&)>& visitante) const {
    QMutexLocker lock(&mutex_);
    for (const auto& [ruta, id] : cache_carpetas_) {
        visitante(ruta, id);
    }
}

// Empties both maps and saves them empty, so the contents on disk go as well. guardar_todo locks
// mutex_ again on the same thread, which requires a recursive mutex. Its result is not returned;
// error_guardado has the cause of a failure.
void GestorCache::limpiar_memoria() {
    QMutexLocker lock(&mutex_);
    cache_archivos_.clear();
    cache_carpetas_.clear();
    guardar_todo();
}

bool GestorCache::purgar_cache_archivos() {
    QMutexLocker lock(&mutex_);
    // The file goes first: when it cannot be deleted the purge has failed and
    // the cache must stay as it was, in memory too (the next save would
    // otherwise write the emptied map over it behind the user's back).
    std::error_code error;
    // A file that does not exist is not an error for remove, so the purge then goes on and clears
    // the memory. The folder map and its file are left as they are.
    std::filesystem::remove(std::filesystem::u8path(ruta_cache_archivos_), error);
    if (error) {
        return false;
    }
    cache_archivos_.clear();
    return true;
}

std::size_t GestorCache::cantidad_archivos() const {
    QMutexLocker lock(&mutex_);
    return cache_archivos_.size();
}

std::size_t GestorCache::cantidad_carpetas() const {
    QMutexLocker lock(&mutex_);
    return cache_carpetas_.size();
}
