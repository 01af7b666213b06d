#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "almacen_drive.h"
#include "cuota_escrituras.h"
#include "inyector_fallos.h"
#include "oauth_emulado.h"
#include "registro_peticiones.h"
#include "rutas_drive.h"
#include "sesiones_subida.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace emulador {

struct OpcionesEmulador {
    // 0: a free port chosen by the system (read it back with `puerto()`).
    int puerto = 0;
    // Without content only sizes and digests are kept: for benchmarks of
    // millions of files.
    bool conservar_contenido = true;
    // Off: Drive requests are served without a bearer token.
    bool exigir_token = true;
    PerfilCuenta perfil;
    OpcionesOAuth oauth;
    // Each kept-alive connection holds one server thread, and the added
    // latency is slept on it: enough for every client of a run (planning,
    // transfers, the window's listings) to be served at the same time.
    std::size_t hilos = 96;
    std::size_t limite_registro = 50000;
};

// A Google Drive v3 and Google OAuth emulator on 127.0.0.1, for tests,
// benchmarks and the demo. Drive answers below /drive/v3 and
// /upload/drive/v3, the authorization endpoint at /o/oauth2/auth and the
// token endpoint at /token, all on one port. Tests reach into its parts: the
// store (seed and inspect), the fault injector, the request log and OAuth
// (add, expire and revoke tokens).
class EmuladorDrive {
  public:
    explicit EmuladorDrive(OpcionesEmulador opciones = {});
    ~EmuladorDrive();
    EmuladorDrive(const EmuladorDrive&) = delete;
    EmuladorDrive& operator=(const EmuladorDrive&) = delete;

    // Binds and starts serving; raises std::runtime_error when the port
    // cannot be bound.
    void iniciar();
    void detener();

    int puerto() const { return puerto_; }
    std::string url_base() const;          // http://127.0.0.1:PORT
    std::string url_autorizacion() const;  // .../o/oauth2/auth
    std::string url_token() const;         // .../token

    AlmacenDrive& almacen() { return almacen_; }
    InyectorFallos& fallos() { return fallos_; }
    RegistroPeticiones& registro() { return registro_; }
    EmuladorOAuth& oauth() { return oauth_; }
    GestorSubidas& subidas() { return subidas_; }
    // Google's per-user write limit (off until a rate is set).
    CuotaEscrituras& cuota() { return cuota_; }
    // The most requests that were sleeping their added latency at once since
    // the last reset: shows that the latency overlaps instead of queueing.
    int max_simultaneas() const { return max_simultaneas_.load(); }
    void reiniciar_max_simultaneas() { max_simultaneas_ = 0; }
    void establecer_perfil(PerfilCuenta perfil);

    // A new access token, valid for `segundos`, that the Drive routes accept.
    std::string emitir_token_acceso(std::int64_t segundos = 3600);

  private:
    using Manejador = std::function<void(const httplib::Request&, httplib::Response&, unsigned&)>;
    using Clasificador = std::function<unsigned(const httplib::Request&)>;
    std::function<void(const httplib::Request&, httplib::Response&)> envolver(
        Clasificador clasificar, bool con_token, Manejador manejador);
    void registrar_rutas();

    OpcionesEmulador opciones_;
    AlmacenDrive almacen_;
    GestorSubidas subidas_;
    InyectorFallos fallos_;
    CuotaEscrituras cuota_;
    std::atomic<int> en_latencia_{0};
    std::atomic<int> max_simultaneas_{0};
    RegistroPeticiones registro_;
    EmuladorOAuth oauth_;
    RutasDrive rutas_;
    std::unique_ptr<httplib::Server> servidor_;
    std::thread hilo_;
    int puerto_ = 0;
};

}  // namespace emulador
