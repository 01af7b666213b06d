/*
 * Picks, checks and stores the OAuth client that a Google sign-in presents. A client-secrets text
 * passes through the same validation when it is installed and when it is looked up later, so a
 * stored file is checked again on each use. This code reports failures by value: the returned
 * object has no configuration and carries a translated reason instead. Endpoints from the
 * environment are applied at lookup only and are not written into the stored file.
 */
#include "services/cliente_google.h"

#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "services/drive_service.h"
#include "utils/archivos_sistema.h"
#include "utils/i18n.h"
#include "utils/seguridad_local.h"
#include "velmolark_config.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* AUTH_URI_GOOGLE = "https://accounts.google.com/o/oauth2/auth";
constexpr const char* TOKEN_URI_GOOGLE = "https://oauth2.googleapis.com/token";
// Larger than any client-secrets file; anything bigger is not one.
constexpr std::uintmax_t TAMANO_MAXIMO = 64 * 1024;

// A missing key and a value of another type both give an empty string, so callers have one case to
// test. Checking is_string first keeps get from throwing on, say, a numeric client_id.
std::string texto(const nlohmann::json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    return (it != objeto.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The code and the client secret go to these addresses: only over TLS, or
// to this machine.
bool direccion_aceptable(const std::string& direccion) {
    // StrictMode makes QUrl reject a malformed address instead of repairing it. An address without
    // a scheme parses as a relative path, so its host is empty and it is refused here.
    const QUrl url(QString::fromStdString(direccion), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    // The host is compared whole, so a name that merely begins with "localhost" is refused, while
    // any port is accepted. QUrl returns an IPv6 host without its brackets, hence the bare "::1".
    const QString host = url.host();
    return url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
            host == QLatin1String("::1"));
}

// Refuses control characters, the space and DEL; an id pasted with a trailing newline is rejected,
// not trimmed. The loop variable is unsigned because bytes from 0x80 up would be negative in a
// signed char and fall under the first test.
bool identificador_limpio(const std::string& valor) {
    for (unsigned char c : valor) {
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return !valor.empty();
}

// Leaves configuracion absent, which is what makes usable() false.
ClienteGoogle rechazo(ClienteGoogle::Origen origen, const std::string& motivo) {
    ClienteGoogle cliente;
    cliente.origen = origen;
    cliente.motivo = motivo;
    return cliente;
}

// The endpoints of the environment win over a file's: tests and mirrors
// point every sign-in at their own servers.
void aplicar_entorno(ConfiguracionClienteOAuth& cliente) {
    // The variables only decide whether an endpoint is replaced; the value comes from the default
    // configuration. Each one counts alone: with just the token variable set, auth_uri stays as
    // the file gave it.
    const auto predeterminada =
        ConfiguracionClienteOAuth::desde_json(configuracion_oauth_predeterminada());
    if (!predeterminada) {
        return;
    }
    if (variable_entorno("VELMOLARK_GOOGLE_AUTH_URL")) {
        cliente.auth_uri = predeterminada->auth_uri;
    }
    if (variable_entorno("VELMOLARK_GOOGLE_TOKEN_URL")) {
        cliente.token_uri = predeterminada->token_uri;
    }
}

}  // namespace

const char* ClienteGoogle::nombre_origen() const {
    return origen == Origen::Archivo ? "file" : "built_in";
}

ClienteGoogle ClienteGoogle::validar(const std::string& contenido) {
    // The false argument turns a syntax error into a discarded value instead of an exception, so
    // broken text and a valid JSON array end in the same rejection.
    const nlohmann::json secretos = nlohmann::json::parse(contenido, nullptr, false);
    if (secretos.is_discarded() || !secretos.is_object()) {
        return rechazo(Origen::Archivo, _t("cliente_google_no_json").toStdString());
    }
    // "web" is looked at only once "installed" has failed, so a file holding both is judged by its
    // "installed" part.
    auto instalada = secretos.find("installed");
    if (instalada == secretos.end() || !instalada->is_object()) {
        // A "Web application" client cannot redirect to a loopback address
        // on any port, so it would fail at Google's consent page.
        return rechazo(
            Origen::Archivo,
            _t(secretos.contains("web") ? "cliente_google_web" : "cliente_google_sin_installed")
                .toStdString());
    }
    ConfiguracionClienteOAuth cliente;
    cliente.client_id = texto(*instalada, "client_id");
    cliente.client_secret = texto(*instalada, "client_secret");
    cliente.project_id = texto(*instalada, "project_id");
    cliente.auth_uri = texto(*instalada, "auth_uri");
    cliente.token_uri = texto(*instalada, "token_uri");
    // project_id is not tested and may stay empty.
    if (!identificador_limpio(cliente.client_id) || !identificador_limpio(cliente.client_secret)) {
        return rechazo(Origen::Archivo, _t("cliente_google_sin_id").toStdString());
    }
    // An auth_uri that is not a string also arrives here empty and gets the default. The defaults
    // then go through the same address check as given values.
    if (cliente.auth_uri.empty()) {
        cliente.auth_uri = AUTH_URI_GOOGLE;
    }
    if (cliente.token_uri.empty()) {
        cliente.token_uri = TOKEN_URI_GOOGLE;
    }
    if (!direccion_aceptable(cliente.auth_uri) || !direccion_aceptable(cliente.token_uri)) {
        return rechazo(Origen::Archivo, _t("cliente_google_direccion").toStdString());
    }
    // Redirect addresses written in the file are not read; this loopback one takes their place.
    cliente.redirect_uris = {"http://localhost"};
    ClienteGoogle resultado;
    resultado.origen = Origen::Archivo;
    resultado.configuracion = cliente;
    return resultado;
}

ClienteGoogle ClienteGoogle::en_uso(const std::string& ruta_credenciales) {
    std::error_code ec;
    // Existence alone decides. A stored file that fails validation gives an unusable client with a
    // reason, not the built-in one, so the user learns that their file is bad. If existence cannot
    // be determined, exists returns false and the built-in client is used.
    if (!ruta_credenciales.empty() && fs::exists(fs::u8path(ruta_credenciales), ec)) {
        // Files of earlier releases are plain; the reader hands them back as
        // they are.
        ClienteGoogle cliente = validar(leer_archivo_protegido(ruta_credenciales));
        if (cliente.configuracion) {
            aplicar_entorno(*cliente.configuracion);
        } else {
            cliente.motivo = _t("cliente_google_archivo_malo",
                                {{"ruta", ruta_credenciales}, {"motivo", cliente.motivo}})
                                 .toStdString();
        }
        return cliente;
    }
    ClienteGoogle cliente;
    cliente.origen = Origen::Incorporado;
    const bool provisional = VELMOLARK_GOOGLE_CLIENT_PROVISIONAL != 0;
    // Only the authorization variable lifts this refusal; setting just the token one still ends
    // here.
    if (provisional && !variable_entorno("VELMOLARK_GOOGLE_AUTH_URL")) {
        cliente.motivo = _t("cliente_google_ninguno").toStdString();
        return cliente;
    }
    // aplicar_entorno is not needed here, since it copies its endpoints from this same
    // configuration.
    cliente.configuracion =
        ConfiguracionClienteOAuth::desde_json(configuracion_oauth_predeterminada());
    if (!cliente.configuracion) {
        cliente.motivo = _t("cliente_google_ninguno").toStdString();
    }
    return cliente;
}

ClienteGoogle ClienteGoogle::instalar(const std::string& origen_archivo,
                                      const std::string& ruta_credenciales) {
    std::error_code ec;
    const fs::path origen = fs::u8path(origen_archivo);
    // The size is asked before reading, so a huge file is refused without being loaded. ec is
    // tested before is_regular_file reuses and resets it.
    const auto tamano = fs::file_size(origen, ec);
    if (ec || !fs::is_regular_file(origen, ec)) {
        return rechazo(Origen::Archivo,
                       _t("cliente_google_no_legible", {{"ruta", origen_archivo}}).toStdString());
    }
    if (tamano > TAMANO_MAXIMO) {
        return rechazo(Origen::Archivo, _t("cliente_google_no_json").toStdString());
    }
    std::ifstream archivo(origen, std::ios::binary);
    const std::string contenido((std::istreambuf_iterator<char>(archivo)),
                                std::istreambuf_iterator<char>());
    // A failed open leaves failbit set without eofbit, which is the case caught here.
    if (!archivo.good() && !archivo.eof()) {
        return rechazo(Origen::Archivo,
                       _t("cliente_google_no_legible", {{"ruta", origen_archivo}}).toStdString());
    }
    ClienteGoogle cliente = validar(contenido);
    // Returning before the write leaves a previously stored client untouched when the new file is
    // rejected.
    if (!cliente.configuracion) {
        return cliente;
    }
    // Only the checked fields are kept, in the client-secrets format.
    if (!guardar_archivo_protegido(ruta_credenciales, cliente.configuracion->a_json().dump(2))) {
        return rechazo(
            Origen::Archivo,
            _t("cliente_google_no_guardado", {{"ruta", ruta_credenciales}}).toStdString());
    }
    return cliente;
}

// Removing a file that is not there is no error for fs::remove, so forgetting twice still gives
// true.
bool ClienteGoogle::olvidar(const std::string& ruta_credenciales) {
    std::error_code ec;
    fs::remove(fs::u8path(ruta_credenciales), ec);
    return !ec && !fs::exists(fs::u8path(ruta_credenciales), ec);
}
