// The full-scan planning of WorkerThread: every sync folder walked against its
// Drive destination, deciding per entry what to upload and what to trash.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "core/cache.h"
#include "core/comparacion_cache.h"
#include "core/engine.h"
#include "utils/estado_archivo.h"
#include "utils/rutas.h"

namespace {

#ifdef _WIN32
const std::string AVISO_LECTURA = "[Advertencia] Acceso denegado o error de lectura en Windows: ";
#else
const std::string AVISO_LECTURA = "[Advertencia] Acceso denegado o error de lectura: ";
#endif

struct EntradaLocal {
    std::string nombre;
    std::string ruta;
    bool es_directorio = false;
};

// The entries of one directory, sorted by name so that runs are repeatable.
// Symbolic links to directories are not followed (a link cycle would never
// end), so they are neither counted nor synchronised; links to files are.
// A read error at any point fails the whole listing: half a listing would
// make the missing names look deleted, and mirror mode would trash them.
bool listar_directorio(const std::string& directorio, std::vector<EntradaLocal>& entradas) {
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
        std::error_code ec_tipo;
        const bool es_enlace = entrada.is_symlink(ec_tipo);
        local.es_directorio = entrada.is_directory(ec_tipo);
        if (es_enlace && local.es_directorio) {
            continue;
        }
        entradas.push_back(std::move(local));
    }
    if (ec) {
        entradas.clear();
        return false;
    }
    std::sort(entradas.begin(), entradas.end(),
              [](const EntradaLocal& a, const EntradaLocal& b) { return a.nombre < b.nombre; });
    return true;
}

bool es_carpeta_drive(const nlohmann::json& item) {
    auto it = item.find("mimeType");
    return it != item.end() && it->is_string() && it->get<std::string>() == MIME_CARPETA;
}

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
    if (estado.type() == std::filesystem::file_type::not_found) {
        return std::string("la carpeta no existe");
    }
    if (ec) {
        return "no se puede leer: " + ec.message();
    }
    if (!std::filesystem::is_directory(estado)) {
        return std::string("no es una carpeta");
    }
    std::filesystem::directory_iterator prueba(ruta, ec);
    if (ec) {
        return "no se puede leer: " + ec.message();
    }
    return std::nullopt;
}

}  // namespace

void WorkerThread::planificar_escaneo_completo(ClienteDrive& cliente) {
    emitir_estado("Analizando árbol de archivos local...");
    total_archivos_ = 0;
    // Only the folders that can be read are compared: one that is missing or
    // unreadable (an unplugged disk, a removed folder) is reported, and
    // nothing of its Drive counterpart is touched, not even in mirror mode.
    std::vector<bool> legibles(carpetas_.size(), false);
    for (std::size_t i = 0; i < carpetas_.size(); ++i) {
        std::string raiz = normalizar_ruta(carpetas_[i].local);
        if (std::optional<std::string> motivo = motivo_carpeta_inutilizable(raiz)) {
            emitir_mensaje("[Advertencia] Carpeta sincronizada omitida: " + raiz + " (" + *motivo +
                           ")");
            registrar_fallo(raiz, *motivo);
            continue;
        }
        legibles[i] = true;
        total_archivos_ += contar_archivos(raiz);
    }
    emitir_mensaje("[Escaneo Local] Estructura escaneada: " + std::to_string(total_archivos_) +
                   " archivos.");
    Q_EMIT estadisticas(0, total_archivos_, 0);
    if (total_archivos_ == 0) {
        return;
    }

    emitir_estado("Comparando estructura con Google Drive...");
    for (std::size_t i = 0; i < carpetas_.size(); ++i) {
        if (control_.detener) {
            return;
        }
        if (!legibles[i]) {
            continue;
        }
        const CarpetaSincronizada& carpeta = carpetas_[i];
        std::string raiz = normalizar_ruta(carpeta.local);
        auto estado = leer_estado_archivo(raiz);
        if (!estado || !estado->es_directorio) {
            continue;
        }
        std::string id_destino = carpeta.resolver_id_destino(servicio(), cliente);
        if (gestor_cache_) {
            gestor_cache_->actualizar_carpeta(raiz, id_destino);
        }
        std::string visual = carpeta.ruta_drive_visual.empty() ? "[" + carpeta.drive + "]"
                                                               : carpeta.ruta_drive_visual;
        preparar_directorio(raiz, id_destino, cliente, visual);
    }
}

int WorkerThread::contar_archivos(const std::string& raiz) const {
    int cantidad = 0;
    std::vector<std::string> pendientes{raiz};
    while (!pendientes.empty()) {
        std::string directorio = std::move(pendientes.back());
        pendientes.pop_back();
        std::vector<EntradaLocal> entradas;
        if (!listar_directorio(directorio, entradas)) {
            continue;
        }
        for (const auto& entrada : entradas) {
            if (es_excluido(entrada.nombre, entrada.ruta)) {
                continue;
            }
            if (entrada.es_directorio) {
                pendientes.push_back(entrada.ruta);
            } else {
                ++cantidad;
            }
        }
    }
    return cantidad;
}

