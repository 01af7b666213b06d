#include "support/entorno_sync.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> contador_entornos{0};

std::string q(const QString& texto) {
    return texto.toStdString();
}

}  // namespace

bool EjecucionSync::hay_mensaje(const std::string& texto) const {
    for (const auto& m : mensajes) {
        if (m == texto) {
            return true;
        }
    }
    return false;
}

EntornoSync::EntornoSync(emulador::OpcionesEmulador opciones)
    : drive_(std::make_unique<emulador::EmuladorDrive>(std::move(opciones))) {
    drive_->iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive_->url_base().c_str(), 1);
    raiz_ = normalizar_ruta(
        (fs::temp_directory_path() / ("velmolark_sync_" + std::to_string(::getpid()) + "_" +
                                      std::to_string(contador_entornos++)))
            .string());
    fs::remove_all(raiz_);
    fs::create_directories(fs::path(raiz_) / "datos");
    recargar_cache();
}

EntornoSync::~EntornoSync() {
    cache_.reset();
    drive_->detener();
    std::error_code ec;
    fs::remove_all(raiz_, ec);
}

std::string EntornoSync::ruta(const std::string& relativa) const {
    return normalizar_ruta(unir_ruta(raiz_, relativa));
}

std::string EntornoSync::dir_datos() const {
    return ruta("datos");
}

std::string EntornoSync::escribir(const std::string& relativa, const std::string& contenido) {
    fs::path destino = fs::u8path(ruta(relativa));
    fs::create_directories(destino.parent_path());
    std::ofstream(destino, std::ios::binary | std::ios::trunc) << contenido;
    return ruta(relativa);
}

std::string EntornoSync::crear_carpeta(const std::string& relativa) {
    fs::create_directories(fs::u8path(ruta(relativa)));
    return ruta(relativa);
}

std::shared_ptr<Credenciales> EntornoSync::credenciales() {
    DatosCredencial datos;
    datos.token = drive_->emitir_token_acceso(3600);
    return std::make_shared<Credenciales>(datos);
}

void EntornoSync::recargar_cache() {
    cache_.reset();
    cache_ = std::make_unique<GestorCache>(unir_ruta(dir_datos(), "sync_cache.json"),
                                           unir_ruta(dir_datos(), "sync_folders.json"));
}

CarpetaSincronizada EntornoSync::carpeta(const std::string& relativa,
                                         const std::string& drive) const {
    return CarpetaSincronizada::nueva(ruta(relativa), drive);
}

std::vector<double> EntornoSync::esperas() const {
    std::lock_guard<std::mutex> bloqueo(mutex_esperas_);
    return esperas_;
}

