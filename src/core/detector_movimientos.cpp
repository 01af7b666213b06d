/*
 * Pairs files that appeared at new paths with cache entries whose paths vanished, so that Drive
 * content can be moved or copied instead of sent again. New files are collected first, then
 * `resolver` narrows the cache by size and time, checks the disk, compares digests and fills the
 * file map. From those pairs it then infers whole folders that moved. The lookups only read these
 * two maps, so they find nothing until `resolver` has run, and files added later need another
 * call.
 */
#include "core/detector_movimientos.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/cache.h"
#include "utils/rutas.h"

namespace {

using Clave = std::pair<std::int64_t, double>;

// The standard library has no hash for a pair. Equality still compares size and time exactly, so a
// collision here cannot pair different files.
struct HashClave {
    std::size_t operator()(const Clave& clave) const {
        return std::hash<std::int64_t>()(clave.first) * 31 + std::hash<double>()(clave.second);
    }
};

// A cache entry copied out of the visit. `usado` is set once a new path has taken it, which turns
// later takers into copies.
struct Candidato {
    std::string ruta;
    std::string id;
    std::string md5;
    bool usado = false;
};

}  // namespace

// False does not mean that no origin was used: for a copy the task's `id_origen` and `md5_origen`
// are filled in and the result is still false. On a null or outdated origin the task is left
// untouched.
bool usar_origen(TareaSubida& tarea, const OrigenMovimiento* origen, const EstadoArchivo& estado,
                 bool espejo) {
    if (origen == nullptr || origen->leido.size != estado.size ||
        origen->leido.mtime != estado.mtime) {
        return false;
    }
    tarea.id_origen = origen->id;
    tarea.md5_origen = origen->md5;
    // Without mirror mode the old path keeps its Drive copy.
    tarea.mover_origen = espejo && origen->primero;
    return tarea.mover_origen;
}

// The cache is held by reference and must outlive the detector.
DetectorMovimientos::DetectorMovimientos(const GestorCache& cache, std::vector<std::string> raices,
                                         LecturaMd5Ruta md5)
    : cache_(cache), raices_(std::move(raices)), md5_(std::move(md5)) {}

// Links are not followed, so a dangling symlink still counts as present. Errors other than "not
// found" yield another file type and therefore false.
bool DetectorMovimientos::desaparecida(const std::string& ruta) {
    std::error_code ec;
    const auto estado = std::filesystem::symlink_status(std::filesystem::u8path(ruta), ec);
    return estado.type() == std::filesystem::file_type::not_found;
}

void DetectorMovimientos::agregar_nuevo(const std::string& ruta, const EstadoArchivo& estado) {
    nuevos_.push_back({ruta, estado});
}

bool DetectorMovimientos::dentro_de_raices(const std::string& ruta) const {
    return std::any_of(raices_.begin(), raices_.end(),
                       [&ruta](const std::string& raiz) { return ruta_dentro_de(ruta, raiz); });
}

bool DetectorMovimientos::es_raiz(const std::string& ruta) const {
    return std::find(raices_.begin(), raices_.end(), ruta) != raices_.end();
}

// The pointer leads into the map and is invalid after the next `resolver`, which clears it.
const OrigenMovimiento* DetectorMovimientos::origen_de(const std::string& ruta_nueva) const {
    auto it = origenes_.find(ruta_nueva);
    return it == origenes_.end() ? nullptr : &it->second;
}

