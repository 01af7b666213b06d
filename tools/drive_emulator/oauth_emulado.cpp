/*
 * Plays the OAuth server with in-memory tables of codes, access tokens and refresh tokens.
 * autorizar stores a short-lived code and returns it in a redirect, token trades that code for an
 * access and a refresh token or renews access from a refresh token, and validar_acceso looks up
 * the bearer token of a Drive request. Expiry is kept as an absolute second and compared with
 * ahora, so a replaced clock affects tokens already issued. One non-recursive mutex guards the
 * tables, the clock and the test switches: public methods take it, and the private helpers rely on
 * their caller holding it.
 */
#include "oauth_emulado.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

namespace emulador {

// A const at namespace scope is normally private to its file; the extern declaration in the header
// is what makes this one visible elsewhere. validar_acceso compares it as a prefix, so a change
// here also changes which narrower scopes pass.
const char* const ALCANCE_DRIVE = "https://www.googleapis.com/auth/drive";

namespace {

// A code issued at second 1000 expires at 1600: it is still accepted at 1599 and refused from 1600
// on.
constexpr std::int64_t VIDA_CODIGO_SEGUNDOS = 600;

// Returns random bytes as unpadded URL-safe base64, so the result fits in a query string without
// escaping. 24 bytes give 32 characters; 32 bytes give 44 with one '=', hence 43 once it is
// removed.
std::string aleatorio(std::size_t bytes) {
    std::vector<unsigned char> datos(bytes);
    RAND_bytes(datos.data(), static_cast<int>(datos.size()));
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. For 32 bytes that is 4 * 11 + 1 = 45.
    std::vector<unsigned char> b64(4 * ((bytes + 2) / 3) + 1);
    int n = EVP_EncodeBlock(b64.data(), datos.data(), static_cast<int>(datos.size()));
    std::string salida(reinterpret_cast<char*>(b64.data()), static_cast<std::size_t>(n));
    salida.erase(std::remove(salida.begin(), salida.end(), '='), salida.end());
    std::replace(salida.begin(), salida.end(), '+', '-');
    std::replace(salida.begin(), salida.end(), '/', '_');
    return salida;
}

std::vector<std::string> partir_alcances(const std::string& texto) {
    std::vector<std::string> salida;
    std::size_t i = 0;
    while (i < texto.size()) {
        std::size_t fin = texto.find(' ', i);
        if (fin == std::string::npos)
            fin = texto.size();
        // Skips the empty pieces left by leading or repeated spaces: "a  b" gives two scopes. A
        // text of spaces alone gives none, which autorizar treats as a missing scope.
        if (fin > i)
            salida.push_back(texto.substr(i, fin - i));
        i = fin + 1;
    }
    return salida;
}

std::string unir_alcances(const std::vector<std::string>& alcances) {
    std::string salida;
    for (const auto& a : alcances) {
        salida += salida.empty() ? a : " " + a;
    }
    return salida;
}

// Installed applications may use any port of a loopback address over plain HTTP.
bool es_redireccion_loopback(const std::string& uri) {
    // The scheme is matched in lower case and must be plain http; an https address is refused too.
    const std::string prefijo = "http://";
    if (uri.rfind(prefijo, 0) != 0) {
        return false;
    }
    std::string resto = uri.substr(prefijo.size());
    // The host ends at the first path, query or fragment mark. With none of them, npos makes
    // substr take the whole rest.
    std::size_t fin_anfitrion = resto.find_first_of("/?#");
    std::string anfitrion = resto.substr(0, fin_anfitrion);
    std::string sin_puerto = anfitrion;
    if (!anfitrion.empty() && anfitrion[0] == '[') {
        // An IPv6 address contains colons, so it is cut at the bracket instead of at the first
        // colon. If ']' is missing, npos + 1 wraps to 0 and the empty host fails the final
        // comparison.
        sin_puerto = anfitrion.substr(0, anfitrion.find(']') + 1);
    } else {
        std::size_t dos_puntos = anfitrion.find(':');
        sin_puerto = anfitrion.substr(0, dos_puntos);
        if (dos_puntos != std::string::npos) {
            std::string puerto = anfitrion.substr(dos_puntos + 1);
            // Requiring digits refuses "localhost:" and also "localhost:80@example", where the
            // real host would come after the '@'.
            if (puerto.empty() || !std::all_of(puerto.begin(), puerto.end(), ::isdigit)) {
                return false;
            }
        }
    }
    // The match is exact, so a longer name such as "localhost.example" doesn't pass.
    return sin_puerto == "127.0.0.1" || sin_puerto == "localhost" || sin_puerto == "[::1]";
}

// Answers with a page and leaves ubicacion empty, for errors that the user's browser shows in
// place of returning to the application.
RespuestaOAuth pagina_error(int estado, const std::string& error, const std::string& detalle) {
    RespuestaOAuth r;
    r.estado = estado;
    r.texto = "<html><body><h1>Error " + std::to_string(estado) + ": " + error + "</h1><p>" +
              detalle + "</p></body></html>";
    return r;
}

RespuestaOAuth error_json(int estado, const std::string& error, const std::string& descripcion) {
    RespuestaOAuth r;
    r.estado = estado;
    r.cuerpo = {{"error", error}, {"error_description", descripcion}};
    return r;
}

std::string redirigir(const std::string& base,
                      const std::vector<std::pair<std::string, std::string>>& parametros) {
    std::string url = base;
    // An address that already has a query is extended: "/cb?x=1" becomes "/cb?x=1&code=...", while
    // "/cb" gets '?' first and '&' from the second parameter on.
    char separador = base.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [clave, val] : parametros) {
        url += separador;
        url += codificar_componente(clave) + "=" + codificar_componente(val);
        separador = '&';
    }
    return url;
}

// Returns an empty string for input that can't be decoded. token then finds no colon in it and
// keeps the credentials from the form.
std::string decodificar_base64(const std::string& texto) {
    std::vector<unsigned char> salida(texto.size() + 4);
    int n = EVP_DecodeBlock(salida.data(), reinterpret_cast<const unsigned char*>(texto.data()),
                            static_cast<int>(texto.size()));
    if (n < 0)
        return "";
    // EVP_DecodeBlock counts padding as zero bytes, so they are subtracted by hand: "YTo=" decodes
    // to 3 bytes, and removing 1 leaves "a:". The min keeps the length from going below zero.
    std::size_t relleno = 0;
    for (auto it = texto.rbegin(); it != texto.rend() && *it == '='; ++it)
        ++relleno;
    return std::string(reinterpret_cast<char*>(salida.data()),
                       static_cast<std::size_t>(n) - std::min<std::size_t>(relleno, n));
}

}  // namespace

