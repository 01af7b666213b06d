/*
 * Keeps a process running that uploads changes as they happen, scans everything on a timer and
 * follows edits to its own configuration. Vigilancia ties the parts together on the Qt event loop:
 * file events go into the controller's queue, timers and folder changes ask for full scans, and a
 * change in the data directory leads to a reload. Signal handlers only set atomics, which a short
 * timer polls to begin an orderly stop. ejecutar_watch builds the object, starts it and stays in
 * the event loop until terminar ends it.
 */
#include "cli/orden_watch.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/comun.h"
#include "core/ajustes_clave.h"
#include "core/cola_tiempo_real.h"
#include "core/configuracion.h"
#include "core/controlador_ejecucion.h"
#include "core/engine.h"
#include "core/watcher.h"
#include "services/drive_service.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

// Both atomics are shared by the signal handler and Vigilancia. The flag is never cleared, so one
// signal is enough to bring the whole process down.
std::atomic<bool> senal_recibida{false};
std::atomic<WorkerThread*> ejecucion_activa{nullptr};

// Only what is safe in a handler: atomics and the run's atomic stop flag.
extern "C" void al_recibir_senal(int) {
    // The flag is set before the pointer is read, while the code that creates a run does the
    // reverse. A signal landing between those steps is thus noticed by at least one side.
    senal_recibida = true;
    if (WorkerThread* worker = ejecucion_activa.load()) {
        worker->detener_sincronizacion();
    }
}

// Reads a whole decimal number within the given bounds, or gives nothing for null, empty text,
// trailing characters or a value out of range. A number too big for long is clamped by std::strtol
// to the type's limit, which the callers' bounds then refuse. "15" gives 15 and "15m" gives
// nothing.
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

// Holds the current folders and settings and outlives the individual runs. Its state is used from
// the event loop's thread; the direct connections to a worker, which fire in other threads, go no
// further than the log.
class Vigilancia : public QObject {
  public:
    Vigilancia(const OpcionesWatch& opciones, RegistroSalida& registro)
        : opciones_(opciones),
          registro_(registro),
          ruta_config_(ArchivosDatos{opciones.directorio_datos}.configuracion()) {
        ControladorEjecucion::Opciones opciones_controlador;
        opciones_controlador.directorio_datos = opciones.directorio_datos;
        controlador_ = new ControladorEjecucion(opciones_controlador, this);
        // The controller asks through these callbacks instead of keeping a copy, so a reload only
        // has to replace the two members.
        controlador_->establecer_ajustes([this] { return ajustes_; });
        controlador_->establecer_carpetas([this] { return carpetas_; });
        controlador_->establecer_reintento_rechazo(REINTENTO_MS);
        controlador_->cola()->establecer_tiempos(opciones.espera_ms, REINTENTO_MS);
        connect(controlador_, &ControladorEjecucion::registro, this,
                [this](const QString& texto) { registro_.error(texto.toStdString()); });
        connect(controlador_, &ControladorEjecucion::rechazada, this,
                [this](RechazoEjecucion, const QString& mensaje) {
                    registro_.linea(mensaje.toStdString(), ClaseLinea::Error);
                });
        connect(controlador_, &ControladorEjecucion::ejecucion_creada, this,
                [this](WorkerThread* worker) {
                    auto linea = [this](const QString& texto) {
                        registro_.linea(texto.toStdString());
                    };
                    // Direct, so that lines are logged from the emitting thread as they happen and
                    // do not wait for the event loop.
                    connect(worker, &WorkerThread::mensaje, worker, linea, Qt::DirectConnection);
                    connect(
                        worker, &WorkerThread::elemento_escrito, worker,
                        [this](const QString& accion, const QString& ruta) {
                            registro_.elemento(accion.toStdString(), ruta.toStdString());
                        },
                        Qt::DirectConnection);
                    ejecucion_activa = worker;
                    // A signal that arrived before the pointer was published could not reach this
                    // worker, so the stop is requested here.
                    if (senal_recibida) {
                        worker->detener_sincronizacion();
                    }
                });
        connect(controlador_, &ControladorEjecucion::ejecucion_terminada, this,
                [this](const ResultadoEjecucion& resultado) { al_terminar(resultado); });

        observador_ = std::make_unique<ControladorObservador>(
            [this](const std::string& ruta) {
                const QString texto = QString::fromStdString(ruta);
                // The watcher may call from a thread of its own. The queued call moves the work to
                // this object's thread, so the queue is not touched from two threads at once.
                QMetaObject::invokeMethod(
                    this, [this, texto] { controlador_->cola()->encolar(texto); },
                    Qt::QueuedConnection);
            },
            [this](const std::string& linea) { registro_.linea(linea); });

        // Created stopped; cargar_configuracion starts it once an interval is known.
        escaneo_ = new QTimer(this);
        connect(escaneo_, &QTimer::timeout, this, [this] {
            registro_.linea(::tr("watch_escaneo_programado"));
            pedir_escaneo_completo(DisparoEjecucion::Programado);
        });

        // Every save replaces the file through a rename, which a watch on the
        // file itself would lose: the folder is watched, and the document is
        // compared once its changes have settled.
        vigilante_config_ = new QFileSystemWatcher(this);
        vigilante_config_->addPath(QString::fromStdString(opciones.directorio_datos));
        recarga_ = new QTimer(this);
        // Each change restarts the countdown, so a burst ends in one reload: changes at 0, 100 and
        // 250 ms load the document at about 550 ms.
        recarga_->setSingleShot(true);
        recarga_->setInterval(300);
        connect(vigilante_config_, &QFileSystemWatcher::directoryChanged, recarga_,
                qOverload<>(&QTimer::start));
        connect(recarga_, &QTimer::timeout, this, [this] { cargar_configuracion(false); });

        // A signal is seen within 100 ms; the handler itself does no more
        // than set flags.
        auto* sondeo = new QTimer(this);
        connect(sondeo, &QTimer::timeout, this, [this] {
            // deteniendo_ makes the stop begin once, although the flag stays set and this timer
            // keeps firing.
            if (senal_recibida && !deteniendo_) {
                detener();
            }
        });
        sondeo->start(100);
    }

