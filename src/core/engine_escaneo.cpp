// The full-scan planning of WorkerThread: every sync folder walked against its
// Drive destination, deciding per entry what to upload and what to trash.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "core/cache.h"
#include "core/comparacion_cache.h"
#include "core/detector_movimientos.h"
#include "core/engine.h"
#include "core/planificador_remoto.h"
#include "services/traslado_drive.h"
#include "utils/estado_archivo.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

namespace {

// How long the planning waits for an answer before it looks at the stop flag again.
constexpr std::chrono::milliseconds PASO_PLANIFICACION{100};

// A missing or non-string mimeType gives false, so such an entry is handled as a file.
bool es_carpeta_drive(const nlohmann::json& item) {
    auto it = item.find("mimeType");
    return it != item.end() && it->is_string() && it->get<std::string>() == MIME_CARPETA;
}

// Reads a string field without throwing. An absent or non-string value becomes an empty string, so
// an item without md5Checksum, as Google's own document formats are, reaches the comparison with
// an empty MD5.
std::string texto(const nlohmann::json& item, const char* clave) {
    auto it = item.find(clave);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The Drive entries that stand for one local entry: those of its name and of
// its kind (a folder for a directory, anything else for a file). The first one
// is the counterpart; the rest are duplicates. An entry of the other kind is
// something else that happens to share the name, and is left alone: taking
// it for a duplicate would trash the folder this very scan is filling.
std::vector<const nlohmann::json*> de_la_misma_clase(
    const std::vector<const nlohmann::json*>& grupo, bool carpeta) {
    // The listing order is kept. comparar_directorio calls this twice for one name, once to trash
    // everything from index 1 on and once to pair the front entry, and both calls must agree on
    // which entry is first.
    std::vector<const nlohmann::json*> iguales;
    for (const nlohmann::json* item : grupo) {
        if (es_carpeta_drive(*item) == carpeta) {
            iguales.push_back(item);
        }
    }
    return iguales;
}

// Why a sync folder cannot be synchronised at all, or nothing when it can.
std::optional<std::string> motivo_carpeta_inutilizable(const std::string& raiz) {
    const std::filesystem::path ruta = std::filesystem::u8path(raiz);
    std::error_code ec;
    const auto estado = std::filesystem::status(ruta, ec);
    // Tested before ec, because status() may set the error code for a missing path too; this order
    // gives a missing folder its own message.
    if (estado.type() == std::filesystem::file_type::not_found) {
        return traducir("motor_carpeta_no_existe");
    }
    if (ec) {
        return traducir("motor_no_se_puede_leer", {{"detalle", ec.message()}});
    }
    if (!std::filesystem::is_directory(estado)) {
        return traducir("motor_no_es_carpeta");
    }
    // status() can succeed on a directory whose contents may not be read, so opening an iterator
    // is the real test of access.
    std::filesystem::directory_iterator prueba(ruta, ec);
    if (ec) {
        return "no se puede leer: " + ec.message();
    }
    return std::nullopt;
}

}  // namespace

// Fills entradas with the direct children of a directory, sorted by name, and returns false when
// the listing is not complete. A partial list must never get out: the names it lacked would look
// deleted locally, and a mirror run would trash their Drive counterparts.
bool listar_directorio_local(const std::string& directorio, std::vector<EntradaLocal>& entradas) {
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::u8path(directorio), ec);
    if (ec) {
        return false;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            entradas.clear();
            return false;
        }
        const std::filesystem::directory_entry& entrada = *it;
        EntradaLocal local;
        local.nombre = entrada.path().filename().u8string();
        local.ruta = normalizar_ruta(unir_ruta(directorio, local.nombre));
        // A separate error code, so that one entry whose type cannot be read does not end the
        // whole listing. Such an entry, like a dangling link, counts as a file.
        std::error_code ec_tipo;
        const bool es_enlace = entrada.is_symlink(ec_tipo);
        local.es_directorio = entrada.is_directory(ec_tipo);
        // Links to directories are not followed, since one that points at an ancestor would make
        // the walk endless. Links to files stay in the list.
        if (es_enlace && local.es_directorio) {
            continue;
        }
        entradas.push_back(std::move(local));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops just as it
    // does after the last entry. Only ec tells the two cases apart.
    if (ec) {
        entradas.clear();
        return false;
    }
    // The position in this sorted list becomes part of each entry's ClaveOrden, so the order of
    // the plan does not depend on the order in which the file system returns names.
    std::sort(entradas.begin(), entradas.end(),
              [](const EntradaLocal& a, const EntradaLocal& b) { return a.nombre < b.nombre; });
    return true;
}

