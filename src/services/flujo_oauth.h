#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/credenciales.h"

// OAuth 2.0 for an installed application with a loopback redirect (RFC 8252):
// the browser is sent to the authorization endpoint and comes back to a
// one-shot HTTP listener on this machine with the authorization code, which
// is exchanged with PKCE (S256) at the token endpoint.

// Every failure of a sign-in: the listener could not start, the wait ended,
// the redirect carried another state, an error or no code, the exchange was
// refused.
class ErrorOAuth : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The installed-application registration, in Google's client-secrets format
// (the object under the top-level key "installed").
struct ConfiguracionClienteOAuth {
    std::string client_id;
    std::string project_id;
    std::string auth_uri;
    std::string token_uri;
    std::string client_secret;
    std::vector<std::string> redirect_uris;

    // Absent when the value has no "installed" object with a client id and
    // both endpoints.
    static std::optional<ConfiguracionClienteOAuth> desde_json(const nlohmann::json& secretos);
    nlohmann::json a_json() const;
};

// Lets another thread end a sign-in's wait for the browser at once.
class Cancelacion {
  public:
    void cancelar();
    bool cancelada() const { return cancelada_.load(); }

    // `despertar` runs (on the cancelling thread) when cancelar is called, or
    // at once when it already was. The id removes it again.
    int al_cancelar(std::function<void()> despertar);
    void quitar(int id);

  private:
    std::atomic<bool> cancelada_{false};
    std::mutex mutex_;
    std::map<int, std::function<void()>> despertadores_;
    int siguiente_ = 0;
};

// The cancellation that governs sign-ins started on the current thread while
// the scope lives. Sign-ins are started deep inside `autenticar`, which takes
// no arguments, so the sign-in thread hands its cancellation down this way.
class AmbitoCancelacion {
  public:
    explicit AmbitoCancelacion(std::shared_ptr<Cancelacion> cancelacion);
    ~AmbitoCancelacion();
    AmbitoCancelacion(const AmbitoCancelacion&) = delete;
    AmbitoCancelacion& operator=(const AmbitoCancelacion&) = delete;

    static std::shared_ptr<Cancelacion> actual();

  private:
    std::shared_ptr<Cancelacion> anterior_;
};

// Opens an address in the user's browser. True when it was handed to
// something that will show it.
using AbridorNavegador = std::function<bool(const std::string& url)>;

// Replaces the way sign-ins open the browser for the whole process (the
// window installs the desktop's own opener, tests play the browser). An empty
// function restores the default: the desktop's default handler, or, without a
// desktop, the address printed on standard output for the user to open
// elsewhere.
void establecer_abridor_navegador(AbridorNavegador abridor);
bool abrir_en_navegador(const std::string& url);
// The same opener without the printed fallback, for callers that tell the
// user about an address in their own words.
bool abrir_direccion_en_navegador(const std::string& url);
// The default opener of this platform (no output when it fails).
bool abrir_con_manejador_del_escritorio(const std::string& url);

// What the listener answers to the redirect request.
struct RespuestaLocal {
    std::string tipo_contenido;
    std::string cuerpo;
};

// The address of the redirect request (scheme, host, port, path and query)
// and what to answer.
using ManejadorRedireccion = std::function<RespuestaLocal(const std::string& uri_completa)>;

struct OpcionesLoopback {
    std::string host = "localhost";  // the host of the redirect address
    int puerto = 0;                  // 0: the system picks a free one
    // An abandoned browser must not keep the sign-in waiting for ever.
    std::chrono::milliseconds limite = std::chrono::minutes(5);
    // Null: the cancellation of the current thread's scope, if any.
    std::shared_ptr<Cancelacion> cancelacion;
};

// The one-shot listener. It listens on the loopback interface only
// (127.0.0.1, and ::1 when the system has it) on one port for both, and serves
// until the first GET of the redirect path "/"; other requests (a favicon, a
// probe) are answered 404 and the wait goes on.
class ServidorLoopback {
  public:
    // Raises ErrorOAuth when no loopback port can be opened.
    explicit ServidorLoopback(OpcionesLoopback opciones);
    ~ServidorLoopback();
    ServidorLoopback(const ServidorLoopback&) = delete;
    ServidorLoopback& operator=(const ServidorLoopback&) = delete;

    int puerto() const { return puerto_; }
    // "http://<host>:<port>/"
    std::string uri_redireccion() const;

    // Blocks the calling thread (which needs a Qt application object, as every
    // thread of the program has) until the redirect arrives and has been
    // answered; returns its full address. Raises ErrorOAuth when the time
    // limit passes or the sign-in is cancelled.
    std::string esperar_redireccion(const ManejadorRedireccion& manejador);

  private:
    struct Estado;
    OpcionesLoopback opciones_;
    std::unique_ptr<Estado> estado_;
    int puerto_ = 0;
};

// One sign-in attempt: fresh state and PKCE verifier each time the
// authorization address is built.
class FlujoOAuth {
  public:
    FlujoOAuth(ConfiguracionClienteOAuth cliente, std::vector<std::string> alcances);

    const ConfiguracionClienteOAuth& cliente() const { return cliente_; }
    const std::vector<std::string>& alcances() const { return alcances_; }

    std::string redirect_uri;

    // The authorization address with response_type, client_id, redirect_uri,
    // scope, state and the S256 code challenge, plus `extra` (prompt,
    // access_type...).
    std::string url_autorizacion(
        const std::vector<std::pair<std::string, std::string>>& extra = {});

    // Checks the redirect address against this attempt (state first, then an
    // error reported by the server, then the code) and exchanges the code for
    // credentials at the token endpoint. Raises ErrorOAuth on any failure.
    DatosCredencial intercambiar(const std::string& uri_respuesta, Reloj reloj = reloj_real);
    // Whether the redirect address carries the state of this attempt.
    bool es_de_esta_solicitud(const std::string& uri_respuesta) const;

  private:
    ConfiguracionClienteOAuth cliente_;
    std::vector<std::string> alcances_;
    std::string state_;
    std::string verificador_;
};

// A whole loopback sign-in: listener, authorization address with prompt
// "select_account" and access_type "offline" (Google shows the account chooser
// and issues a refresh token), browser, wait, answer, exchange.
// `tras_redireccion` runs once the browser has its answer.
DatosCredencial ejecutar_inicio_loopback(FlujoOAuth& flujo, const OpcionesLoopback& opciones,
                                         const ManejadorRedireccion& manejador,
                                         const std::function<void()>& tras_redireccion = {});

// The plain loopback sign-in: the same listener and authorization parameters
// (prompt "select_account", access_type "offline"), answered with a short
// plain-text confirmation.
DatosCredencial ejecutar_servidor_local(FlujoOAuth& flujo, const OpcionesLoopback& opciones = {});

// Random bytes as unpadded URL-safe base64 (for state and PKCE verifiers).
std::string texto_aleatorio_seguro(std::size_t bytes);
// The S256 code challenge of a PKCE verifier.
std::string desafio_pkce_s256(const std::string& verificador);