std::optional<CarpetaMovida> DetectorMovimientos::carpeta_origen(
    const std::string& ruta_nueva) const {
    auto it = carpetas_.find(ruta_nueva);
    if (it == carpetas_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Starts from empty maps but keeps the collected files, so a repeated call pairs all of them anew.
void DetectorMovimientos::resolver() {
    origenes_.clear();
    carpetas_.clear();
    if (nuevos_.empty()) {
        return;
    }
    // Sorted, so that which new path takes which original does not depend on
    // the order the scan's answers came in.
    std::sort(nuevos_.begin(), nuevos_.end(),
              [](const Nuevo& a, const Nuevo& b) { return a.ruta < b.ruta; });
    // Holds indices into `candidatos`, not pointers, because that vector reallocates as it grows.
    std::unordered_map<Clave, std::vector<std::size_t>, HashClave> por_clave;
    for (const Nuevo& nuevo : nuevos_) {
        por_clave.try_emplace({nuevo.estado.size, nuevo.estado.mtime});
    }
    std::vector<Candidato> candidatos;
    cache_.visitar_archivos([&](const std::string& ruta, const EntradaAlmacenada& entrada) {
        auto it = por_clave.find({entrada.size, entrada.mtime});
        // An entry without an id or digest is useless as an origin: there would be nothing to move
        // or nothing to compare.
        if (it == por_clave.end() || !entrada.tiene_id() || !entrada.tiene_md5() ||
            !dentro_de_raices(ruta)) {
            return;
        }
        Candidato candidato;
        candidato.ruta = ruta;
        candidato.id.assign(entrada.id_datos(), entrada.id_tamano());
        // 32 hexadecimal digits and the terminating null.
        char hex[33];
        entrada.md5_hex(hex);
        candidato.md5 = hex;
        it->second.push_back(candidatos.size());
        candidatos.push_back(std::move(candidato));
    });
    if (candidatos.empty()) {
        return;
    }
    // A cached path that still exists is a file kept where it was: a new
    // file with its content is a copy the user made, and is sent as such.
    std::vector<bool> ida(candidatos.size());
    for (std::size_t i = 0; i < candidatos.size(); ++i) {
        ida[i] = desaparecida(candidatos[i].ruta);
    }

    for (const Nuevo& nuevo : nuevos_) {
        std::vector<std::size_t> posibles;
        for (std::size_t indice : por_clave[{nuevo.estado.size, nuevo.estado.mtime}]) {
            if (ida[indice]) {
                posibles.push_back(indice);
            }
        }
        if (posibles.empty()) {
            continue;
        }
        // Only a strictly higher score replaces the choice below, so on a tie the first path in
        // this order wins, whatever order the cache was visited in.
        std::sort(posibles.begin(), posibles.end(), [&candidatos](std::size_t a, std::size_t b) {
            return candidatos[a].ruta < candidatos[b].ruta;
        });
        // Reading the file is the costly step, so it waits until a vanished candidate exists.
        // Without a digest the file simply gets no origin.
        const std::optional<std::string> md5 = md5_(nuevo.ruta);
        if (!md5) {
            continue;
        }
        // Among originals with this content, one not taken yet goes first,
        // then one of the same name: a folder of identical files moved
        // elsewhere keeps each file's own Drive copy.
        const std::string nombre = nombre_base(nuevo.ruta);
        Candidato* elegido = nullptr;
        int mejor = -1;
        for (std::size_t indice : posibles) {
            Candidato& candidato = candidatos[indice];
            if (candidato.md5 != *md5) {
                continue;
            }
            // Scores run from 3 (free, same name) through 2 (free, other name) and 1 (taken, same
            // name) to 0. A free original thus beats a taken one of the same name, and starting at
            // -1 lets even a 0 be chosen.
            const int puntos =
                (candidato.usado ? 0 : 2) + (nombre_base(candidato.ruta) == nombre ? 1 : 0);
            if (puntos > mejor) {
                mejor = puntos;
                elegido = &candidato;
            }
        }
        if (!elegido) {
            continue;
        }
        // Must come before `usado` is set, since `primero` is derived from its old value.
        origenes_.emplace(nuevo.ruta, OrigenMovimiento{elegido->ruta, elegido->id, elegido->md5,
                                                       !elegido->usado, nuevo.estado});
        elegido->usado = true;
    }
    buscar_carpetas();
}

// Works from the file pairs: counts how many files support each folder pair, compares that with
// what the cache holds below the old folder, and drops new folders claimed by more than one old
// one.
void DetectorMovimientos::buscar_carpetas() {
    // For each pair (new folder, old folder) with the same relative path
    // below both, how many originals moved from one to the other.
    std::map<std::pair<std::string, std::string>, std::size_t> pares;
    for (const auto& [nueva, origen] : origenes_) {
        // Copies are left out, so each original is counted once and the total can be compared with
        // the cache.
        if (!origen.primero) {
            continue;
        }
        std::string n = nueva;
        std::string o = origen.ruta;
        // Climbs both paths while the names agree. With root /s, /s/new/a/x from /s/old/a/x counts
        // (/s/new/a, /s/old/a), then (/s/new, /s/old), and stops as "new" differs from "old". A
        // renamed file supports no pair.
        while (nombre_base(n) == nombre_base(o)) {
            n = directorio_padre(n);
            o = directorio_padre(o);
            if (n == o || es_raiz(n) || es_raiz(o) || !dentro_de_raices(n) ||
                !dentro_de_raices(o)) {
                break;
            }
            ++pares[{n, o}];
        }
    }
    if (pares.empty()) {
        return;
    }
    std::unordered_map<std::string, std::size_t> en_cache;
    for (const auto& par : pares) {
        en_cache.emplace(par.first.second, 0);
    }
    cache_.visitar_archivos([&](const std::string& ruta, const EntradaAlmacenada&) {
        // Each cached file counts for every old folder above it, at any depth, including files
        // that found no new path.
        for (std::string d = directorio_padre(ruta); dentro_de_raices(d) && !es_raiz(d);
             d = directorio_padre(d)) {
            auto it = en_cache.find(d);
            if (it != en_cache.end()) {
                ++it->second;
            }
        }
    });
    std::set<std::string> en_conflicto;
    for (const auto& [par, movidos] : pares) {
        const auto& [nueva, vieja] = par;
        // With 3 cached files and 2 moved the folder is refused, as one was edited, lost or went
        // elsewhere. A new folder that already has a Drive id is refused too.
        if (movidos != en_cache[vieja] || cache_.obtener_id_carpeta(nueva) ||
            !desaparecida(vieja)) {
            continue;
        }
        std::optional<std::string> id = cache_.obtener_id_carpeta(vieja);
        if (!id || id->empty()) {
            continue;
        }
        // Two old folders merged into one new folder can both pass the checks, and neither alone
        // is its origin.
        if (!carpetas_.emplace(nueva, CarpetaMovida{vieja, *id}).second) {
            en_conflicto.insert(nueva);
        }
    }
    // Erased only after the loop: removing an entry at once would let a third old folder claim the
    // same path unnoticed.
    for (const auto& nueva : en_conflicto) {
        carpetas_.erase(nueva);
    }
}
