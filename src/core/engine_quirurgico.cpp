// The surgical pass of WorkerThread: only the paths the file-system watcher
// reported are looked at, and only the Drive folders they need are resolved.
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_set>

#include "core/cache.h"
#include "core/comparacion_cache.h"
#include "core/detector_movimientos.h"
#include "core/engine.h"
#include "services/traslado_drive.h"
#include "utils/estado_archivo.h"
#include "utils/i18n.h"
#include "utils/rutas.h"
#include "utils/windows.h"

namespace {

#ifdef _WIN32
constexpr char SEPARADOR = '\\';
#else
constexpr char SEPARADOR = '/';
#endif

enum class Existencia { Existe, NoExiste, Desconocida };

// Only a path the system says is gone counts as deleted. One that cannot be
// looked at (a folder on the way without permission, an I/O error) may well
// be there still, and mirror mode must not trash it.
Existencia existencia(const std::string& ruta, std::string& motivo) {
    std::error_code ec;
    const auto estado = std::filesystem::status(std::filesystem::u8path(ruta), ec);
    if (estado.type() == std::filesystem::file_type::not_found) {
        return Existencia::NoExiste;
    }
    if (ec) {
        motivo = ec.message();
        return Existencia::Desconocida;
    }
    return Existencia::Existe;
}

// The components of `ruta` below `raiz` (which it starts with).
std::vector<std::string> componentes_bajo(const std::string& raiz, const std::string& ruta) {
    std::vector<std::string> partes;
    std::size_t i = raiz.size();
    while (i < ruta.size()) {
        while (i < ruta.size() && ruta[i] == SEPARADOR) {
            ++i;
        }
        std::size_t fin = ruta.find(SEPARADOR, i);
        if (fin == std::string::npos) {
            fin = ruta.size();
        }
        if (fin > i) {
            partes.push_back(ruta.substr(i, fin - i));
        }
        i = fin;
    }
    return partes;
}

struct CambioPendiente {
    std::string ruta;
    std::string nombre;
    EstadoArchivo estado;
    std::optional<EntradaCache> entrada;
};

}  // namespace

const CarpetaSincronizada* WorkerThread::carpeta_que_contiene(const std::string& ruta) const {
    for (const auto& carpeta : carpetas_) {
        if (ruta_dentro_de(ruta, normalizar_ruta(carpeta.local))) {
            return &carpeta;
        }
    }
    return nullptr;
}

bool WorkerThread::excluido_en_camino(const CarpetaSincronizada& carpeta,
                                      const std::string& ruta) const {
    std::string acumulado = normalizar_ruta(carpeta.local);
    if (ruta == acumulado) {
        return es_excluido(nombre_base(ruta), ruta);
    }
    for (const auto& parte : componentes_bajo(acumulado, ruta)) {
        acumulado = normalizar_ruta(unir_ruta(acumulado, parte));
        if (es_excluido(parte, acumulado)) {
            return true;
        }
    }
    return false;
}

std::string WorkerThread::resolver_padre(const std::string& ruta, ClienteDrive& cliente) {
    const std::string directorio = directorio_padre(ruta);
    if (gestor_cache_) {
        if (auto id = gestor_cache_->obtener_id_carpeta(directorio)) {
            return *id;
        }
    }
    const CarpetaSincronizada* carpeta = carpeta_que_contiene(ruta);
    const std::string raiz = carpeta ? normalizar_ruta(carpeta->local) : std::string();
    if (!carpeta || ruta == raiz) {
        return "";
    }
    std::string id = carpeta->resolver_id_destino(servicio(), cliente);
    if (gestor_cache_) {
        gestor_cache_->actualizar_carpeta(raiz, id);
    }
    std::string acumulado = raiz;
    for (const auto& parte : componentes_bajo(raiz, directorio)) {
        acumulado = normalizar_ruta(unir_ruta(acumulado, parte));
        id = servicio().obtener_o_crear_carpeta(cliente, parte, id);
        if (gestor_cache_) {
            gestor_cache_->actualizar_carpeta(acumulado, id);
        }
    }
    return id;
}

