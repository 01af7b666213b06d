/*
 * Talks to the Dropbox HTTP API for one account. Requests are built by llamar or llamar_contenido,
 * or by hand for a download, and go through enviar, which renews the token when due, adds it as a
 * header and waits out throttling; token requests bypass it. Signing in with a code takes
 * url_autorizacion first and establecer_token_manual after it, since the two share the stored
 * verifier. A mutex guards the tokens and the verifier, and is released before network or disk
 * work.
 */
#include "services/proveedores/proveedor_dropbox.h"

#include <algorithm>

#include "services/credenciales.h"
#include "services/proveedores/pkce.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "utils/archivos_sistema.h"
#include "utils/texto.h"
#include "velmolark_config.h"

namespace {

// Named once because the constructor takes the token address from it and url_autorizacion uses it
// to choose the consent page.
const char* const VARIABLE_OAUTH = "VELMOLARK_DROPBOX_OAUTH_URL";

std::string error_http(const RespuestaHttp& respuesta) {
    return "Error HTTP " + std::to_string(respuesta.estado) + ": " + respuesta.cuerpo;
}

// Builds the success record from the metadata in the answer. The lower-case path is preferred as
// id, with the item id as second choice.
nlohmann::json exito_subida(const RespuestaHttp& respuesta, const std::string& nombre) {
    nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    std::string id = texto_json(datos, "path_lower");
    if (id.empty()) {
        id = texto_json(datos, "id");
    }
    // content_hash is Dropbox's own block hash, not an MD5; it goes under the
    // contract's hash key all the same.
    return {{"exito", true},
            {"id", id},
            {"name", texto_json(datos, "name", nombre)},
            {"md5Checksum", texto_json(datos, "content_hash")}};
}

}  // namespace

std::string argumento_api_dropbox(const nlohmann::json& argumentos) {
    return argumentos.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Dropbox names the root with an empty path, so the three root spellings become "". A bare name
// gets a leading slash: "Fotos" becomes "/Fotos".
std::string ruta_padre_dropbox(const std::string& id_padre) {
    if (id_padre.empty() || id_padre == "root" || id_padre == "/") {
        return "";
    }
    // An item id ("id:...") is already a complete address.
    if (id_padre.front() == '/' || id_padre.rfind("id:", 0) == 0) {
        return id_padre;
    }
    return "/" + id_padre;
}

// Joining may double a slash, and the loop erases one at a time until no pair remains: "/Fotos/"
// and "a.txt" give "/Fotos//a.txt", then "/Fotos/a.txt". Under the root, "" + "/" + "a.txt" is
// already right.
std::string ruta_hija_dropbox(const std::string& id_padre, const std::string& nombre) {
    std::string ruta = ruta_padre_dropbox(id_padre) + "/" + nombre;
    std::size_t pos;
    while ((pos = ruta.find("//")) != std::string::npos) {
        ruta.erase(pos, 1);
    }
    return ruta;
}

ProveedorDropbox::ProveedorDropbox(std::string ruta, RelojProveedor reloj, FuncionDormir dormir)
    : URL_API(url_servicio("VELMOLARK_DROPBOX_API_URL", "https://api.dropboxapi.com") + "/2"),
      URL_CONTENT(url_servicio("VELMOLARK_DROPBOX_CONTENT_URL", "https://content.dropboxapi.com") +
                  "/2"),
      URL_OAUTH(url_servicio(VARIABLE_OAUTH, "https://api.dropboxapi.com") + "/oauth2"),
      CLIENT_ID_DROPBOX(VELMOLARK_DROPBOX_APP_KEY),
      ruta_token(ruta.empty() ? ruta_archivo_usuario("dropbox_token.json") : std::move(ruta)),
      reloj_(std::move(reloj)),
      dormir_(std::move(dormir)) {
    // Runs in the body because ruta_token must be set first; finding the per-user path may also
    // have just copied the file from the earlier folder.
    cargar_tokens();
}

// Reads the file before taking the mutex. An absent result leaves the tokens in memory as they
// are.
void ProveedorDropbox::cargar_tokens() {
    if (auto leidos = leer_tokens(ruta_token)) {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        tokens_ = *leidos;
    }
}

// Works on the copy from tokens(), which locks by itself, so the caller must not hold the mutex. A
// failed write is ignored and the tokens stay usable in memory.
void ProveedorDropbox::guardar_tokens() {
    escribir_tokens(ruta_token, tokens());
}

// Returns a copy, so a caller sees token and expiry from the same moment without holding the
// mutex.
TokensGuardados ProveedorDropbox::tokens() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return tokens_;
}

