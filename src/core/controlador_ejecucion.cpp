/*
 * Runs one synchronization at a time on a WorkerThread and looks after what comes before and after
 * it. Requests from the real-time queue, the retry timer and the front end meet in iniciar, which
 * checks the account, takes the lock on the data directory and starts the thread. Its finished
 * signal leads to al_terminar, which records the results, frees the run's resources and announces
 * the end. A non-null hilo_ marks a run as active for that whole span. Folders and settings come
 * from functions handed in beforehand, so these must be set before the first run. The object needs
 * a running event loop, for the timers and for the end of a run.
 */
#include "core/controlador_ejecucion.h"

#include <QEventLoop>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/bloqueo_datos.h"
#include "core/cache.h"
#include "core/causa_fallo.h"
#include "core/cola_tiempo_real.h"
#include "core/historial_ejecuciones.h"
#include "core/resultados_carpetas.h"
#include "services/drive_service.h"
#include "utils/i18n.h"
#include "utils/rutas.h"
#include "utils/texto.h"

// Evaluated once, on the first call, so a later change of the environment variable has no effect.
// The list is never empty, which programar_reintento relies on when it picks a wait.
const std::vector<std::chrono::milliseconds>&
ControladorEjecucion::esperas_reintento_por_defecto() {
    // VELMOLARK_ESPERAS_REINTENTO_MS ("300,600") shortens them for a process
    // whose waits cannot be injected otherwise (the tests of `watch`).
    static const std::vector<std::chrono::milliseconds> esperas = [] {
        using std::chrono::milliseconds;
        std::vector<milliseconds> leidas;
        const char* valor = std::getenv("VELMOLARK_ESPERAS_REINTENTO_MS");
        std::istringstream lista(valor != nullptr ? valor : "");
        std::string parte;
        while (std::getline(lista, parte, ',')) {
            char* fin = nullptr;
            const long long ms = std::strtoll(parte.c_str(), &fin, 10);
            // One bad part discards the whole list: "300,600" gives two waits, while "300,x" or
            // "300,0" falls back to the built-in minutes.
            if (parte.empty() || fin == nullptr || *fin != '\0' || ms <= 0) {
                leidas.clear();
                break;
            }
            leidas.emplace_back(ms);
        }
        if (!leidas.empty()) {
            return leidas;
        }
        using std::chrono::minutes;
        return std::vector<milliseconds>{minutes(1), minutes(2), minutes(5), minutes(10)};
    }();
    return esperas;
}

// The parameter is moved from, so later initializers read opciones_ instead. Members are
// initialized in the order they are declared in the class, so opciones_ has to stand ahead of
// archivos_ there.
ControladorEjecucion::ControladorEjecucion(Opciones opciones, QObject* parent)
    : QObject(parent),
      opciones_(std::move(opciones)),
      archivos_{opciones_.directorio_datos},
      esperas_reintento_(esperas_reintento_por_defecto()) {
    // A service given in the options is borrowed and must outlive this object. Otherwise one is
    // created and owned through servicio_propio_; the rest of the code uses servicio_ in both
    // cases.
    servicio_ = opciones_.servicio;
    if (servicio_ == nullptr) {
        servicio_propio_ =
            std::make_unique<ServicioGoogleDrive>(archivos_.credenciales(), archivos_.token());
        servicio_ = servicio_propio_.get();
    }

    ColaTiempoReal::Acciones acciones;
    acciones.ocupada = [this] { return activa(); };
    acciones.carpetas = [this] {
        return carpetas_ ? carpetas_() : std::vector<CarpetaSincronizada>{};
    };
    // Returns whether the dispatch was accepted; a refusal by iniciar gives false. The empty test
    // matters because iniciar takes a request without paths for a full scan.
    acciones.quirurgica = [this](const QStringList& rutas) {
        PeticionEjecucion peticion;
        peticion.carpetas = carpetas_ ? carpetas_() : std::vector<CarpetaSincronizada>{};
        for (const QString& ruta : rutas) {
            peticion.rutas.push_back(ruta.toStdString());
        }
        peticion.disparo = DisparoEjecucion::TiempoReal;
        // A dispatch with only paths outside every folder has nothing to run.
        return peticion.rutas.empty() || iniciar(peticion) == RechazoEjecucion::Ninguno;
    };
    acciones.completa = [this](const std::vector<CarpetaSincronizada>& carpetas) {
        PeticionEjecucion peticion;
        peticion.carpetas = carpetas;
        peticion.disparo = DisparoEjecucion::TiempoReal;
        return iniciar(peticion) == RechazoEjecucion::Ninguno;
    };
    acciones.registro = [this](const QString& linea) { Q_EMIT registro(linea); };
    cola_ = new ColaTiempoReal(std::move(acciones), this);

    // One single-shot timer serves both the wait after a failed scan and the wait after a refused
    // request, so at most one retry is pending.
    reintento_ = new QTimer(this);
    reintento_->setSingleShot(true);
    connect(reintento_, &QTimer::timeout, this,
            [this] { pedir_escaneo_completo(DisparoEjecucion::Reintento); });
}

