#pragma once

#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exclusiones.h"
#include "core/medidor_velocidad.h"
#include "core/models.h"
#include "core/transferencias.h"
#include "services/drive_service.h"
#include "utils/estado_archivo.h"

class DetectorMovimientos;
struct CarpetaMovida;
class GestorCache;
class PoolTransferencias;
class PlanificadorRemoto;

struct EntradaLocal {
    std::string nombre;
    std::string ruta;
    bool es_directorio = false;
};

// The entries of one local directory, sorted by name so that runs are
// repeatable. Symbolic links to directories are not followed (a link cycle
// would never end); links to files are. A read error at any point fails the
// whole listing: half a listing would make the missing names look deleted,
// and mirror mode would trash them.
bool listar_directorio_local(const std::string& directorio, std::vector<EntradaLocal>& entradas);

// One item the run could not bring to Drive (or could not even look at), and
// why: a failed upload or trash move, a folder that could not be read or
// created, a cache that could not be saved.
struct FalloElemento {
    std::string elemento;  // local path, or the Drive name of a trash move
    std::string motivo;    // the technical detail
    CausaFallo causa = CausaFallo::Otra;
};

// Trash moves a full scan planned for one sync folder and kept back: the
// local folder looked empty while its Drive copy held items (an unmounted
// disk, a mistaken delete), or there were more than the limit allows.
// What a run wrote to Drive, for its record in the history.
struct RecuentoEjecucion {
    int subidos = 0;       // new files
    int actualizados = 0;  // new content for files Drive had
    int trasladados = 0;   // moved or copied inside Drive, no bytes sent
    int a_papelera = 0;
    std::int64_t bytes = 0;
};

// One step a dry run found: what the run would have done, nothing of it done.
struct PasoPlan {
    enum class Tipo {
        CrearCarpeta,  // a Drive folder to create (`ruta`: its local folder)
        MoverCarpeta,  // a Drive folder moved whole (`detalle`: the old local path)
        Subir,         // a file Drive lacks (`detalle`: "new")
        Actualizar,    // new content for a Drive file (`detalle`: "size" or "content")
        Trasladar,     // a moved file taken from its Drive original (`detalle`: "move", "copy")
        Papelera,      // a Drive item to the trash (`ruta`: its Drive name)
    };
    Tipo tipo = Tipo::Subir;
    std::string ruta;
    std::string detalle;
};

struct PapeleraRetenida {
    std::string carpeta;  // the sync folder's local path
    int cantidad = 0;
    std::vector<std::string> ejemplos;  // a few of the Drive names
    bool carpeta_vacia = false;
};

// One sync run on its own thread: signs in, plans (a full scan of every sync
// folder against Drive, or a surgical pass over the paths the watcher
// reported), runs the planned trash moves and uploads on a pool of transfer
// threads, records every success in the cache, saves it and signals the end.
// Created idle, started once; `completado` is its last signal.
class WorkerThread : public QThread {
    Q_OBJECT

  public:
    using FuenteCredenciales = std::function<std::shared_ptr<Credenciales>()>;
    using RelojSegundos = std::function<double()>;

    WorkerThread(std::vector<CarpetaSincronizada> carpetas, const std::string& exclusiones_str,
                 bool modo_espejo, int max_hilos = 5,
                 std::vector<std::string> archivos_especificos = {},
                 GestorCache* gestor_cache = nullptr, ServicioGoogleDrive* servicio_drive = nullptr,
                 QObject* parent = nullptr);
    ~WorkerThread() override;