// The inner block ends the lock before guardar_tokens, which locks again through tokens(); one
// lock over both would deadlock, as std::mutex is not recursive.
void ProveedorDropbox::almacenar(TokensGuardados nuevos) {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        tokens_ = std::move(nuevos);
    }
    guardar_tokens();
}

// Judges from stored values without asking Dropbox. An expired access token still counts when
// there is a refresh token, because enviar tries to renew it before the next request. An
// expires_at of 0 means the lifetime is unknown, and the token is taken as current.
bool ProveedorDropbox::esta_autenticado() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (!tokens_.access_token) {
        return false;
    }
    if (tokens_.expires_at > 0 && reloj_() >= tokens_.expires_at) {
        return tokens_.refresh_token.has_value();
    }
    return true;
}

// Each call makes a new verifier and replaces the stored one, so only a code obtained through the
// latest address matches it.
std::string ProveedorDropbox::url_autorizacion() {
    ParPkce par = generar_pkce();
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        verificador_pkce_ = par.verificador;
    }
    // The usual consent page is on a different host from the token endpoint. When the variable
    // overrides the OAuth address, both come from it, so one server can answer the whole flow.
    const std::string pagina = !variable_entorno(VARIABLE_OAUTH).value_or("").empty()
                                   ? URL_OAUTH + "/authorize"
                                   : "https://www.dropbox.com/oauth2/authorize";
    // "offline" asks Dropbox for a refresh token along with the short-lived access token. Only the
    // challenge travels in the address; the verifier is kept back for canjear_codigo.
    return pagina + "?" +
           construir_consulta({{"client_id", CLIENT_ID_DROPBOX},
                               {"response_type", "code"},
                               {"token_access_type", "offline"},
                               {"code_challenge", par.desafio},
                               {"code_challenge_method", "S256"}});
}

// Goes straight to the client rather than through enviar, which would call renovar_si_necesario
// and come back here. It leaves the client with 10-second limits, so later requests have to set
// their own.
RespuestaHttp ProveedorDropbox::enviar_token(
    ClienteHttp& http, const std::vector<std::pair<std::string, std::string>>& campos) {
    PeticionHttp peticion;
    peticion.metodo = "POST";
    peticion.url = URL_OAUTH + "/token";
    peticion.cabeceras.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    peticion.poner_cuerpo(construir_formulario(campos));
    http.establecer_tiempos_espera(10, 10);
    return http.enviar(peticion);
}