    bool iniciar() {
        if (!controlador_->servicio().esta_autenticado()) {
            registro_.error(::tr("cli_sin_cuenta", {{"directorio", opciones_.directorio_datos}}));
            return false;
        }
        // Has to come before the first scan, which takes its folders and settings from the members
        // filled here.
        if (!cargar_configuracion(true)) {
            return false;
        }
        registro_.linea(::tr("watch_inicio", {{"directorio", opciones_.directorio_datos}}));
        pedir_escaneo_completo(DisparoEjecucion::Manual);
        return true;
    }

    int estado_salida() const { return estado_salida_; }

  private:
    static constexpr int REINTENTO_MS = 4000;

    // Reads the configuration and applies what differs from the current one. The result is false
    // only when the first load finds an unreadable document; a later one that cannot be read is
    // logged and the previous configuration stays in force.
    bool cargar_configuracion(bool inicial) {
        const ConfiguracionLeida leida = leer_configuracion(ruta_config_);
        if (leida.estado == ConfiguracionLeida::Estado::Ilegible) {
            registro_.linea(::tr("watch_config_ilegible", {{"ruta", ruta_config_}}),
                            ClaseLinea::Error);
            return !inicial;
        }
        const AjustesEjecucion ajustes = ajustes_de_ejecucion(leida.ajustes);
        // The stored keys are laid over the defaults, so a document that leaves out the schedule
        // keys falls back to the default schedule.
        const nlohmann::ordered_json programa = [&] {
            nlohmann::ordered_json completos = ajustes_por_defecto();
            for (auto it = leida.ajustes.begin(); it != leida.ajustes.end(); ++it) {
                completos[it.key()] = it.value();
            }
            return completos;
        }();
        int intervalo = programa["auto_sync"].get<bool>()
                            ? minutos_frecuencia(programa["frecuencia"].get<std::string>())
                            : 0;
        // The command line wins over the document, and zero means no scheduled scans: with
        // --interval 0 the timer stays off even if auto_sync is on.
        intervalo = opciones_.intervalo_min.value_or(intervalo);

        // Folders are compared through their JSON text, which covers each field written there
        // without listing them here. The order counts too, so swapping two folders is a change.
        std::vector<std::string> antes;
        std::vector<std::string> ahora;
        for (const CarpetaSincronizada& c : carpetas_) {
            antes.push_back(c.a_json().dump());
        }
        for (const CarpetaSincronizada& c : leida.carpetas) {
            ahora.push_back(c.a_json().dump());
        }
        const bool carpetas_cambiadas = antes != ahora;
        const bool cambio = carpetas_cambiadas || ajustes.exclusiones != ajustes_.exclusiones ||
                            ajustes.espejo != ajustes_.espejo || ajustes.hilos != ajustes_.hilos ||
                            intervalo != intervalo_min_;
        // The watch covers the whole data directory, so other files coming and going there also
        // lead to a reload. Ending here keeps those from filling the log or disturbing the timer
        // and the watcher.
        if (!inicial && !cambio) {
            return true;
        }
        carpetas_ = leida.carpetas;
        ajustes_ = ajustes;
        // The timer is touched only for a new interval, because starting it again would reset the
        // countdown. Editing the exclusions alone does not delay the next scheduled scan.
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
        // Setting up the watches again is left for when the folders themselves differ; other
        // settings take effect when the controller next asks for them.
        if (inicial || carpetas_cambiadas) {
            vigilar_carpetas();
            if (!inicial) {
                // New folders have files the watcher never reported.
                pedir_escaneo_completo(DisparoEjecucion::Manual);
            }
        }
        return true;
    }

