/*
 * Keeps an emulated Drive in memory: one map owns the items by identifier, and two indexes list
 * identifiers by parent and by exact name. Public calls that touch the maps take the mutex,
 * resolve and check identifiers, change the item together with its index entries, and hand back
 * copies without content. The private helpers expect the lock to be held already. Methods built on
 * `crear` (copying, the folder and file shortcuts, the seeding of a local tree) must call it
 * without the lock, since the mutex is not recursive. Searches narrow the candidates through an
 * index, test them against the query, sort them and return identifiers, which `visitar` turns back
 * into items.
 */
#include "almacen_drive.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_set>

#include "utilidades_emulador.h"

namespace emulador {

const char* const MIME_CARPETA_DRIVE = "application/vnd.google-apps.folder";

namespace {

std::uint64_t mezclar(std::uint64_t x) {
    // splitmix64: a bijection, so distinct counters give distinct identifiers.
    x += 0x9E3779B97F4A7C15ULL;
    // Each step can be undone: a xor with a right shift, and a product with an odd constant modulo
    // 2^64. An even multiplier would merge inputs and break the uniqueness of identifiers.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Writes the lowest `longitud` base 62 digits of `x`, padded with zeros on the left; higher digits
// are dropped. With 11 digits nothing is lost, because 62^11 is about 5.2e19 and 2^64 about
// 1.8e19, so distinct numbers keep distinct texts. For example, base62(125, 3) fills from the
// right with 125 % 62 = 1, then 2, then 0, giving "021".
std::string base62(std::uint64_t x, std::size_t longitud) {
    static const char* ALFABETO = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string salida(longitud, '0');
    for (std::size_t i = 0; i < longitud; ++i) {
        salida[longitud - 1 - i] = ALFABETO[x % 62];
        x /= 62;
    }
    return salida;
}

// Searching backwards from position 0 can only match at the start, so this is a prefix test. The
// folder type has the same prefix and passes too; callers that must tell folders apart also ask
// `es_carpeta`.
bool es_documento_google(const std::string& mime) {
    return mime.rfind("application/vnd.google-apps.", 0) == 0;
}

// Modification time in milliseconds since the system clock's epoch. A file whose time cannot be
// read gets the current time instead of an exception.
std::int64_t mtime_ms(const std::filesystem::path& ruta) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(ruta, ec);
    if (ec) {
        return ahora_ms();
    }
    // The file clock may count from another epoch, so the age of the file is measured on its own
    // clock and then applied to the system clock: a file written 5000 ms ago becomes the system
    // time minus 5000. The two clocks are read one after the other, so results for the same file
    // can differ slightly between calls.
    auto sistema = std::chrono::time_point_cast<std::chrono::milliseconds>(
        t - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
    return sistema.time_since_epoch().count();
}

}  // namespace

AlmacenDrive::AlmacenDrive(bool conservar_contenido)
    : conservar_contenido_(conservar_contenido), semilla_ids_(std::random_device{}()) {
    // Built in the body, not in the initialiser list, because `semilla_ids_` is declared after
    // `id_raiz_` and has no value yet when `id_raiz_` is initialised. The leading "0" keeps the
    // root apart from generated identifiers, which start with "1".
    id_raiz_ = "0A" + base62(mezclar(semilla_ids_ ^ 0xD1CEULL), 11) + "Uk9PVA";
    ElementoDrive raiz;
    raiz.id = id_raiz_;
    raiz.nombre = "My Drive";
    raiz.mime = MIME_CARPETA_DRIVE;
    raiz.creado_ms = raiz.modificado_ms = ahora_ms();
    // The root goes into the item map only. It has no parent, and without `enlazar` the name index
    // does not list it either.
    elementos_.emplace(id_raiz_, raiz);
}

// Needs no lock: `id_raiz_` is set in the constructor and not changed afterwards. Identifiers
// other than "root" pass through unchecked.
std::string AlmacenDrive::resolver(const std::string& id) const {
    return id == "root" ? id_raiz_ : id;
}

// The seed is fixed for the life of the store and the counter grows with each call, so the mixed
// values do not repeat; the seed makes them differ from one run to another. Call with the lock
// held, as it advances `secuencia_`.
std::string AlmacenDrive::nuevo_id() {
    return "1" + base62(mezclar(++secuencia_ ^ semilla_ids_), 11);
}

// Copies field by field so that a possibly large content is not duplicated just to be thrown away.
// A field added to `ElementoDrive` must be added here too, or callers will receive its default
// value.
ElementoDrive AlmacenDrive::sin_contenido(const ElementoDrive& e) {
    ElementoDrive copia;
    copia.id = e.id;
    copia.nombre = e.nombre;
    copia.mime = e.mime;
    copia.descripcion = e.descripcion;
    copia.padres = e.padres;
    copia.papelera = e.papelera;
    copia.papelera_explicita = e.papelera_explicita;
    copia.destacado = e.destacado;
    copia.con_contenido = e.con_contenido;
    copia.tamano = e.tamano;
    copia.md5 = e.md5;
    copia.creado_ms = e.creado_ms;
    copia.modificado_ms = e.modificado_ms;
    copia.version = e.version;
    copia.secuencia = e.secuencia;
    copia.ilegible = e.ilegible;
    return copia;
}

// An unreadable item gives the same 404 as a missing one, and the message repeats the identifier
// as the caller wrote it. The reference stays valid while the lock is held and the item is not
// erased, since insertions in an unordered_map do not move its elements.
ElementoDrive& AlmacenDrive::buscar_o_fallar(const std::string& id) {
    auto it = elementos_.find(resolver(id));
    if (it == elementos_.end() || it->second.ilegible) {
        throw ErrorDrive(404, "notFound", "File not found: " + id + ".", "fileId");
    }
    return it->second;
}

// Expects an identifier that has already gone through `resolver`; a literal "root" would be
// reported as missing.
void AlmacenDrive::validar_padre(const std::string& id_padre) const {
    auto it = elementos_.find(id_padre);
    if (it == elementos_.end() || it->second.ilegible) {
        throw ErrorDrive(404, "notFound", "File not found: " + id_padre + ".", "fileId");
    }
    if (!it->second.es_carpeta()) {
        throw ErrorDrive(400, "invalidParent", "The parent " + id_padre + " is not a folder.",
                         "parents");
    }
}

// Appends at the end of each list, so a folder's children are listed in the order they were
// linked.
void AlmacenDrive::enlazar(const ElementoDrive& e) {
    for (const auto& p : e.padres) {
        hijos_[p].push_back(e.id);
    }
    por_nombre_[e.nombre].push_back(e.id);
}

// Removes every occurrence of `id` under `clave` and drops the key once its list is empty, so
// emptied folders and unused names leave nothing behind. A missing key is not an error; `borrar`
// relies on that for children whose parent's list is already gone.
void AlmacenDrive::quitar_de(std::unordered_map<std::string, std::vector<std::string>>& indice,
                             const std::string& clave, const std::string& id) {
    auto it = indice.find(clave);
    if (it == indice.end()) {
        return;
    }
    auto& lista = it->second;
    lista.erase(std::remove(lista.begin(), lista.end(), id), lista.end());
    if (lista.empty()) {
        indice.erase(it);
    }
}

// Reads the item's current parents and name to find its entries, so it has to run before either of
// them changes.
void AlmacenDrive::desenlazar(const ElementoDrive& e) {
    for (const auto& p : e.padres) {
        quitar_de(hijos_, p, e.id);
    }
    quitar_de(por_nombre_, e.nombre, e.id);
}

ElementoDrive AlmacenDrive::crear(const DatosNuevoElemento& datos,
                                  const ContenidoSubido* contenido) {
    std::lock_guard<std::mutex> lock(mutex_);
    ElementoDrive e;
    if (!datos.id.empty()) {
        if (elementos_.count(datos.id) > 0) {
            throw ErrorDrive(409, "duplicate", "A file already exists with the provided ID.", "id");
        }
        e.id = datos.id;
    } else {
        // A generated identifier uses one counter value and `secuencia` below uses the next. In a
        // new store, two such creations take 1 and 2, then 3 and 4. The gaps do no harm, because
        // `secuencia` is only compared for order.
        e.id = nuevo_id();
    }
    if (datos.padres.size() > 1) {
        throw ErrorDrive(403, "cannotAddParent",
                         "Increasing the number of parents is not allowed.");
    }
    // Without a parent the item goes to the root. The check comes before any index is touched, so
    // a refused creation leaves no trace beyond a used counter value.
    std::string padre = datos.padres.empty() ? id_raiz_ : resolver(datos.padres[0]);
    validar_padre(padre);
    e.padres = {padre};
    e.nombre = datos.nombre;
    e.mime = datos.mime.empty() ? "application/octet-stream" : datos.mime;
    e.descripcion = datos.descripcion;
    e.destacado = datos.destacado;
    e.creado_ms = datos.creado_ms.value_or(ahora_ms());
    // Without a modification time the creation time is used, whether it was given or taken from
    // the clock just above.
    e.modificado_ms =
        datos.modificado_ms.value_or(datos.creado_ms ? *datos.creado_ms : e.creado_ms);
    e.secuencia = ++secuencia_;
    // Only plain files hold bytes. For folders and Google types a `contenido` argument is ignored,
    // which lets `copiar` pass one for any original.
    if (!e.es_carpeta() && !es_documento_google(e.mime)) {
        e.con_contenido = true;
        if (contenido) {
            e.md5 = contenido->md5;
            e.tamano = contenido->tamano;
            // Usage counts the declared size even when the bytes themselves are not kept.
            uso_bytes_ += e.tamano;
            if (conservar_contenido_) {
                e.contenido = contenido->datos;
            }
        } else {
            e.md5 = md5_hex("");
        }
    }
    // Copied because `e` is moved into the map in the statement that also needs the key.
    const std::string id = e.id;
    enlazar(e);
    auto& guardado = elementos_.emplace(id, std::move(e)).first->second;
    if (datos.papelera) {
        aplicar_papelera(guardado, true);
    } else {
        // An item created inside a trashed folder is trashed with it.
        auto padre_it = elementos_.find(padre);
        if (padre_it != elementos_.end() && padre_it->second.papelera) {
            // `papelera_explicita` is left alone, so restoring the folder later restores this item
            // as well.
            guardado.papelera = true;
        }
    }
    return sin_contenido(guardado);
}

// Climbs from `posible` through its parents until it meets `ancestro`; an item counts as its own
// descendant. With docs/year/month, moving docs into month climbs month, year, docs and answers
// true. The visited set ends the walk when `forzar_padres` has made a loop, and a parent that does
// not exist just ends its branch.
bool AlmacenDrive::es_descendiente(const std::string& posible, const std::string& ancestro) const {
    std::deque<std::string> pendientes{posible};
    std::unordered_map<std::string, bool> vistos;
    while (!pendientes.empty()) {
        std::string actual = pendientes.front();
        pendientes.pop_front();
        if (actual == ancestro) {
            return true;
        }
        if (!vistos.emplace(actual, true).second) {
            continue;
        }
        auto it = elementos_.find(actual);
        if (it != elementos_.end()) {
            for (const auto& p : it->second.padres) {
                pendientes.push_back(p);
            }
        }
    }
    return false;
}

// Trashes or restores an item and walks down through `hijos_`. Only the item itself gets the
// explicit mark; descendants get just `papelera`. Sizes and indexes do not change, so trashed
// items still use space and still appear in their folder's list.
void AlmacenDrive::aplicar_papelera(ElementoDrive& e, bool papelera) {
    e.papelera = papelera;
    e.papelera_explicita = papelera;
    // Descendants follow the folder, except those trashed on their own.
    std::deque<std::string> pendientes{e.id};
    std::unordered_map<std::string, bool> vistos{{e.id, true}};
    while (!pendientes.empty()) {
        std::string actual = pendientes.front();
        pendientes.pop_front();
        auto hijos = hijos_.find(actual);
        if (hijos == hijos_.end()) {
            continue;
        }
        for (const auto& h : hijos->second) {
            if (!vistos.emplace(h, true).second) {
                continue;
            }
            auto it = elementos_.find(h);
            // The walk stops here, so the subtree of such an item is left as it is. If a file is
            // trashed first and its folder afterwards, restoring the folder leaves that file in
            // the trash.
            if (it == elementos_.end() || it->second.papelera_explicita) {
                continue;
            }
            it->second.papelera = papelera;
            pendientes.push_back(h);
        }
    }
}

// All the checks come before the first change, so a call that throws leaves the item as it was.
// The order inside matters: removals, additions, the limit of one parent, and only then the
// writes.
ElementoDrive AlmacenDrive::actualizar(const std::string& id, const CambiosElemento& cambios,
                                       const ContenidoSubido* contenido) {
    std::lock_guard<std::mutex> lock(mutex_);
    ElementoDrive& e = buscar_o_fallar(id);
    bool es_raiz = e.id == id_raiz_;
    // The root refuses a new name, a trash change or a parent, but other fields such as its
    // description can still be changed.
    if (es_raiz && (cambios.nombre || cambios.papelera || !cambios.agregar_padres.empty())) {
        throw ErrorDrive(403, "insufficientFilePermissions",
                         "The user does not have sufficient permissions for this file.");
    }
    // Worked out on a copy, with removals first, so that a move passes the limit of one parent:
    // from {old}, removing old and adding new gives {new}. Adding new alone gives {old, new} and
    // is refused with 403.
    std::vector<std::string> nuevos_padres = e.padres;
    for (const auto& q : cambios.quitar_padres) {
        std::string r = resolver(q);
        nuevos_padres.erase(std::remove(nuevos_padres.begin(), nuevos_padres.end(), r),
                            nuevos_padres.end());
    }
    for (const auto& a : cambios.agregar_padres) {
        std::string r = resolver(a);
        validar_padre(r);
        // Without this check the folder would end up below itself, cut off from the root.
        if (r == e.id || es_descendiente(r, e.id)) {
            throw ErrorDrive(403, "cannotMoveIntoDescendant",
                             "A folder cannot be moved into itself or its descendants.");
        }
        if (std::find(nuevos_padres.begin(), nuevos_padres.end(), r) == nuevos_padres.end()) {
            nuevos_padres.push_back(r);
        }
    }
    if (nuevos_padres.size() > 1) {
        throw ErrorDrive(403, "cannotAddParent",
                         "Increasing the number of parents is not allowed.");
    }
    if (!es_raiz && nuevos_padres.empty()) {
        throw ErrorDrive(403, "cannotRemoveParent", "An item must have a parent.");
    }
    if (contenido && (e.es_carpeta() || es_documento_google(e.mime))) {
        throw ErrorDrive(403, "fileNotUploadable", "This item cannot hold uploaded content.");
    }

    // Only the indexes that change are touched: an item keeps its place among
    // its siblings (listing order) when it is renamed, trashed or rewritten.
    if (nuevos_padres != e.padres) {
        for (const auto& p : e.padres) {
            quitar_de(hijos_, p, e.id);
        }
        e.padres = nuevos_padres;
        for (const auto& p : e.padres) {
            hijos_[p].push_back(e.id);
        }
    }
    if (cambios.nombre && *cambios.nombre != e.nombre) {
        quitar_de(por_nombre_, e.nombre, e.id);
        e.nombre = *cambios.nombre;
        por_nombre_[e.nombre].push_back(e.id);
    }
    if (cambios.mime)
        e.mime = *cambios.mime;
    if (cambios.descripcion)
        e.descripcion = *cambios.descripcion;
    if (cambios.destacado)
        e.destacado = *cambios.destacado;
    // Starring and trashing are left out on purpose of this test: they do not move the
    // modification date. A name or type counts as soon as it is supplied, even if it equals the
    // current one.
    bool cambia_algo = cambios.nombre || cambios.mime || cambios.descripcion || contenido ||
                       !cambios.agregar_padres.empty() || !cambios.quitar_padres.empty();
    if (contenido) {
        // Adds only the difference, and must run before `e.tamano` is overwritten: replacing 100
        // bytes with 30 adds 30 - 100 = -70. An item that had no content contributes 0 as its old
        // size.
        uso_bytes_ += contenido->tamano - (e.con_contenido ? e.tamano : 0);
        e.con_contenido = true;
        e.md5 = contenido->md5;
        e.tamano = contenido->tamano;
        e.contenido = conservar_contenido_ ? contenido->datos : std::string();
        ++e.version;
    }
    // A date given by the caller wins over the clock, even when other fields change in the same
    // call.
    if (cambios.modificado_ms) {
        e.modificado_ms = *cambios.modificado_ms;
    } else if (cambia_algo) {
        e.modificado_ms = ahora_ms();
    }
    if (cambios.papelera) {
        aplicar_papelera(e, *cambios.papelera);
    }
    return sin_contenido(e);
}

// Takes `datos` by value so that it can fill the gaps from the original. The name is "Untitled" by
// default, so a caller who wants "Copy of ..." has to clear it.
ElementoDrive AlmacenDrive::copiar(const std::string& id, DatosNuevoElemento datos) {
    ContenidoSubido contenido;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const ElementoDrive& original = buscar_o_fallar(id);
        if (original.es_carpeta()) {
            throw ErrorDrive(403, "cannotCopyFile", "Folders cannot be copied.", "fileId");
        }
        if (datos.nombre.empty()) {
            datos.nombre = "Copy of " + original.nombre;
        }
        if (datos.padres.empty()) {
            datos.padres = original.padres;
        }
        if (datos.mime.empty()) {
            datos.mime = original.mime;
        }
        contenido.md5 = original.md5;
        contenido.tamano = original.tamano;
        contenido.datos = original.contenido;
    }
    return crear(datos, &contenido);
}

void AlmacenDrive::borrar(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    ElementoDrive& e = buscar_o_fallar(id);
    if (e.id == id_raiz_) {
        throw ErrorDrive(403, "insufficientFilePermissions",
                         "The user does not have sufficient permissions for this file.");
    }
    // Holds copies of the identifiers, because `e` and the child lists are destroyed during the
    // loop. An item reached twice, through two parents or a loop, is no longer in the map the
    // second time and is skipped.
    std::vector<std::string> pendientes{e.id};
    while (!pendientes.empty()) {
        std::string actual = pendientes.back();
        pendientes.pop_back();
        auto it = elementos_.find(actual);
        if (it == elementos_.end()) {
            continue;
        }
        // The children are queued before this item's list is erased below; otherwise they would
        // stay in the store with a parent that no longer exists.
        auto hijos = hijos_.find(actual);
        if (hijos != hijos_.end()) {
            pendientes.insert(pendientes.end(), hijos->second.begin(), hijos->second.end());
        }
        desenlazar(it->second);
        if (it->second.con_contenido) {
            uso_bytes_ -= it->second.tamano;
        }
        hijos_.erase(actual);
        elementos_.erase(it);
    }
}

std::optional<ElementoDrive> AlmacenDrive::obtener(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = elementos_.find(resolver(id));
    if (it == elementos_.end()) {
        return std::nullopt;
    }
    return sin_contenido(it->second);
}

// Empty optional for unknown items and for those that hold no bytes, such as folders. When the
// store does not keep content, a plain file gives an empty string, whatever its recorded size.
std::optional<std::string> AlmacenDrive::contenido(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = elementos_.find(resolver(id));
    if (it == elementos_.end() || !it->second.con_contenido) {
        return std::nullopt;
    }
    return it->second.contenido;
}

// The index only narrows the candidates; `cumple` still checks the whole query on each one. The
// pointers gathered in `hallados` are valid because the lock is held until the identifiers have
// been copied out.
std::vector<std::string> AlmacenDrive::buscar(const ConsultaDrive& consulta,
                                              const std::vector<ClaveOrden>& orden) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<const ElementoDrive*> hallados;
    auto considerar = [&](const ElementoDrive& e) {
        // The root has to be excluded here because the full scan further down also meets it.
        if (!e.ilegible && e.id != id_raiz_ && consulta.cumple(e)) {
            hallados.push_back(&e);
        }
    };
    auto desde_indice = [&](const std::unordered_map<std::string, std::vector<std::string>>& indice,
                            const std::string& clave) {
        auto it = indice.find(clave);
        if (it == indice.end()) {
            return;
        }
        for (const auto& id : it->second) {
            auto e = elementos_.find(id);
            if (e != elementos_.end()) {
                considerar(e->second);
            }
        }
    };
    // The smaller of the two indexes that the query pins down: a look-up by
    // name inside a folder of a hundred thousand items reads one entry.
    auto tamano = [](const std::unordered_map<std::string, std::vector<std::string>>& indice,
                     const std::string& clave) {
        auto it = indice.find(clave);
        return it == indice.end() ? std::size_t{0} : it->second.size();
    };
    auto padre = consulta.padre_requerido();
    auto nombre = consulta.nombre_requerido();
    bool por_secuencia = false;
    // The parent is used as an index key without going through `resolver`, so the query must
    // supply the real identifier. On a tie the folder's index wins, and its order can then be
    // returned without sorting.
    if (nombre && (!padre || tamano(por_nombre_, *nombre) < tamano(hijos_, *padre))) {
        desde_indice(por_nombre_, *nombre);
        // Items of one name may come from several folders in any order.
        por_secuencia = true;
    } else if (padre) {
        // This is the one path that leaves `por_secuencia` false: without a requested order the
        // result follows the folder's list, where an item moved in later comes last.
        desde_indice(hijos_, *padre);
    } else if (auto padres = consulta.padres_posibles()) {
        // Several folders' children from the index; an item in two of them
        // is one match.
        std::unordered_set<std::string> vistos;
        for (const auto& uno : *padres) {
            auto it = hijos_.find(uno);
            if (it == hijos_.end()) {
                continue;
            }
            for (const auto& id : it->second) {
                auto e = elementos_.find(id);
                if (e != elementos_.end() && vistos.insert(id).second) {
                    considerar(e->second);
                }
            }
        }
        por_secuencia = true;
    } else {
        // The map has no useful order, so the results are sorted by `secuencia` to make them
        // repeatable.
        for (const auto& [id, e] : elementos_) {
            considerar(e);
        }
        por_secuencia = true;
    }

