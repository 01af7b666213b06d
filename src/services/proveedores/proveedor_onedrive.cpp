/*
 * Signs in to OneDrive and turns each provider call into Graph requests. An operation first asks
 * `esta_autenticado`, builds its own `ClienteHttp` and hands a request to `enviar`, which renews
 * the tokens, adds the bearer header and repeats throttled requests. The answer then goes through
 * `clasificar_respuesta_onedrive` together with the kind of operation, and that decision, not the
 * raw status, steers the code. Token requests take the separate way through `enviar_formulario`,
 * and `tomar_tokens` stores what they bring in memory and on disk. Callers see failures as false,
 * an empty result or a failed upload object.
 */
#include "services/proveedores/proveedor_onedrive.h"

#include <algorithm>

#include "services/credenciales.h"
#include "services/flujo_oauth.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "velmolark_config.h"

namespace {

// Shown to the user when the device code answer names no `verification_uri`.
const char* const PAGINA_DISPOSITIVO_PREDETERMINADA = "https://microsoft.com/devicelogin";
// The grant type RFC 8628 defines for exchanging a device code; each poll of the token address
// sends it.
const char* const TIPO_CONCESION_DISPOSITIVO = "urn:ietf:params:oauth:grant-type:device_code";

// An empty id and "root" both mean the top folder. Graph addresses it as "/me/drive/root", not as
// "/me/drive/items/" plus an id, so the methods that take a parent id ask this before they build
// an address.
bool es_raiz(const std::string& id) {
    return id.empty() || id == "root";
}

// The sign-in thread hands its cancellation down through its scope: a user
// who gave up must not leave the device code polled for its whole lifetime.
bool sondeo_cancelado() {
    // Outside a cancellation scope the pointer is null and the answer is "not cancelled", so a
    // sign-in started without a scope simply runs until it ends.
    const std::shared_ptr<Cancelacion> cancelacion = AmbitoCancelacion::actual();
    return cancelacion && cancelacion->cancelada();
}

}  // namespace

// An empty path selects the per-user token file. The addresses are const members, so a change of
// the environment variables after construction has no effect on this object.
ProveedorOneDrive::ProveedorOneDrive(std::string ruta, RelojProveedor reloj, FuncionDormir dormir,
                                     FuncionNavegador abrir_navegador)
    : URL_GRAPH(url_servicio("VELMOLARK_GRAPH_URL", "https://graph.microsoft.com") + "/v1.0"),
      URL_LOGIN(url_servicio("VELMOLARK_MS_LOGIN_URL", "https://login.microsoftonline.com") +
                "/common/oauth2/v2.0"),
      CLIENT_ID_MS(VELMOLARK_MS_CLIENT_ID),
      ruta_token(ruta.empty() ? ruta_archivo_usuario("onedrive_token.json") : std::move(ruta)),
      reloj_(std::move(reloj)),
      dormir_(std::move(dormir)),
      abrir_navegador_(std::move(abrir_navegador)) {
    // Runs in the body because it needs the path, the mutex and the token fields already built. A
    // stored session counts as signed in from here on, without a request.
    cargar_tokens();
}

// Reads the file before taking the lock, so a slow disk does not hold up threads that ask for the
// state. When nothing can be read, the tokens in memory stay as they are.
void ProveedorOneDrive::cargar_tokens() {
    if (auto leidos = leer_tokens(ruta_token)) {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        tokens_ = *leidos;
    }
}

// Writes a copy taken through `tokens()`, so the mutex is free during the disk write. Never call
// this with `mutex_` held: `tokens()` locks it again, and a std::mutex is not recursive.
void ProveedorOneDrive::guardar_tokens() {
    escribir_tokens(ruta_token, tokens());
}

TokensGuardados ProveedorOneDrive::tokens() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return tokens_;
}

// Judges only the stored fields and sends nothing, so a session revoked on the server still counts
// as signed in here until a request fails.
bool ProveedorOneDrive::esta_autenticado() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (!tokens_.access_token) {
        return false;
    }
    // An expired access token is good enough when a refresh token exists, since `enviar` renews it
    // before use. With `expires_at` 1000 and the clock at 1200, the result depends on the refresh
    // token alone.
    return reloj_() < tokens_.expires_at || tokens_.refresh_token.has_value();
}