    void vigilar_carpetas() {
        std::vector<std::string> rutas;
        for (const CarpetaSincronizada& carpeta : carpetas_) {
            // A folder without a valid local path is skipped and does not keep the others from
            // being watched.
            if (carpeta.tiene_ruta_local_valida()) {
                rutas.push_back(carpeta.local);
            }
        }
        // With nothing left to watch, the previous watches must be dropped, or removed folders
        // would go on sending events.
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

    void pedir_escaneo_completo(DisparoEjecucion disparo) {
        // A timer or reload can still fire while the process is stopping, and a new run would hold
        // up the exit.
        if (!deteniendo_) {
            controlador_->pedir_escaneo_completo(disparo);
        }
    }

    void al_terminar(const ResultadoEjecucion& resultado) {
        // Cleared first, so that a later signal does not reach a worker that has finished.
        ejecucion_activa = nullptr;
        registro_.linea(::tr("watch_ejecucion_terminada",
                             {{"procesados", resultado.procesados},
                              {"fallos", static_cast<int>(resultado.fallos.size())}}),
                        ClaseLinea::Resumen);
        // This is the usual way out when a run was active at the time of the signal: detener left
        // the loop running to wait for it.
        if (deteniendo_) {
            terminar(0);
        }
    }

    void detener() {
        // Set before anything else so that scan requests are refused from now on. The event
        // sources are stopped next and the controller last, so nothing feeds it new work while it
        // winds down.
        deteniendo_ = true;
        registro_.linea(::tr("watch_deteniendo"));
        observador_->detener_monitoreo();
        escaneo_->stop();
        controlador_->terminar();
        // With no run in progress there will be no end-of-run signal to wait for, so the loop is
        // ended right here.
        if (!controlador_->activa()) {
            terminar(0);
            return;
        }
        // The run saves the cache as it stops; one that does not stop in
        // time has its cache saved here and the process leaves without it.
        QTimer::singleShot(opciones_.limite_salida_ms, this, [this] {
            // The run ended within the time allowed and al_terminar has already asked the loop to
            // exit.
            if (!controlador_->activa()) {
                return;
            }
            registro_.linea(::tr("watch_salida_forzada"), ClaseLinea::Error);
            controlador_->guardar_cache();
            // std::_Exit runs no destructors and need not flush streams, so output and cache are
            // dealt with beforehand. A normal return would destroy objects that the stuck run is
            // still using.
            std::cout.flush();
            std::_Exit(1);
        });
    }

    void terminar(int estado) {
        estado_salida_ = estado;
        registro_.linea(::tr("watch_fin"));
        // The value given here is what exec() returns in ejecutar_watch, and so becomes the exit
        // status.
        QCoreApplication::exit(estado);
    }

    OpcionesWatch opciones_;
    // Not owned: the log must outlive this object, which ejecutar_watch ensures by declaring it
    // first.
    RegistroSalida& registro_;
    std::string ruta_config_;
    ControladorEjecucion* controlador_ = nullptr;
    std::unique_ptr<ControladorObservador> observador_;
    QTimer* escaneo_ = nullptr;
    QTimer* recarga_ = nullptr;
    QFileSystemWatcher* vigilante_config_ = nullptr;

    std::vector<CarpetaSincronizada> carpetas_;
    AjustesEjecucion ajustes_;
    // Minutes between scheduled scans, with zero for none; kept to notice when a reload changes
    // the interval.
    int intervalo_min_ = 0;
    bool deteniendo_ = false;
    int estado_salida_ = 0;
};

}  // namespace

void mostrar_ayuda_watch() {
    std::cout << ::tr("ayuda_watch");
}

// Every option handled in the chain below takes one value, so it is looked up once at the top and
// skipped once at the bottom. A missing value shows up as null and is refused by each branch.
std::optional<OpcionesWatch> interpretar_watch(int argc, char** argv, std::string& error) {
    OpcionesWatch opciones;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        const char* valor = i + 1 < argc ? argv[i + 1] : nullptr;
        if (interpretar_opcion_registro(argc, argv, i, opciones.registro, error)) {
            if (!error.empty()) {
                return std::nullopt;
            }
            // Goes round the shared step at the end of the loop, which would otherwise swallow the
            // argument after a log option.
            continue;
        }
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
    // Normalised to an absolute path here, default included, so the rest of the code works with a
    // single form of it.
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
    RegistroSalida registro(opciones.registro.nivel, true);
    if (!opciones.registro.archivo.empty()) {
        std::string error;
        if (!registro.abrir_archivo(opciones.registro.archivo, error)) {
            imprimir_error("watch", error);
            return 1;
        }
    }
    // Declared after the log it refers to, so it is destroyed before it.
    Vigilancia vigilancia(opciones, registro);
    if (!vigilancia.iniciar()) {
        return 1;
    }
    // Installed once the start has succeeded; until then an interrupt ends the process in the
    // default way. From here on, signals only set flags, and the polling timer needs the event
    // loop below to see them.
    std::signal(SIGINT, al_recibir_senal);
    std::signal(SIGTERM, al_recibir_senal);
    const int estado = QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return estado;
}