    // Where the run's credentials come from: the stored ones through
    // `autenticar` of the Drive service, never a browser sign-in (a run may
    // start from a timer with nobody watching), unless replaced (tests and
    // headless runs give their own).
    void establecer_fuente_credenciales(FuenteCredenciales fuente);
    // The wait used by the run's Drive clients between retries and by every
    // pause step; tests replace it so no real back-off is sat through.
    void establecer_dormir(FuncionDormir dormir);
    // Seconds from any fixed origin, for the speed measurement.
    void establecer_reloj(RelojSegundos reloj);
    // The clock of the run's write rate; its waits go through the run's wait
    // (`establecer_dormir`), so a test can move both together.
    void establecer_reloj_ritmo(RelojSegundos reloj);
    // How many Drive requests of a full scan's planning (folder listings and
    // creations) may be in flight at once; 8 unless set, at least 1.
    void establecer_listados_simultaneos(int simultaneos);
    // Whether folder listings waiting together leave as one query for
    // several folders; on unless set.
    void establecer_listados_combinados(bool combinados);
    // How many local files a full scan hashes at once (a lost cache reads
    // the whole tree); one per core, at most 4, unless set; at least 1.
    void establecer_hilos_md5(int hilos);
    // Whether a full scan sends each file's upload as soon as the file is
    // decided, while the rest of the tree is still being planned (on unless
    // set), or plans the whole tree first. Trash moves and files whose content
    // Drive already holds wait for the whole plan either way.
    void establecer_subidas_durante_planificacion(bool durante) {
        subidas_durante_planificacion_ = durante;
    }
    // How many items a full scan may move to the trash in one sync folder
    // (`LIMITE_PAPELERA_PREDETERMINADO` unless set; nothing: no limit). A
    // folder over it, or whose local side is empty, keeps all of them.
    void establecer_limite_papelera(std::optional<int> limite);
    // Bytes per second every upload of the run shares; nothing: no limit.
    // Its waits follow the write rate's clock (`establecer_reloj_ritmo`).
    void establecer_limite_subida(std::optional<std::int64_t> bytes_por_segundo);
    // A dry run: the full scan plans exactly as a run does, listings
    // included, but nothing is written to Drive nor to the cache file; the
    // plan is kept in `plan_simulado`. Full scans only.
    void establecer_simulacion(bool simulacion) { simulacion_ = simulacion; }
    const std::vector<PasoPlan>& plan_simulado() const { return plan_simulado_; }
    static constexpr int LIMITE_PAPELERA_PREDETERMINADO = 100;

    bool es_excluido(const std::string& nombre, const std::string& ruta_completa) const;
    std::optional<std::string> calcular_md5_local(const std::string& ruta_archivo);

    void detener_sincronizacion();
    bool pausar_reanudar();

    // Counts one processed item of `size_bytes` and emits the statistics,
    // speed and progress. Engine thread only.
    void actualizar_progreso(std::int64_t size_bytes);

    // What the run did, for tests, benchmarks and the headless front end.
    int md5_calculados() const { return md5_calculados_; }
    const std::vector<TareaSubida>& tareas_pendientes() const { return tareas_pendientes_; }
    const std::vector<std::pair<std::string, std::string>>& tareas_eliminar() const {
        return tareas_eliminar_;
    }
    int archivos_procesados() const { return archivos_procesados_global_; }
    int total_archivos() const { return total_archivos_; }
    std::int64_t total_bytes() const { return total_bytes_; }
    bool detenida() const { return control_.detener.load(); }
    // Items the run finished (uploads and trash moves that succeeded) and the
    // ones it could not; read once the run has ended.
    int elementos_procesados() const { return elementos_procesados_; }
    const RecuentoEjecucion& recuento() const { return recuento_; }
    int elementos_con_error() const { return static_cast<int>(fallos_.size()); }
    const std::vector<FalloElemento>& fallos() const { return fallos_; }
    const std::vector<PapeleraRetenida>& papelera_retenida() const { return papelera_retenida_; }
    // The write rate every Drive client of the run shares; exists once the
    // run has started.
    const RitmoEscrituras* ritmo_escrituras() const { return ritmo_.get(); }

    // Test access to the counter state that `actualizar_progreso` works on:
    // the transfer phase starts now, with `bytes_por_enviar` bytes to send.
    void preparar_contador(int procesados, int total, std::int64_t bytes_por_enviar);
    // Reads the bytes sent so far and reports the speed and the time left,
    // at most every half second of the run's clock unless `forzar`.
    void medir_velocidad(bool forzar);
    // Test access to the bytes the run's uploads have sent.
    std::atomic<std::int64_t>& bytes_enviados() { return *control_.bytes_enviados; }

  Q_SIGNALS:
    void progreso(int porcentaje);
    void mensaje(const QString& texto);
    void completado(bool exito);
    void estado_general(const QString& texto);
    void estadisticas(int procesados, int total, qint64 bytes);
    void archivo_actual(const QString& texto);
    void notificacion(const QString& texto, bool es_error);
    void velocidad_transferencia(double bytes_por_segundo, double segundos_restantes);
    // Emitted just before `completado(true)`: what the run did and how many
    // items failed, so a front end can tell a clean run from one with errors.
    void resultado_ejecucion(int elementos_procesados, int elementos_con_error);
    // One item written to Drive, for logs that must say what went up:
    // `accion` is "created" (a folder), "uploaded" (a new file), "updated"
    // (a new version of a file already in Drive) or "trashed"; `ruta` is the
    // local path, or the Drive name for a trash move.
    void elemento_escrito(const QString& accion, const QString& ruta);

  protected:
    void run() override;