    // Goes through the keys until one differs. Each gives a negative, zero or positive `c`, and
    // `descendente` only reverses the reading of that sign.
    auto comparar = [&orden](const ElementoDrive* a, const ElementoDrive* b) {
        for (const auto& clave : orden) {
            int c = 0;
            switch (clave.campo) {
                case ClaveOrden::Campo::Carpeta:
                    // Ascending puts folders first.
                    c = (a->es_carpeta() == b->es_carpeta()) ? 0 : (a->es_carpeta() ? -1 : 1);
                    break;
                case ClaveOrden::Campo::Nombre: {
                    // Names are compared in lower case first and exactly only if those are equal:
                    // "apple" and "Apple" tie at first, then "Apple" goes ahead because 'A' (65)
                    // is below 'a' (97).
                    std::string na = a_minusculas(a->nombre);
                    std::string nb = a_minusculas(b->nombre);
                    c = na < nb
                            ? -1
                            : (nb < na ? 1
                                       : (a->nombre < b->nombre ? -1
                                                                : (b->nombre < a->nombre ? 1 : 0)));
                    break;
                }
                case ClaveOrden::Campo::Modificado:
                    c = a->modificado_ms < b->modificado_ms
                            ? -1
                            : (a->modificado_ms > b->modificado_ms ? 1 : 0);
                    break;
                case ClaveOrden::Campo::Creado:
                    c = a->creado_ms < b->creado_ms ? -1 : (a->creado_ms > b->creado_ms ? 1 : 0);
                    break;
                case ClaveOrden::Campo::Tamano:
                    c = a->tamano < b->tamano ? -1 : (a->tamano > b->tamano ? 1 : 0);
                    break;
            }
            if (c != 0) {
                return clave.descendente ? c > 0 : c < 0;
            }
        }
        // Created items have distinct `secuencia` values, so no two of them tie and the result
        // does not depend on std::sort being unstable. This last step is ascending even when the
        // keys are descending.
        return a->secuencia < b->secuencia;
    };
    if (!orden.empty() || por_secuencia) {
        std::sort(hallados.begin(), hallados.end(), comparar);
    }
    std::vector<std::string> ids;
    ids.reserve(hallados.size());
    for (const auto* e : hallados) {
        ids.push_back(e->id);
    }
    return ids;
}

