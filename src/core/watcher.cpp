/*
 * Filters file system notifications down to the paths worth syncing and controls the life of the
 * platform watcher that produces them. The controller builds a context holding the event handler,
 * the folder filter and the log function, gives it to the backend, adds the folders and then
 * starts it. Events come back through the handler, which normalises each path, applies the ignore
 * rules and calls the consumer.
 */
#include "core/watcher.h"

#include <filesystem>
#include <iostream>

#include "core/archivos_datos.h"
#include "core/bloqueo_datos.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

bool termina_con(const std::string& texto, const std::string& sufijo) {
    return texto.size() >= sufijo.size() &&
           texto.compare(texto.size() - sufijo.size(), sufijo.size(), sufijo) == 0;
}

}  // namespace

bool ruta_ignorada_por_observador(const std::string& ruta) {
    // The suffix rules stay out of the folder test, so "/a/backup~" is ignored as a path of its
    // own while "/a/backup~/x.txt" is still reported.
    if (termina_con(ruta, ".tmp") || termina_con(ruta, "~")) {
        return true;
    }
    return carpeta_ignorada_por_observador(ruta);
}

bool carpeta_ignorada_por_observador(const std::string& ruta) {
    // Matches "~$" at the start of any path component: the two searches cover components after
    // either separator, and the base name covers a path without one. "/docs/~$a.docx" matches,
    // "/docs/a~$.docx" does not.
    if (ruta.find("/~$") != std::string::npos || ruta.find("\\~$") != std::string::npos ||
        nombre_base(ruta).rfind("~$", 0) == 0) {
        return true;
    }
    // Substring tests on the whole path on purpose: the program writes these
    // files itself, and a folder named after one is treated the same way.
    static const char* const PROPIOS[] = {
        ARCHIVO_CACHE,      ARCHIVO_CARPETAS,  NOMBRE_ARCHIVO_CONFIG,
        ".sync_icon.ico",   "desktop.ini",     NOMBRE_ARCHIVO_BLOQUEO,
        ARCHIVO_RESULTADOS, ARCHIVO_HISTORIAL, ARCHIVO_SESIONES_SUBIDA};
    for (const char* propio : PROPIOS) {
        if (ruta.find(propio) != std::string::npos) {
            return true;
        }
    }
    return false;
}

GestorEventosLocales::GestorEventosLocales(CallbackRuta callback)
    : callback_(std::move(callback)) {}

void GestorEventosLocales::on_modified(const EventoSistemaArchivos& evento) {
    _procesar(evento.ruta);
}

void GestorEventosLocales::on_created(const EventoSistemaArchivos& evento) {
    _procesar(evento.ruta);
}

void GestorEventosLocales::on_deleted(const EventoSistemaArchivos& evento) {
    _procesar(evento.ruta);
}

void GestorEventosLocales::on_moved(const EventoSistemaArchivos& evento) {
    // Both ends are filtered separately, so a save that renames "a.tmp" to "a.txt" reports only
    // "a.txt".
    _procesar(evento.ruta);
    if (!evento.ruta_destino.empty()) {
        _procesar(evento.ruta_destino);
    }
}

void GestorEventosLocales::_procesar(const std::string& ruta) {
    // Normalising comes first because the ignore rules and the consumer both expect that form.
    const std::string normal = normalizar_ruta(ruta);
    if (ruta_ignorada_por_observador(normal)) {
        return;
    }
    reportar_sin_filtro(normal);
}

void GestorEventosLocales::reportar_sin_filtro(const std::string& ruta) {
    if (!callback_) {
        return;
    }
    try {
        callback_(ruta);
    } catch (...) {
        // The watcher outlives any failure of its consumer.
    }
}

#if !defined(__linux__) && !defined(_WIN32)
// On other platforms the null backend and the false below make iniciar_monitoreo return false
// before it touches anything.
std::unique_ptr<Observador> crear_observador(ContextoObservador) {
    return nullptr;
}
bool notificaciones_disponibles() {
    return false;
}
#endif

ControladorObservador::ControladorObservador(CallbackRuta callback, CallbackRegistro registro)
    : callback_(std::move(callback)) {
    // The default is chosen before the wrapping below, so standard output gets escaped lines too.
    if (!registro) {
        registro = [](const std::string& linea) { std::cout << linea << std::endl; };
    }
    // Lines name folders: whoever shows them gets them escaped, one line each.
    registro_ = [registro = std::move(registro)](const std::string& linea) {
        registro(texto_visible(linea));
    };
}

ControladorObservador::~ControladorObservador() {
    detener_monitoreo();
}

bool ControladorObservador::esta_disponible() const {
    return notificaciones_disponibles();
}

bool ControladorObservador::iniciar_monitoreo(const std::vector<std::string>& carpetas,
                                              FiltroCarpeta excluir) {
    if (!esta_disponible()) {
        return false;
    }
    // The old watcher ends before the new one is built, so two never report the same folders; if a
    // later step fails, nothing is being watched.
    detener_monitoreo();

    ContextoObservador contexto;
    contexto.gestor = std::make_shared<GestorEventosLocales>(callback_);
    contexto.excluir = std::move(excluir);
    contexto.registro = registro_;
    // The limit is read here, so a change made while watching takes effect at the next start.
    contexto.limite_vigilancias = limite_vigilancias_;
    std::unique_ptr<Observador> observador = crear_observador(std::move(contexto));
    if (!observador) {
        return false;
    }

    int programadas = 0;
    for (const std::string& carpeta : carpetas) {
        const std::string normal = normalizar_ruta(carpeta);
        std::error_code ec;
        // The error_code overload turns an unreachable or missing folder into a skip instead of an
        // exception, and the other folders are still watched.
        if (!std::filesystem::is_directory(std::filesystem::u8path(normal), ec)) {
            continue;
        }
        observador->programar(normal);
        ++programadas;
    }
    // On failure the local pointer destroys the backend and observador_ stays null, so
    // monitoreando() is true only after a successful start.
    if (programadas == 0 || !observador->iniciar()) {
        return false;
    }
    observador_ = std::move(observador);
    return true;
}

void ControladorObservador::detener_monitoreo() {
    if (!observador_) {
        return;
    }
    try {
        observador_->detener(2000);
    } catch (...) {
        // Forgotten anyway: a new start must not depend on the old watcher.
    }
    observador_.reset();
}