// Cutting the connections to this object keeps al_terminar from being called on it once it is
// gone. Only a finished thread is deleted, because Qt treats destroying a running QThread as a
// fatal error.
ControladorEjecucion::~ControladorEjecucion() {
    terminando_ = true;
    if (!hilo_.isNull()) {
        hilo_->detener_sincronizacion();
        // The front end waited as long as it could; a run still going is
        // left to the end of the process rather than destroyed running.
        hilo_->disconnect(this);
        if (hilo_->isFinished()) {
            delete hilo_.data();
        }
    }
}

// The function is called anew at the start of each run, so changed settings apply from the next
// run and not to the one in progress.
void ControladorEjecucion::establecer_ajustes(std::function<AjustesEjecucion()> ajustes) {
    ajustes_ = std::move(ajustes);
}

void ControladorEjecucion::establecer_carpetas(
    std::function<std::vector<CarpetaSincronizada>()> carpetas) {
    carpetas_ = std::move(carpetas);
}

// The function gets the thread after ejecucion_creada has been emitted and before the thread
// starts, so what it sets up is in place from the first step.
void ControladorEjecucion::establecer_preparacion(std::function<void(WorkerThread&)> preparar) {
    preparar_ = std::move(preparar);
}

void ControladorEjecucion::establecer_reintento_rechazo(int ms) {
    reintento_rechazo_ms_ = ms;
}

// Saves the shared cache when the options carry one. Otherwise it saves the run's own cache, which
// exists only from iniciar to al_terminar; outside that span there is nothing to do.
void ControladorEjecucion::guardar_cache() {
    GestorCache* cache = opciones_.cache != nullptr ? opciones_.cache : cache_ejecucion_.get();
    if (cache != nullptr) {
        cache->guardar_todo();
    }
}

// An empty list is ignored: programar_reintento indexes up to size() - 1, which would wrap around
// to a huge value.
void ControladorEjecucion::establecer_esperas_reintento(
    std::vector<std::chrono::milliseconds> esperas) {
    if (!esperas.empty()) {
        esperas_reintento_ = std::move(esperas);
    }
}

// Stays true after the thread has ended, until al_terminar clears hilo_. A new run therefore
// cannot start before the results of the last one are recorded.
bool ControladorEjecucion::activa() const {
    return !hilo_.isNull();
}

WorkerThread* ControladorEjecucion::ejecucion() const {
    return hilo_.data();
}

bool ControladorEjecucion::pausar_reanudar() {
    return !hilo_.isNull() && hilo_->pausar_reanudar();
}

// Cancels the pending retry and asks the run to stop, without waiting for it. The run still ends
// through al_terminar, which reports it as stopped.
void ControladorEjecucion::detener() {
    reintento_->stop();
    if (!hilo_.isNull()) {
        hilo_->detener_sincronizacion();
    }
}

// Nothing here lowers terminando_ again, so from this call on iniciar answers Deteniendo to every
// request.
void ControladorEjecucion::terminar() {
    terminando_ = true;
    cola_->temporizador()->stop();
    detener();
}

// Rounds up, so the last fraction of a second does not show as zero: 1500 ms gives (1500 + 999) /
// 1000 = 2. Zero is also the answer when no retry is pending.
int ControladorEjecucion::segundos_para_reintento() const {
    return reintento_->isActive() ? (reintento_->remainingTime() + 999) / 1000 : 0;
}