// Works in three stages: count the local files and collect move candidates, start one comparison
// per sync folder, then run the answers until none is pending. The plan is complete only when the
// last three calls have run; a stop request returns before them.
void WorkerThread::planificar_escaneo_completo(ClienteDrive& cliente) {
    emitir_estado(traducir("motor_analizando_local"));
    total_archivos_ = 0;
    // Only the folders that can be read are compared: one that is missing or
    // unreadable (an unplugged disk, a removed folder) is reported, and
    // nothing of its Drive counterpart is touched, not even in mirror mode.
    std::vector<bool> legibles(carpetas_.size(), false);
    // Stays 0 for a folder that was skipped. That does not clash with the check for emptied
    // folders in retener_papelera_masiva, because a skipped folder gets no trash moves.
    std::vector<int> archivos_por_carpeta(carpetas_.size(), 0);
    if (gestor_cache_) {
        std::vector<std::string> raices;
        for (const auto& carpeta : carpetas_) {
            raices.push_back(normalizar_ruta(carpeta.local));
        }
        // The detector exists only when there is a cache. Code that finds movimientos_ set may
        // therefore use gestor_cache_ without testing it.
        movimientos_ = std::make_unique<DetectorMovimientos>(
            *gestor_cache_, std::move(raices),
            [this](const std::string& ruta) { return calcular_md5_local(ruta); });
    }
    for (std::size_t i = 0; i < carpetas_.size(); ++i) {
        std::string raiz = normalizar_ruta(carpetas_[i].local);
        if (std::optional<std::string> motivo = motivo_carpeta_inutilizable(raiz)) {
            emitir_mensaje(
                traducir("motor_carpeta_omitida", {{"carpeta", raiz}, {"motivo", *motivo}}));
            registrar_fallo(raiz, *motivo);
            continue;
        }
        legibles[i] = true;
        // One walk does both jobs: it counts the files for the progress total and hands the
        // detector those the cache does not know.
        archivos_por_carpeta[i] = contar_archivos(raiz, movimientos_.get());
        total_archivos_ += archivos_por_carpeta[i];
    }
    emitir_mensaje(traducir("motor_escaneo_local", {{"archivos", total_archivos_}}));
    Q_EMIT estadisticas(0, total_archivos_, 0);
    // With no local file in any sync folder the scan ends before it asks Drive for anything, so
    // nothing is created or trashed. If only one of several folders is empty the scan goes on, and
    // retener_papelera_masiva deals with that folder.
    if (total_archivos_ == 0) {
        return;
    }
    // Has to wait until every readable folder has been walked, and has to run before the
    // comparisons below ask origen_de or carpeta_origen for an answer.
    if (movimientos_) {
        movimientos_->resolver();
    }

    emitir_estado(traducir("motor_comparando"));
    // A dry run sends nothing, however it plans.
    subiendo_al_planificar_ = subidas_durante_planificacion_ && !simulacion_;
    // The factory lambda below copies this shared pointer, so the credentials live as long as the
    // planner can still build clients from them.
    std::shared_ptr<Credenciales> credenciales = cliente.credenciales();
    // The factory gives the planner clients of its own, built from the same credentials. A
    // hilos_md5_ of zero or less selects the default number of hashing threads.
    PlanificadorRemoto remoto(
        listados_simultaneos_, [this, credenciales] { return construir_cliente(credenciales); },
        servicio(), listados_combinados_,
        hilos_md5_ > 0 ? hilos_md5_ : PlanificadorRemoto::hilos_md5_predeterminados());
    // Held in an optional so that it can be let go at a chosen point, before the wait loop. It is
    // declared after remoto, so on an early return it is destroyed first, while the planner it
    // refers to still exists.
    std::optional<PlanificadorRemoto::Retencion> raices(std::in_place, remoto);
    for (std::size_t i = 0; i < carpetas_.size(); ++i) {
        if (control_.detener) {
            return;
        }
        if (!legibles[i]) {
            continue;
        }
        const CarpetaSincronizada& carpeta = carpetas_[i];
        std::string raiz = normalizar_ruta(carpeta.local);
        // Looked at again because the folder may have gone since the counting pass, and
        // resolver_id_destino below should not prepare a destination for it.
        auto estado = leer_estado_archivo(raiz);
        if (!estado || !estado->es_directorio) {
            continue;
        }
        // A dry run looks for the destination and never makes it.
        std::string id_destino = simulacion_ ? carpeta.buscar_id_destino(servicio(), cliente)
                                             : carpeta.resolver_id_destino(servicio(), cliente);
        // In a dry run an empty id means that the destination does not exist yet. The folder is
        // then planned as newly made, which also keeps the empty id from being listed or cached.
        const bool por_crear = id_destino.empty();
        if (por_crear) {
            plan_simulado_.push_back({PasoPlan::Tipo::CrearCarpeta, raiz, carpeta.drive});
        }
        if (gestor_cache_ && !por_crear) {
            gestor_cache_->actualizar_carpeta(raiz, id_destino);
        }
        std::string visual = carpeta.ruta_drive_visual.empty() ? "[" + carpeta.drive + "]"
                                                               : carpeta.ruta_drive_visual;
        // The index of the sync folder is the first element of every key below it: folder 1 starts
        // with {1} and its fourth entry gets {1, 3}. retener_papelera_masiva relies on this to
        // tell which sync folder a trash move belongs to.
        preparar_directorio(remoto, raiz, id_destino, visual, {static_cast<int>(i)}, por_crear);
    }
    raices.reset();
    // Every answer is handled here, on the engine thread, and may ask for
    // more (the listings of the subfolders, the creation of new ones).
    while (remoto.pendientes() > 0) {
        if (control_.detener) {
            return;
        }
        // Returns empty when no answer came within the wait, and the loop then goes round to test
        // the stop flag.
        if (auto continuacion = remoto.tomar(PASO_PLANIFICACION)) {
            // Covers the whole continuation, so all the requests that one answer gives rise to are
            // made under a single hold, like those of the sync folders above.
            PlanificadorRemoto::Retencion juntas(remoto);
            (*continuacion)();
        }
        tomar_resultados_listos();
    }
    // The order of these three matters. Moved items leave the trash list first so that they do not
    // count towards the limit: with a limit of 10, 12 trash moves of which 5 were relocations
    // count as 7 and pass. Sorting comes last because it clears the keys the other two read.
    descartar_papelera_trasladada();
    retener_papelera_masiva(archivos_por_carpeta);
    ordenar_plan();
}

