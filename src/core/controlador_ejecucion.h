#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archivos_datos.h"
#include "core/configuracion.h"
#include "core/engine.h"
#include "core/models.h"

class BloqueoDirectorioDatos;
class ColaTiempoReal;
class Credenciales;
class GestorCache;
class QTimer;
class ServicioGoogleDrive;

// What starts a run.
enum class DisparoEjecucion { Manual, TiempoReal, Programado, Reintento };

struct PeticionEjecucion {
    std::vector<CarpetaSincronizada> carpetas;
    // Empty: a full scan of the folders; otherwise a surgical pass over these.
    std::vector<std::string> rutas;
    bool forzar_espejo = false;
    // The person allowed every trash move of this run (the guard's dialog,
    // `--max-delete all`).
    bool sin_limite_papelera = false;
    // A dry run: planned against Drive, nothing written, not recorded.
    bool simulacion = false;
    DisparoEjecucion disparo = DisparoEjecucion::Manual;
};

// Why a run did not start.
enum class RechazoEjecucion {
    Ninguno,
    EnCurso,        // one is running already: at most one at a time
    Deteniendo,     // the front end is ending
    SinCarpetas,    // nothing to synchronise
    SinCuenta,      // no stored Google credential
    DatosOcupados,  // another process holds the data directory
};

struct ResultadoEjecucion {
    DisparoEjecucion disparo = DisparoEjecucion::Manual;
    bool completa = true;  // a full scan, not a surgical pass
    bool exito = false;
    bool detenida = false;
    int procesados = 0;
    RecuentoEjecucion recuento;
    std::string inicio;  // ISO 8601, as the history writes it
    std::string fin;
    std::vector<FalloElemento> fallos;
    std::vector<PapeleraRetenida> papelera_retenida;
    // What a dry run would have done.
    bool simulacion = false;
    std::vector<PasoPlan> plan;
    std::vector<CarpetaSincronizada> carpetas;
    // The stored credential was missing, refused or could not be renewed.
    bool sin_cuenta = false;
    bool no_renovada = false;
};

// The life of a run, in one place for the window, `velmolark-cli sync` and
// `velmolark-cli watch`: the data directory's lock, the cache and the
// credential of the data directory, renewal and its protected save, the
// engine thread, the real-time queue's dispatch (a refused dispatch keeps its
// paths), the retry of a failed full scan on a growing wait, and the record
// of each run's outcome and of the run in the history. Front ends give the settings and the folders
// and show what the signals say. Lives on the thread of its event loop.
class ControladorEjecucion : public QObject {
    Q_OBJECT

  public:
    struct Opciones {
        std::string directorio_datos;
        // Shared with the front end (the window browses Drive with it);
        // one of the data directory's own when null.
        ServicioGoogleDrive* servicio = nullptr;
        // Shared with the front end; when null every run reads the cache
        // afresh, so that what `folders remove` forgot stays forgotten.
        GestorCache* cache = nullptr;
        // The window keeps the data directory once it has it; the commands
        // let it go after each run so that others can use it in between.
        bool conservar_bloqueo = false;
        // How long a run waits for a data directory another process holds.
        std::chrono::milliseconds espera_bloqueo{0};
    };

    // Waits after consecutive failed full scans: 1, 2, 5, 10 minutes, then
    // every 10.
    static const std::vector<std::chrono::milliseconds>& esperas_reintento_por_defecto();

    explicit ControladorEjecucion(Opciones opciones, QObject* parent = nullptr);
    ~ControladorEjecucion() override;

    // Read when each run starts.
    void establecer_ajustes(std::function<AjustesEjecucion()> ajustes);
    // The folders the real-time queue dispatches over and a retried full
    // scan covers.
    void establecer_carpetas(std::function<std::vector<CarpetaSincronizada>()> carpetas);
    // Called with each new run before it starts (tests replace its waits).
    void establecer_preparacion(std::function<void(WorkerThread&)> preparar);
    void establecer_esperas_reintento(std::vector<std::chrono::milliseconds> esperas);
    // The pause before a refused start or dispatch is tried again (4 s).
    void establecer_reintento_rechazo(int ms);

