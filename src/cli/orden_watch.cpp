#include "cli/orden_watch.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>

#include "cli/comun.h"
#include "cli/ordenes_cuenta.h"
#include "cli/resultados_carpetas.h"
#include "core/ajustes_clave.h"
#include "core/bloqueo_datos.h"
#include "core/cache.h"
#include "core/cola_tiempo_real.h"
#include "core/configuracion.h"
#include "core/engine.h"
#include "core/watcher.h"
#include "services/drive_service.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

std::atomic<bool> senal_recibida{false};
std::atomic<WorkerThread*> ejecucion_activa{nullptr};

// Only what is safe in a handler: atomics and the run's atomic stop flag.
extern "C" void al_recibir_senal(int) {
    senal_recibida = true;
    if (WorkerThread* worker = ejecucion_activa.load()) {
        worker->detener_sincronizacion();
    }
}

std::optional<int> numero(const char* texto, int minimo, int maximo) {
    if (texto == nullptr) {
        return std::nullopt;
    }
    char* fin = nullptr;
    const long valor = std::strtol(texto, &fin, 10);
    if (fin == texto || *fin != '\0' || valor < minimo || valor > maximo) {
        return std::nullopt;
    }
    return static_cast<int>(valor);
}

// Time-stamped lines on standard output, from the engine's thread and the
// main one alike.
class Registro {
  public:
    void linea(const std::string& texto) {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        std::cout << "[" << QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString()
                  << "] " << texto_visible(texto) << std::endl;
    }

  private:
    std::mutex mutex_;
};

class Vigilancia : public QObject {
  public:
    Vigilancia(const OpcionesWatch& opciones, Registro& registro)
        : opciones_(opciones),
          registro_(registro),
          ruta_config_(unir_ruta(opciones.directorio_datos, NOMBRE_ARCHIVO_CONFIG)),
          servicio_(unir_ruta(opciones.directorio_datos, "credentials.json"),
                    unir_ruta(opciones.directorio_datos, "token.pickle")) {
        observador_ = std::make_unique<ControladorObservador>(
            [this](const std::string& ruta) {
                const QString texto = QString::fromStdString(ruta);
                QMetaObject::invokeMethod(
                    this, [this, texto] { cola_->encolar(texto); }, Qt::QueuedConnection);
            },
            [this](const std::string& linea) { registro_.linea(linea); });

        ColaTiempoReal::Acciones acciones;
        acciones.ocupada = [this] { return worker_ != nullptr; };
        acciones.carpetas = [this] { return carpetas_; };
        acciones.quirurgica = [this](const QStringList& rutas) {
            std::vector<std::string> lista;
            for (const QString& ruta : rutas) {
                lista.push_back(ruta.toStdString());
            }
            if (!iniciar_ejecucion(carpetas_, lista)) {
                // Kept for the next try rather than lost.
                for (const QString& ruta : rutas) {
                    cola_->encolar(ruta);
                }
                cola_->temporizador()->start(REINTENTO_MS);
            }
        };
        acciones.completa = [this](const std::vector<CarpetaSincronizada>& carpetas) {
            if (iniciar_ejecucion(carpetas, {})) {
                return true;
            }
            escaneo_pendiente_ = true;
            reintento_completo_->start();
            return false;
        };
        acciones.registro = [this](const QString& texto) { registro_.linea(texto.toStdString()); };
        cola_ = new ColaTiempoReal(std::move(acciones), this);
        cola_->establecer_tiempos(opciones.espera_ms, REINTENTO_MS);

        escaneo_ = new QTimer(this);
        connect(escaneo_, &QTimer::timeout, this, [this] {
            registro_.linea(::tr("watch_escaneo_programado"));
            pedir_escaneo_completo();
        });
        reintento_completo_ = new QTimer(this);
        reintento_completo_->setSingleShot(true);
        reintento_completo_->setInterval(REINTENTO_MS);
        connect(reintento_completo_, &QTimer::timeout, this, [this] { pedir_escaneo_completo(); });

        // Every save replaces the file through a rename, which a watch on the
        // file itself would lose: the folder is watched, and the document is
        // compared once its changes have settled.
        vigilante_config_ = new QFileSystemWatcher(this);
        vigilante_config_->addPath(QString::fromStdString(opciones.directorio_datos));
        recarga_ = new QTimer(this);
        recarga_->setSingleShot(true);
        recarga_->setInterval(300);
        connect(vigilante_config_, &QFileSystemWatcher::directoryChanged, recarga_,
                qOverload<>(&QTimer::start));
        connect(recarga_, &QTimer::timeout, this, [this] { cargar_configuracion(false); });

        // A signal is seen within 100 ms; the handler itself does no more
        // than set flags.
        auto* sondeo = new QTimer(this);
        connect(sondeo, &QTimer::timeout, this, [this] {
            if (senal_recibida && !deteniendo_) {
                detener();
            }
        });
        sondeo->start(100);
    }