void WorkerThread::preparar_directorio(const std::string& dir_local, const std::string& id_drive,
                                       ClienteDrive& cliente, const std::string& ruta_visual) {
    if (control_.detener) {
        return;
    }
    std::vector<EntradaLocal> todas;
    if (!listar_directorio(dir_local, todas)) {
        // Its subtree is skipped, Drive side included: nothing below it is
        // uploaded or trashed in this run.
        emitir_mensaje(AVISO_LECTURA + dir_local);
        registrar_fallo(dir_local, "no se pudo leer la carpeta");
        return;
    }
    std::vector<EntradaLocal> locales;
    std::unordered_map<std::string, bool> es_directorio_local;
    for (auto& entrada : todas) {
        if (!es_excluido(entrada.nombre, entrada.ruta)) {
            es_directorio_local.emplace(entrada.nombre, entrada.es_directorio);
            locales.push_back(std::move(entrada));
        }
    }

    const std::vector<nlohmann::json> remotos =
        servicio().listar_elementos_directorio(cliente, id_drive);
    std::vector<std::string> orden;
    std::unordered_map<std::string, std::vector<const nlohmann::json*>> grupos;
    for (const auto& item : remotos) {
        std::string nombre = texto(item, "name");
        auto [it, nuevo] = grupos.try_emplace(nombre);
        if (nuevo) {
            orden.push_back(nombre);
        }
        it->second.push_back(&item);
    }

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
                tareas_eliminar_.emplace_back(texto(*item, "id"), nombre);
            }
            continue;
        }
        auto iguales = de_la_misma_clase(grupo, local->second);
        for (std::size_t i = 1; i < iguales.size(); ++i) {
            tareas_eliminar_.emplace_back(texto(*iguales[i], "id"), nombre);
        }
    }

    for (const auto& entrada : locales) {
        if (control_.detener || !control_.esperar_reanudacion()) {
            return;
        }
        const std::string visual = ruta_visual + " / " + entrada.nombre;
        const nlohmann::json* remoto = nullptr;
        auto grupo = grupos.find(entrada.nombre);
        if (grupo != grupos.end()) {
            auto iguales = de_la_misma_clase(grupo->second, entrada.es_directorio);
            if (!iguales.empty()) {
                remoto = iguales.front();
            }
        }
        if (entrada.es_directorio) {
            std::string id_carpeta;
            if (remoto) {
                id_carpeta = texto(*remoto, "id");
            } else {
                emitir_mensaje("[Directorio] Creando subcarpeta en Drive: " + entrada.nombre);
                id_carpeta = servicio().obtener_o_crear_carpeta(cliente, entrada.nombre, id_drive);
            }
            if (gestor_cache_) {
                gestor_cache_->actualizar_carpeta(entrada.ruta, id_carpeta);
            }
            preparar_directorio(entrada.ruta, id_carpeta, cliente, visual);
        } else {
            evaluar_archivo(entrada.ruta, entrada.nombre, id_drive, remoto, visual);
        }
    }
}

void WorkerThread::evaluar_archivo(const std::string& ruta, const std::string& nombre,
                                   const std::string& id_drive, const nlohmann::json* remoto,
                                   const std::string& ruta_visual) {
    auto estado = leer_estado_archivo(ruta);
    if (!estado) {
        return;
    }
    const std::string id_remoto = remoto ? texto(*remoto, "id") : std::string();
    if (remoto && al_dia_con_remoto(ruta, *estado, id_remoto, texto(*remoto, "md5Checksum"))) {
        actualizar_progreso(estado->size);
        return;
    }
    TareaSubida tarea;
    tarea.ruta_local = ruta;
    tarea.nombre_archivo = nombre;
    tarea.id_directorio_padre = id_drive;
    tarea.id_remoto = id_remoto;
    tarea.tamano_bytes = estado->size;
    tarea.fecha_modificacion = estado->mtime;
    tarea.ruta_visual = ruta_visual;
    tareas_pendientes_.push_back(std::move(tarea));
}

bool WorkerThread::al_dia_con_remoto(const std::string& ruta, const EstadoArchivo& estado,
                                     const std::string& id_remoto, const std::string& md5_remoto) {
    std::optional<EntradaCache> entrada =
        gestor_cache_ ? gestor_cache_->obtener_archivo(ruta) : std::nullopt;
    std::optional<std::string> md5;
    const EstadoFrenteACache comparado = comparar_con_cache(
        entrada, estado,
        [&] {
            md5 = calcular_md5_local(ruta);
            return md5;
        },
        &md5_remoto);
    if (comparado == EstadoFrenteACache::Cambiado) {
        return false;
    }
    if (comparado == EstadoFrenteACache::MismoContenido) {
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
    if (entrada->id && !entrada->id->empty() && *entrada->id != id_remoto) {
        // The cache points at another copy than the one kept here, most likely
        // a duplicate this scan is trashing. Later runs (the surgical pass
        // above all) must write to the copy that stays visible, and that copy
        // must hold this content.
        if (entrada->md5 && !md5_remoto.empty() && *entrada->md5 != md5_remoto) {
            return false;
        }
    } else if (entrada->id && !entrada->id->empty()) {
        return true;
    }
    entrada->id = id_remoto;
    gestor_cache_->actualizar_archivo(ruta, *entrada);
    return true;
}