    // The data directory's lock, when the front end took it before anything
    // else (the window reads the cache only once it holds it).
    void adoptar_bloqueo(std::unique_ptr<BloqueoDirectorioDatos> bloqueo);

    RechazoEjecucion iniciar(const PeticionEjecucion& peticion);
    // A full scan of the configured folders.
    RechazoEjecucion iniciar_escaneo_completo(DisparoEjecucion disparo);
    // A full scan now, or as soon as it can run: after the current run, or
    // after the retry interval while the data directory is held elsewhere or
    // no account is there yet.
    void pedir_escaneo_completo(DisparoEjecucion disparo);
    // Starts the run and returns once it has ended, running an event loop in
    // between (the headless `sync`); `resultado` holds its outcome.
    RechazoEjecucion ejecutar_hasta_terminar(const PeticionEjecucion& peticion,
                                             ResultadoEjecucion& resultado);

    bool activa() const;
    WorkerThread* ejecucion() const;
    bool pausar_reanudar();
    // Asks the run to stop and drops the pending retry and queued changes'
    // timers; `terminar` also refuses every later run.
    void detener();
    void terminar();

    // The watcher's paths go here.
    ColaTiempoReal* cola() const { return cola_; }
    QTimer* temporizador_reintento() const { return reintento_; }
    // Saves what the current run recorded so far, for a process that must
    // leave before the run has stopped.
    void guardar_cache();
    // Seconds until the failed full scan is tried again; 0 when none is due.
    int segundos_para_reintento() const;

    const ArchivosDatos& archivos() const { return archivos_; }
    ServicioGoogleDrive& servicio() const { return *servicio_; }

    // The trigger as the history and scripts name it.
    static const char* codigo_disparo(DisparoEjecucion disparo);

    // The refusal for the user, in the active language.
    static QString describir_rechazo(RechazoEjecucion rechazo, const std::string& detalle = {});

  Q_SIGNALS:
    // A new run, before it starts: front ends connect its signals here.
    void ejecucion_creada(WorkerThread* ejecucion);
    void ejecucion_terminada(const ResultadoEjecucion& resultado);
    // A run could not start; said once for as long as the same refusal lasts.
    void rechazada(RechazoEjecucion rechazo, const QString& mensaje);
    // A failed full scan is tried again after `segundos`.
    void reintento_programado(int segundos);
    // Lines for the log or the terminal (the queue's dispatches, retries).
    void registro(const QString& linea);

  private:
    RechazoEjecucion rechazar(RechazoEjecucion rechazo, DisparoEjecucion disparo,
                              const std::string& detalle = {});
    bool tomar_directorio(DisparoEjecucion disparo);
    void al_terminar(WorkerThread* hilo);
    void programar_reintento();
    void anotar_en_historial(const ResultadoEjecucion& resultado);

    Opciones opciones_;
    ArchivosDatos archivos_;
    std::unique_ptr<ServicioGoogleDrive> servicio_propio_;
    ServicioGoogleDrive* servicio_ = nullptr;
    std::unique_ptr<GestorCache> cache_ejecucion_;
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo_;
    std::function<AjustesEjecucion()> ajustes_;
    std::function<std::vector<CarpetaSincronizada>()> carpetas_;
    std::function<void(WorkerThread&)> preparar_;
    std::vector<std::chrono::milliseconds> esperas_reintento_;

    ColaTiempoReal* cola_ = nullptr;
    QTimer* reintento_ = nullptr;
    int fallos_seguidos_ = 0;
    int reintento_rechazo_ms_ = 4000;
    bool escaneo_pendiente_ = false;
    DisparoEjecucion disparo_pendiente_ = DisparoEjecucion::Manual;
    RechazoEjecucion ultimo_rechazo_ = RechazoEjecucion::Ninguno;
    bool terminando_ = false;

    QPointer<WorkerThread> hilo_;
    PeticionEjecucion peticion_actual_;
    std::shared_ptr<Credenciales> credenciales_;
    int renovaciones_iniciales_ = 0;
    int estado_credencial_ = 0;
    bool exito_ = false;
    std::string inicio_;
};
