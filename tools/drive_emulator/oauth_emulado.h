#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "utilidades_emulador.h"

namespace emulador {

extern const char* const ALCANCE_DRIVE;

struct OpcionesOAuth {
    // Empty: any client is accepted (the emulator serves every build).
    std::string client_id;
    std::string client_secret;
    std::int64_t duracion_acceso_segundos = 3599;
};

// What an endpoint answers: a redirect (`ubicacion`), a JSON body or a text page.
struct RespuestaOAuth {
    int estado = 200;
    std::string ubicacion;
    nlohmann::json cuerpo;
    std::string texto;
};

// Google's OAuth 2.0 endpoints for installed applications, without a user in
// front: the authorization endpoint approves at once and redirects to the
// loopback address with a code, so a test can play the browser with one GET.
// The token endpoint checks the client, the redirect address and the PKCE
// verifier, issues access tokens with a lifetime and refresh tokens, and the
// Drive routes ask it whether a bearer token is valid.
class EmuladorOAuth {
  public:
    enum class Validez { Valido, Ausente, Invalido, SinAlcance };

    explicit EmuladorOAuth(OpcionesOAuth opciones = {});

    RespuestaOAuth autorizar(const Parametros& consulta);
    // `cabecera_autorizacion`: the Authorization header, for clients that send
    // their credentials with HTTP Basic instead of in the form.
    RespuestaOAuth token(const Parametros& formulario, const std::string& cabecera_autorizacion);
    RespuestaOAuth revocar(const Parametros& formulario);

    // The Authorization header of a Drive request.
    Validez validar_acceso(const std::string& cabecera_autorizacion) const;

    // Test hooks.
    void agregar_token_acceso(const std::string& token, std::int64_t segundos = 3600,
                              std::vector<std::string> alcances = {});
    void expirar_token_acceso(const std::string& token);
    void expirar_todos_los_tokens();
    std::string agregar_token_refresco(std::vector<std::string> alcances = {ALCANCE_DRIVE},
                                       std::string client_id = "");
    void revocar_token_refresco(const std::string& token);
    // Makes the authorization endpoint answer as if the user refused consent.
    void denegar_consentimiento(bool denegar);
    // Grants these scopes instead of the requested ones (a narrower grant).
    void conceder_alcances(std::optional<std::vector<std::string>> alcances);
    // Seconds since the epoch; replaceable so tests can move time forward.
    void establecer_reloj(std::function<std::int64_t()> reloj);
    std::size_t tokens_de_acceso_emitidos() const;

  private:
    struct Codigo {
        std::string client_id;
        std::string redirect_uri;
        std::vector<std::string> alcances;
        std::string desafio;
        std::string metodo_desafio;
        std::int64_t expira;
    };
    struct Acceso {
        std::int64_t expira;
        std::vector<std::string> alcances;
    };
    struct Refresco {
        std::string client_id;
        std::vector<std::string> alcances;
        bool revocado = false;
    };

    std::int64_t ahora() const;
    std::optional<RespuestaOAuth> comprobar_cliente(const std::string& client_id,
                                                    const std::string& client_secret) const;
    std::string emitir_acceso(const std::vector<std::string>& alcances);

    OpcionesOAuth opciones_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Codigo> codigos_;
    std::unordered_map<std::string, Acceso> accesos_;
    std::unordered_map<std::string, Refresco> refrescos_;
    bool denegar_ = false;
    std::optional<std::vector<std::string>> alcances_forzados_;
    std::function<std::int64_t()> reloj_;
    std::size_t emitidos_ = 0;
};

}  // namespace emulador