// Obtains a new access token once the clock is within MARGEN_RENOVACION seconds of expiry. It does
// nothing without a refresh token or a known expiry, and a refused renewal leaves the stored
// tokens as they were.
void ProveedorDropbox::renovar_si_necesario(ClienteHttp& http) {
    std::string renovacion;
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        if (!tokens_.refresh_token || tokens_.expires_at <= 0 ||
            reloj_() < tokens_.expires_at - MARGEN_RENOVACION) {
            return;
        }
        // Copied out so that the mutex is free during the request.
        renovacion = *tokens_.refresh_token;
    }
    try {
        RespuestaHttp respuesta = enviar_token(http, {{"grant_type", "refresh_token"},
                                                      {"refresh_token", renovacion},
                                                      {"client_id", CLIENT_ID_DROPBOX}});
        if (clasificar_respuesta_dropbox(OperacionDropbox::Token, respuesta) !=
            DecisionRespuesta::Exito) {
            return;
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        const std::string acceso = texto_json(datos, "access_token");
        if (acceso.empty()) {
            return;
        }
        // Starts from the current tokens because only the access token and its expiry are taken
        // from this answer; the refresh token has to survive.
        TokensGuardados nuevos = tokens();
        nuevos.access_token = acceso;
        // expires_in counts from now, so the clock is added: 14400 seconds received at 1000 are
        // stored as 15400.
        nuevos.expires_at = reloj_() + static_cast<double>(entero_json(datos, "expires_in", 14400,
                                                                       0, VIDA_MAXIMA_TOKEN));
        almacenar(std::move(nuevos));
    } catch (const std::exception&) {
        // Nothing changes; the call goes out with the old token.
    }
}

// Trades an authorization code for tokens and stores them. False means that the service refused or
// sent no access token; an exception from the request passes on to the caller.
bool ProveedorDropbox::canjear_codigo(ClienteHttp& http, const std::string& codigo) {
    std::string verificador;
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        verificador = verificador_pkce_;
    }
    std::vector<std::pair<std::string, std::string>> campos = {
        {"code", codigo}, {"grant_type", "authorization_code"}, {"client_id", CLIENT_ID_DROPBOX}};
    // The verifier is empty when no authorization address was made since the last exchange or
    // sign-out, and the field is then left out.
    if (!verificador.empty()) {
        campos.emplace_back("code_verifier", verificador);
    }
    RespuestaHttp respuesta = enviar_token(http, campos);
    if (clasificar_respuesta_dropbox(OperacionDropbox::Token, respuesta) !=
        DecisionRespuesta::Exito) {
        return false;
    }
    nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    const std::string acceso = texto_json(datos, "access_token");
    if (acceso.empty()) {
        return false;
    }
    // Starts from an empty record, unlike a renewal, so a new sign-in does not inherit the
    // previous account's refresh token.
    TokensGuardados nuevos;
    nuevos.access_token = acceso;
    const std::string renovacion = texto_json(datos, "refresh_token");
    if (!renovacion.empty()) {
        nuevos.refresh_token = renovacion;
    }
    nuevos.expires_at = reloj_() + static_cast<double>(entero_json(datos, "expires_in", 14400, 0,
                                                                   VIDA_MAXIMA_TOKEN));
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        // Cleared only after a successful exchange, so a mistyped code can be corrected without
        // opening a new authorization address.
        verificador_pkce_.clear();
    }
    almacenar(std::move(nuevos));
    return true;
}

// Takes either an authorization code or an access token in the first argument. Without a refresh
// token the text is tried as a code; if that is refused, or a refresh token was given, it is
// tested as an access token and stored only when the account endpoint accepts it.
bool ProveedorDropbox::establecer_token_manual(const std::string& token_acceso,
                                               const std::string& token_actualizacion,
                                               std::int64_t duracion_segundos) {
    const std::string texto = recortar(token_acceso);
    const std::string renovacion = recortar(token_actualizacion);
    if (texto.empty()) {
        return false;
    }
    try {
        ClienteHttp http;
        if (renovacion.empty() && canjear_codigo(http, texto)) {
            return esta_autenticado();
        }
        // The token is passed along because it is not stored yet; enviar then uses it as given and
        // skips renewal. The null argument becomes the JSON body "null", the form Dropbox takes
        // for calls without parameters.
        RespuestaHttp respuesta = llamar(http, "/users/get_current_account", nullptr, 10, texto);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Llamada, respuesta) !=
            DecisionRespuesta::Exito) {
            return false;
        }
        TokensGuardados nuevos;
        nuevos.access_token = texto;
        if (!renovacion.empty()) {
            nuevos.refresh_token = renovacion;
        }
        // A lifetime of zero or less is stored as 0, the mark for unknown expiry, which
        // renovar_si_necesario leaves alone.
        nuevos.expires_at =
            duracion_segundos > 0 ? reloj_() + static_cast<double>(duracion_segundos) : 0.0;
        almacenar(std::move(nuevos));
        return esta_autenticado();
    } catch (const std::exception&) {
        return false;
    }
}