EmuladorOAuth::EmuladorOAuth(OpcionesOAuth opciones) : opciones_(std::move(opciones)) {}

// Call with mutex_ held, since establecer_reloj can replace reloj_ from another thread. For the
// same reason the installed clock must not call back into this object: the mutex is already locked
// and would deadlock.
std::int64_t EmuladorOAuth::ahora() const {
    if (reloj_) {
        return reloj_();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The order of checks decides how an error travels. The client and the redirect address come first
// and fail with a page; once the address is accepted, a wrong response_type or a refusal goes back
// to the application through it.
RespuestaOAuth EmuladorOAuth::autorizar(const Parametros& consulta) {
    std::string client_id = valor(consulta, "client_id");
    std::string redirect_uri = valor(consulta, "redirect_uri");
    std::string state = valor(consulta, "state");
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_id.empty() || (!opciones_.client_id.empty() && client_id != opciones_.client_id)) {
        return pagina_error(401, "invalid_client", "The OAuth client was not found.");
    }
    // Without a valid redirect address nothing may be sent anywhere: a page, not a redirect.
    if (!es_redireccion_loopback(redirect_uri)) {
        return pagina_error(400, "redirect_uri_mismatch",
                            "The redirect URI in the request does not match the ones authorized "
                            "for the OAuth client.");
    }
    auto error_redirigido = [&](const std::string& error) {
        RespuestaOAuth r;
        r.estado = 302;
        std::vector<std::pair<std::string, std::string>> p{{"error", error}};
        // Tests for presence, not content: a state sent empty is returned empty, and one never
        // sent isn't invented.
        if (consulta.count("state"))
            p.emplace_back("state", state);
        r.ubicacion = redirigir(redirect_uri, p);
        return r;
    };
    if (valor(consulta, "response_type") != "code") {
        return error_redirigido("unsupported_response_type");
    }
    auto alcances = partir_alcances(valor(consulta, "scope"));
    if (alcances.empty()) {
        return pagina_error(400, "invalid_request", "Missing required parameter: scope");
    }
    std::string desafio = valor(consulta, "code_challenge");
    std::string metodo = valor(consulta, "code_challenge_method");
    // PKCE defines "plain" as the method when a challenge comes without one. With no challenge at
    // all, token asks for no verifier later.
    if (!desafio.empty() && metodo.empty()) {
        metodo = "plain";
    }
    if (!metodo.empty() && metodo != "S256" && metodo != "plain") {
        return pagina_error(400, "invalid_request", "Invalid code_challenge_method");
    }
    // Checked after the parameters, so a malformed request still gets its own error while refusal
    // is switched on.
    if (denegar_) {
        return error_redirigido("access_denied");
    }
    // The granted scopes are fixed here. A later conceder_alcances doesn't alter codes already
    // issued, nor the tokens obtained from them.
    Codigo codigo{client_id, redirect_uri, alcances_forzados_ ? *alcances_forzados_ : alcances,
                  desafio,   metodo,       ahora() + VIDA_CODIGO_SEGUNDOS};
    std::string texto_codigo = "4/emu-" + aleatorio(24);
    // Must be read before the next line moves codigo into the table.
    std::string alcance_texto = unir_alcances(codigo.alcances);
    codigos_[texto_codigo] = std::move(codigo);
    RespuestaOAuth r;
    r.estado = 302;
    std::vector<std::pair<std::string, std::string>> p;
    if (consulta.count("state"))
        p.emplace_back("state", state);
    p.emplace_back("code", texto_codigo);
    // Reports the scopes granted, which can differ from those requested, so the application can
    // notice a narrower grant.
    p.emplace_back("scope", alcance_texto);
    r.ubicacion = redirigir(redirect_uri, p);
    return r;
}

// Returns nullopt when the client passes. An empty client_id is refused even when any client is
// accepted; the secret is compared only if one was configured.
std::optional<RespuestaOAuth> EmuladorOAuth::comprobar_cliente(
    const std::string& client_id, const std::string& client_secret) const {
    if (client_id.empty() || (!opciones_.client_id.empty() && client_id != opciones_.client_id)) {
        return error_json(401, "invalid_client", "The OAuth client was not found.");
    }
    if (!opciones_.client_secret.empty() && client_secret != opciones_.client_secret) {
        return error_json(401, "invalid_client", "Unauthorized");
    }
    return std::nullopt;
}

// Doesn't lock: token already holds mutex_, and taking it again would deadlock. The counter covers
// tokens issued through this path, not those added with agregar_token_acceso.
std::string EmuladorOAuth::emitir_acceso(const std::vector<std::string>& alcances) {
    std::string token = "ya29.emu-" + aleatorio(32);
    accesos_[token] = Acceso{ahora() + opciones_.duracion_acceso_segundos, alcances};
    ++emitidos_;
    return token;
}

RespuestaOAuth EmuladorOAuth::token(const Parametros& formulario,
                                    const std::string& cabecera_autorizacion) {
    std::string client_id = valor(formulario, "client_id");
    std::string client_secret = valor(formulario, "client_secret");
    // Scheme names ignore case, hence the lowering. substr(0, 6) is fine on an empty or short
    // header, and substr(6) runs only once six characters have matched.
    if (a_minusculas(cabecera_autorizacion.substr(0, 6)) == "basic ") {
        std::string par = decodificar_base64(recortar(cabecera_autorizacion.substr(6)));
        // Splits at the first colon, so later ones stay in the secret. Both halves are URL-decoded
        // after the split, which lets an id carry a colon as %3A. Credentials found here replace
        // those of the form.
        std::size_t dos_puntos = par.find(':');
        if (dos_puntos != std::string::npos) {
            client_id = decodificar_url(par.substr(0, dos_puntos), true);
            client_secret = decodificar_url(par.substr(dos_puntos + 1), true);
        }
    }
    std::string tipo = valor(formulario, "grant_type");
    std::lock_guard<std::mutex> lock(mutex_);
    if (tipo != "authorization_code" && tipo != "refresh_token") {
        if (tipo.empty()) {
            return error_json(400, "unsupported_grant_type", "Missing grant_type.");
        }
        return error_json(400, "unsupported_grant_type", "Invalid grant_type: " + tipo);
    }
    if (auto rechazo = comprobar_cliente(client_id, client_secret)) {
        return *rechazo;
    }
    RespuestaOAuth r;
    if (tipo == "authorization_code") {
        std::string texto_codigo = valor(formulario, "code");
        if (texto_codigo.empty()) {
            return error_json(400, "invalid_request", "Missing required parameter: code");
        }
        auto it = codigos_.find(texto_codigo);
        if (it == codigos_.end()) {
            return error_json(400, "invalid_grant", "Bad Request");
        }
        // A code is good for one exchange, successful or not, so a guessed
        // verifier cannot be retried against it.
        Codigo codigo = it->second;
        codigos_.erase(it);
        if (codigo.expira <= ahora() || codigo.client_id != client_id) {
            return error_json(400, "invalid_grant", "Bad Request");
        }
        // Compared as text with the address given to autorizar, so the port and path must be the
        // same even though any loopback port was acceptable there.
        if (valor(formulario, "redirect_uri") != codigo.redirect_uri) {
            return error_json(400, "redirect_uri_mismatch", "Bad Request");
        }
        if (!codigo.desafio.empty()) {
            std::string verificador = valor(formulario, "code_verifier");
            if (verificador.empty()) {
                return error_json(400, "invalid_grant", "Missing code verifier.");
            }
            // With S256 the stored challenge is the hash of the verifier, so the verifier is
            // hashed the same way before comparing; with plain they are compared directly.
            std::string esperado =
                codigo.metodo_desafio == "S256" ? sha256_base64url(verificador) : verificador;
            if (esperado != codigo.desafio) {
                return error_json(400, "invalid_grant", "Invalid code verifier.");
            }
        }
        std::string refresco = "1//emu-" + aleatorio(32);
        // Bound to this client and to the granted scopes; a renewal copies both limits from here
        // and not from the request.
        refrescos_[refresco] = Refresco{client_id, codigo.alcances, false};
        r.cuerpo = {{"access_token", emitir_acceso(codigo.alcances)},
                    {"expires_in", opciones_.duracion_acceso_segundos},
                    {"refresh_token", refresco},
                    {"scope", unir_alcances(codigo.alcances)},
                    {"token_type", "Bearer"}};
        return r;
    }
    std::string refresco = valor(formulario, "refresh_token");
    if (refresco.empty()) {
        return error_json(400, "invalid_request", "Missing required parameter: refresh_token");
    }
    auto it = refrescos_.find(refresco);
    // Revoked entries stay in the table with a mark, and get the same answer as unknown ones.
    if (it == refrescos_.end() || it->second.revocado) {
        return error_json(400, "invalid_grant", "Token has been expired or revoked.");
    }
    // An empty client_id, the default of agregar_token_refresco, lets any accepted client use the
    // token.
    if (!it->second.client_id.empty() && it->second.client_id != client_id) {
        return error_json(401, "unauthorized_client", "Unauthorized");
    }
    std::vector<std::string> alcances = it->second.alcances;
    // The response carries no refresh_token: the one presented isn't replaced and can be used
    // again until revoked.
    r.cuerpo = {{"access_token", emitir_acceso(alcances)},
                {"expires_in", opciones_.duracion_acceso_segundos},
                {"scope", unir_alcances(alcances)},
                {"token_type", "Bearer"}};
    return r;
}

// The form doesn't say which kind of token it holds, so both tables are tried. Revoking a refresh
// token twice succeeds both times, while an access token is erased and a second attempt gets 400.
RespuestaOAuth EmuladorOAuth::revocar(const Parametros& formulario) {
    std::string token = valor(formulario, "token");
    std::lock_guard<std::mutex> lock(mutex_);
    auto refresco = refrescos_.find(token);
    if (refresco != refrescos_.end()) {
        refresco->second.revocado = true;
        return {};
    }
    if (accesos_.erase(token) > 0) {
        return {};
    }
    return error_json(400, "invalid_token", "Token expired or revoked");
}

// Keeps a missing header apart from a bad token, and a bad token from a live one that lacks a
// Drive scope, so the caller can answer each differently.
EmuladorOAuth::Validez EmuladorOAuth::validar_acceso(
    const std::string& cabecera_autorizacion) const {
    if (cabecera_autorizacion.empty()) {
        return Validez::Ausente;
    }
    if (a_minusculas(cabecera_autorizacion.substr(0, 7)) != "bearer ") {
        return Validez::Invalido;
    }
    std::string token = recortar(cabecera_autorizacion.substr(7));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accesos_.find(token);
    if (it == accesos_.end() || it->second.expira <= ahora()) {
        return Validez::Invalido;
    }
    // Tokens added by hand without scopes count as unrestricted.
    if (it->second.alcances.empty()) {
        return Validez::Valido;
    }
    for (const auto& a : it->second.alcances) {
        // A prefix match, so narrower scopes such as ".../auth/drive.file" pass as well. Which
        // operations each one permits isn't decided here.
        if (a.rfind(ALCANCE_DRIVE, 0) == 0) {
            return Validez::Valido;
        }
    }
    return Validez::SinAlcance;
}

void EmuladorOAuth::agregar_token_acceso(const std::string& token, std::int64_t segundos,
                                         std::vector<std::string> alcances) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding a token that already exists replaces its expiry and scopes. With segundos at 0 it is
    // expired from the start, which is handy for testing a renewal.
    accesos_[token] = Acceso{ahora() + segundos, std::move(alcances)};
}