QString ControladorEjecucion::describir_rechazo(RechazoEjecucion rechazo,
                                                const std::string& detalle) {
    switch (rechazo) {
        case RechazoEjecucion::SinCuenta:
            return _t("ejecucion_sin_cuenta");
        case RechazoEjecucion::DatosOcupados:
            return QString::fromStdString(detalle);
        case RechazoEjecucion::SinCarpetas:
            return _t("ejecucion_sin_carpetas");
        case RechazoEjecucion::EnCurso:
            return _t("ejecucion_en_curso");
        case RechazoEjecucion::Deteniendo:
        case RechazoEjecucion::Ninguno:
            break;
    }
    return QString();
}

RechazoEjecucion ControladorEjecucion::rechazar(RechazoEjecucion rechazo, DisparoEjecucion disparo,
                                                const std::string& detalle) {
    // A refusal that lasts (the directory held for an hour) is said once,
    // not at every retry of the queue; a person who asked is always told.
    if (rechazo != ultimo_rechazo_ || disparo == DisparoEjecucion::Manual) {
        ultimo_rechazo_ = rechazo;
        Q_EMIT rechazada(rechazo, describir_rechazo(rechazo, detalle));
    }
    return rechazo;
}

// Takes over a lock obtained before this object needed it, and tomar_directorio then finds it
// held. A lock that was not acquired is destroyed here, and one already kept stays.
void ControladorEjecucion::adoptar_bloqueo(std::unique_ptr<BloqueoDirectorioDatos> bloqueo) {
    if (bloqueo && bloqueo->adquirido()) {
        bloqueo_ = std::move(bloqueo);
    }
}

bool ControladorEjecucion::tomar_directorio(DisparoEjecucion disparo) {
    if (bloqueo_ && bloqueo_->adquirido()) {
        return true;
    }
    std::error_code ec;
    // The directory has to exist before a lock can be taken in it. A failure here does not throw;
    // the outcome rests on adquirir.
    std::filesystem::create_directories(std::filesystem::u8path(archivos_.directorio), ec);
    auto bloqueo = std::make_unique<BloqueoDirectorioDatos>(archivos_.directorio);
    if (!bloqueo->adquirir(opciones_.espera_bloqueo)) {
        rechazar(RechazoEjecucion::DatosOcupados, disparo, bloqueo->mensaje_rechazo());
        return false;
    }
    bloqueo_ = std::move(bloqueo);
    // Another process may have written the cache while it held the directory.
    if (opciones_.cache != nullptr) {
        opciones_.cache->recargar();
    }
    return true;
}

RechazoEjecucion ControladorEjecucion::iniciar_escaneo_completo(DisparoEjecucion disparo) {
    PeticionEjecucion peticion;
    peticion.carpetas = carpetas_ ? carpetas_() : std::vector<CarpetaSincronizada>{};
    peticion.disparo = disparo;
    return iniciar(peticion);
}

// Sorts refusals by what can be done about them. A run in progress leaves the scan noted for
// al_terminar, a missing account or a held directory arms the timer, and the other refusals drop
// the request.
void ControladorEjecucion::pedir_escaneo_completo(DisparoEjecucion disparo) {
    switch (iniciar_escaneo_completo(disparo)) {
        case RechazoEjecucion::Ninguno:
        case RechazoEjecucion::Deteniendo:
        case RechazoEjecucion::SinCarpetas:
            return;
        case RechazoEjecucion::EnCurso:
            // The current run may be a surgical one: the scan follows it.
            escaneo_pendiente_ = true;
            // Requests made during a run merge into a single scan, which carries the trigger of
            // the latest one.
            disparo_pendiente_ = disparo;
            return;
        case RechazoEjecucion::SinCuenta:
        case RechazoEjecucion::DatosOcupados:
            // A countdown already going is left alone. Restarting it at every request would keep
            // pushing the attempt back.
            if (!reintento_->isActive()) {
                reintento_->start(reintento_rechazo_ms_);
            }
            return;
    }
}

