/*
 * Runs an HTTP server on its own thread inside the test process and passes each routed request
 * through one funnel, atender. There the request is copied into a plain record, logged, and
 * answered either by the first matching injected fault or by the handler given at construction.
 * The log and the fault queue are shared between the test's thread and the server's, so both are
 * touched only under mutex_.
 */
#include "support/servidor_emulado.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

constexpr std::size_t CUERPO_REGISTRADO_MAXIMO = 64 * 1024;

std::string minusculas(std::string texto) {
    // The parameter is unsigned char because std::tolower is undefined for negative char values.
    std::transform(texto.begin(), texto.end(), texto.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return texto;
}

}  // namespace

// The lookup is exact against lower-case names: "content-type" can find a value, while
// "Content-Type" gives the empty string, just as an absent header does.
std::string PeticionRegistrada::cabecera(const std::string& nombre) const {
    auto it = cabeceras.find(nombre);
    return it == cabeceras.end() ? std::string() : it->second;
}

bool PeticionRegistrada::tiene_cabecera(const std::string& nombre) const {
    return cabeceras.count(nombre) > 0;
}

void responder_json(httplib::Response& respuesta, int estado, const std::string& json) {
    respuesta.status = estado;
    respuesta.set_content(json, "application/json");
}

ServidorEmulado::ServidorEmulado(Manejador manejador)
    : manejador_(std::move(manejador)), servidor_(std::make_unique<httplib::Server>()) {
    auto atender = [this](const httplib::Request& solicitud, httplib::Response& respuesta) {
        this->atender(solicitud, respuesta);
    };
    servidor_->Get(".*", atender);
    servidor_->Post(".*", atender);
    servidor_->Put(".*", atender);
    servidor_->Patch(".*", atender);
    servidor_->Delete(".*", atender);
    // Bound before the thread starts, so the port is known to url() and a failure can throw with
    // no thread left to join.
    puerto_ = servidor_->bind_to_any_port("127.0.0.1");
    if (puerto_ <= 0) {
        throw std::runtime_error("el emulador no pudo abrir un puerto");
    }
    hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
    // stop() only reaches a server whose accept loop is running; a server
    // stopped before that would never end its thread.
    for (int i = 0; i < 5000 && !servidor_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ServidorEmulado::~ServidorEmulado() {
    // Makes listen_after_bind return. The join has to finish before the members go, since atender
    // uses the mutex and the log.
    servidor_->stop();
    if (hilo_.joinable()) {
        hilo_.join();
    }
}

std::string ServidorEmulado::url() const {
    return "http://127.0.0.1:" + std::to_string(puerto_);
}

std::string ServidorEmulado::url_otro_anfitrion() const {
    return "http://localhost:" + std::to_string(puerto_);
}

std::vector<PeticionRegistrada> ServidorEmulado::peticiones() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return registro_;
}

// Takes no lock of its own: peticiones() locks the non-recursive mutex and hands back a copy,
// whose elements can then be moved out.
std::vector<PeticionRegistrada> ServidorEmulado::peticiones_a(const std::string& prefijo) const {
    std::vector<PeticionRegistrada> salida;
    for (auto& peticion : peticiones()) {
        if (peticion.ruta.rfind(prefijo, 0) == 0) {
            salida.push_back(std::move(peticion));
        }
    }
    return salida;
}

void ServidorEmulado::limpiar_registro() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    registro_.clear();
}

void ServidorEmulado::inyectar_fallo(FalloInyectado fallo) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    fallos_.push_back(std::move(fallo));
}

void ServidorEmulado::atender(const httplib::Request& solicitud, httplib::Response& respuesta) {
    PeticionRegistrada peticion;
    peticion.metodo = solicitud.method;
    peticion.ruta = solicitud.path;
    for (const auto& [nombre, valor] : solicitud.params) {
        peticion.parametros[nombre] = valor;
    }
    for (const auto& [nombre, valor] : solicitud.headers) {
        peticion.cabeceras[minusculas(nombre)] = valor;
    }
    peticion.tamano_cuerpo = solicitud.body.size();
    peticion.cuerpo = solicitud.body;

    std::optional<FalloInyectado> fallo;
    {
        // Held only to log and to pick a fault. The handler runs after the release, so it may call
        // peticiones() without a deadlock.
        std::lock_guard<std::mutex> bloqueo(mutex_);
        // The log gets its own copy: a body of 65537 bytes is emptied there, while the handler
        // still sees it whole.
        PeticionRegistrada registrada = peticion;
        if (registrada.cuerpo.size() > CUERPO_REGISTRADO_MAXIMO) {
            registrada.cuerpo.clear();
        }
        registro_.push_back(std::move(registrada));
        for (auto it = fallos_.begin(); it != fallos_.end(); ++it) {
            if (it->metodo == peticion.metodo && peticion.ruta.rfind(it->prefijo_ruta, 0) == 0) {
                fallo = *it;
                // With veces at 2 the first match leaves 1 and the second erases the entry; the
                // break then keeps the dead iterator from being advanced.
                if (--it->veces <= 0) {
                    fallos_.erase(it);
                }
                break;
            }
        }
    }
    if (fallo) {
        respuesta.status = fallo->estado;
        for (const auto& [nombre, valor] : fallo->cabeceras) {
            respuesta.set_header(nombre.c_str(), valor);
        }
        respuesta.set_content(fallo->cuerpo, "application/json");
        return;
    }
    manejador_(peticion, respuesta);
}