// Sends a request and repeats it while the service asks for a wait, at most MAX_ESPERAS times
// after the first. A non-empty `token` replaces the stored one. The last answer is returned
// whatever its status, so callers classify it again; one whose Retry-After cannot be read is
// returned at once.
RespuestaHttp ProveedorDropbox::enviar(ClienteHttp& http, PeticionHttp peticion, long segundos,
                                       OperacionDropbox operacion, const std::string& token) {
    for (int intento = 0;; ++intento) {
        // Copied for each attempt; otherwise a repeat would carry two Authorization headers.
        PeticionHttp envio = peticion;
        std::string acceso = token;
        if (acceso.empty()) {
            // Checked on each attempt, since the token may come due during a wait.
            renovar_si_necesario(http);
            acceso = tokens().access_token.value_or("");
        }
        envio.cabeceras.emplace_back("Authorization", "Bearer " + acceso);
        // Set after the renewal, which may have left its own limits on the client.
        http.establecer_tiempos_espera(segundos, segundos);
        RespuestaHttp respuesta = http.enviar(envio);
        if (intento < MAX_ESPERAS &&
            clasificar_respuesta_dropbox(operacion, respuesta) == DecisionRespuesta::Esperar) {
            if (auto espera = segundos_reintento(respuesta, reloj_())) {
                // The cap keeps a long Retry-After from holding the calling thread for its full
                // length; if the service is still throttling, the next attempt uses up another
                // repeat.
                dormir_(std::min(*espera, ESPERA_MAXIMA));
                continue;
            }
        }
        return respuesta;
    }
}

// Calls on the API host carry their arguments as the JSON body, where UTF-8 may stay unescaped.
// Invalid bytes are replaced, so an odd file name does not make dump throw.
RespuestaHttp ProveedorDropbox::llamar(ClienteHttp& http, const std::string& ruta,
                                       const nlohmann::json& argumentos, long segundos,
                                       const std::string& token) {
    PeticionHttp peticion;
    peticion.metodo = "POST";
    peticion.url = URL_API + ruta;
    peticion.cabeceras.emplace_back("Content-Type", "application/json");
    peticion.poner_cuerpo(
        argumentos.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return enviar(http, peticion, segundos, OperacionDropbox::Llamada, token);
}

// Calls on the content host use the body for file data, so the arguments move to the
// Dropbox-API-Arg header. Without body parts no Content-Type is added here.
RespuestaHttp ProveedorDropbox::llamar_contenido(ClienteHttp& http, const std::string& ruta,
                                                 const nlohmann::json& argumentos,
                                                 std::vector<ParteCuerpo> cuerpo, long segundos,
                                                 OperacionDropbox operacion) {
    PeticionHttp peticion;
    peticion.metodo = "POST";
    peticion.url = URL_CONTENT + ruta;
    peticion.cabeceras.emplace_back("Dropbox-API-Arg", argumento_api_dropbox(argumentos));
    if (!cuerpo.empty()) {
        peticion.cabeceras.emplace_back("Content-Type", "application/octet-stream");
    }
    peticion.cuerpo = std::move(cuerpo);
    return enviar(http, peticion, segundos, operacion);
}

// Starts from a default record and fills in what two calls return. They are judged separately, so
// a failed quota request keeps the name and address already read, and an exception returns
// whatever was gathered.
nlohmann::json ProveedorDropbox::obtener_perfil_usuario() {
    nlohmann::json perfil = perfil_predeterminado("Usuario Dropbox", esta_autenticado());
    if (!perfil["autenticado"].get<bool>()) {
        return perfil;
    }
    try {
        ClienteHttp http;
        RespuestaHttp cuenta = llamar(http, "/users/get_current_account", nullptr, 10);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Llamada, cuenta) ==
            DecisionRespuesta::Exito) {
            nlohmann::json datos = nlohmann::json::parse(cuenta.cuerpo, nullptr, false);
            const std::string correo = texto_json(datos, "email");
            std::string nombre = texto_json(objeto_json(datos, "name"), "display_name");
            if (nombre.empty()) {
                nombre = correo.empty() ? "Usuario Dropbox" : correo;
            }
            perfil["nombre"] = nombre;
            perfil["correo"] = correo;
        }
        RespuestaHttp espacio = llamar(http, "/users/get_space_usage", nullptr, 10);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Llamada, espacio) ==
            DecisionRespuesta::Exito) {
            nlohmann::json datos = nlohmann::json::parse(espacio.cuerpo, nullptr, false);
            perfil["uso_bytes"] = bytes_json(datos, "used");
            const nlohmann::json& asignacion = objeto_json(datos, "allocation");
            const std::string tipo = texto_json(asignacion, ".tag");
            // For another kind of allocation the default limit stays in place.
            if (tipo == "individual" || tipo == "team") {
                perfil["limite_bytes"] = bytes_json(asignacion, "allocated");
            }
        }
    } catch (const std::exception&) {
    }
    return perfil;
}