EjecucionSync EntornoSync::sincronizar(const std::vector<CarpetaSincronizada>& carpetas,
                                       const OpcionesSync& opciones) {
    EjecucionSync ejecucion;
    WorkerThread worker(carpetas, opciones.exclusiones, opciones.espejo, opciones.hilos,
                        opciones.rutas, cache_.get(), nullptr);
    auto credenciales_run = credenciales();
    worker.establecer_fuente_credenciales([credenciales_run] { return credenciales_run; });
    worker.establecer_dormir([this](double segundos) {
        std::lock_guard<std::mutex> bloqueo(mutex_esperas_);
        esperas_.push_back(segundos);
    });

    // Direct connections: the slots run on the engine thread, the only one
    // that emits, and are read here after the thread has ended.
    auto registrar = [&ejecucion](const std::string& senal) { ejecucion.senales.push_back(senal); };
    QObject::connect(
        &worker, &WorkerThread::progreso, &worker,
        [&, registrar](int v) {
            ejecucion.progreso.push_back(v);
            registrar("progreso: " + std::to_string(v));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::mensaje, &worker,
        [&, registrar](const QString& t) {
            ejecucion.mensajes.push_back(q(t));
            registrar("mensaje: " + q(t));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::completado, &worker,
        [&, registrar](bool v) {
            ejecucion.completado = v;
            ++ejecucion.veces_completado;
            registrar(std::string("completado: ") + (v ? "true" : "false"));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::estado_general, &worker,
        [&, registrar](const QString& t) {
            ejecucion.estados.push_back(q(t));
            registrar("estado_general: " + q(t));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::estadisticas, &worker,
        [registrar](int p, int t, qint64 b) {
            registrar("estadisticas: " + std::to_string(p) + " " + std::to_string(t) + " " +
                      std::to_string(b));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::archivo_actual, &worker,
        [&, registrar](const QString& t) {
            ejecucion.archivos.push_back(q(t));
            registrar("archivo_actual: " + q(t));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::notificacion, &worker,
        [&, registrar](const QString& t, bool error) {
            ejecucion.notificaciones.push_back(q(t));
            ejecucion.notificaciones_error.push_back(error);
            registrar("notificacion: " + q(t) + (error ? " (error)" : ""));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::velocidad_transferencia, &worker,
        [registrar](double, double) { registrar("velocidad_transferencia"); },
        Qt::DirectConnection);

    QObject::connect(
        &worker, &WorkerThread::resultado_ejecucion, &worker,
        [&](int procesados, int con_error) {
            ejecucion.procesados_final = procesados;
            ejecucion.con_error_final = con_error;
        },
        Qt::DirectConnection);

    worker.establecer_listados_simultaneos(opciones.listados);
    if (opciones.preparar) {
        opciones.preparar(worker);
    }
    worker.start();
    worker.wait();
    ejecucion.md5_calculados = worker.md5_calculados();
    ejecucion.subidas_planificadas = static_cast<int>(worker.tareas_pendientes().size());
    ejecucion.limpiezas_planificadas = static_cast<int>(worker.tareas_eliminar().size());
    ejecucion.fallos = worker.fallos();
    for (const auto& tarea : worker.tareas_pendientes()) {
        ejecucion.plan_subidas.push_back(tarea.ruta_local);
    }
    for (const auto& [id, nombre] : worker.tareas_eliminar()) {
        ejecucion.plan_limpiezas.push_back(nombre);
    }
    if (worker.ritmo_escrituras()) {
        ejecucion.recortes_ritmo = worker.ritmo_escrituras()->recortes();
    }
    return ejecucion;
}

std::map<std::string, std::string> EntornoSync::arbol_drive(const std::string& id_carpeta) {
    std::map<std::string, std::string> arbol;
    std::function<void(const std::string&, const std::string&)> recorrer =
        [&](const std::string& id, const std::string& prefijo) {
            for (const auto& hijo : almacen().hijos(id)) {
                if (hijo.papelera) {
                    continue;
                }
                std::string relativa = prefijo.empty() ? hijo.nombre : prefijo + "/" + hijo.nombre;
                if (hijo.es_carpeta()) {
                    arbol[relativa + "/"] = "";
                    recorrer(hijo.id, relativa);
                } else {
                    arbol[relativa] = almacen().contenido(hijo.id).value_or("<sin contenido>");
                }
            }
        };
    recorrer(id_carpeta, "");
    return arbol;
}

std::map<std::string, std::string> EntornoSync::arbol_local(const std::string& relativa) const {
    std::map<std::string, std::string> arbol;
    fs::path base = fs::u8path(ruta(relativa));
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
        std::string clave = fs::relative(it->path(), base).generic_u8string();
        if (it->is_directory()) {
            arbol[clave + "/"] = "";
        } else {
            std::ifstream entrada(it->path(), std::ios::binary);
            arbol[clave] = std::string(std::istreambuf_iterator<char>(entrada), {});
        }
    }
    return arbol;
}

std::vector<emulador::ElementoDrive> EntornoSync::hijos_llamados(const std::string& id_carpeta,
                                                                 const std::string& nombre) {
    std::vector<emulador::ElementoDrive> encontrados;
    for (const auto& hijo : almacen().hijos(id_carpeta)) {
        if (!hijo.papelera && hijo.nombre == nombre) {
            encontrados.push_back(hijo);
        }
    }
    return encontrados;
}

std::string EntornoSync::id_por_ruta(const std::string& id_carpeta,
                                     const std::string& ruta_relativa) {
    std::string id = id_carpeta;
    std::size_t inicio = 0;
    while (inicio <= ruta_relativa.size()) {
        std::size_t barra = ruta_relativa.find('/', inicio);
        std::string parte = ruta_relativa.substr(
            inicio, barra == std::string::npos ? std::string::npos : barra - inicio);
        auto hijos = hijos_llamados(id, parte);
        if (hijos.size() != 1) {
            return "";
        }
        id = hijos[0].id;
        if (barra == std::string::npos) {
            break;
        }
        inicio = barra + 1;
    }
    return id;
}
