/*
 * Finds a usable Drive credential or obtains one: a stored token is read, checked for the required
 * scopes, then used as it is or renewed, and a browser sign-in comes last, if the caller allows
 * it. autenticar tries autenticar_sin_navegador first and goes on to iniciar_sesion_interactiva
 * unless the renewal failed without being refused. ruta_token is shared state under
 * mutex_archivo_; the lock is free while the user signs in, and guardar_credenciales relies on its
 * caller to hold it. Saving can move ruta_token to a fallback path, so later reads and deletions
 * start from its current value.
 */
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "services/cliente_google.h"
#include "services/consulta_perfil.h"
#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "services/inicio_sin_navegador.h"
#include "services/plantilla_oauth.h"
#include "utils/archivos_sistema.h"
#include "utils/i18n.h"
#include "utils/numeros_json.h"
#include "utils/rutas.h"
#include "utils/seguridad_local.h"
#include "utils/texto.h"
#include "velmolark_config.h"

// Sign-in and credential store of ServicioGoogleDrive.

const std::vector<std::string> ALCANCES_GOOGLE = {"https://www.googleapis.com/auth/drive"};

namespace {

namespace fs = std::filesystem;

// An endpoint from the environment: a bare origin ("http://127.0.0.1:8080")
// gets Google's path appended, a full address is taken as it is.
std::string endpoint_oauth(const char* variable, const std::string& origen_predeterminado,
                           const std::string& ruta) {
    const std::optional<std::string> valor = variable_entorno(variable);
    // An empty variable counts as unset, so it cannot blank out the endpoint.
    if (!valor || valor->empty()) {
        return origen_predeterminado + ruta;
    }
    std::string url = url_servicio(variable, origen_predeterminado);
    const QUrl q(QString::fromStdString(url));
    if (q.path().isEmpty() || q.path() == "/") {
        return url + ruta;
    }
    return url;
}

// The error_code overload does not throw on a path that cannot be examined; such a path reads as
// absent, and callers go on as if no token were stored.
bool existe(const std::string& ruta) {
    std::error_code ec;
    return fs::exists(fs::u8path(ruta), ec);
}

// The outcome is dropped on purpose: a file that is already gone and one that cannot be removed
// both let the caller carry on.
void borrar_sin_fallo(const std::string& ruta) {
    std::error_code ec;
    fs::remove(fs::u8path(ruta), ec);
}

// Each required scope must appear word for word in the granted list. Order and extra scopes do not
// matter, but a narrower Drive scope is a different string and does not count.
bool tiene_alcances(const DatosCredencial& datos) {
    for (const auto& requerido : ALCANCES_GOOGLE) {
        if (std::find(datos.scopes.begin(), datos.scopes.end(), requerido) == datos.scopes.end()) {
            return false;
        }
    }
    return true;
}

// Parsing runs with exceptions off, so broken JSON arrives as a discarded value and ends as
// nullopt, like an empty file. Which fields are needed is left to desde_json.
std::optional<DatosCredencial> parsear_credencial(const std::string& bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const nlohmann::json valor = nlohmann::json::parse(bytes, nullptr, false);
    if (valor.is_discarded()) {
        return std::nullopt;
    }
    return DatosCredencial::desde_json(valor);
}

// A quota figure in bytes: Drive sends int64 values as decimal text.
std::optional<std::int64_t> entero_drive(const nlohmann::json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end()) {
        return std::nullopt;
    }
    if (it->is_number()) {
        return entero_en_rango(*it, 0);
    }
    if (it->is_string()) {
        const std::string texto = it->get<std::string>();
        std::int64_t n = 0;
        const char* fin = texto.data() + texto.size();
        auto [ptr, ec] = std::from_chars(texto.data(), fin, n);
        // The whole text must be a number: "15 GB" parses as 15 but stops at the space, so ptr is
        // not fin and nothing is returned. A value too large for int64 sets ec, and "-1" fails the
        // last test.
        if (!texto.empty() && ec == std::errc() && ptr == fin && n >= 0) {
            return n;
        }
    }
    return std::nullopt;
}

// A missing or wrongly typed member becomes an empty object, so the lookups that follow need no
// checks of their own.
nlohmann::json objeto_o_vacio(const nlohmann::json& respuesta, const char* clave) {
    auto it = respuesta.find(clave);
    return (it != respuesta.end() && it->is_object()) ? *it : nlohmann::json::object();
}

}  // namespace