// An empty result can mean no matching folders, no session or a failed request; the caller cannot
// tell them apart. An exception midway returns the entries collected so far.
std::vector<nlohmann::json> ProveedorDropbox::listar_carpetas(const std::string& id_padre,
                                                              const std::string& filtro_texto) {
    std::vector<nlohmann::json> carpetas;
    if (!esta_autenticado()) {
        return carpetas;
    }
    try {
        ClienteHttp http;
        RespuestaHttp respuesta = llamar(http, "/files/list_folder",
                                         {{"path", ruta_padre_dropbox(id_padre)},
                                          {"recursive", false},
                                          {"include_media_info", false},
                                          {"include_deleted", false},
                                          {"include_has_explicit_shared_members", false},
                                          {"include_mounted_folders", true},
                                          {"limit", 100}},
                                         15);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Llamada, respuesta) !=
            DecisionRespuesta::Exito) {
            return carpetas;
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        // find is called only on an object; the test below then rejects a body of another shape
        // before the loop.
        auto entradas = datos.is_object() ? datos.find("entries") : datos.end();
        if (!datos.is_object() || entradas == datos.end() || !entradas->is_array()) {
            return carpetas;
        }
        for (const auto& entrada : *entradas) {
            if (texto_json(entrada, ".tag") != "folder") {
                continue;
            }
            const std::string nombre = texto_json(entrada, "name");
            // The name filter is applied here, because the request itself does not carry it.
            if (!coincide_filtro(nombre, filtro_texto)) {
                continue;
            }
            std::string id = texto_json(entrada, "path_lower");
            if (id.empty()) {
                id = texto_json(entrada, "id");
            }
            carpetas.push_back(entrada_carpeta(id, nombre));
        }
    } catch (const std::exception&) {
    }
    return carpetas;
}

