#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// One request as the emulator saw it, for tests to assert on.
struct PeticionRegistrada {
    std::string metodo;
    std::string ruta;  // decoded path, without the query
    std::map<std::string, std::string> parametros;
    std::map<std::string, std::string> cabeceras;  // names in lower case
    std::string cuerpo;                            // kept whole up to 64 KiB
    std::size_t tamano_cuerpo = 0;

    std::string cabecera(const std::string& nombre_minusculas) const;
    bool tiene_cabecera(const std::string& nombre_minusculas) const;
};

// An answer given instead of the emulated one, to the next `veces` requests
// whose method matches and whose path starts with `prefijo_ruta`.
struct FalloInyectado {
    std::string metodo;
    std::string prefijo_ruta;
    int estado = 500;
    std::map<std::string, std::string> cabeceras;
    std::string cuerpo;
    int veces = 1;
};

// A cpp-httplib server on 127.0.0.1 with a port chosen by the system, its own
// thread, a request log and fault injection. The emulators of the outside
// services are built on it.
class ServidorEmulado {
  public:
    using Manejador = std::function<void(const PeticionRegistrada&, httplib::Response&)>;

    explicit ServidorEmulado(Manejador manejador);
    ~ServidorEmulado();
    ServidorEmulado(const ServidorEmulado&) = delete;
    ServidorEmulado& operator=(const ServidorEmulado&) = delete;

    int puerto() const { return puerto_; }
    // http://127.0.0.1:PORT
    std::string url() const;
    // The same server under another host name, for redirects that must count
    // as going to another host.
    std::string url_otro_anfitrion() const;

    std::vector<PeticionRegistrada> peticiones() const;
    std::vector<PeticionRegistrada> peticiones_a(const std::string& prefijo_ruta) const;
    void limpiar_registro();
    void inyectar_fallo(FalloInyectado fallo);

  private:
    void atender(const httplib::Request& solicitud, httplib::Response& respuesta);

    Manejador manejador_;
    std::unique_ptr<httplib::Server> servidor_;
    std::thread hilo_;
    int puerto_ = 0;
    mutable std::mutex mutex_;
    std::vector<PeticionRegistrada> registro_;
    std::deque<FalloInyectado> fallos_;
};

// Answers with a JSON text.
void responder_json(httplib::Response& respuesta, int estado, const std::string& json);