// Only SinCuenta and DatosOcupados are announced through rechazar; the other refusals reach the
// caller as the return value alone. An empty rutas asks for a full scan, and paths limit the run
// to them.
RechazoEjecucion ControladorEjecucion::iniciar(const PeticionEjecucion& peticion) {
    if (terminando_) {
        return RechazoEjecucion::Deteniendo;
    }
    if (activa()) {
        return RechazoEjecucion::EnCurso;
    }
    if (!servicio_->esta_autenticado()) {
        return rechazar(RechazoEjecucion::SinCuenta, peticion.disparo);
    }
    // The directory before the folders: whoever holds it may be changing
    // them, and naming it is what helps.
    if (!tomar_directorio(peticion.disparo)) {
        return RechazoEjecucion::DatosOcupados;
    }
    if (peticion.carpetas.empty()) {
        // The lock was taken just above or kept from before. With no run to follow, al_terminar
        // will not release it, so it has to go here.
        if (!opciones_.conservar_bloqueo) {
            bloqueo_.reset();
        }
        return RechazoEjecucion::SinCarpetas;
    }
    ultimo_rechazo_ = RechazoEjecucion::Ninguno;
    if (peticion.rutas.empty()) {
        // This run is the full scan a retry or a request was waiting for.
        reintento_->stop();
        escaneo_pendiente_ = false;
    }

    GestorCache* cache = opciones_.cache;
    if (cache == nullptr) {
        // Built only once the directory is held, so no other process that respects the lock writes
        // the files meanwhile. The thread gets a plain pointer, so the object must live until
        // al_terminar.
        cache_ejecucion_ = std::make_unique<GestorCache>(archivos_.cache(), archivos_.carpetas());
        cache = cache_ejecucion_.get();
    }
    const AjustesEjecucion ajustes = ajustes_ ? ajustes_() : AjustesEjecucion{};
    // forzar_espejo can turn the mirror on for one run but not off when the settings have it on.
    // The thread has no parent; al_terminar disposes of it.
    auto* hilo = new WorkerThread(peticion.carpetas, ajustes.exclusiones,
                                  peticion.forzar_espejo || ajustes.espejo, ajustes.hilos,
                                  peticion.rutas, cache, servicio_);
    hilo->establecer_limite_papelera(peticion.sin_limite_papelera ? std::nullopt
                                                                  : ajustes.limite_papelera);
    hilo->establecer_limite_subida(ajustes.limite_subida);
    // A dry run is of a full scan: a pass over given paths is never simulated.
    hilo->establecer_simulacion(peticion.simulacion && peticion.rutas.empty());
    // al_terminar reads the trigger, the folders and the paths from this copy. The fields below
    // are reset so that nothing carries over from the previous run; starting from Usable, a run
    // that ends before asking for credentials is not reported as lacking an account.
    peticion_actual_ = peticion;
    credenciales_.reset();
    renovaciones_iniciales_ = 0;
    estado_credencial_ = static_cast<int>(ServicioGoogleDrive::EstadoCredencial::Usable);
    exito_ = false;
    // Only the stored credential: a run may start from a timer or a watcher
    // with nobody there to sign in, so the browser is never opened. These
    // run on the engine thread and are read once it has ended.
    hilo->establecer_fuente_credenciales([this]() -> std::shared_ptr<Credenciales> {
        ServicioGoogleDrive::EstadoCredencial estado =
            ServicioGoogleDrive::EstadoCredencial::Usable;
        credenciales_ = servicio_->autenticar_sin_navegador(&estado);
        estado_credencial_ = static_cast<int>(estado);
        if (credenciales_) {
            // The count at the start is the mark al_terminar compares with: 0 here and 2 at the
            // end means the token was renewed and gets stored, while equal counts store nothing.
            renovaciones_iniciales_ = credenciales_->renovaciones();
        }
        return credenciales_;
    });
    // The direct connection sets exito_ at the moment the signal is emitted, on the emitting
    // thread. A queued one would depend on the event loop.
    connect(
        hilo, &WorkerThread::completado, hilo, [this](bool exito) { exito_ = exito; },
        Qt::DirectConnection);
    // finished is emitted on the engine thread while this object lives on another, so Qt queues
    // the call and al_terminar runs in the controller's own thread.
    connect(hilo, &QThread::finished, this, [this, hilo] { al_terminar(hilo); });
    // Set before the signal, so listeners already see the run as active. The thread starts last,
    // so connections they make miss none of its signals.
    hilo_ = hilo;
    inicio_ = hora_iso8601_actual();
    Q_EMIT ejecucion_creada(hilo);
    if (preparar_) {
        preparar_(*hilo);
    }
    hilo->start();
    return RechazoEjecucion::Ninguno;
}