void EmuladorOAuth::expirar_token_acceso(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accesos_.find(token);
    if (it != accesos_.end()) {
        // Expiry is tested with <=, so setting it to the present second invalidates the token at
        // once. The entry stays in the table.
        it->second.expira = ahora();
    }
}

void EmuladorOAuth::expirar_todos_los_tokens() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t t = ahora();
    for (auto& [token, acceso] : accesos_) {
        acceso.expira = t;
    }
}

std::string EmuladorOAuth::agregar_token_refresco(std::vector<std::string> alcances,
                                                  std::string client_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string token = "1//emu-" + aleatorio(32);
    refrescos_[token] = Refresco{std::move(client_id), std::move(alcances), false};
    return token;
}

void EmuladorOAuth::revocar_token_refresco(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = refrescos_.find(token);
    if (it != refrescos_.end()) {
        it->second.revocado = true;
    }
}

void EmuladorOAuth::denegar_consentimiento(bool denegar) {
    std::lock_guard<std::mutex> lock(mutex_);
    denegar_ = denegar;
}

// nullopt goes back to granting what each request asks for. An empty list is different: it grants
// no scopes, and validar_acceso treats such tokens as unrestricted.
void EmuladorOAuth::conceder_alcances(std::optional<std::vector<std::string>> alcances) {
    std::lock_guard<std::mutex> lock(mutex_);
    alcances_forzados_ = std::move(alcances);
}

void EmuladorOAuth::establecer_reloj(std::function<std::int64_t()> reloj) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function restores the system clock. Moving the clock 3599 seconds forward expires
    // an access token issued just before with the default lifetime.
    reloj_ = std::move(reloj);
}

std::size_t EmuladorOAuth::tokens_de_acceso_emitidos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return emitidos_;
}

}  // namespace emulador