// Takes over the tokens of a successful answer, for both the first sign-in and a renewal. Without
// an access token it returns false and leaves memory and file untouched.
bool ProveedorOneDrive::tomar_tokens(const RespuestaHttp& respuesta) {
    nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    const std::string acceso = texto_json(datos, "access_token");
    if (acceso.empty()) {
        return false;
    }
    const std::string renovacion = texto_json(datos, "refresh_token");
    // The lifetime is relative and falls back to an hour when the answer gives none. With the
    // clock at 1000 and `expires_in` 3600, `expires_at` becomes 4600.
    const double duracion =
        static_cast<double>(entero_json(datos, "expires_in", 3600, 0, VIDA_MAXIMA_TOKEN));
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        tokens_.access_token = acceso;
        // A renewal answer may leave out the refresh token, which means the old one stays in use.
        // Overwriting it with an empty value would end the session at the next expiry.
        if (!renovacion.empty()) {
            tokens_.refresh_token = renovacion;
        }
        tokens_.expires_at = reloj_() + duracion;
    }
    // Called after the block has released the mutex, because saving locks it again.
    guardar_tokens();
    return true;
}

// Posts a form to the identity platform. It deliberately bypasses `enviar`: that method calls
// `renovar_si_necesario`, which calls this one, so going through it would recurse. These requests
// carry no bearer token and are not repeated when throttled.
RespuestaHttp ProveedorOneDrive::enviar_formulario(
    ClienteHttp& http, const std::string& ruta,
    const std::vector<std::pair<std::string, std::string>>& campos) {
    PeticionHttp peticion;
    peticion.metodo = "POST";
    peticion.url = URL_LOGIN + ruta;
    peticion.cabeceras.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    peticion.poner_cuerpo(construir_formulario(campos));
    http.establecer_tiempos_espera(10, 10);
    return http.enviar(peticion);
}

// Exchanges the refresh token for a new access token shortly before the old one expires. It
// reports nothing: if the exchange fails, the old tokens stay in place and the caller goes on with
// them.
void ProveedorOneDrive::renovar_si_necesario(ClienteHttp& http) {
    std::string renovacion;
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        // Renewal starts 120 seconds early so that a token does not run out while a request is
        // under way. With `expires_at` 4600, a call at 4479 returns here and one at 4480 renews.
        if (!tokens_.refresh_token || reloj_() < tokens_.expires_at - MARGEN_RENOVACION) {
            return;
        }
        // Copied out so that the lock is released before the network request.
        renovacion = *tokens_.refresh_token;
    }
    try {
        RespuestaHttp respuesta = enviar_formulario(http, "/token",
                                                    {{"client_id", CLIENT_ID_MS},
                                                     {"grant_type", "refresh_token"},
                                                     {"refresh_token", renovacion},
                                                     {"scope", ALCANCES}});
        if (clasificar_respuesta_onedrive(OperacionOneDrive::Renovacion, respuesta) ==
            DecisionRespuesta::Exito) {
            tomar_tokens(respuesta);
        }
    } catch (const std::exception&) {
        // The request goes out with the old token and fails on its own.
    }
}

// Returns the last answer whatever it says, so callers must classify it again. Exceptions from the
// client pass through and are caught in the public operations.
RespuestaHttp ProveedorOneDrive::enviar(ClienteHttp& http, PeticionHttp peticion, long segundos,
                                        OperacionOneDrive operacion, bool con_token) {
    // The JSON type is only a default: a simple upload sets its own type and keeps it. The
    // comparison is case-sensitive, so callers must spell the header exactly "Content-Type" or it
    // would be sent twice.
    const bool con_tipo = std::any_of(peticion.cabeceras.begin(), peticion.cabeceras.end(),
                                      [](const auto& c) { return c.first == "Content-Type"; });
    if (con_token && !con_tipo) {
        peticion.cabeceras.emplace_back("Content-Type", "application/json");
    }
    // Attempts 0, 1 and 2 may wait and go round again; the answer to attempt 3 is returned even if
    // it is throttled. One call therefore sends the request at most four times.
    for (int intento = 0;; ++intento) {
        // Each attempt starts from a clean copy. Adding the header to `peticion` itself would pile
        // up Authorization headers, and the token may have been renewed since the previous
        // attempt.
        PeticionHttp envio = peticion;
        if (con_token) {
            renovar_si_necesario(http);
            envio.cabeceras.emplace_back("Authorization",
                                         "Bearer " + tokens().access_token.value_or(""));
        }
        // Must follow the renewal, which sets its own 10-second limits on the same client.
        http.establecer_tiempos_espera(segundos, segundos);
        RespuestaHttp respuesta = http.enviar(envio);
        if (intento < MAX_ESPERAS &&
            clasificar_respuesta_onedrive(operacion, respuesta) == DecisionRespuesta::Esperar) {
            // A throttled answer that gives no usable wait is returned at once. A longer wait than
            // the limit is cut: a request for 300 seconds sleeps 120.
            if (auto espera = segundos_reintento(respuesta, reloj_())) {
                dormir_(std::min(*espera, ESPERA_MAXIMA));
                continue;
            }
        }
        return respuesta;
    }
}