void ControladorEjecucion::al_terminar(WorkerThread* hilo) {
    // A finished signal from a thread that is no longer the current one must not close the run in
    // progress.
    if (hilo_.data() != hilo) {
        return;
    }
    // finished is emitted shortly before the thread has really ended. Waiting for it makes the
    // values written on the engine thread, such as credenciales_, complete and readable here.
    hilo->wait();
    ResultadoEjecucion resultado;
    resultado.disparo = peticion_actual_.disparo;
    resultado.completa = peticion_actual_.rutas.empty();
    resultado.carpetas = peticion_actual_.carpetas;
    resultado.exito = exito_;
    resultado.detenida = hilo->detenida();
    resultado.procesados = hilo->elementos_procesados();
    resultado.recuento = hilo->recuento();
    resultado.inicio = inicio_;
    resultado.fin = hora_iso8601_actual();
    resultado.fallos = hilo->fallos();
    resultado.papelera_retenida = hilo->papelera_retenida();
    resultado.simulacion = peticion_actual_.simulacion && peticion_actual_.rutas.empty();
    resultado.plan = hilo->plan_simulado();
    using Estado = ServicioGoogleDrive::EstadoCredencial;
    const auto estado = static_cast<Estado>(estado_credencial_);
    resultado.sin_cuenta = estado == Estado::Ninguna || estado == Estado::Rechazada;
    resultado.no_renovada = estado == Estado::NoRenovada;

    // A token the run's clients renewed along the way is kept, protected, so
    // the next run need not renew it again.
    if (credenciales_ && credenciales_->renovaciones() > renovaciones_iniciales_) {
        servicio_->guardar_credenciales_renovadas(*credenciales_);
    }
    credenciales_.reset();
    // A dry run did nothing: the folders keep their last run, the history
    // its records.
    if (!resultado.simulacion) {
        if (!registrar_resultados(archivos_.directorio, resultado.carpetas, resultado.exito,
                                  resultado.detenida, resultado.fallos)) {
            Q_EMIT registro(_t("cli_resultados_no_guardados",
                               {{"directorio", QString::fromStdString(archivos_.directorio)}}));
        }
        anotar_en_historial(resultado);
    }
    // The run's cache is destroyed while the directory is still held, and the lock is released
    // after the results and the history have been written.
    cache_ejecucion_.reset();
    if (!opciones_.conservar_bloqueo) {
        bloqueo_.reset();
    }
    // Cleared before ejecucion_terminada is emitted, so a listener may start another run from its
    // slot. deleteLater leaves the destruction to the event loop, after the handlers of the
    // thread's own signal have returned.
    hilo_ = nullptr;
    hilo->deleteLater();
#if defined(__GLIBC__)
    // A run over a large tree (a first scan, a burst of thousands of new
    // files) leaves its peak in the heap; a process that watches for days
    // hands it back once the run's objects are gone, so its memory follows
    // what it holds between runs, not the largest run it ever made.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
#endif

    // Only a real full scan touches the failure count. A run over given paths neither resets nor
    // raises it, and a scan stopped on request is not retried.
    if (resultado.completa && !resultado.simulacion) {
        if (resultado.exito) {
            fallos_seguidos_ = 0;
        } else if (!resultado.detenida && !terminando_) {
            programar_reintento();
        }
    }
    Q_EMIT ejecucion_terminada(resultado);
    // A listener may have started a run during the signal, hence the activa() test. If that was a
    // full scan, iniciar has cleared escaneo_pendiente_; if it covered only some paths, the flag
    // stays and the end of that run picks it up.
    if (escaneo_pendiente_ && !terminando_ && !activa()) {
        pedir_escaneo_completo(disparo_pendiente_);
    }
}