    bool iniciar() {
        if (!servicio_.esta_autenticado()) {
            std::cerr << ::tr("cli_sin_cuenta", {{"directorio", opciones_.directorio_datos}})
                      << std::endl;
            return false;
        }
        if (!cargar_configuracion(true)) {
            return false;
        }
        registro_.linea(::tr("watch_inicio", {{"directorio", opciones_.directorio_datos}}));
        pedir_escaneo_completo();
        return true;
    }

    int estado_salida() const { return estado_salida_; }

  private:
    static constexpr int REINTENTO_MS = 4000;

    bool cargar_configuracion(bool inicial) {
        const ConfiguracionLeida leida = leer_configuracion(ruta_config_);
        if (leida.estado == ConfiguracionLeida::Estado::Ilegible) {
            registro_.linea(::tr("watch_config_ilegible", {{"ruta", ruta_config_}}));
            return !inicial;
        }
        json ajustes = ajustes_por_defecto();
        for (auto it = leida.ajustes.begin(); it != leida.ajustes.end(); ++it) {
            ajustes[it.key()] = it.value();
        }
        const std::string exclusiones = ajustes["exclusiones"].get<std::string>();
        const bool espejo = ajustes["modo_espejo"].get<bool>();
        const int hilos = hilos_desde_texto(ajustes["hilos_velocidad"].get<std::string>());
        int intervalo = ajustes["auto_sync"].get<bool>()
                            ? minutos_frecuencia(ajustes["frecuencia"].get<std::string>())
                            : 0;
        intervalo = opciones_.intervalo_min.value_or(intervalo);

        std::vector<std::string> antes;
        std::vector<std::string> ahora;
        for (const CarpetaSincronizada& c : carpetas_) {
            antes.push_back(c.a_json().dump());
        }
        for (const CarpetaSincronizada& c : leida.carpetas) {
            ahora.push_back(c.a_json().dump());
        }
        const bool carpetas_cambiadas = antes != ahora;
        const bool cambio = carpetas_cambiadas || exclusiones != exclusiones_ ||
                            espejo != espejo_ || hilos != hilos_ || intervalo != intervalo_min_;
        if (!inicial && !cambio) {
            return true;
        }
        carpetas_ = leida.carpetas;
        exclusiones_ = exclusiones;
        espejo_ = espejo;
        hilos_ = hilos;
        if (inicial || intervalo != intervalo_min_) {
            intervalo_min_ = intervalo;
            if (intervalo_min_ > 0) {
                escaneo_->start(intervalo_min_ * 60 * 1000);
                registro_.linea(::tr("watch_programado", {{"minutos", intervalo_min_}}));
            } else {
                escaneo_->stop();
            }
        }
        if (!inicial) {
            registro_.linea(::tr("watch_config_recargada"));
        }
        if (inicial || carpetas_cambiadas) {
            vigilar_carpetas();
            if (!inicial) {
                // New folders have files the watcher never reported.
                pedir_escaneo_completo();
            }
        }
        return true;
    }