// Drops trash moves for items this scan has relocated. The listing of the old parent may be
// handled before the new place is, and at that moment the item only looks deleted, so the conflict
// can be settled only when all answers are in.
void WorkerThread::descartar_papelera_trasladada() {
    if (ids_trasladados_.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> tareas;
    std::vector<ClaveOrden> claves;
    for (std::size_t k = 0; k < tareas_eliminar_.size(); ++k) {
        if (ids_trasladados_.count(tareas_eliminar_[k].first) == 0) {
            // Task and key move together, since the two lists are matched by index.
            tareas.push_back(std::move(tareas_eliminar_[k]));
            claves.push_back(std::move(claves_limpiezas_[k]));
        }
    }
    tareas_eliminar_ = std::move(tareas);
    claves_limpiezas_ = std::move(claves);
}

// Counts the trash moves of each sync folder and takes out of the plan those of any folder that
// exceeds the limit or has no local files left. With a limit of 50, 50 moves go ahead and 51 are
// all kept back; in an emptied folder a single one is enough.
void WorkerThread::retener_papelera_masiva(const std::vector<int>& archivos_por_carpeta) {
    if (!limite_papelera_) {
        // The person lifted the limit for this run (`--max-delete all`, the
        // guard's own dialog): an emptied folder is what they meant too.
        return;
    }
    std::vector<int> por_carpeta(carpetas_.size(), 0);
    for (const ClaveOrden& clave : claves_limpiezas_) {
        // Safe to index with, as each cleanup key descends from the {i} key given to its sync
        // folder.
        ++por_carpeta[static_cast<std::size_t>(clave.front())];
    }
    // Where each sync folder's kept-back list is, or -1.
    std::vector<int> retenida_de(carpetas_.size(), -1);
    for (std::size_t i = 0; i < carpetas_.size(); ++i) {
        const bool vacia = archivos_por_carpeta[i] == 0;
        if (por_carpeta[i] == 0 || (!vacia && por_carpeta[i] <= *limite_papelera_)) {
            continue;
        }
        // The position is read before push_back, so it is the one the new record will take.
        retenida_de[i] = static_cast<int>(papelera_retenida_.size());
        PapeleraRetenida retenida;
        retenida.carpeta = normalizar_ruta(carpetas_[i].local);
        retenida.cantidad = por_carpeta[i];
        retenida.carpeta_vacia = vacia;
        papelera_retenida_.push_back(std::move(retenida));
    }
    if (papelera_retenida_.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> tareas;
    std::vector<ClaveOrden> claves;
    for (std::size_t k = 0; k < tareas_eliminar_.size(); ++k) {
        const auto carpeta = static_cast<std::size_t>(claves_limpiezas_[k].front());
        // Tasks of folders within the limit are carried over. The others are simply not copied,
        // and only their first five names survive, as examples for the message.
        if (retenida_de[carpeta] < 0) {
            tareas.push_back(std::move(tareas_eliminar_[k]));
            claves.push_back(std::move(claves_limpiezas_[k]));
            continue;
        }
        PapeleraRetenida& retenida =
            papelera_retenida_[static_cast<std::size_t>(retenida_de[carpeta])];
        if (retenida.ejemplos.size() < 5) {
            retenida.ejemplos.push_back(tareas_eliminar_[k].second);
        }
    }
    tareas_eliminar_ = std::move(tareas);
    claves_limpiezas_ = std::move(claves);
    for (const PapeleraRetenida& retenida : papelera_retenida_) {
        std::string ejemplos;
        for (const std::string& nombre : retenida.ejemplos) {
            ejemplos += (ejemplos.empty() ? "" : ", ") + nombre;
        }
        const std::string motivo =
            retenida.carpeta_vacia
                ? traducir("motor_retenida_vacia")
                : traducir("motor_retenida_limite", {{"limite", *limite_papelera_}});
        emitir_mensaje(traducir("motor_papelera_retenida", {{"cantidad", retenida.cantidad},
                                                            {"carpeta", retenida.carpeta},
                                                            {"motivo", motivo},
                                                            {"ejemplos", ejemplos}}));
    }
}

// Answers arrive in any order, so the lists are put back into tree order by key. Keys compare
// element by element: {0, 2, 1} comes before {0, 3}, and everything of sync folder 0 before {1,
// 0}.
void WorkerThread::ordenar_plan() {
    auto ordenar = [](auto& tareas, std::vector<ClaveOrden>& claves) {
        std::vector<std::size_t> indices(tareas.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            indices[i] = i;
        }
        // Sorts indices rather than tasks, so the keys can stay where they are during the
        // comparison. It must be stable: all trash moves of one directory share a key and keep the
        // order they were planned in.
        std::stable_sort(indices.begin(), indices.end(),
                         [&claves](std::size_t a, std::size_t b) { return claves[a] < claves[b]; });
        // tareas is a reference parameter, so its decltype is a reference as well and has to be
        // stripped to declare a new vector.
        std::remove_reference_t<decltype(tareas)> ordenadas;
        ordenadas.reserve(tareas.size());
        for (std::size_t i : indices) {
            ordenadas.push_back(std::move(tareas[i]));
        }
        tareas = std::move(ordenadas);
        // The keys no longer match the reordered tasks by index, so nothing may use them from here
        // on.
        claves.clear();
    };
    ordenar(tareas_pendientes_, claves_subidas_);
    ordenar(tareas_eliminar_, claves_limpiezas_);
}

// Walks the tree with an explicit stack instead of recursion, so depth does not use up the call
// stack. Exclusions are the same as in preparar_directorio, which keeps the total in line with
// what gets compared.
int WorkerThread::contar_archivos(const std::string& raiz, DetectorMovimientos* nuevos) const {
    int cantidad = 0;
    std::vector<std::string> pendientes{raiz};
    while (!pendientes.empty()) {
        std::string directorio = std::move(pendientes.back());
        pendientes.pop_back();
        std::vector<EntradaLocal> entradas;
        // Passed over without a message here; preparar_directorio reports the directory when it
        // fails to read it.
        if (!listar_directorio_local(directorio, entradas)) {
            continue;
        }
        for (const auto& entrada : entradas) {
            if (es_excluido(entrada.nombre, entrada.ruta)) {
                continue;
            }
            if (entrada.es_directorio) {
                pendientes.push_back(entrada.ruta);
                continue;
            }
            ++cantidad;
            // nuevos is non-null only when the detector was built, and that requires a cache,
            // hence the unchecked use of gestor_cache_. A file that vanishes before its state is
            // read is counted but does not become a candidate.
            if (nuevos && !gestor_cache_->tiene_archivo(entrada.ruta)) {
                if (auto estado = leer_estado_archivo(entrada.ruta)) {
                    nuevos->agregar_nuevo(entrada.ruta, *estado);
                }
            }
        }
    }
    return cantidad;
}

// Reads one local directory, then asks for its Drive listing and leaves. The answer runs
// comparar_directorio, which calls back here for each subfolder, so the tree is descended through
// the planner's queue rather than in one deep call.
void WorkerThread::preparar_directorio(PlanificadorRemoto& remoto, const std::string& dir_local,
                                       const std::string& id_drive, const std::string& ruta_visual,
                                       const ClaveOrden& clave, bool recien_creada) {
    if (control_.detener) {
        return;
    }
    // The local side is read first: a folder that cannot be read is not asked
    // for in Drive either.
    std::vector<EntradaLocal> todas;
    if (!listar_directorio_local(dir_local, todas)) {
        // Its subtree is skipped, Drive side included: nothing below it is
        // uploaded or trashed in this run.
        emitir_mensaje(traducir("motor_carpeta_ilegible", {{"carpeta", dir_local}}));
        registrar_fallo(dir_local, traducir("motor_fallo_carpeta_ilegible"));
        return;
    }
    // Shared because the listing is answered after this function has returned, when its locals are
    // gone.
    auto locales = std::make_shared<std::vector<EntradaLocal>>();
    for (auto& entrada : todas) {
        if (!es_excluido(entrada.nombre, entrada.ruta)) {
            locales->push_back(std::move(entrada));
        }
    }
    if (recien_creada) {
        // This run just made it, so it is empty: listing it would only cost a
        // round trip.
        comparar_directorio(remoto, dir_local, id_drive, ruta_visual, clave, *locales, {});
        return;
    }
    // Everything but the planner is captured by value, as the parameters are references that will
    // not outlive the call. The outer lambda only stores the listing; the one it returns does the
    // comparison and changes the state of the scan.
    remoto.listar(id_drive, [this, &remoto, dir_local, id_drive, ruta_visual, clave,
                             locales](std::vector<nlohmann::json> recibidos) {
        auto remotos = std::make_shared<std::vector<nlohmann::json>>(std::move(recibidos));
        return [this, &remoto, dir_local, id_drive, ruta_visual, clave, locales, remotos] {
            comparar_directorio(remoto, dir_local, id_drive, ruta_visual, clave, *locales,
                                *remotos);
        };
    });
}

// Groups the Drive entries by name, plans what goes to the trash, then goes through the local
// entries to pair, move, create or upload. The groups hold pointers into remotos, which must not
// change during the call; whatever is deferred copies the ids it needs.
void WorkerThread::comparar_directorio(PlanificadorRemoto& remoto, const std::string& dir_local,
                                       const std::string& id_drive, const std::string& ruta_visual,
                                       const ClaveOrden& clave,
                                       const std::vector<EntradaLocal>& locales,
                                       const std::vector<nlohmann::json>& remotos) {
    if (control_.detener) {
        return;
    }
    std::unordered_map<std::string, bool> es_directorio_local;
    for (const auto& entrada : locales) {
        es_directorio_local.emplace(entrada.nombre, entrada.es_directorio);
    }

    // Names in the order they were first listed. The map has no dependable order, and the trash
    // moves should follow the listing.
    std::vector<std::string> orden;
    std::unordered_map<std::string, std::vector<const nlohmann::json*>> grupos;
    for (const auto& item : remotos) {
        ids_vistos_.insert(texto(item, "id"));
        std::string nombre = texto(item, "name");
        auto [it, nuevo] = grupos.try_emplace(nombre);
        if (nuevo) {
            orden.push_back(nombre);
        }
        it->second.push_back(&item);
    }

    // The folder's own trash moves come before anything planned below it.
    ClaveOrden clave_limpieza = clave;
    // Entry indices start at 0, so -1 sorts ahead of them: {0, 2, -1} precedes {0, 2, 0}.
    clave_limpieza.push_back(-1);
    auto a_la_papelera = [&](const nlohmann::json& item, const std::string& nombre) {
        tareas_eliminar_.emplace_back(texto(item, "id"), nombre);
        claves_limpiezas_.push_back(clave_limpieza);
        // Keeps the local path and the kind under the Drive id, because the task itself carries
        // only id and name.
        rutas_papelera_[texto(item, "id")] = {normalizar_ruta(unir_ruta(dir_local, nombre)),
                                              es_carpeta_drive(item)};
    };
    // Entries at the Drive root with no local counterpart are left alone even in mirror mode. An
    // empty id belongs to a folder a dry run has only planned.
    const bool es_raiz = id_drive.empty() || id_drive == "root";
    for (const auto& nombre : orden) {
        const auto& grupo = grupos[nombre];
        auto local = es_directorio_local.find(nombre);
        if (local == es_directorio_local.end()) {
            if (!modo_espejo_ || es_raiz) {
                continue;
            }
            for (const nlohmann::json* item : grupo) {
                // A folder is only trashed when this program paired it before:
                // one someone else made must survive a mirror run.
                if (es_carpeta_drive(*item) &&
                    !(gestor_cache_ && gestor_cache_->obtener_id_carpeta(
                                           normalizar_ruta(unir_ruta(dir_local, nombre))))) {
                    continue;
                }
                a_la_papelera(*item, nombre);
            }
            continue;
        }
        auto iguales = de_la_misma_clase(grupo, local->second);
        // Duplicates go in every mode, at the root too. With a local file a.txt and two Drive
        // files plus a Drive folder of that name, the second file is trashed, the first is kept
        // and the folder is not touched.
        for (std::size_t i = 1; i < iguales.size(); ++i) {
            a_la_papelera(*iguales[i], nombre);
        }
    }

    for (std::size_t k = 0; k < locales.size(); ++k) {
        const EntradaLocal& entrada = locales[k];
        if (control_.detener || !control_.esperar_reanudacion()) {
            return;
        }
        ClaveOrden clave_entrada = clave;
        // The position in the filtered list gives this entry, and all that is planned beneath it,
        // its place in the final order.
        clave_entrada.push_back(static_cast<int>(k));
        const std::string visual = ruta_visual + " / " + entrada.nombre;
        const nlohmann::json* remoto_item = nullptr;
        auto grupo = grupos.find(entrada.nombre);
        if (grupo != grupos.end()) {
            auto iguales = de_la_misma_clase(grupo->second, entrada.es_directorio);
            if (!iguales.empty()) {
                // Must be the entry that the loop above spared, otherwise the file would be paired
                // with a copy on its way to the trash.
                remoto_item = iguales.front();
            }
        }
        if (!entrada.es_directorio) {
            evaluar_archivo(remoto, entrada.ruta, entrada.nombre, id_drive, remoto_item, visual,
                            clave_entrada);
        } else if (remoto_item) {
            const std::string id_carpeta = texto(*remoto_item, "id");
            if (gestor_cache_) {
                gestor_cache_->actualizar_carpeta(entrada.ruta, id_carpeta);
            }
            preparar_directorio(remoto, entrada.ruta, id_carpeta, visual, clave_entrada, false);
        } else if (std::optional<CarpetaMovida> vieja =
                       modo_espejo_ && movimientos_ ? movimientos_->carpeta_origen(entrada.ruta)
                                                    : std::nullopt) {
            // Only in mirror mode, since relocating a folder removes it from its old place, while
            // other modes leave in Drive what has gone locally.
            mover_subcarpeta(remoto, entrada.ruta, entrada.nombre, id_drive, visual, clave_entrada,
                             vieja->ruta, vieja->id);
        } else {
            if (!simulacion_) {
                emitir_mensaje(traducir("motor_creando_subcarpeta", {{"nombre", entrada.nombre}}));
            }
            crear_subcarpeta(remoto, entrada.ruta, entrada.nombre, id_drive, visual, clave_entrada);
        }
    }
}

// Gets the Drive folder through the planner and goes down into it once its id is known. The
// request runs with the client the planner supplies; the cache, the signal and the descent wait
// for the returned continuation.
void WorkerThread::crear_subcarpeta(PlanificadorRemoto& remoto, const std::string& ruta,
                                    const std::string& nombre, const std::string& id_padre,
                                    const std::string& ruta_visual, const ClaveOrden& clave) {
    if (simulacion_) {
        // Nothing is made: what it would hold is planned as if it were empty,
        // as a folder this run just made is.
        plan_simulado_.push_back({PasoPlan::Tipo::CrearCarpeta, ruta, nombre});
        // Passing true avoids a listing with the empty id, and the files inside are then planned
        // as having no counterpart.
        preparar_directorio(remoto, ruta, std::string(), ruta_visual, clave, true);
        return;
    }
    // Sent as soon as its parent exists, beside the work of other branches.
    remoto.enviar([this, &remoto, ruta, nombre, id_padre, ruta_visual,
                   clave](ClienteDrive& cliente) -> PlanificadorRemoto::Continuacion {
        // Tells a folder just made from one that was found. A found folder may have contents, so
        // it is passed on as not new and gets listed before anything is compared.
        bool creada = false;
        std::string id_carpeta =
            servicio().obtener_o_crear_carpeta(cliente, nombre, id_padre, &creada);
        return [this, &remoto, ruta, id_carpeta, ruta_visual, clave, creada] {
            if (gestor_cache_) {
                gestor_cache_->actualizar_carpeta(ruta, id_carpeta);
            }
            if (creada) {
                Q_EMIT elemento_escrito(QStringLiteral("created"), QString::fromStdString(ruta));
            }
            preparar_directorio(remoto, ruta, id_carpeta, ruta_visual, clave, creada);
        };
    });
}

// Relocates the Drive folder that stood for the old local path, which spares uploading its
// contents again, and falls back to making a folder when the move fails. Either way the subtree is
// then compared under the new path.
void WorkerThread::mover_subcarpeta(PlanificadorRemoto& remoto, const std::string& ruta,
                                    const std::string& nombre, const std::string& id_padre,
                                    const std::string& ruta_visual, const ClaveOrden& clave,
                                    const std::string& vieja, const std::string& id_vieja) {
    if (simulacion_) {
        // Once moved, the old folder's content is what stands at the new path.
        plan_simulado_.push_back({PasoPlan::Tipo::MoverCarpeta, ruta, vieja});
        // The old id is passed as an existing folder, so its real contents are listed and only the
        // differences show up in the simulated plan.
        preparar_directorio(remoto, ruta, id_vieja, ruta_visual, clave, false);
        return;
    }
    remoto.enviar([this, &remoto, ruta, nombre, id_padre, ruta_visual, clave, vieja,
                   id_vieja](ClienteDrive& cliente) -> PlanificadorRemoto::Continuacion {
        // Gone from Drive, or refused: the folder is made anew.
        const bool movida = TrasladoDrive(cliente).mover_carpeta(id_vieja, id_padre, nombre);
        bool creada = false;
        const std::string id_carpeta =
            movida ? id_vieja
                   : servicio().obtener_o_crear_carpeta(cliente, nombre, id_padre, &creada);
        return [this, &remoto, ruta, id_carpeta, ruta_visual, clave, creada, movida, vieja] {
            if (movida) {
                // Lets descartar_papelera_trasladada cancel the trash move that the old parent's
                // listing may have planned, or may still plan, for this folder.
                ids_trasladados_.insert(id_carpeta);
                if (gestor_cache_) {
                    // Has to happen before the descent below, because evaluar_archivo looks up
                    // each file in the cache by its new path.
                    gestor_cache_->mover_bajo_ruta(vieja, ruta);
                }
                emitir_mensaje(
                    traducir("motor_carpeta_movida", {{"origen", vieja}, {"destino", ruta}}));
            } else {
                emitir_mensaje(
                    traducir("motor_creando_subcarpeta", {{"nombre", nombre_base(ruta)}}));
            }
            if (gestor_cache_) {
                gestor_cache_->actualizar_carpeta(ruta, id_carpeta);
            }
            // creada is false for a moved folder, so its contents are listed and compared rather
            // than taken as empty.
            preparar_directorio(remoto, ruta, id_carpeta, ruta_visual, clave, creada);
        };
    });
}

// Gathers what is known of one file and decides at once, or after its content has been hashed. A
// file that vanished since the directory was listed is dropped without a task.
void WorkerThread::evaluar_archivo(PlanificadorRemoto& planificador, const std::string& ruta,
                                   const std::string& nombre, const std::string& id_drive,
                                   const nlohmann::json* remoto, const std::string& ruta_visual,
                                   const ClaveOrden& clave) {
    auto estado = leer_estado_archivo(ruta);
    if (!estado) {
        return;
    }
    // Outlives this call when the decision waits for the hash. It holds copies because the remote
    // item belongs to a listing that may be freed by then.
    auto archivo = std::make_shared<ArchivoEvaluado>();
    archivo->ruta = ruta;
    archivo->nombre = nombre;
    archivo->id_drive = id_drive;
    // Kept apart from id_remoto, which would also be empty if the listed item had no usable id.
    archivo->con_contraparte = remoto != nullptr;
    if (remoto) {
        archivo->id_remoto = texto(*remoto, "id");
        archivo->md5_remoto = texto(*remoto, "md5Checksum");
    }
    archivo->estado = *estado;
    archivo->ruta_visual = ruta_visual;
    archivo->clave = clave;
    if (remoto &&
        compara_contenido(gestor_cache_ ? gestor_cache_->obtener_archivo(ruta) : std::nullopt,
                          *estado, &archivo->md5_remoto)) {
        // Read on the hashing threads while this thread goes on planning;
        // the decision itself is taken here when the digest is back.
        ++md5_calculados_;
        // Only files with a counterpart get here, as a file that is new to Drive is uploaded
        // whatever its digest.
        planificador.calcular_md5(
            ruta, estado->size,
            [this, archivo](std::optional<std::string> md5) -> PlanificadorRemoto::Continuacion {
                return [this, archivo, md5 = std::move(md5)] {
                    // The digest may come back after a stop was requested, and the file must not
                    // be added to the plan then.
                    if (!control_.detener) {
                        decidir_archivo(*archivo, &md5);
                    }
                };
            });
        return;
    }
    decidir_archivo(*archivo, nullptr);
}

// Either counts the file as done or adds an upload task. A null md5_leido means nobody hashed the
// file, while a pointer to an empty optional means it was tried without result.
void WorkerThread::decidir_archivo(const ArchivoEvaluado& archivo,
                                   const std::optional<std::string>* md5_leido) {
    if (archivo.con_contraparte &&
        al_dia_con_remoto(archivo.ruta, archivo.estado, archivo.id_remoto, archivo.md5_remoto,
                          md5_leido)) {
        actualizar_progreso(archivo.estado.size);
        return;
    }
    TareaSubida tarea;
    tarea.ruta_local = archivo.ruta;
    tarea.nombre_archivo = archivo.nombre;
    tarea.id_directorio_padre = archivo.id_drive;
    tarea.id_remoto = archivo.id_remoto;
    tarea.tamano_bytes = archivo.estado.size;
    tarea.fecha_modificacion = archivo.estado.mtime;
    tarea.ruta_visual = archivo.ruta_visual;
    // An origin is sought only for files without a counterpart; one that already has its Drive
    // copy is updated in place.
    const OrigenMovimiento* origen =
        !archivo.con_contraparte && movimientos_ ? movimientos_->origen_de(archivo.ruta) : nullptr;
    // The counting pass read this file's time and size.
    if (usar_origen(tarea, origen, archivo.estado, modo_espejo_)) {
        // Marks the origin so that its trash move is dropped at the end, as its Drive file is
        // reused for this path.
        ids_trasladados_.insert(origen->id);
        // Left in the cache, the old path could send the file elsewhere again.
        gestor_cache_->eliminar_archivo(origen->ruta);
    }
    // The task and its key are appended together, as ordenar_plan matches them by index.
    tareas_pendientes_.push_back(std::move(tarea));
    claves_subidas_.push_back(archivo.clave);
    // Its Drive folder exists (it has an id), and no trash move or move
    // detection can change what this file needs: it may leave now.
    if (subiendo_al_planificar_ && tareas_pendientes_.back().id_origen.empty()) {
        // Tasks with an id_origen are not sent early. One that is sent stays in tareas_pendientes_
        // as well, so it still takes part in the ordering.
        enviar_subida(tareas_pendientes_.back());
    }
}

// Returns true when the file needs no upload, and brings the cache up to date on the way. Without
// a cache the comparison rests on the remote MD5 alone.
bool WorkerThread::al_dia_con_remoto(const std::string& ruta, const EstadoArchivo& estado,
                                     const std::string& id_remoto, const std::string& md5_remoto,
                                     const std::optional<std::string>* md5_leido) {
    std::optional<EntradaCache> entrada =
        gestor_cache_ ? gestor_cache_->obtener_archivo(ruta) : std::nullopt;
    std::optional<std::string> md5;
    const EstadoFrenteACache comparado = comparar_con_cache(
        entrada, estado,
        [&] {
            // A digest already read is used even when it is empty, so the file is not read a
            // second time on this thread. The value is also kept outside the lambda for the cache
            // entry written below.
            md5 = md5_leido ? *md5_leido : calcular_md5_local(ruta);
            return md5;
        },
        &md5_remoto);
    if (comparado == EstadoFrenteACache::Cambiado) {
        return false;
    }
    if (comparado == EstadoFrenteACache::MismoContenido) {
        // The content matches though the cache did not, for instance after only the modification
        // time changed. Storing the new time and size lets the next scan settle it without
        // hashing.
        if (gestor_cache_) {
            EntradaCache nueva;
            nueva.mtime = estado.mtime;
            nueva.size = estado.size;
            nueva.id = id_remoto;
            nueva.md5 = md5;
            gestor_cache_->actualizar_archivo(ruta, nueva);
        }
        return true;
    }
    // From here on entrada is dereferenced unchecked: the remaining result must be one that
    // comparar_con_cache gives only when there is a cache entry.
    if (entrada->id && !entrada->id->empty() && *entrada->id != id_remoto) {
        // The cache points at another copy than the one kept here, most likely
        // a duplicate this scan is trashing. Later runs (the surgical pass
        // above all) must write to the copy that stays visible, and that copy
        // must hold this content.
        if (entrada->md5 && !md5_remoto.empty() && *entrada->md5 != md5_remoto) {
            return false;
        }
    } else if (entrada->id && !entrada->id->empty()) {
        // The cache already names the copy that is kept, so there is nothing to write.
        return true;
    }
    // Reached when the entry had no id or named another copy. If the cache holds copy A with MD5 X
    // and the kept copy B also has X, the entry is pointed at B; had B another MD5, the check
    // above would have asked for an upload.
    entrada->id = id_remoto;
    gestor_cache_->actualizar_archivo(ruta, *entrada);
    return true;
}