// The visitor runs with the mutex held and receives the stored item, content included. It must not
// call methods of the store that lock, and must not keep the reference after it returns.
// Identifiers are looked up as given, without translating "root".
void AlmacenDrive::visitar(const std::vector<std::string>& ids,
                           const std::function<void(const ElementoDrive&)>& visitante) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& id : ids) {
        auto it = elementos_.find(id);
        if (it != elementos_.end() && !it->second.ilegible) {
            visitante(it->second);
        }
    }
}

// Includes trashed and unreadable items, in the order of the index. An unknown identifier gives an
// empty list, just like an empty folder.
std::vector<ElementoDrive> AlmacenDrive::hijos(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ElementoDrive> salida;
    auto it = hijos_.find(resolver(id));
    if (it != hijos_.end()) {
        for (const auto& h : it->second) {
            auto e = elementos_.find(h);
            if (e != elementos_.end()) {
                salida.push_back(sin_contenido(e->second));
            }
        }
    }
    return salida;
}

std::vector<ElementoDrive> AlmacenDrive::buscar_por_nombre(const std::string& nombre) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ElementoDrive> salida;
    auto it = por_nombre_.find(nombre);
    if (it != por_nombre_.end()) {
        for (const auto& h : it->second) {
            auto e = elementos_.find(h);
            if (e != elementos_.end()) {
                salida.push_back(sin_contenido(e->second));
            }
        }
    }
    return salida;
}