// A response that is not an object gives an empty profile. Otherwise the text fields and uso_bytes
// are present in the result, whatever the response lacks.
nlohmann::json perfil_desde_respuesta_about(const nlohmann::json& respuesta) {
    if (!respuesta.is_object()) {
        return nlohmann::json::object();
    }
    const nlohmann::json usuario = objeto_o_vacio(respuesta, "user");
    const nlohmann::json cuota = objeto_o_vacio(respuesta, "storageQuota");
    auto texto = [](const nlohmann::json& o, const char* clave) {
        auto it = o.find(clave);
        return (it != o.end() && it->is_string()) ? it->get<std::string>() : std::string();
    };
    nlohmann::json perfil = nlohmann::json::object();
    perfil["nombre"] = usuario.contains("displayName") ? texto(usuario, "displayName")
                                                       : std::string("Usuario Google");
    perfil["correo"] = texto(usuario, "emailAddress");
    perfil["foto_url"] = texto(usuario, "photoLink");
    // limite_bytes is left out when Drive gives no readable limit, as for accounts without one.
    // Consumers must test for the key instead of reading a zero, unlike uso_bytes, which falls
    // back to 0.
    if (auto limite = entero_drive(cuota, "limit")) {
        perfil["limite_bytes"] = *limite;
    }
    perfil["uso_bytes"] = entero_drive(cuota, "usageInDrive").value_or(0);
    return perfil;
}

// Built through a_json, so the result has the same "installed" layout that
// ConfiguracionClienteOAuth::desde_json reads. The two endpoints can be overridden independently
// of each other.
nlohmann::json configuracion_oauth_predeterminada() {
    ConfiguracionClienteOAuth c;
    c.client_id = VELMOLARK_GOOGLE_CLIENT_ID;
    c.project_id = VELMOLARK_GOOGLE_PROJECT_ID;
    c.client_secret = VELMOLARK_GOOGLE_CLIENT_SECRET;
    c.auth_uri = endpoint_oauth("VELMOLARK_GOOGLE_AUTH_URL", "https://accounts.google.com",
                                "/o/oauth2/auth");
    c.token_uri =
        endpoint_oauth("VELMOLARK_GOOGLE_TOKEN_URL", "https://oauth2.googleapis.com", "/token");
    c.redirect_uris = {"http://localhost"};
    return c.a_json();
}

std::string ruta_token_alternativa() {
    return unir_ruta(unir_ruta(carpeta_datos_locales(), "Brookvale Enterprise"), "token.pickle");
}

// Returns a copy made under the lock, because guardar_credenciales may reassign ruta_token on
// another thread. Do not call it with mutex_archivo_ held: a std::mutex cannot be locked twice by
// one thread.
std::string ServicioGoogleDrive::ruta_token_actual() const {
    std::lock_guard<std::mutex> lock(mutex_archivo_);
    return ruta_token;
}

