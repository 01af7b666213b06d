#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;

// The only failures allowed to travel out of a request layer: an answer with
// an HTTP error status, and everything else that kept a request from getting
// an answer (no connection, time-out, malformed answer, failed renewal).
class ErrorHttp : public std::runtime_error {
  public:
    // what() is describir_error_http(estado, cuerpo).
    ErrorHttp(long estado, std::string cuerpo, std::map<std::string, std::string> cabeceras = {});
    long estado() const { return estado_; }
    const std::string& cuerpo() const { return cuerpo_; }
    // The service's reason for the refusal ("storageQuotaExceeded"), or "".
    std::string razon() const;
    // Response headers, names in lower case.
    const std::map<std::string, std::string>& cabeceras() const { return cabeceras_; }

  private:
    long estado_;
    std::string cuerpo_;
    std::map<std::string, std::string> cabeceras_;
};

// The one-line text of an HTTP failure, for log lines and messages: the
// status with the message and reason of a JSON error body ("HTTP 403: User
// rate limit exceeded. (userRateLimitExceeded)"), or with the first line of
// any other body, shortened. The whole body stays in ErrorHttp::cuerpo.
std::string describir_error_http(long estado, const std::string& cuerpo);

class ErrorRed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A local file that could not be read, or changed while it was being sent:
// the service never saw it, and sending again as it is will not help.
class ErrorArchivoLocal : public ErrorRed {
  public:
    using ErrorRed::ErrorRed;
};

// The caller stopped the transfer through its progress callback (a run being
// stopped). Never worth another attempt.
class ErrorCancelado : public ErrorRed {
  public:
    ErrorCancelado() : ErrorRed("Cancelado") {}
};

// One piece of a request body: either bytes held in memory or a segment of a
// file that is read from disk while sending, so large uploads never sit in
// memory and the same request can be sent again unchanged.
struct ParteCuerpo {
    std::string datos;
    std::string archivo;
    std::int64_t desplazamiento = 0;
    std::int64_t longitud = 0;

    static ParteCuerpo texto(std::string datos);
    static ParteCuerpo segmento(std::string archivo, std::int64_t desplazamiento,
                                std::int64_t longitud);
    std::int64_t tamano() const;
};

struct PeticionHttp {
    std::string metodo = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::vector<ParteCuerpo> cuerpo;
    // When set, a successful (2xx) answer's body is streamed into this file
    // instead of memory; error bodies always stay in memory.
    std::string archivo_destino;
    bool seguir_redirecciones = false;
    // Called with the bytes sent so far and the body size, also while
    // waiting for the answer (about once a second); returning false aborts
    // the transfer (reported as ErrorCancelado).
    std::function<bool(std::int64_t enviados, std::int64_t total)> progreso;

    void poner_cuerpo(std::string datos);
    std::int64_t tamano_cuerpo() const;
};

struct RespuestaHttp {
    long estado = 0;
    std::map<std::string, std::string> cabeceras;  // names in lower case
    std::string cuerpo;

    std::string cabecera(const std::string& nombre_minusculas) const;
    bool exitosa() const { return estado >= 200 && estado < 300; }
};

// A blocking HTTP client around one curl easy handle. One per thread: the
// handle keeps the connection (and TLS session) alive between requests.
class ClienteHttp {
  public:
    ClienteHttp();
    ~ClienteHttp();
    ClienteHttp(const ClienteHttp&) = delete;
    ClienteHttp& operator=(const ClienteHttp&) = delete;

    // Sends the request and returns whatever status the server answered.
    // Raises ErrorRed when no complete answer arrives.
    RespuestaHttp enviar(const PeticionHttp& peticion);

    // Connect time-out, and how long a transfer may make no progress at all
    // before it is abandoned: no call can hang forever.
    void establecer_tiempos_espera(long conexion_segundos, long inactividad_segundos);

    // An instant by which every request of this client has ended: each one
    // gets what is left as its whole time limit, and one asked for later
    // fails at once with ErrorRed. For answers a person waits for within a
    // bound (a status query), never for transfers.
    using Plazo = std::chrono::steady_clock::time_point;
    void establecer_plazo(std::optional<Plazo> plazo) { plazo_ = plazo; }

  private:
    CURL* curl_;
    long conexion_segundos_;
    long inactividad_segundos_;
    std::optional<Plazo> plazo_;
};

// Percent-encodes every byte outside the unreserved set of RFC 3986.
std::string codificar_url(const std::string& texto);
// "a=1&b=2" with both sides percent-encoded.
std::string construir_consulta(const std::vector<std::pair<std::string, std::string>>& parametros);
// Form body for application/x-www-form-urlencoded.
std::string construir_formulario(const std::vector<std::pair<std::string, std::string>>& campos);

// The address of an outside service: the environment variable when set (tests,
// benchmarks, mirrors), else the real service. Trailing slashes are removed.
std::string url_servicio(const char* variable, const std::string& predeterminada);