// The null callback becomes an empty std::function, which selects the browser in the other
// overload.
bool ProveedorOneDrive::autenticar() {
    return autenticar(nullptr);
}

// Runs the whole device code sign-in: ask for a code, present it, then poll until the user
// approves, the server refuses, the code expires or the thread is cancelled. Exits without new
// tokens return `esta_autenticado()` instead of a plain false, so a session stored by another
// thread in the meantime still counts.
bool ProveedorOneDrive::autenticar(const CallbackCodigo& callback_codigo) {
    if (esta_autenticado()) {
        return true;
    }
    try {
        ClienteHttp http;
        RespuestaHttp respuesta = enviar_formulario(
            http, "/devicecode", {{"client_id", CLIENT_ID_MS}, {"scope", ALCANCES}});
        if (clasificar_respuesta_onedrive(OperacionOneDrive::CodigoDispositivo, respuesta) !=
            DecisionRespuesta::Exito) {
            return esta_autenticado();
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        const std::string url_verificacion =
            texto_json(datos, "verification_uri", PAGINA_DISPOSITIVO_PREDETERMINADA);
        const std::string codigo_usuario = texto_json(datos, "user_code");
        const std::string codigo_dispositivo = texto_json(datos, "device_code");
        // RFC 8628 sets 5 seconds as the interval when the server names none. The value is not
        // const because the server can ask for slower polling.
        double intervalo = static_cast<double>(entero_json(datos, "interval", 5));
        const double vida =
            static_cast<double>(entero_json(datos, "expires_in", 300, 0, VIDA_MAXIMA_TOKEN));
        if (codigo_dispositivo.empty()) {
            return esta_autenticado();
        }
        // Taken before the code is presented, so time spent in the callback counts against the
        // code's lifetime.
        const double inicio = reloj_();

        if (callback_codigo) {
            try {
                callback_codigo(url_verificacion, codigo_usuario);
            } catch (...) {
                // The code is shown by whoever asked; its failure must not end the sign-in.
            }
        } else if (abrir_navegador_) {
            abrir_navegador_(url_verificacion);
        }

        // With a lifetime of 300 and an interval of 5, and leaving request time aside, polls go
        // out at 5, 10 and so on up to 300; the check at 300 then ends the loop.
        while (reloj_() - inicio < vida) {
            // Sleeping comes first because nobody can have approved the code yet. The cancellation
            // is checked right after it, so giving up during the wait prevents the next poll.
            dormir_(intervalo);
            if (sondeo_cancelado()) {
                break;
            }
            RespuestaHttp sondeo = enviar_formulario(http, "/token",
                                                     {{"client_id", CLIENT_ID_MS},
                                                      {"grant_type", TIPO_CONCESION_DISPOSITIVO},
                                                      {"device_code", codigo_dispositivo}});
            DecisionRespuesta decision =
                clasificar_respuesta_onedrive(OperacionOneDrive::Sondeo, sondeo);
            // A device code is spent once the server accepts it, so an accepted poll without a
            // usable access token ends the loop instead of asking again.
            if (decision == DecisionRespuesta::Exito) {
                if (tomar_tokens(sondeo)) {
                    return true;
                }
                break;
            }
            if (decision == DecisionRespuesta::Frenar) {
                // The increase lasts for the rest of this sign-in: two slow-down answers turn 5
                // seconds into 15.
                intervalo += AUMENTO_INTERVALO;
            } else if (decision == DecisionRespuesta::Esperar) {
                // This pause comes on top of the regular interval slept at the start of the next
                // round, and it leaves the interval itself unchanged.
                if (auto espera = segundos_reintento(sondeo, reloj_())) {
                    dormir_(std::min(*espera, ESPERA_MAXIMA));
                }
            } else if (decision != DecisionRespuesta::Pendiente) {
                // Only a pending answer goes round again without further action. A decision not
                // handled above is final, and more polling would not change it.
                break;
            }
        }
    } catch (const std::exception&) {
        // A failed request ends this attempt; the caller may start another.
    }
    return esta_autenticado();
}

// Starts from a default profile and overwrites it with what the drive answer contains. Failures
// return the profile as filled so far, so the caller gets an object to show in each case.
nlohmann::json ProveedorOneDrive::obtener_perfil_usuario() {
    nlohmann::json perfil = perfil_predeterminado("Usuario OneDrive", esta_autenticado());
    if (!perfil["autenticado"].get<bool>()) {
        return perfil;
    }
    try {
        ClienteHttp http;
        PeticionHttp peticion;
        peticion.url = URL_GRAPH + "/me/drive";
        RespuestaHttp respuesta = enviar(http, peticion, 10, OperacionOneDrive::Lectura);
        if (clasificar_respuesta_onedrive(OperacionOneDrive::Lectura, respuesta) !=
            DecisionRespuesta::Exito) {
            return perfil;
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        const nlohmann::json& usuario = objeto_json(objeto_json(datos, "owner"), "user");
        const std::string nombre = texto_json(usuario, "displayName");
        // An account without a display name keeps the placeholder name.
        if (!nombre.empty()) {
            perfil["nombre"] = nombre;
        }
        perfil["correo"] = texto_json(usuario, "email");
        const nlohmann::json& cuota = objeto_json(datos, "quota");
        perfil["uso_bytes"] = bytes_json(cuota, "used");
        perfil["limite_bytes"] = bytes_json(cuota, "total");
    } catch (const std::exception&) {
    }
    return perfil;
}

// Lists the folders directly under the parent. Not being signed in, a refused request and an
// unexpected answer all look like a folder without subfolders.
std::vector<nlohmann::json> ProveedorOneDrive::listar_carpetas(const std::string& id_padre,
                                                               const std::string& filtro_texto) {
    std::vector<nlohmann::json> carpetas;
    if (!esta_autenticado()) {
        return carpetas;
    }
    try {
        ClienteHttp http;
        PeticionHttp peticion;
        // The server filter leaves files out of the answer. The text filter is applied below to
        // each name and is not part of the request.
        peticion.url =
            URL_GRAPH +
            (es_raiz(id_padre) ? "/me/drive/root/children"
                               : "/me/drive/items/" + codificar_url(id_padre) + "/children") +
            "?$filter=" + codificar_url("folder ne null");
        RespuestaHttp respuesta = enviar(http, peticion, 15, OperacionOneDrive::Lectura);
        if (clasificar_respuesta_onedrive(OperacionOneDrive::Lectura, respuesta) !=
            DecisionRespuesta::Exito) {
            return carpetas;
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        auto valores = datos.is_object() ? datos.find("value") : datos.end();
        if (!datos.is_object() || valores == datos.end() || !valores->is_array()) {
            return carpetas;
        }
        for (const auto& item : *valores) {
            const std::string nombre = texto_json(item, "name");
            if (!coincide_filtro(nombre, filtro_texto)) {
                continue;
            }
            carpetas.push_back(entrada_carpeta(texto_json(item, "id"), nombre,
                                               texto_json(item, "lastModifiedDateTime")));
        }
    } catch (const std::exception&) {
        // Drops entries gathered before the exception, so the caller never takes part of a list
        // for the whole.
        carpetas.clear();
    }
    return carpetas;
}

// Creates a folder and returns its entry, or an empty object on failure; callers must test for
// that before reading an id.
nlohmann::json ProveedorOneDrive::crear_carpeta(const std::string& nombre,
                                                const std::string& id_padre) {
    if (!esta_autenticado()) {
        return nlohmann::json::object();
    }
    try {
        ClienteHttp http;
        PeticionHttp peticion;
        peticion.metodo = "POST";
        peticion.url = URL_GRAPH + (es_raiz(id_padre) ? "/me/drive/root/children"
                                                      : "/me/drive/items/" +
                                                            codificar_url(id_padre) + "/children");
        // With "rename", Graph picks a free name when the wanted one is taken instead of refusing.
        // That is why the result takes its name from the answer and uses the requested one only as
        // a fallback.
        peticion.poner_cuerpo(nlohmann::json{
            {"name", nombre},
            {"folder", nlohmann::json::object()},
            {"@microsoft.graph.conflictBehavior",
             "rename"}}.dump());
        RespuestaHttp respuesta = enviar(http, peticion, 15, OperacionOneDrive::Creacion);
        if (clasificar_respuesta_onedrive(OperacionOneDrive::Creacion, respuesta) !=
            DecisionRespuesta::Exito) {
            return nlohmann::json::object();
        }
        nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        const std::string id = texto_json(datos, "id");
        // Later calls address the folder by id alone, so an entry without one would be useless and
        // counts as a failure.
        if (id.empty()) {
            return nlohmann::json::object();
        }
        return {{"id", id},
                {"name", texto_json(datos, "name", nombre)},
                {"mimeType", MIME_CARPETA_PROVEEDOR}};
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// Addresses an item by parent and name, so it need not exist yet. For parent "42" and name
// "informe" the end is "/me/drive/items/42:/informe:". The closing colon ends the path part, and
// callers append "/content" or "/createUploadSession" directly after it.
std::string ProveedorOneDrive::direccion_item(const std::string& id_padre,
                                              const std::string& nombre) const {
    const std::string base = es_raiz(id_padre)
                                 ? URL_GRAPH + "/me/drive/root"
                                 : URL_GRAPH + "/me/drive/items/" + codificar_url(id_padre);
    return base + ":/" + codificar_url(nombre) + ":";
}

// Picks a single PUT or an upload session by size. The target is found by parent and name; the
// file id is not used.
nlohmann::json ProveedorOneDrive::subir_archivo(const std::string& ruta_local,
                                                const std::string& nombre,
                                                const std::string& id_padre,
                                                const std::string& /*id_archivo*/,
                                                std::int64_t tamano_bytes) {
    const std::int64_t tamano_local = tamano_archivo_local(ruta_local);
    if (!esta_autenticado() || tamano_local < 0) {
        return fallo_subida("No autenticado o archivo inexistente");
    }
    // Zero means that the caller does not know the size, so the measured one is used. An empty
    // file stays at 0 and takes the simple upload, which it needs: the session loop sends nothing
    // for size 0.
    const std::int64_t tamano = tamano_bytes != 0 ? tamano_bytes : tamano_local;
    try {
        ClienteHttp http;
        const std::string item = direccion_item(id_padre, nombre);
        // A file of exactly 4194304 bytes still goes up in one request; one byte more opens a
        // session.
        if (tamano <= LIMITE_SUBIDA_SIMPLE) {
            PeticionHttp peticion;
            peticion.metodo = "PUT";
            peticion.url = item + "/content";
            peticion.cabeceras.emplace_back("Content-Type", "application/octet-stream");
            peticion.cuerpo.push_back(ParteCuerpo::segmento(ruta_local, 0, tamano));
            RespuestaHttp respuesta = enviar(http, peticion, 30, OperacionOneDrive::Creacion);
            if (clasificar_respuesta_onedrive(OperacionOneDrive::Creacion, respuesta) ==
                DecisionRespuesta::Exito) {
                nlohmann::json datos = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
                const nlohmann::json& hashes = objeto_json(objeto_json(datos, "file"), "hashes");
                // The "md5Checksum" key of the result carries a quickXorHash, a SHA-1 or an empty
                // string, depending on what Graph returns. It must not be compared with a locally
                // computed MD5.
                std::string hash = texto_json(hashes, "quickXorHash");
                if (hash.empty()) {
                    hash = texto_json(hashes, "sha1Hash");
                }
                return {{"exito", true},
                        {"id", texto_json(datos, "id")},
                        {"name", texto_json(datos, "name", nombre)},
                        {"md5Checksum", hash}};
            }
            return fallo_subida("Fallo de transferencia en OneDrive");
        }
        return subir_en_sesion(http, ruta_local, item, tamano);
    } catch (const std::exception& e) {
        return fallo_subida(e.what());
    }
}

// Opens a session with an authorized POST, then sends the file in order to the address it returns.
// `tamano` must be positive, since the loop relies on a final chunk to bring the finished item.
nlohmann::json ProveedorOneDrive::subir_en_sesion(ClienteHttp& http, const std::string& ruta_local,
                                                  const std::string& item, std::int64_t tamano) {
    PeticionHttp sesion;
    sesion.metodo = "POST";
    sesion.url = item + "/createUploadSession";
    sesion.poner_cuerpo("{}");
    RespuestaHttp respuesta = enviar(http, sesion, 15, OperacionOneDrive::Creacion);
    if (clasificar_respuesta_onedrive(OperacionOneDrive::Creacion, respuesta) !=
        DecisionRespuesta::Exito) {
        return fallo_subida("Fallo de transferencia en OneDrive");
    }
    const std::string url_subida =
        texto_json(nlohmann::json::parse(respuesta.cuerpo, nullptr, false), "uploadUrl");
    // The session address comes from the answer: only a web address is used,
    // never a local file or another protocol.
    if (!es_direccion_web(url_subida)) {
        return fallo_subida("Fallo de transferencia en OneDrive");
    }

    std::int64_t desplazamiento = 0;
    while (desplazamiento < tamano) {
        // A file of 7000000 bytes goes out as 0-3276799, 3276800-6553599 and 6553600-6999999. The
        // end of a range is inclusive, hence the minus one below, and only the last chunk may be
        // shorter.
        const std::int64_t longitud = std::min(TAMANO_FRAGMENTO, tamano - desplazamiento);
        PeticionHttp fragmento;
        fragmento.metodo = "PUT";
        fragmento.url = url_subida;
        // The session address carries its own authorization: no bearer token.
        fragmento.cabeceras.emplace_back("Content-Range",
                                         "bytes " + std::to_string(desplazamiento) + "-" +
                                             std::to_string(desplazamiento + longitud - 1) + "/" +
                                             std::to_string(tamano));
        fragmento.cuerpo.push_back(ParteCuerpo::segmento(ruta_local, desplazamiento, longitud));
        // Passing false also skips the token renewal and the default JSON type. The repeat after a
        // throttled answer still applies to each chunk.
        RespuestaHttp envio = enviar(http, fragmento, 60, OperacionOneDrive::Fragmento, false);
        DecisionRespuesta decision =
            clasificar_respuesta_onedrive(OperacionOneDrive::Fragmento, envio);
        // The answer that completes the upload describes the finished item. No hash is read from
        // it, so the checksum is left empty.
        if (decision == DecisionRespuesta::Exito) {
            nlohmann::json datos = nlohmann::json::parse(envio.cuerpo, nullptr, false);
            return {{"exito", true},
                    {"id", texto_json(datos, "id")},
                    {"name", texto_json(datos, "name")},
                    {"md5Checksum", ""}};
        }
        // The offset moves on only after a partial answer. Anything else ends the upload, because
        // a later chunk would leave a gap in the file.
        if (decision != DecisionRespuesta::Parcial) {
            break;
        }
        desplazamiento += longitud;
    }
    // Also reached when all chunks were accepted but none of the answers reported the finished
    // item.
    return fallo_subida("Fallo de transferencia en OneDrive");
}

// Receives the content at a partial path beside the real destination name and calls
// `completar_descarga` only after a successful answer, so an interrupted transfer is not written
// under the final name.
bool ProveedorOneDrive::descargar_archivo(const std::string& id_remoto,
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
        PeticionHttp peticion;
        peticion.url = URL_GRAPH + "/me/drive/items/" + codificar_url(id_remoto) + "/content";
        // Graph answers with a redirect to a pre-authorized content address on
        // another host; the client never carries the bearer token there.
        peticion.seguir_redirecciones = true;
        peticion.archivo_destino = parcial;
        RespuestaHttp respuesta = enviar(http, peticion, 30, OperacionOneDrive::Lectura);
        if (clasificar_respuesta_onedrive(OperacionOneDrive::Lectura, respuesta) ==
            DecisionRespuesta::Exito) {
            return completar_descarga(parcial, ruta_destino_local);
        }
    } catch (const std::exception&) {
    }
    // Refused requests and exceptions both end up here, so the partial data is discarded in either
    // case.
    descartar_descarga(parcial);
    return false;
}

// Deletes by id. The decision is made with the `Eliminacion` kind, so the classifier can judge a
// status differently here than for a read.
bool ProveedorOneDrive::eliminar_elemento(const std::string& id_remoto) {
    if (!esta_autenticado()) {
        return false;
    }
    try {
        ClienteHttp http;
        PeticionHttp peticion;
        peticion.metodo = "DELETE";
        peticion.url = URL_GRAPH + "/me/drive/items/" + codificar_url(id_remoto);
        RespuestaHttp respuesta = enviar(http, peticion, 15, OperacionOneDrive::Eliminacion);
        return clasificar_respuesta_onedrive(OperacionOneDrive::Eliminacion, respuesta) ==
               DecisionRespuesta::Exito;
    } catch (const std::exception&) {
        return false;
    }
}

// Signs out locally: no request is sent to the server. Memory is cleared first and the lock
// released before the file is removed, so other threads see the signed-out state without waiting
// for the disk.
bool ProveedorOneDrive::cerrar_sesion() {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        tokens_ = TokensGuardados{};
    }
    borrar_archivo(ruta_token);
    return true;
}