void WorkerThread::procesar_archivos_quirurgicos(ClienteDrive& cliente) {
    emitir_estado(traducir("motor_analizando_cambios"));

    std::vector<CambioPendiente> cambios;
    // Paths reported gone, handled once the new paths are known: a rename
    // reports both, and the old Drive item may then move instead of going to
    // the trash.
    std::vector<std::string> idas;
    std::vector<std::string> raices;
    for (const auto& carpeta : carpetas_) {
        raices.push_back(normalizar_ruta(carpeta.local));
    }
    std::optional<DetectorMovimientos> movimientos;
    if (gestor_cache_) {
        movimientos.emplace(*gestor_cache_, raices,
                            [this](const std::string& ruta) { return calcular_md5_local(ruta); });
    }
    // A folder stands for its whole subtree (a folder moved in, or given by
    // hand to --paths): the watcher reports only the folder itself. Each path
    // is looked at once, whichever way it was reached.
    std::unordered_set<std::string> vistas;
    std::function<void(const std::string&)> considerar;
    considerar = [&](const std::string& reportada) {
        if (control_.detener) {
            return;
        }
        const std::string ruta = normalizar_ruta(reportada);
        if (!vistas.insert(ruta).second) {
            return;
        }
        const std::string nombre = nombre_base(ruta);
        const CarpetaSincronizada* carpeta = carpeta_que_contiene(ruta);
        if (!carpeta) {
            // Only a path given by hand (the headless --paths) can be here;
            // it belongs to no sync folder, so nothing of it is sent or trashed.
            emitir_mensaje(traducir("motor_ruta_fuera", {{"ruta", ruta}}));
            return;
        }

        std::string motivo;
        const Existencia existe = existencia(ruta, motivo);
        if (existe == Existencia::Desconocida) {
            emitir_mensaje(traducir("motor_no_comprobable", {{"ruta", ruta}, {"detalle", motivo}}));
            registrar_fallo(ruta, traducir("motor_fallo_no_comprobable", {{"detalle", motivo}}));
            return;
        }
        if (existe == Existencia::NoExiste) {
            idas.push_back(ruta);
            return;
        }

        if (excluido_en_camino(*carpeta, ruta)) {
            return;
        }
        std::optional<EstadoArchivo> estado = leer_estado_archivo(ruta);
        if (estado && !estado->es_directorio && archivo_esta_bloqueado(ruta)) {
            emitir_mensaje(traducir("motor_archivo_en_uso", {{"nombre", nombre}}));
            return;
        }
        if (!estado) {
            return;
        }
        if (estado->es_directorio) {
            // The sync folder itself has nothing to create; its contents do.
            if (ruta != normalizar_ruta(carpeta->local)) {
                cambios.push_back({ruta, nombre, *estado, std::nullopt});
            }
            std::vector<EntradaLocal> hijas;
            if (!listar_directorio_local(ruta, hijas)) {
                emitir_mensaje(traducir("motor_carpeta_ilegible", {{"carpeta", ruta}}));
                registrar_fallo(ruta, traducir("motor_fallo_carpeta_ilegible"));
                return;
            }
            for (const EntradaLocal& hija : hijas) {
                considerar(hija.ruta);
            }
            return;
        }
        std::optional<EntradaCache> entrada =
            gestor_cache_ ? gestor_cache_->obtener_archivo(ruta) : std::nullopt;
        if (!entrada && movimientos) {
            movimientos->agregar_nuevo(ruta, *estado);
        }
        const EstadoFrenteACache comparado =
            comparar_con_cache(entrada, *estado, [&] { return calcular_md5_local(ruta); });
        if (comparado == EstadoFrenteACache::Igual) {
            return;
        }
        if (comparado == EstadoFrenteACache::MismoContenido) {
            entrada->mtime = estado->mtime;
            gestor_cache_->actualizar_archivo(ruta, *entrada);
            return;
        }
        cambios.push_back({ruta, nombre, *estado, entrada});
    };
    for (const auto& reportada : archivos_especificos_) {
        considerar(reportada);
    }

    // Only a batch where something went can hold a move; one that only adds
    // files does not pay for a look through the cache.
    if (movimientos && !idas.empty()) {
        movimientos->resolver();
    }

    total_archivos_ = static_cast<int>(cambios.size());
    Q_EMIT estadisticas(0, total_archivos_, 0);
    if (control_.detener) {
        // Paths not looked at may still need work: never "up to date".
        return;
    }
    const bool papelera_posible = modo_espejo_ && gestor_cache_ && !idas.empty();
    if (cambios.empty() && !papelera_posible) {
        emitir_mensaje(traducir("motor_todo_al_dia"));
        return;
    }

    for (const auto& cambio : cambios) {
        if (control_.detener) {
            break;
        }
        // A failure here is a Drive failure while resolving folders: it ends
        // the run through the engine's failure path.
        const std::string id_padre = resolver_padre(cambio.ruta, cliente);
        if (id_padre.empty()) {
            continue;
        }
        if (cambio.estado.es_directorio) {
            std::optional<CarpetaMovida> vieja = modo_espejo_ && movimientos
                                                     ? movimientos->carpeta_origen(cambio.ruta)
                                                     : std::nullopt;
            if (vieja && gestor_cache_->obtener_id_carpeta(cambio.ruta)) {
                // It came along with a folder above it that moved.
                actualizar_progreso(0);
                continue;
            }
            if (vieja && mover_carpeta_quirurgica(cliente, cambio.ruta, id_padre, *vieja)) {
                actualizar_progreso(0);
                continue;
            }
            try {
                std::string id =
                    servicio().obtener_o_crear_carpeta(cliente, cambio.nombre, id_padre);
                if (gestor_cache_) {
                    gestor_cache_->actualizar_carpeta(cambio.ruta, id);
                }
                emitir_mensaje(traducir("motor_carpeta_creada", {{"nombre", cambio.nombre}}));
                Q_EMIT elemento_escrito(QStringLiteral("created"),
                                        QString::fromStdString(cambio.ruta));
                actualizar_progreso(0);
            } catch (const std::exception& fallo) {
                emitir_mensaje(traducir("motor_carpeta_no_creada",
                                        {{"nombre", cambio.nombre}, {"detalle", fallo.what()}}));
                registrar_fallo(cambio.ruta, traducir("motor_fallo_carpeta_no_creada",
                                                      {{"detalle", fallo.what()}}));
            }
            continue;
        }
        if (!cambio.entrada && gestor_cache_) {
            // A folder moved above brought this file's entry along.
            std::optional<EntradaCache> llegada = gestor_cache_->obtener_archivo(cambio.ruta);
            if (llegada && comparar_con_cache(llegada, cambio.estado, [] {
                               return std::nullopt;
                           }) == EstadoFrenteACache::Igual) {
                actualizar_progreso(cambio.estado.size);
                continue;
            }
        }
        TareaSubida tarea;
        tarea.ruta_local = cambio.ruta;
        tarea.nombre_archivo = cambio.nombre;
        tarea.id_directorio_padre = id_padre;
        if (cambio.entrada && cambio.entrada->id) {
            tarea.id_remoto = *cambio.entrada->id;
        }
        tarea.tamano_bytes = cambio.estado.size;
        tarea.fecha_modificacion = cambio.estado.mtime;
        tarea.ruta_visual = "[Tiempo Real] / " + cambio.nombre;
        const OrigenMovimiento* origen =
            movimientos && !cambio.entrada ? movimientos->origen_de(cambio.ruta) : nullptr;
        if (usar_origen(tarea, origen, cambio.estado, modo_espejo_)) {
            ids_trasladados_.insert(origen->id);
            // Left in the cache, the old path could send the file elsewhere again.
            gestor_cache_->eliminar_archivo(origen->ruta);
        }
        tarea.verificar_en_nube = tarea.id_remoto.empty();
        tareas_pendientes_.push_back(std::move(tarea));
    }

    if (!modo_espejo_ || !gestor_cache_) {
        return;
    }
    for (const std::string& ruta : idas) {
        std::string id;
        std::optional<EntradaCache> entrada = gestor_cache_->eliminar_archivo(ruta);
        if (entrada && entrada->id && !entrada->id->empty()) {
            id = *entrada->id;
        } else if (auto id_carpeta = gestor_cache_->eliminar_carpeta(ruta)) {
            id = *id_carpeta;
            // What lay below goes to the trash with the folder. Entries left
            // for it would take a file that comes back with its old time and
            // size (a folder moved out and back in) for one Drive still
            // shows, and a subfolder that comes back for a trashed one.
            gestor_cache_->olvidar_bajo_ruta(ruta);
        }
        // What moved to a new place is not trashed from there.
        if (!id.empty() && ids_trasladados_.count(id) == 0) {
            tareas_eliminar_.emplace_back(id, nombre_base(ruta));
        }
    }
    if (cambios.empty() && tareas_eliminar_.empty()) {
        emitir_mensaje(traducir("motor_todo_al_dia"));
    }
}

bool WorkerThread::mover_carpeta_quirurgica(ClienteDrive& cliente, const std::string& ruta,
                                            const std::string& id_padre,
                                            const CarpetaMovida& vieja) {
    if (!TrasladoDrive(cliente).mover_carpeta(vieja.id, id_padre, nombre_base(ruta))) {
        return false;
    }
    ids_trasladados_.insert(vieja.id);
    gestor_cache_->mover_bajo_ruta(vieja.ruta, ruta);
    emitir_mensaje(traducir("motor_carpeta_movida", {{"origen", vieja.ruta}, {"destino", ruta}}));
    return true;
}
