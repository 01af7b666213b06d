// The stored Google credential record and the token endpoint's answers: a
// record that reads back is written and read again unchanged, and an answer
// taken as valid carries a usable token and a lifetime within range.
#include <nlohmann/json.hpp>

#include "apoyo_fuzz.h"
#include "services/credenciales.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string texto = como_texto(datos, tamano);

    const nlohmann::json valor = nlohmann::json::parse(texto, nullptr, false);
    if (auto registro = DatosCredencial::desde_json(valor)) {
        const auto otra_vez = DatosCredencial::desde_json(nlohmann::json::parse(
            registro->a_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        EXIGIR(otra_vez);
        EXIGIR(otra_vez->token == registro->token);
        EXIGIR(otra_vez->refresh_token == registro->refresh_token);
        EXIGIR(otra_vez->scopes == registro->scopes);
        EXIGIR(otra_vez->expiry == registro->expiry);
        Credenciales credenciales(*registro, [] { return std::int64_t{1797336000}; });
        (void)credenciales.valido();
        (void)credenciales.expirado();
    }

    if (auto respuesta = leer_respuesta_token(texto)) {
        EXIGIR(!respuesta->access_token.empty());
        if (respuesta->expires_in) {
            EXIGIR(*respuesta->expires_in >= 0 && *respuesta->expires_in <= VIDA_MAXIMA_TOKEN);
        }
    }
    (void)es_rechazo_de_concesion(400, texto);
    return 0;
}
