#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One change notification of the platform facility. Folders and files are
// treated alike; `ruta_destino` is set only for a move whose destination is
// inside the watched set.
struct EventoSistemaArchivos {
    std::string ruta;
    std::string ruta_destino;
    bool es_directorio = false;
};

using CallbackRuta = std::function<void(const std::string& ruta)>;
using CallbackRegistro = std::function<void(const std::string& linea)>;
using FiltroCarpeta = std::function<bool(const std::string& carpeta)>;

// True when the real-time queue must never see this (normalised) path:
// temporary and backup files, office lock files and anything inside a folder
// whose name starts like one, and the program's own files (caches,
// configuration, folder mark), which it writes itself.
bool ruta_ignorada_por_observador(const std::string& ruta_normalizada);

// True for a folder everything below which the rules above drop (an office
// lock folder, a folder named after one of the program's files): not worth a
// kernel watch. The suffix rules do not count here, since the files inside a
// folder named "backup~" are reported.
bool carpeta_ignorada_por_observador(const std::string& carpeta_normalizada);

// Receives the notifications, drops the ones the real-time queue must not see
// and hands every other normalised path to the callback. Called on the
// watcher's thread.
class GestorEventosLocales {
  public:
    explicit GestorEventosLocales(CallbackRuta callback);

    void on_modified(const EventoSistemaArchivos& evento);
    void on_created(const EventoSistemaArchivos& evento);
    void on_deleted(const EventoSistemaArchivos& evento);
    void on_moved(const EventoSistemaArchivos& evento);

    // Filters one path; a failure inside the callback never reaches the
    // watcher.
    void _procesar(const std::string& ruta);

    // Passes a path that must be rescanned as a whole (a sync folder whose
    // changes were lost) straight to the callback, past the filter.
    void reportar_sin_filtro(const std::string& ruta);

  private:
    CallbackRuta callback_;
};

// A platform backend: watches folders recursively on its own thread.
class Observador {
  public:
    virtual ~Observador() = default;

    // Watches `carpeta` and everything below it, except the folders the
    // context's filter or the ignore rules exclude (and what lies below them).
    virtual void programar(const std::string& carpeta) = 0;
    virtual bool iniciar() = 0;
    // Ends the thread, waiting at most `espera_ms`; a thread that does not end
    // in time is left to finish on its own.
    virtual void detener(int espera_ms) = 0;
};

struct ContextoObservador {
    std::shared_ptr<GestorEventosLocales> gestor;
    FiltroCarpeta excluir;
    CallbackRegistro registro;
    // Simulates the kernel's watch limit in tests; 0 leaves it to the kernel.
    std::size_t limite_vigilancias = 0;
};

// The platform backend, or null where no change notification exists.
std::unique_ptr<Observador> crear_observador(ContextoObservador contexto);
bool notificaciones_disponibles();

// Starts and stops the watching of the sync folders. Start and stop are
// called from one thread (the GUI thread); the callback runs on the watcher's.
class ControladorObservador {
  public:
    // Log lines (watch limit reached, events lost) go to `registro`, or to
    // standard output when none is given.
    explicit ControladorObservador(CallbackRuta callback, CallbackRegistro registro = {});
    ~ControladorObservador();

    ControladorObservador(const ControladorObservador&) = delete;
    ControladorObservador& operator=(const ControladorObservador&) = delete;

    bool esta_disponible() const;

    // Replaces any current watching with one over every existing folder of
    // the list. `excluir` (optional) names folders not worth watching, such
    // as the user's excluded ones. True when at least one folder is watched.
    bool iniciar_monitoreo(const std::vector<std::string>& carpetas, FiltroCarpeta excluir = {});

    // Stops watching, waiting at most 2 s for the watcher's thread.
    void detener_monitoreo();

    bool monitoreando() const { return observador_ != nullptr; }

    // Tests only: pretend the kernel allows this many watches.
    void establecer_limite_vigilancias(std::size_t limite) { limite_vigilancias_ = limite; }

  private:
    CallbackRuta callback_;
    CallbackRegistro registro_;
    std::unique_ptr<Observador> observador_;
    std::size_t limite_vigilancias_ = 0;
};