  private:
    void ejecutar();
    std::unique_ptr<ClienteDrive> construir_cliente(
        const std::shared_ptr<Credenciales>& credenciales);
    ServicioGoogleDrive& servicio();

    // Full scan.
    // The place of a planned item in a one-folder-at-a-time walk (the sync
    // folder, then the position of each entry on the way down): planning
    // runs out of order, and sorting by it gives the plan the order a
    // sequential walk would have.
    using ClaveOrden = std::vector<int>;
    void planificar_escaneo_completo(ClienteDrive& cliente);
    // Counts the non-excluded files below `raiz`; those the cache does not
    // know go to `nuevos`, when given, as possible moves.
    int contar_archivos(const std::string& raiz, DetectorMovimientos* nuevos = nullptr) const;
    void preparar_directorio(PlanificadorRemoto& remoto, const std::string& dir_local,
                             const std::string& id_drive, const std::string& ruta_visual,
                             const ClaveOrden& clave, bool recien_creada);
    void comparar_directorio(PlanificadorRemoto& remoto, const std::string& dir_local,
                             const std::string& id_drive, const std::string& ruta_visual,
                             const ClaveOrden& clave, const std::vector<EntradaLocal>& locales,
                             const std::vector<nlohmann::json>& remotos);
    void crear_subcarpeta(PlanificadorRemoto& remoto, const std::string& ruta,
                          const std::string& nombre, const std::string& id_padre,
                          const std::string& ruta_visual, const ClaveOrden& clave);
    // The Drive folder of `vieja` (a local folder that moved to `ruta`) is
    // moved and renamed to match; when it cannot be, a folder is created.
    void mover_subcarpeta(PlanificadorRemoto& remoto, const std::string& ruta,
                          const std::string& nombre, const std::string& id_padre,
                          const std::string& ruta_visual, const ClaveOrden& clave,
                          const std::string& vieja, const std::string& id_vieja);
    // Trash moves of items this run moved elsewhere instead go.
    void descartar_papelera_trasladada();
    // One local file against its Drive counterpart (`remoto`, null: none).
    // When the decision needs the file's content, the file is hashed on the
    // planner's hashing threads and decided when its digest comes back.
    void evaluar_archivo(PlanificadorRemoto& planificador, const std::string& ruta,
                         const std::string& nombre, const std::string& id_drive,
                         const nlohmann::json* remoto, const std::string& ruta_visual,
                         const ClaveOrden& clave);
    struct ArchivoEvaluado {
        std::string ruta;
        std::string nombre;
        std::string id_drive;
        bool con_contraparte = false;
        std::string id_remoto;
        std::string md5_remoto;
        EstadoArchivo estado;
        std::string ruta_visual;
        ClaveOrden clave;
    };
    // `md5_leido`: the content's digest when it was read ahead (null: read it
    // here if the decision needs it).
    void decidir_archivo(const ArchivoEvaluado& archivo,
                         const std::optional<std::string>* md5_leido);
    void ordenar_plan();
    void retener_papelera_masiva(const std::vector<int>& archivos_por_carpeta);
    bool al_dia_con_remoto(const std::string& ruta, const EstadoArchivo& estado,
                           const std::string& id_remoto, const std::string& md5_remoto,
                           const std::optional<std::string>* md5_leido);

    // Surgical pass.
    void procesar_archivos_quirurgicos(ClienteDrive& cliente);
    const CarpetaSincronizada* carpeta_que_contiene(const std::string& ruta) const;
    bool excluido_en_camino(const CarpetaSincronizada& carpeta, const std::string& ruta) const;
    std::string resolver_padre(const std::string& ruta, ClienteDrive& cliente);
    // Moves the Drive folder of `vieja` to `ruta` inside `id_padre`, with the
    // cache's entries below it; false, with nothing changed, when it cannot.
    bool mover_carpeta_quirurgica(ClienteDrive& cliente, const std::string& ruta,
                                  const std::string& id_padre, const CarpetaMovida& vieja);

    // Transfer phase.
    void ejecutar_plan();
    // The run's transfer pool, made the first time it is needed.
    PoolTransferencias& pool_transferencias();
    void enviar_subida(const TareaSubida& tarea);
    void enviar_limpieza(const std::string& id, const std::string& nombre);
    void iniciar_transferencia();
    // Takes results until `basta` holds; false when a stop ended it first.
    bool tomar_resultados_hasta(const std::function<bool()>& basta);
    // Takes the results already there, without waiting (during planning).
    void tomar_resultados_listos();
    void tomar_un_resultado(const ResultadoOperacion& resultado);
    void tratar_resultado(const ResultadoOperacion& resultado);
    // Waits for every task sent to return; with `descartar`, the ones not
    // begun are dropped instead (the run failed).
    void cerrar_pool(bool descartar);
    void olvidar_lo_enviado_a_la_papelera(const std::string& id);
    // After a full scan in mirror mode: file entries of paths gone from the
    // sync folders whose Drive files the scan did not see (trashed already).
    void olvidar_lo_que_ya_no_existe();

