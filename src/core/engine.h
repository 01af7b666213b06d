#pragma once

#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exclusiones.h"
#include "core/models.h"
#include "core/transferencias.h"
#include "services/drive_service.h"
#include "utils/estado_archivo.h"

class GestorCache;

// One item the run could not bring to Drive (or could not even look at), and
// why: a failed upload or trash move, a folder that could not be read or
// created, a cache that could not be saved.
struct FalloElemento {
    std::string elemento;  // local path, or the Drive name of a trash move
    std::string motivo;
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
    int elementos_con_error() const { return static_cast<int>(fallos_.size()); }
    const std::vector<FalloElemento>& fallos() const { return fallos_; }

    // Test access to the counter state that `actualizar_progreso` works on:
    // the transfer phase counts as started at `ultima_medicion`.
    void preparar_contador(int procesados, int total, double ultima_medicion);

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

  protected:
    void run() override;

  private:
    void ejecutar();
    std::unique_ptr<ClienteDrive> construir_cliente(
        const std::shared_ptr<Credenciales>& credenciales);
    ServicioGoogleDrive& servicio();

    // Full scan.
    void planificar_escaneo_completo(ClienteDrive& cliente);
    int contar_archivos(const std::string& raiz) const;
    void preparar_directorio(const std::string& dir_local, const std::string& id_drive,
                             ClienteDrive& cliente, const std::string& ruta_visual);
    void evaluar_archivo(const std::string& ruta, const std::string& nombre,
                         const std::string& id_drive, const nlohmann::json* remoto,
                         const std::string& ruta_visual);
    bool al_dia_con_remoto(const std::string& ruta, const EstadoArchivo& estado,
                           const std::string& id_remoto, const std::string& md5_remoto);

    // Surgical pass.
    void procesar_archivos_quirurgicos(ClienteDrive& cliente);
    const CarpetaSincronizada* carpeta_que_contiene(const std::string& ruta) const;
    bool excluido_en_camino(const CarpetaSincronizada& carpeta, const std::string& ruta) const;
    std::string resolver_padre(const std::string& ruta, ClienteDrive& cliente);

    // Transfer phase.
    void ejecutar_plan(const std::shared_ptr<Credenciales>& credenciales);
    void tratar_resultado(const ResultadoOperacion& resultado);

    void registrar_fallo(const std::string& elemento, const std::string& motivo);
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
    ControlEjecucion control_;

    int archivos_procesados_global_ = 0;
    int total_archivos_ = 0;
    std::int64_t total_bytes_ = 0;
    std::vector<TareaSubida> tareas_pendientes_;
    std::vector<std::pair<std::string, std::string>> tareas_eliminar_;
    double tiempo_inicio_transferencia_ = 0.0;
    double tiempo_ultima_medicion_ = 0.0;
    std::int64_t bytes_transferidos_recientes_ = 0;
    bool transferencia_iniciada_ = false;
    int md5_calculados_ = 0;
    int elementos_procesados_ = 0;
    std::vector<FalloElemento> fallos_;
};

// The worker count of a selector text ("x5 (Equilibrado)" → 5); 5 for a text
// that is not one of the ten choices.
int hilos_desde_texto(const std::string& texto);