// A missing, unreadable or malformed file all give nullopt. The lock covers only the copying of
// the path, not the read itself.
std::optional<DatosCredencial> ServicioGoogleDrive::leer_credenciales_guardadas() const {
    const std::string ruta = ruta_token_actual();
    try {
        if (!existe(ruta)) {
            return std::nullopt;
        }
        return parsear_credencial(leer_archivo_protegido(ruta));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Answers from the stored data without asking for a renewal. An expired credential still counts as
// signed in when it is renewable, since autenticar can then restore it without the browser.
bool ServicioGoogleDrive::esta_autenticado() {
    try {
        std::optional<DatosCredencial> datos = leer_credenciales_guardadas();
        if (!datos) {
            return false;
        }
        Credenciales credenciales(std::move(*datos), reloj);
        return credenciales.valido() || (credenciales.expirado() && credenciales.renovable());
    } catch (const std::exception&) {
        return false;
    }
}

bool ServicioGoogleDrive::cerrar_sesion() {
    const std::string ruta = ruta_token_actual();
    std::error_code ec;
    const fs::path p = fs::u8path(ruta);
    // exists follows symbolic links, so a link whose target is gone looks absent. The second test
    // catches it, and remove then deletes the link itself.
    if (!fs::exists(p, ec) && !fs::is_symlink(p, ec)) {
        return true;
    }
    fs::remove(p, ec);
    // remove resets ec when it succeeds, so an error from the checks above does not linger here. A
    // file that vanished in between is no error either, and signing out still reports success.
    if (ec) {
        std::cout << traducir("auth_no_borrada", {{"detalle", ec.message()}}) << std::endl;
        return false;
    }
    return true;
}

// Tries ruta_token, then the fallback path, and otherwise only tells the user. Nothing is returned
// because the caller's credential stays usable in memory even when neither write succeeds.
void ServicioGoogleDrive::guardar_credenciales(const Credenciales& credenciales) {
    // Called with mutex_archivo_ held.
    const std::string contenido = credenciales.instantanea().a_json().dump();
    if (guardar_archivo_protegido(ruta_token, contenido)) {
        return;
    }
    const std::string alternativa = ruta_token_alternativa();
    // The comparison avoids a second write to the same place once ruta_token has already moved to
    // the fallback.
    if (alternativa != ruta_token && guardar_archivo_protegido(alternativa, contenido)) {
        std::cout << traducir("auth_guardada_en_alternativa",
                              {{"ruta", texto_visible(ruta_token)},
                               {"alternativa", texto_visible(alternativa)}})
                  << std::endl;
        // From here on this object reads, renews and deletes the token at the path that holds it;
        // the old value would point to a file without it.
        ruta_token = alternativa;
        return;
    }
    std::cout << traducir("auth_solo_en_memoria") << std::endl;
}

// Picks one route and returns nullopt when it fails: the pasted-address sign-in if a reader for it
// is set, else the loopback sign-in with an HTML page, followed by a plain-text one.
std::optional<DatosCredencial> ServicioGoogleDrive::iniciar_sesion_interactiva() {
    // A client Google will not know fails on its consent page, after the
    // user has opened it: refused here instead, with the reason.
    const ClienteGoogle cliente_google = ClienteGoogle::en_uso(ruta_credenciales);
    if (!cliente_google.usable()) {
        std::cout << "[Auth] " << texto_visible(cliente_google.motivo) << std::endl;
        return std::nullopt;
    }
    const ConfiguracionClienteOAuth& cliente = *cliente_google.configuracion;

    // With leer_direccion_devuelta set, a failure here is final: the loopback routes below are not
    // tried.
    if (leer_direccion_devuelta) {
        try {
            FlujoOAuth flujo(cliente, ALCANCES_GOOGLE);
            return ejecutar_inicio_sin_navegador(flujo, puerto_navegador, leer_direccion_devuelta,
                                                 limite_navegador);
        } catch (const std::exception& e) {
            std::cout << "[Auth] " << texto_visible(e.what()) << std::endl;
            return std::nullopt;
        }
    }

    OpcionesLoopback opciones;
    opciones.limite = limite_navegador;
    opciones.puerto = puerto_navegador;
    try {
        // Each try builds its own FlujoOAuth, because the state and verifier belong to one attempt
        // and are used up by the exchange.
        FlujoOAuth flujo(cliente, ALCANCES_GOOGLE);
        return ejecutar_flujo_oauth_local_con_html(flujo, opciones);
    } catch (const std::exception& e) {
        std::cout << traducir("auth_pagina_fallida", {{"detalle", texto_visible(e.what())}})
                  << std::endl;
    }
    // The user asked to stop: a second browser window would be unwelcome.
    const auto cancelacion = AmbitoCancelacion::actual();
    if (cancelacion && cancelacion->cancelada()) {
        return std::nullopt;
    }
    try {
        FlujoOAuth flujo(cliente, ALCANCES_GOOGLE);
        return ejecutar_servidor_local(flujo, opciones);
    } catch (const std::exception& e) {
        std::cout << traducir("auth_inicio_incompleto", {{"detalle", texto_visible(e.what())}})
                  << std::endl;
        return std::nullopt;
    }
}

// Returns a credential ready for use or nullptr, with estado giving the reason. The lock is held
// through the renewal request, so two threads cannot renew the same stored token at once through
// this object; the price is that ruta_token_actual waits as long as that request.
std::shared_ptr<Credenciales> ServicioGoogleDrive::autenticar_sin_navegador(
    EstadoCredencial* estado) {
    EstadoCredencial propio = EstadoCredencial::Ninguna;
    EstadoCredencial& resultado = estado ? *estado : propio;
    // Reset first, so that a value left over in the caller's variable is not taken for this call's
    // result.
    resultado = EstadoCredencial::Ninguna;
    try {
        std::lock_guard<std::mutex> lock(mutex_archivo_);
        std::shared_ptr<Credenciales> credenciales;
        try {
            // Read in place instead of through leer_credenciales_guardadas, which would lock
            // mutex_archivo_ again and hang.
            if (existe(ruta_token)) {
                std::optional<DatosCredencial> datos =
                    parsear_credencial(leer_archivo_protegido(ruta_token));
                // A refresh cannot widen what the user granted, so a token short of scopes is
                // deleted and only a new consent can replace it.
                if (datos && !tiene_alcances(*datos)) {
                    std::cout << traducir("auth_alcance_insuficiente") << std::endl;
                    borrar_sin_fallo(ruta_token);
                    datos.reset();
                }
                if (datos) {
                    credenciales = std::make_shared<Credenciales>(std::move(*datos), reloj);
                }
            }
        } catch (const std::exception&) {
            // An unreadable file is treated as no credential, but it stays on disk.
            credenciales.reset();
        }

        if (credenciales && credenciales->valido()) {
            resultado = EstadoCredencial::Usable;
            return credenciales;
        }
        if (credenciales && credenciales->expirado() && credenciales->renovable()) {
            try {
                ClienteHttp http;
                credenciales->renovar(http);
                guardar_credenciales(*credenciales);
                resultado = EstadoCredencial::Usable;
                return credenciales;
            } catch (const ErrorRenovacionRechazada& e) {
                std::cout << traducir("auth_renovacion_rechazada",
                                      {{"detalle", texto_visible(e.what())}})
                          << std::endl;
                // The grant itself was refused, so keeping the file would repeat the same failure
                // at the next start. Rechazada lets autenticar move on to the browser.
                borrar_sin_fallo(ruta_token);
                resultado = EstadoCredencial::Rechazada;
            } catch (const std::exception& e) {
                // No connection or a server fault says nothing about the grant:
                // the stored credential works again once Google answers.
                std::cout << traducir("auth_renovacion_fallida",
                                      {{"detalle", texto_visible(e.what())}})
                          << std::endl;
                resultado = EstadoCredencial::NoRenovada;
            }
        }
        // Also reached by an expired credential that cannot be renewed; estado is then still
        // Ninguna.
        return nullptr;
    } catch (const std::exception& e) {
        std::cout << traducir("auth_error_inesperado", {{"detalle", e.what()}}) << std::endl;
        return nullptr;
    }
}

// Takes the lock that guardar_credenciales expects and turns exceptions into a message, so a
// failed save does not disturb the caller.
void ServicioGoogleDrive::guardar_credenciales_renovadas(const Credenciales& credenciales) {
    try {
        std::lock_guard<std::mutex> lock(mutex_archivo_);
        guardar_credenciales(credenciales);
    } catch (const std::exception& e) {
        std::cout << traducir("auth_no_guardada", {{"detalle", e.what()}}) << std::endl;
    }
}

std::shared_ptr<Credenciales> ServicioGoogleDrive::autenticar(bool permitir_navegador) {
    try {
        EstadoCredencial estado = EstadoCredencial::Ninguna;
        std::shared_ptr<Credenciales> guardadas = autenticar_sin_navegador(&estado);
        if (guardadas) {
            return guardadas;
        }
        // A browser sign-in is not offered for a renewal that may work later: the stored
        // credential is kept and the caller can try again.
        if (estado == EstadoCredencial::NoRenovada) {
            return nullptr;
        }

        if (!permitir_navegador) {
            return nullptr;
        }
        std::optional<DatosCredencial> nuevas = iniciar_sesion_interactiva();
        if (!nuevas) {
            return nullptr;
        }
        auto credenciales = std::make_shared<Credenciales>(std::move(*nuevas), reloj);
        // Locked only now, so the wait for the user does not block other threads that need
        // ruta_token.
        std::lock_guard<std::mutex> lock(mutex_archivo_);
        guardar_credenciales(*credenciales);
        return credenciales;
    } catch (const std::exception& e) {
        std::cout << traducir("auth_error_inesperado", {{"detalle", e.what()}}) << std::endl;
        return nullptr;
    }
}

// Uses the caller's client if there is one and builds its own otherwise. Any failure gives an
// empty object, the same result as a response of the wrong shape.
nlohmann::json ServicioGoogleDrive::obtener_perfil_y_almacenamiento(
    ClienteDrive* servicio, std::shared_ptr<Credenciales> credenciales) {
    try {
        std::unique_ptr<ClienteDrive> propio;
        if (!servicio) {
            // propio is declared outside this block so that the client built here outlives the
            // request; servicio only points into it.
            propio = construir_cliente(std::move(credenciales));
            servicio = propio.get();
        }
        if (!servicio) {
            return nlohmann::json::object();
        }
        const nlohmann::json respuesta = ejecutar_con_reintentos(
            preparar_peticion(*servicio, "GET", "/about", {{"fields", CAMPOS_PERFIL_GOOGLE}}));
        return perfil_desde_respuesta_about(respuesta);
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}
