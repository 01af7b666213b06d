#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ClienteHttp;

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

std::string formatear_rfc3339(std::int64_t segundos_epoch);
std::optional<std::int64_t> leer_rfc3339(const std::string& texto);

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
    // Renews unconditionally. Raises ErrorRed on failure (invalid_grant included).
    void renovar(ClienteHttp& http);

  private:
    bool expirado_sin_bloqueo() const;
    void renovar_sin_bloqueo(ClienteHttp& http);

    mutable std::mutex mutex_;
    DatosCredencial datos_;
    Reloj reloj_;
};