// With autorename false a name conflict is an error rather than a renamed folder, and it gives an
// empty object like the other failures.
nlohmann::json ProveedorDropbox::crear_carpeta(const std::string& nombre,
                                               const std::string& id_padre) {
    if (!esta_autenticado()) {
        return nlohmann::json::object();
    }
    try {
        ClienteHttp http;
        RespuestaHttp respuesta =
            llamar(http, "/files/create_folder_v2",
                   {{"path", ruta_hija_dropbox(id_padre, nombre)}, {"autorename", false}}, 15);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Llamada, respuesta) !=
            DecisionRespuesta::Exito) {
            return nlohmann::json::object();
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        const nlohmann::json& metadatos = objeto_json(datos, "metadata");
        std::string id = texto_json(metadatos, "path_lower");
        if (id.empty()) {
            id = texto_json(metadatos, "id");
        }
        return {{"id", id},
                {"name", texto_json(metadatos, "name", nombre)},
                {"mimeType", MIME_CARPETA_PROVEEDOR}};
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// Uploads by path with mode "overwrite", which replaces a file already there, so the remote id is
// not needed. Up to and including LIMITE_SUBIDA_DIRECTA the file goes in one request, beyond it in
// a session. Refusals and exceptions both become a failure record.
nlohmann::json ProveedorDropbox::subir_archivo(const std::string& ruta_local,
                                               const std::string& nombre,
                                               const std::string& id_padre,
                                               const std::string& /*id_archivo*/,
                                               std::int64_t tamano_bytes) {
    const std::int64_t tamano_local = tamano_archivo_local(ruta_local);
    // A negative size stands for a missing file; an empty one, size 0, is accepted.
    if (!esta_autenticado() || tamano_local < 0) {
        return fallo_subida("No autenticado o archivo no existe");
    }
    const std::string ruta_remota = ruta_hija_dropbox(id_padre, nombre);
    // A size of 0 from the caller means not given, and the size on disk is used.
    const std::int64_t tamano = tamano_bytes != 0 ? tamano_bytes : tamano_local;
    try {
        ClienteHttp http;
        if (tamano <= LIMITE_SUBIDA_DIRECTA) {
            RespuestaHttp respuesta =
                llamar_contenido(http, "/files/upload",
                                 {{"path", ruta_remota},
                                  {"mode", "overwrite"},
                                  {"autorename", false},
                                  {"mute", false},
                                  {"strict_conflict", false}},
                                 {ParteCuerpo::segmento(ruta_local, 0, tamano)}, 60,
                                 OperacionDropbox::SubidaDirecta);
            if (clasificar_respuesta_dropbox(OperacionDropbox::SubidaDirecta, respuesta) ==
                DecisionRespuesta::Exito) {
                return exito_subida(respuesta, nombre);
            }
            return fallo_subida(error_http(respuesta));
        }
        return subir_en_sesion(http, ruta_local, ruta_remota, tamano);
    } catch (const std::exception& e) {
        return fallo_subida(e.what());
    }
}

// Starts a session with the first chunk, appends full chunks, and finishes with the remainder and
// the destination path; the file appears there only after the finish. With chunk size C and a file
// of 2.5 C, the start sends bytes 0 to C, one append sends C to 2 C because C < 1.5 C, and the
// finish sends the last 0.5 C.
nlohmann::json ProveedorDropbox::subir_en_sesion(ClienteHttp& http, const std::string& ruta_local,
                                                 const std::string& ruta_remota,
                                                 std::int64_t tamano) {
    const std::int64_t primero = std::min(TAMANO_FRAGMENTO, tamano);
    RespuestaHttp inicio = llamar_contenido(http, "/files/upload_session/start", {{"close", false}},
                                            {ParteCuerpo::segmento(ruta_local, 0, primero)}, 30,
                                            OperacionDropbox::Contenido);
    if (clasificar_respuesta_dropbox(OperacionDropbox::Contenido, inicio) !=
        DecisionRespuesta::Exito) {
        return fallo_subida("Fallo inicio sesión: " + inicio.cuerpo);
    }
    const std::string id_sesion =
        texto_json(nlohmann::json::parse(inicio.cuerpo, nullptr, false), "session_id");
    // Counts the bytes sent and accepted. Dropbox rejects a cursor with a different offset, so it
    // advances only after an append succeeds.
    std::int64_t desplazamiento = primero;

    // Strictly less, so a full last chunk is left for the finish: a file of 2 C needs no append.
    while (desplazamiento < tamano - TAMANO_FRAGMENTO) {
        RespuestaHttp anexo = llamar_contenido(
            http, "/files/upload_session/append_v2",
            {{"cursor", {{"session_id", id_sesion}, {"offset", desplazamiento}}}, {"close", false}},
            {ParteCuerpo::segmento(ruta_local, desplazamiento, TAMANO_FRAGMENTO)}, 30,
            OperacionDropbox::Contenido);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Contenido, anexo) !=
            DecisionRespuesta::Exito) {
            return fallo_subida("Fallo al anexar chunk en " + std::to_string(desplazamiento));
        }
        desplazamiento += TAMANO_FRAGMENTO;
    }

    const std::int64_t resto = tamano - desplazamiento;
    std::vector<ParteCuerpo> cuerpo;
    // Nothing remains when the first chunk held the whole file; the finish then goes without a
    // body.
    if (resto > 0) {
        cuerpo.push_back(ParteCuerpo::segmento(ruta_local, desplazamiento, resto));
    }
    RespuestaHttp fin = llamar_contenido(
        http, "/files/upload_session/finish",
        {{"cursor", {{"session_id", id_sesion}, {"offset", desplazamiento}}},
         {"commit",
          {{"path", ruta_remota}, {"mode", "overwrite"}, {"autorename", false}, {"mute", false}}}},
        std::move(cuerpo), 45, OperacionDropbox::Contenido);
    if (clasificar_respuesta_dropbox(OperacionDropbox::Contenido, fin) ==
        DecisionRespuesta::Exito) {
        // The last path component is the fallback name: "/Fotos/a.txt" gives "a.txt".
        return exito_subida(fin, ruta_remota.substr(ruta_remota.find_last_of('/') + 1));
    }
    return fallo_subida("Fallo al finalizar sesión: " + fin.cuerpo);
}

