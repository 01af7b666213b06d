#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/cache.h"
#include "core/engine.h"
#include "emulador_drive.h"

// One sync run's observable output, every signal in emission order.
struct EjecucionSync {
    bool completado = false;
    int veces_completado = 0;
    std::vector<std::string> senales;  // "nombre: argumentos", in order
    std::vector<std::string> mensajes;
    std::vector<std::string> archivos;
    std::vector<std::string> estados;
    std::vector<std::string> notificaciones;
    std::vector<int> progreso;
    int md5_calculados = 0;
    int subidas_planificadas = 0;
    int limpiezas_planificadas = 0;
    // The run's closing count (`resultado_ejecucion`; -1 when not emitted)
    // and its list of failed items.
    int procesados_final = -1;
    int con_error_final = -1;
    std::vector<FalloElemento> fallos;
    std::vector<bool> notificaciones_error;
    // The plan in its order: the local paths to upload, the Drive names to trash.
    std::vector<std::string> plan_subidas;
    std::vector<std::string> plan_limpiezas;
    // Cuts of the run's write rate (rate-limit answers it acted on).
    int recortes_ritmo = 0;

    bool hay_mensaje(const std::string& texto) const;
};

struct OpcionesSync {
    OpcionesSync(std::string exclusiones_ = "", bool espejo_ = false, int hilos_ = 3,
                 std::vector<std::string> rutas_ = {})
        : exclusiones(std::move(exclusiones_)),
          espejo(espejo_),
          hilos(hilos_),
          rutas(std::move(rutas_)) {}

    std::string exclusiones;
    bool espejo = false;
    int hilos = 3;
    std::vector<std::string> rutas;
    // Drive requests of the planning in flight at once.
    int listados = 8;
    // Runs after the fixture wired the run and before it starts: a test may
    // connect its own reactions (pause, stop) or replace the wait.
    std::function<void(WorkerThread&)> preparar;
};

// A Drive emulator on loopback, a local tree, a data directory with the two
// cache files, and runs of the real engine against them through the real
// HTTP client. Back-off waits are recorded, never slept.
class EntornoSync {
  public:
    explicit EntornoSync(emulador::OpcionesEmulador opciones = {});
    ~EntornoSync();

    emulador::EmuladorDrive& drive() { return *drive_; }
    emulador::AlmacenDrive& almacen() { return drive_->almacen(); }
    const std::string& raiz() const { return raiz_; }  // local trees live below it
    std::string ruta(const std::string& relativa) const;
    std::string dir_datos() const;

    // Writes a file (creating its folders); returns its normalised path.
    std::string escribir(const std::string& relativa, const std::string& contenido);
    std::string crear_carpeta(const std::string& relativa);

    std::shared_ptr<Credenciales> credenciales();
    // The cache as the engine sees it; `recargar_cache` reads it from disk again.
    GestorCache& cache() { return *cache_; }
    void recargar_cache();

    // The entry for a local folder, its destination found or made by name.
    CarpetaSincronizada carpeta(const std::string& relativa, const std::string& drive = "") const;

    EjecucionSync sincronizar(const std::vector<CarpetaSincronizada>& carpetas,
                              const OpcionesSync& opciones = {});

    // Back-off and pause waits asked for so far, in seconds.
    std::vector<double> esperas() const;

    // Relative path → content (a folder's path ends in "/", with no content)
    // of the non-trashed items
    // below a Drive folder, and of a local folder with nothing excluded.
    std::map<std::string, std::string> arbol_drive(const std::string& id_carpeta);
    std::map<std::string, std::string> arbol_local(const std::string& relativa) const;

    // The non-trashed children of a Drive folder called `nombre`.
    std::vector<emulador::ElementoDrive> hijos_llamados(const std::string& id_carpeta,
                                                        const std::string& nombre);
    // The id of the one non-trashed folder at this path below `id_carpeta`
    // ("" when there is none).
    std::string id_por_ruta(const std::string& id_carpeta, const std::string& ruta_relativa);

  private:
    std::unique_ptr<emulador::EmuladorDrive> drive_;
    std::string raiz_;
    std::unique_ptr<GestorCache> cache_;
    mutable std::mutex mutex_esperas_;
    std::vector<double> esperas_;
};
