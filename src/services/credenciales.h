#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/http.h"

// What a Google sign-in yields. Plain data, copied freely.
struct DatosCredencial {
    std::string token;
    std::string refresh_token;
    std::string token_uri;
    std::string client_id;
    std::string client_secret;
    std::vector<std::string> scopes;
    // Seconds since the epoch, UTC; absent when the expiry is unknown.
    std::optional<std::int64_t> expiry;

    // The serialized record: an object with the keys token, refresh_token,
    // token_uri, client_id, client_secret, scopes (list) and expiry (RFC 3339
    // UTC such as "2026-12-15T12:00:00Z", or null).
    nlohmann::json a_json() const;
    // Absent when the value is not an object holding a token or a refresh token.
    static std::optional<DatosCredencial> desde_json(const nlohmann::json& valor);
};

// The instants an RFC 3339 time can name here: years 0001 to 9999.
constexpr std::int64_t EPOCH_MINIMO_RFC3339 = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t EPOCH_MAXIMO_RFC3339 = 253402300799;  // 9999-12-31T23:59:59Z

// "2026-12-15T12:00:00Z"; empty for an instant outside the range above.
std::string formatear_rfc3339(std::int64_t segundos_epoch);
// "YYYY-MM-DD" then "T", "t" or a space, "hh:mm:ss" with an optional fraction,
// and an optional zone ("Z", "z", "+hh:mm", "-hh:mm"; none means UTC). Every
// field is range-checked; absent for anything else.
std::optional<std::int64_t> leer_rfc3339(const std::string& texto);

// The token endpoint refused the grant itself (`invalid_grant` and its kin on a
// 400 or 401 answer): the refresh token will never work again and only a new
// sign-in helps. Every other renewal failure (no connection, a server error,
// an answer that is not a valid one) is a plain ErrorRed, and the stored
// credential is still good.
class ErrorRenovacionRechazada : public ErrorRed {
  public:
    using ErrorRed::ErrorRed;
};

// A token endpoint's successful answer, every field checked.
struct RespuestaToken {
    std::string access_token;
    std::string refresh_token;  // empty when the answer carries none
    std::optional<std::int64_t> expires_in;
    std::optional<std::string> scope;
};
// Longest lifetime taken from an answer (about 68 years); anything beyond is
// not a real answer and must not push an expiry past what can be stored.
constexpr std::int64_t VIDA_MAXIMA_TOKEN = 2147483647;
// Absent when the body is not such an answer: not a JSON object, no access
// token, or a field of the wrong type or out of range (`expires_in` must be a
// whole number of seconds from 0 to VIDA_MAXIMA_TOKEN).
std::optional<RespuestaToken> leer_respuesta_token(const std::string& cuerpo);
// Whether an error answer of the token endpoint is the refusal described above.
bool es_rechazo_de_concesion(long estado, const std::string& cuerpo);

using Reloj = std::function<std::int64_t()>;  // seconds since the epoch
std::int64_t reloj_real();

// Credentials shared by the Drive clients of several threads. Renewal happens
// under the lock, so two workers that find the token expired renew it once.
// A renewed token lives in memory only.
class Credenciales {
  public:
    // Seconds before the real expiry at which a token already counts as expired,
    // so that a request never leaves with a token that dies in flight.
    static constexpr std::int64_t MARGEN_EXPIRACION = 60;

    explicit Credenciales(DatosCredencial datos, Reloj reloj = reloj_real);

    DatosCredencial instantanea() const;
    bool valido() const;     // access token present and not expired
    bool expirado() const;   // expiry known and reached (less the margin)
    bool renovable() const;  // holds a refresh token

    // The access token to send, renewed first through the token endpoint when
    // expired. Raises ErrorRed when renewal is needed and fails.
    std::string token_acceso(ClienteHttp& http);
    // Renews unconditionally. Raises ErrorRenovacionRechazada when the endpoint
    // refuses the grant, ErrorRed on any other failure.
    void renovar(ClienteHttp& http);
    // How many renewals these credentials went through (a front end that
    // keeps the file current saves them after a run when this moved).
    int renovaciones() const;

  private:
    bool expirado_sin_bloqueo() const;
    void renovar_sin_bloqueo(ClienteHttp& http);

    mutable std::mutex mutex_;
    DatosCredencial datos_;
    Reloj reloj_;
    int renovaciones_ = 0;
};