    void vigilar_carpetas() {
        std::vector<std::string> rutas;
        for (const CarpetaSincronizada& carpeta : carpetas_) {
            if (carpeta.tiene_ruta_local_valida()) {
                rutas.push_back(carpeta.local);
            }
        }
        if (rutas.empty()) {
            observador_->detener_monitoreo();
            registro_.linea(::tr("watch_sin_carpetas"));
            return;
        }
        if (observador_->iniciar_monitoreo(rutas)) {
            registro_.linea(
                ::tr("watch_vigilando", {{"cantidad", static_cast<int>(rutas.size())}}));
        }
    }

    void pedir_escaneo_completo() {
        if (deteniendo_ || carpetas_.empty()) {
            return;
        }
        if (worker_ != nullptr) {
            escaneo_pendiente_ = true;
            return;
        }
        if (!iniciar_ejecucion(carpetas_, {})) {
            escaneo_pendiente_ = true;
            reintento_completo_->start();
        }
    }

    bool iniciar_ejecucion(const std::vector<CarpetaSincronizada>& carpetas,
                           const std::vector<std::string>& rutas) {
        if (deteniendo_ || worker_ != nullptr || carpetas.empty()) {
            return false;
        }
        // Never blocks the loop: a busy directory is tried again later.
        bloqueo_ = std::make_unique<BloqueoDirectorioDatos>(opciones_.directorio_datos);
        if (!bloqueo_->adquirir(std::chrono::milliseconds(0))) {
            if (!aviso_ocupado_) {
                registro_.linea(bloqueo_->mensaje_rechazo());
                aviso_ocupado_ = true;
            }
            bloqueo_.reset();
            return false;
        }
        aviso_ocupado_ = false;
        escaneo_pendiente_ = escaneo_pendiente_ && !rutas.empty();
        // Read again for every run: `folders remove` may have forgotten
        // entries since the last one.
        cache_ = std::make_unique<GestorCache>(
            unir_ruta(opciones_.directorio_datos, "sync_cache.json"),
            unir_ruta(opciones_.directorio_datos, "sync_folders.json"));
        worker_ = new WorkerThread(carpetas, exclusiones_, espejo_, hilos_, rutas, cache_.get(),
                                   &servicio_);
        carpetas_ejecucion_ = carpetas;
        credenciales_.reset();
        renovaciones_iniciales_ = 0;
        worker_->establecer_fuente_credenciales([this]() -> std::shared_ptr<Credenciales> {
            credenciales_ = servicio_.autenticar_sin_navegador();
            if (credenciales_) {
                renovaciones_iniciales_ = credenciales_->renovaciones();
            }
            return credenciales_;
        });
        auto linea = [this](const QString& texto) { registro_.linea(texto.toStdString()); };
        connect(worker_, &WorkerThread::mensaje, worker_, linea, Qt::DirectConnection);
        connect(
            worker_, &WorkerThread::completado, worker_, [this](bool exito) { exito_ = exito; },
            Qt::DirectConnection);
        connect(worker_, &QThread::finished, this, [this] { al_terminar(); });
        exito_ = false;
        ejecucion_activa = worker_;
        if (senal_recibida) {
            worker_->detener_sincronizacion();
        }
        worker_->start();
        return true;
    }

    void al_terminar() {
        ejecucion_activa = nullptr;
        WorkerThread* worker = worker_;
        worker->wait();
        if (!registrar_resultados(opciones_.directorio_datos, carpetas_ejecucion_, exito_,
                                  worker->detenida(), worker->fallos())) {
            registro_.linea(
                ::tr("cli_resultados_no_guardados", {{"directorio", opciones_.directorio_datos}}));
        }
        if (credenciales_ && credenciales_->renovaciones() > renovaciones_iniciales_) {
            servicio_.guardar_credenciales_renovadas(*credenciales_);
        }
        registro_.linea(
            ::tr("watch_ejecucion_terminada", {{"procesados", worker->elementos_procesados()},
                                               {"fallos", worker->elementos_con_error()}}));
        worker_ = nullptr;
        delete worker;
        cache_.reset();
        bloqueo_.reset();
        if (deteniendo_) {
            terminar(0);
            return;
        }
        if (escaneo_pendiente_) {
            pedir_escaneo_completo();
        }
    }