// Receives into a partial file and hands it to completar_descarga only after a success status, so
// an error body or a broken transfer does not take the final name. A refused request or an
// exception leads to descartar_descarga.
bool ProveedorDropbox::descargar_archivo(const std::string& id_remoto,
                                         const std::string& ruta_destino_local) {
    if (!esta_autenticado()) {
        return false;
    }
    const std::string parcial = ruta_descarga_parcial(ruta_destino_local);
    try {
        if (!preparar_carpeta_destino(ruta_destino_local)) {
            return false;
        }
        ClienteHttp http;
        // Built by hand because llamar_contenido has no parameter for writing the answer to a
        // file.
        PeticionHttp peticion;
        peticion.metodo = "POST";
        peticion.url = URL_CONTENT + "/files/download";
        peticion.cabeceras.emplace_back("Dropbox-API-Arg",
                                        argumento_api_dropbox({{"path", id_remoto}}));
        peticion.archivo_destino = parcial;
        RespuestaHttp respuesta = enviar(http, peticion, 60, OperacionDropbox::Contenido);
        if (clasificar_respuesta_dropbox(OperacionDropbox::Contenido, respuesta) ==
            DecisionRespuesta::Exito) {
            return completar_descarga(parcial, ruta_destino_local);
        }
    } catch (const std::exception&) {
    }
    descartar_descarga(parcial);
    return false;
}

// An item already gone counts as failure, unlike in WebDAV: Dropbox answers that with an error
// status, and only 200 is success here.
bool ProveedorDropbox::eliminar_elemento(const std::string& id_remoto) {
    if (!esta_autenticado()) {
        return false;
    }
    try {
        ClienteHttp http;
        RespuestaHttp respuesta = llamar(http, "/files/delete_v2", {{"path", id_remoto}}, 15);
        return clasificar_respuesta_dropbox(OperacionDropbox::Llamada, respuesta) ==
               DecisionRespuesta::Exito;
    } catch (const std::exception&) {
        return false;
    }
}

// Forgets the session on this machine without a request to Dropbox. The verifier goes too, so a
// code from an earlier authorization address can no longer be exchanged.
bool ProveedorDropbox::cerrar_sesion() {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        tokens_ = TokensGuardados{};
        verificador_pkce_.clear();
    }
    borrar_archivo(ruta_token);
    return true;
}