std::size_t AlmacenDrive::cantidad() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Trashed and unreadable items are counted.
    return elementos_.size() - 1;  // the root is not an item of the user's
}

std::int64_t AlmacenDrive::uso_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uso_bytes_;
}

std::string AlmacenDrive::crear_carpeta(const std::string& nombre, const std::string& padre) {
    DatosNuevoElemento datos;
    datos.nombre = nombre;
    datos.mime = MIME_CARPETA_DRIVE;
    datos.padres = {padre};
    return crear(datos).id;
}

std::string AlmacenDrive::crear_archivo(const std::string& nombre, const std::string& padre,
                                        const std::string& datos, const std::string& mime,
                                        std::optional<std::int64_t> modificado_ms) {
    DatosNuevoElemento nuevo;
    nuevo.nombre = nombre;
    nuevo.mime = mime;
    nuevo.padres = {padre};
    nuevo.modificado_ms = modificado_ms;
    // Digest and size come from the bytes themselves, so they are right even if the store then
    // discards the content.
    ContenidoSubido contenido{datos, md5_hex(datos), static_cast<std::int64_t>(datos.size())};
    return crear(nuevo, &contenido).id;
}

// Does not hold the lock during the walk; each `crear` takes it for one item, so other threads can
// see the tree half built.
std::string AlmacenDrive::precargar_arbol(const std::string& directorio, const std::string& padre) {
    namespace fs = std::filesystem;
    // Resolves forms such as "." so that `filename` gives the folder's real name. For a file
    // system root that name is empty, and the whole path is used instead.
    fs::path raiz = fs::weakly_canonical(fs::path(directorio));
    if (!fs::is_directory(raiz)) {
        throw std::runtime_error("no es una carpeta: " + directorio);
    }
    std::string nombre_raiz = raiz.filename().string();
    std::string id_raiz = crear_carpeta(nombre_raiz.empty() ? raiz.string() : nombre_raiz, padre);

    // Breadth first with an explicit queue: deep trees cannot exhaust the stack.
    std::deque<std::pair<fs::path, std::string>> pendientes{{raiz, id_raiz}};
    while (!pendientes.empty()) {
        // The binding is a copy, so it survives the `pop_front` that follows.
        auto [carpeta, id_carpeta] = pendientes.front();
        pendientes.pop_front();
        std::vector<fs::directory_entry> entradas;
        for (const auto& entrada : fs::directory_iterator(carpeta)) {
            entradas.push_back(entrada);
        }
        // Directory iteration has no defined order; sorting makes the creation order, and with it
        // the listings, the same on each run.
        std::sort(entradas.begin(), entradas.end(),
                  [](const auto& a, const auto& b) { return a.path() < b.path(); });
        for (const auto& entrada : entradas) {
            std::string nombre = entrada.path().filename().string();
            if (entrada.is_directory()) {
                pendientes.emplace_back(entrada.path(), crear_carpeta(nombre, id_carpeta));
            } else if (entrada.is_regular_file()) {
                std::ifstream archivo(entrada.path(), std::ios::binary);
                ContenidoSubido contenido;
                Md5Incremental md5;
                char buffer[1 << 16];
                while (archivo) {
                    archivo.read(buffer, sizeof(buffer));
                    // The last block is usually short: `read` then marks the stream as failed, but
                    // `gcount` still tells how many bytes arrived. A file of 70000 bytes gives
                    // 65536, then 4464, and the loop ends.
                    std::streamsize n = archivo.gcount();
                    if (n <= 0)
                        break;
                    md5.agregar(buffer, static_cast<std::size_t>(n));
                    contenido.tamano += n;
                    // When content is not kept, only the digest and the size grow, so a large file
                    // needs no more memory than the buffer.
                    if (conservar_contenido_) {
                        contenido.datos.append(buffer, static_cast<std::size_t>(n));
                    }
                }
                contenido.md5 = md5.terminar();
                DatosNuevoElemento datos;
                datos.nombre = nombre;
                datos.mime = "application/octet-stream";
                datos.padres = {id_carpeta};
                datos.modificado_ms = mtime_ms(entrada.path());
                crear(datos, &contenido);
            }
        }
    }
    return id_raiz;
}

// Applies no parent checks: it accepts several parents, none, unknown ones or a loop, which is why
// the walks in this class remember what they have visited or erased. It also works on unreadable
// items, since it does not use `buscar_o_fallar`.
void AlmacenDrive::forzar_padres(const std::string& id, const std::vector<std::string>& padres) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = elementos_.find(resolver(id));
    if (it == elementos_.end()) {
        throw ErrorDrive(404, "notFound", "File not found: " + id + ".", "fileId");
    }
    // Has to come before the parents are replaced, because the old ones say which lists to clean.
    // Linking again puts the item at the end of its name list too.
    desenlazar(it->second);
    it->second.padres.clear();
    for (const auto& p : padres) {
        it->second.padres.push_back(resolver(p));
    }
    enlazar(it->second);
}

// Affects this item only, not its children, and ignores an unknown identifier. Looking the item up
// directly is what allows the mark to be removed again.
void AlmacenDrive::marcar_ilegible(const std::string& id, bool ilegible) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = elementos_.find(resolver(id));
    if (it != elementos_.end()) {
        it->second.ilegible = ilegible;
    }
}

}  // namespace emulador