void ControladorEjecucion::anotar_en_historial(const ResultadoEjecucion& resultado) {
    RegistroEjecucion anotado;
    anotado.inicio = resultado.inicio;
    anotado.fin = resultado.fin;
    anotado.disparo = codigo_disparo(resultado.disparo);
    anotado.completa = resultado.completa;
    const int fallidos = static_cast<int>(resultado.fallos.size());
    anotado.resultado =
        RegistroEjecucion::resultado_de(resultado.exito, resultado.detenida, fallidos);
    for (const CarpetaSincronizada& carpeta : resultado.carpetas) {
        anotado.carpetas.push_back(normalizar_ruta(carpeta.local));
    }
    anotado.subidos = resultado.recuento.subidos;
    anotado.actualizados = resultado.recuento.actualizados;
    anotado.trasladados = resultado.recuento.trasladados;
    anotado.a_papelera = resultado.recuento.a_papelera;
    anotado.fallidos = fallidos;
    anotado.bytes = resultado.recuento.bytes;
    for (const FalloElemento& fallo : resultado.fallos) {
        // Only the first failures are listed, up to the limit, while fallidos still holds the full
        // count.
        if (anotado.primeros_fallos.size() == HistorialEjecuciones::FALLOS_POR_REGISTRO) {
            break;
        }
        anotado.primeros_fallos.push_back({fallo.elemento, codigo_causa(fallo.causa)});
    }
    HistorialEjecuciones historial(archivos_.historial());
    if (!historial.anotar(anotado)) {
        Q_EMIT registro(_t("historial_no_guardado",
                           {{"directorio", QString::fromStdString(archivos_.directorio)}}));
    }
    if (!historial.apartado().empty()) {
        Q_EMIT registro(
            _t("historial_apartado", {{"ruta", QString::fromStdString(historial.apartado())}}));
    }
}

// These codes are stored in the history, so renaming one would set new records apart from old
// ones. Manual shares the final return with any value outside the enumeration.
const char* ControladorEjecucion::codigo_disparo(DisparoEjecucion disparo) {
    switch (disparo) {
        case DisparoEjecucion::TiempoReal:
            return "realtime";
        case DisparoEjecucion::Programado:
            return "scheduled";
        case DisparoEjecucion::Reintento:
            return "retry";
        case DisparoEjecucion::Manual:
            break;
    }
    return "manual";
}

void ControladorEjecucion::programar_reintento() {
    // The index follows the consecutive failures and stops at the last wait. With the built-in
    // list, failures one to four wait 1, 2, 5 and 10 minutes, and the fifth gives min(4, 3) = 3,
    // so 10 minutes again.
    const std::size_t indice = std::min<std::size_t>(static_cast<std::size_t>(fallos_seguidos_),
                                                     esperas_reintento_.size() - 1);
    ++fallos_seguidos_;
    const std::chrono::milliseconds espera = esperas_reintento_[indice];
    reintento_->start(static_cast<int>(espera.count()));
    const int segundos = static_cast<int>((espera.count() + 999) / 1000);
    // Both figures are rounded up: a wait of 300 ms is told as 1 second and 1 minute, and 90
    // seconds as (90 + 59) / 60 = 2 minutes.
    Q_EMIT registro(_t("ejecucion_reintento_programado",
                       {{"minutos", (segundos + 59) / 60}, {"segundos", segundos}}));
    Q_EMIT reintento_programado(segundos);
}

// Blocks the caller in a nested event loop, which goes on delivering timers and signals, until the
// run ends. resultado is written only when a run was started; after a refusal it keeps what the
// caller put there.
RechazoEjecucion ControladorEjecucion::ejecutar_hasta_terminar(const PeticionEjecucion& peticion,
                                                               ResultadoEjecucion& resultado) {
    QEventLoop bucle;
    const QMetaObject::Connection conexion =
        connect(this, &ControladorEjecucion::ejecucion_terminada, &bucle,
                [&](const ResultadoEjecucion& terminado) {
                    resultado = terminado;
                    bucle.quit();
                });
    const RechazoEjecucion rechazo = iniciar(peticion);
    if (rechazo == RechazoEjecucion::Ninguno) {
        bucle.exec();
    }
    // The lambda refers to local variables, so the connection must not outlive this call.
    disconnect(conexion);
    // A one-shot run has nobody to retry it.
    reintento_->stop();
    return rechazo;
}