    void detener() {
        deteniendo_ = true;
        registro_.linea(::tr("watch_deteniendo"));
        observador_->detener_monitoreo();
        escaneo_->stop();
        cola_->temporizador()->stop();
        reintento_completo_->stop();
        if (worker_ == nullptr) {
            terminar(0);
            return;
        }
        worker_->detener_sincronizacion();
        // The run saves the cache as it stops; one that does not stop in
        // time has its cache saved here and the process leaves without it.
        QTimer::singleShot(opciones_.limite_salida_ms, this, [this] {
            if (worker_ == nullptr) {
                return;
            }
            registro_.linea(::tr("watch_salida_forzada"));
            if (cache_) {
                cache_->guardar_todo();
            }
            std::cout.flush();
            std::_Exit(1);
        });
    }

    void terminar(int estado) {
        estado_salida_ = estado;
        registro_.linea(::tr("watch_fin"));
        QCoreApplication::exit(estado);
    }

    using json = nlohmann::ordered_json;

    OpcionesWatch opciones_;
    Registro& registro_;
    std::string ruta_config_;
    ServicioGoogleDrive servicio_;
    std::unique_ptr<ControladorObservador> observador_;
    ColaTiempoReal* cola_ = nullptr;
    QTimer* escaneo_ = nullptr;
    QTimer* reintento_completo_ = nullptr;
    QTimer* recarga_ = nullptr;
    QFileSystemWatcher* vigilante_config_ = nullptr;

    std::vector<CarpetaSincronizada> carpetas_;
    std::string exclusiones_;
    bool espejo_ = false;
    int hilos_ = 5;
    int intervalo_min_ = 0;

    WorkerThread* worker_ = nullptr;
    std::unique_ptr<GestorCache> cache_;
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo_;
    std::vector<CarpetaSincronizada> carpetas_ejecucion_;
    std::shared_ptr<Credenciales> credenciales_;
    int renovaciones_iniciales_ = 0;
    bool exito_ = false;
    bool escaneo_pendiente_ = false;
    bool aviso_ocupado_ = false;
    bool deteniendo_ = false;
    int estado_salida_ = 0;
};

}  // namespace

void mostrar_ayuda_watch() {
    std::cout << ::tr("ayuda_watch");
}

std::optional<OpcionesWatch> interpretar_watch(int argc, char** argv, std::string& error) {
    OpcionesWatch opciones;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        const char* valor = i + 1 < argc ? argv[i + 1] : nullptr;
        if (argumento == "--data-dir") {
            if (valor == nullptr || *valor == '\0') {
                error = ::tr("cli_opcion_sin_valor", {{"opcion", argumento}});
                return std::nullopt;
            }
            opciones.directorio_datos = valor;
        } else if (argumento == "--interval") {
            const std::optional<int> minutos = numero(valor, 0, 100000);
            if (!minutos) {
                error = ::tr("watch_intervalo_no_valido");
                return std::nullopt;
            }
            opciones.intervalo_min = *minutos;
        } else if (argumento == "--debounce-ms") {
            const std::optional<int> ms = numero(valor, 0, 3600000);
            if (!ms) {
                error = ::tr("watch_espera_no_valida");
                return std::nullopt;
            }
            opciones.espera_ms = *ms;
        } else {
            error = ::tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        }
        ++i;
    }
    opciones.directorio_datos =
        ruta_absoluta_normalizada(opciones.directorio_datos.empty() ? directorio_datos_por_defecto()
                                                                    : opciones.directorio_datos);
    return opciones;
}

int ejecutar_watch(const OpcionesWatch& opciones) {
    // Watched for configuration changes from the start, even before the
    // first `folders add` creates anything in it.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(opciones.directorio_datos), ec);
    Registro registro;
    Vigilancia vigilancia(opciones, registro);
    if (!vigilancia.iniciar()) {
        return 1;
    }
    std::signal(SIGINT, al_recibir_senal);
    std::signal(SIGTERM, al_recibir_senal);
    const int estado = QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return estado;
}