    void registrar_fallo(const std::string& elemento, const std::string& motivo,
                         CausaFallo causa = CausaFallo::Otra);
    void terminar_ejecucion(bool quirurgica, bool hubo_plan);

    void emitir_mensaje(const std::string& texto);
    void emitir_estado(const std::string& texto);

    // The folders where this run's own state lives (caches, credential), so
    // that the run never uploads them.
    std::vector<std::string> directorios_de_datos() const;

    // Entries that cannot name a folder are dropped at the start of the run.
    std::vector<CarpetaSincronizada> carpetas_;
    // Completed at the start of the run with the program's own folders.
    FiltroExclusiones exclusiones_;
    const bool modo_espejo_;
    const int max_hilos_;
    const std::vector<std::string> archivos_especificos_;
    GestorCache* const gestor_cache_;
    ServicioGoogleDrive* const servicio_drive_;
    // Used when no service is given; the Drive operations keep no state.
    ServicioGoogleDrive servicio_propio_{"", ""};

    FuenteCredenciales fuente_credenciales_;
    RelojSegundos reloj_;
    RelojSegundos reloj_ritmo_;
    ControlEjecucion control_;
    int listados_simultaneos_ = 8;
    bool listados_combinados_ = true;
    int hilos_md5_ = 0;  // 0: the planner's choice
    bool subidas_durante_planificacion_ = true;
    // This run's planning sends plain uploads as it decides them.
    bool subiendo_al_planificar_ = false;
    std::shared_ptr<Credenciales> credenciales_;
    std::unique_ptr<PoolTransferencias> pool_;
    std::size_t enviadas_ = 0;
    std::size_t tomadas_ = 0;
    // Local paths of the files taking content Drive holds whose result has
    // not been taken: trash moves wait for them.
    std::unordered_set<std::string> traslados_en_curso_;
    std::optional<int> limite_papelera_ = LIMITE_PAPELERA_PREDETERMINADO;
    std::optional<std::int64_t> limite_subida_;
    std::vector<PapeleraRetenida> papelera_retenida_;
    bool simulacion_ = false;
    std::vector<PasoPlan> plan_simulado_;
    void anotar_plan_simulado();
    std::shared_ptr<RitmoEscrituras> ritmo_;

    int archivos_procesados_global_ = 0;
    int total_archivos_ = 0;
    std::int64_t total_bytes_ = 0;
    std::vector<TareaSubida> tareas_pendientes_;
    std::vector<std::pair<std::string, std::string>> tareas_eliminar_;
    std::vector<ClaveOrden> claves_subidas_;
    std::vector<ClaveOrden> claves_limpiezas_;
    // Full scan: local files at new paths that are old ones moved, and the
    // Drive ids this run moves to a new place (never to be trashed after).
    std::unique_ptr<DetectorMovimientos> movimientos_;
    std::unordered_set<std::string> ids_trasladados_;
    // Counters and speed reach the front ends a few times a second, not once
    // per file: a run of a million files would flood the window's queue.
    void emitir_avance(bool forzar);
    MedidorVelocidad medidor_;
    std::int64_t bytes_por_enviar_ = 0;
    // Set once the whole plan is known: before, there is no time left to give.
    bool plan_completo_ = false;
    double ultimo_avance_ = -1e300;
    bool avance_pendiente_ = false;
    double ultima_velocidad_ = -1e300;
    // Drive id → the local path a full scan trashes it for, and whether it
    // is a folder: once in the trash, what the cache holds at that path goes.
    std::unordered_map<std::string, std::pair<std::string, bool>> rutas_papelera_;
    // Drive file ids a full scan listed or wrote: an entry naming one of them
    // stays even when its path went away meanwhile, for the real-time pass
    // that follows to trash or move.
    std::unordered_set<std::string> ids_vistos_;
    bool transferencia_iniciada_ = false;
    int md5_calculados_ = 0;
    int elementos_procesados_ = 0;
    RecuentoEjecucion recuento_;
    std::vector<FalloElemento> fallos_;
};

// The worker count of a selector text ("x5 (Equilibrado)" → 5); 5 for a text
// that is not one of the ten choices.
int hilos_desde_texto(const std::string& texto);
