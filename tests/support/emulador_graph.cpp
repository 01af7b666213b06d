/*
 * Answers drive, sign-in and content requests from one in-memory account whose items, tokens and
 * upload sessions are shared by the three handlers. The sign-in handler issues tokens into the set
 * that the Graph handler checks before it looks at a path. Graph requests then read or change the
 * item map, or hand out a URL on the content server, where downloads are served and upload
 * sessions are filled chunk by chunk. A session becomes an item only when its last chunk arrives.
 * Handlers and test set-up calls lock the same recursive mutex, because handlers call public
 * methods that lock it again.
 */
#include "support/emulador_graph.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

const char* const PREFIJO_DRIVE = "/v1.0/me/drive";

// Folds each byte in with XOR and then a multiplication that wraps modulo 2^64, so the result
// depends on byte order. Empty content skips the loop and still gets a fixed digest.
std::string hash_rapido(const std::string& datos) {
    // Stands in for quickXorHash: any stable digest of the content will do.
    std::uint64_t h = 1469598103934665603ULL;
    // Reading bytes as unsigned char keeps values from 0x80 up from being sign-extended, which
    // would change the upper bits of the hash where char is signed.
    for (unsigned char c : datos) {
        h = (h ^ c) * 1099511628211ULL;
    }
    char texto[32];
    // The prefix and 16 zero-padded hex digits take 18 characters plus the terminator, so every
    // digest has the same length and fits the buffer.
    std::snprintf(texto, sizeof(texto), "qx%016llx", static_cast<unsigned long long>(h));
    return texto;
}

void error_graph(httplib::Response& respuesta, int estado, const std::string& codigo) {
    responder_json(respuesta, estado,
                   nlohmann::json{{"error", {{"code", codigo}, {"message", codigo}}}}.dump());
}

void error_oauth(httplib::Response& respuesta, const std::string& codigo) {
    responder_json(respuesta, 400, nlohmann::json{{"error", codigo}}.dump());
}

}  // namespace

// Each server gets a callback that captures this, so the emulator must stay at one address while
// they run. The state the callbacks use is declared before the servers and is therefore already
// constructed here.
EmuladorGraph::EmuladorGraph()
    : graph_([this](const PeticionRegistrada& p, httplib::Response& r) { atender_graph(p, r); }),
      login_([this](const PeticionRegistrada& p, httplib::Response& r) { atender_login(p, r); }),
      contenido_(
          [this](const PeticionRegistrada& p, httplib::Response& r) { atender_contenido(p, r); }) {}

// Replaces whatever was left of an earlier script instead of adding to it.
void EmuladorGraph::guion_sondeo(std::vector<std::string> respuestas) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    guion_.assign(respuestas.begin(), respuestas.end());
}

void EmuladorGraph::aceptar_token(const std::string& acceso, const std::string& renovacion) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    tokens_validos_.insert(acceso);
    // An access token given without a refresh token is accepted by Graph but cannot be renewed,
    // since no entry links to it.
    if (!renovacion.empty()) {
        renovaciones_[renovacion] = acceso;
    }
}

// Only the access token goes; a refresh token linked to it stays in renovaciones_, so a test can
// provoke a 401 and then let the client renew.
void EmuladorGraph::revocar_token(const std::string& acceso) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    tokens_validos_.erase(acceso);
}

std::string EmuladorGraph::ultimo_token_emitido() const {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    return ultimo_token_;
}

void EmuladorGraph::poner_perfil(const std::string& nombre, const std::string& correo,
                                 std::int64_t usado, std::int64_t total) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    nombre_ = nombre;
    correo_ = correo;
    usado_ = usado;
    total_ = total;
}

std::string EmuladorGraph::crear_item(const std::string& padre, const std::string& nombre,
                                      bool carpeta, const std::string& contenido) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    Item item;
    // The counter also numbers tokens and upload sessions, so ids are unique but not necessarily
    // consecutive: an item created after ITEM1 and one token grant is ITEM3.
    item.id = "ITEM" + std::to_string(++contador_);
    item.nombre = nombre;
    item.padre = padre;
    item.carpeta = carpeta;
    item.contenido = contenido;
    item.tamano = static_cast<std::int64_t>(contenido.size());
    items_[item.id] = item;
    return item.id;
}

// Returns copies of the direct children only, in the map's string order of ids, so ITEM10 comes
// before ITEM2. An unknown parent gives an empty list.
std::vector<EmuladorGraph::Item> EmuladorGraph::hijos(const std::string& padre) const {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    std::vector<Item> salida;
    for (const auto& [id, item] : items_) {
        if (item.padre == padre) {
            salida.push_back(item);
        }
    }
    return salida;
}

bool EmuladorGraph::existe(const std::string& id) const {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    return items_.count(id) > 0;
}

EmuladorGraph::Item EmuladorGraph::item(const std::string& id) const {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    auto it = items_.find(id);
    // An unknown id gives a default Item with an empty id, which a caller can tell apart from a
    // stored one.
    return it == items_.end() ? Item{} : it->second;
}

// Takes no lock itself; the caller must hold mutex_. Both tokens carry the same number, so a
// counter at 4 yields ms-acceso-5 and ms-renovacion-5. The new pair is registered before the JSON
// is built, so Graph accepts the access token as soon as the client has it.
std::string EmuladorGraph::emitir_tokens(std::string& renovacion) {
    ++contador_;
    std::string acceso = "ms-acceso-" + std::to_string(contador_);
    renovacion = "ms-renovacion-" + std::to_string(contador_);
    tokens_validos_.insert(acceso);
    renovaciones_[renovacion] = acceso;
    ultimo_token_ = acceso;
    return nlohmann::json{{"token_type", "Bearer"},
                          {"scope", "Files.ReadWrite.All User.Read"},
                          {"expires_in", duracion_token},
                          {"access_token", acceso},
                          {"refresh_token", renovacion}}
        .dump();
}

void EmuladorGraph::atender_login(const PeticionRegistrada& peticion,
                                  httplib::Response& respuesta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    // A missing parameter reads as an empty string, so the checks below treat absent and empty
    // values alike.
    auto parametro = [&peticion](const char* nombre) {
        auto it = peticion.parametros.find(nombre);
        return it == peticion.parametros.end() ? std::string() : it->second;
    };
    if (peticion.metodo != "POST") {
        error_graph(respuesta, 405, "method_not_allowed");
        return;
    }
    if (parametro("client_id").empty()) {
        error_oauth(respuesta, "invalid_client");
        return;
    }
    if (peticion.ruta == "/common/oauth2/v2.0/devicecode") {
        if (parametro("scope").empty()) {
            error_oauth(respuesta, "invalid_scope");
            return;
        }
        responder_json(respuesta, 200,
                       nlohmann::json{{"device_code", "dc-emulado"},
                                      {"user_code", codigo_usuario},
                                      {"verification_uri", url_verificacion},
                                      {"expires_in", vida_codigo},
                                      {"interval", intervalo},
                                      {"message", "Enter the code"}}
                           .dump());
        return;
    }
    if (peticion.ruta != "/common/oauth2/v2.0/token") {
        error_graph(respuesta, 404, "itemNotFound");
        return;
    }
    const std::string concesion = parametro("grant_type");
    if (concesion == "urn:ietf:params:oauth:grant-type:device_code") {
        if (parametro("device_code") != "dc-emulado") {
            error_oauth(respuesta, "bad_verification_code");
            return;
        }
        std::string siguiente = "authorization_pending";
        // One poll consumes one scripted answer. With the script slow_down, concedido, the first
        // poll gets a 400 with slow_down and the second gets tokens; later polls fall back to
        // authorization_pending.
        if (!guion_.empty()) {
            siguiente = guion_.front();
            guion_.pop_front();
        }
        if (siguiente == "concedido") {
            std::string renovacion;
            respuesta.status = 200;
            respuesta.set_content(emitir_tokens(renovacion), "application/json");
            return;
        }
        error_oauth(respuesta, siguiente);
        return;
    }
    if (concesion == "refresh_token") {
        auto it = renovaciones_.find(parametro("refresh_token"));
        // A refresh needs a known refresh token and a scope; if either is missing the answer is
        // invalid_grant and the stored tokens are left untouched.
        if (it == renovaciones_.end() || parametro("scope").empty()) {
            error_oauth(respuesta, "invalid_grant");
            return;
        }
        // Renewal rotates both tokens: the old access token stops working and the refresh token
        // can be used once. The access token must be erased first, because it->second is gone once
        // the map entry is erased.
        tokens_validos_.erase(it->second);
        renovaciones_.erase(it);
        std::string renovacion;
        respuesta.status = 200;
        respuesta.set_content(emitir_tokens(renovacion), "application/json");
        return;
    }
    error_oauth(respuesta, "unsupported_grant_type");
}

// Relies on the caller's lock for the item it is passed, while hijos locks again for the child
// count. That count covers direct children, files and folders alike. Only files carry a size and a
// hash, and the presence of the folder or file key tells the two kinds apart.
std::string EmuladorGraph::json_item(const Item& item) const {
    nlohmann::json datos = {{"id", item.id},
                            {"name", item.nombre},
                            {"lastModifiedDateTime", "2026-01-02T03:04:05Z"},
                            {"parentReference", {{"id", item.padre}}}};
    if (item.carpeta) {
        datos["folder"] = {{"childCount", hijos(item.id).size()}};
    } else {
        datos["size"] = item.tamano;
        datos["file"] = {{"mimeType", "application/octet-stream"},
                         {"hashes", {{"quickXorHash", hash_rapido(item.contenido)}}}};
    }
    return datos.dump();
}

// Compares names exactly, including case, within one parent. An empty result means no match, since
// ids from crear_item are never empty.
std::string EmuladorGraph::id_por_nombre(const std::string& padre,
                                         const std::string& nombre) const {
    for (const auto& [id, item] : items_) {
        if (item.padre == padre && item.nombre == nombre) {
            return id;
        }
    }
    return "";
}

// Creates the file or, when the name is taken in that parent, replaces its content under the same
// id, so ids a client has remembered stay valid after an overwrite. Both simple uploads and
// finished sessions end here.
std::string EmuladorGraph::escribir_archivo(const std::string& padre, const std::string& nombre,
                                            const std::string& contenido) {
    std::string id = id_por_nombre(padre, nombre);
    if (id.empty()) {
        return crear_item(padre, nombre, false, contenido);
    }
    items_[id].contenido = contenido;
    items_[id].tamano = static_cast<std::int64_t>(contenido.size());
    return id;
}

void EmuladorGraph::atender_graph(const PeticionRegistrada& peticion,
                                  httplib::Response& respuesta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    const std::string autorizacion = peticion.cabecera("authorization");
    // rfind with position 0 is a prefix test. The token is cut out only after the prefix matched,
    // so substr(7) never starts past the end of a short or missing header.
    if (autorizacion.rfind("Bearer ", 0) != 0 || !tokens_validos_.count(autorizacion.substr(7))) {
        error_graph(respuesta, 401, "InvalidAuthenticationToken");
        return;
    }
    if (peticion.ruta.rfind(PREFIJO_DRIVE, 0) != 0) {
        error_graph(respuesta, 404, "itemNotFound");
        return;
    }
    std::string resto = peticion.ruta.substr(std::string(PREFIJO_DRIVE).size());
    if (resto.empty() && peticion.metodo == "GET") {
        responder_json(
            respuesta, 200,
            nlohmann::json{{"id", "drive-1"},
                           {"driveType", "personal"},
                           {"owner", {{"user", {{"displayName", nombre_}, {"email", correo_}}}}},
                           {"quota", {{"used", usado_}, {"total", total_}, {"state", "normal"}}}}
                .dump());
        return;
    }
    // Splits the path into the addressed item and the remaining action. For example,
    // /items/ITEM3/children gives padre ITEM3 and resto /children. The root has no entry in
    // items_, so it skips the existence check made for other ids.
    std::string padre;
    if (resto.rfind("/root", 0) == 0) {
        padre = "root";
        resto = resto.substr(5);
    } else if (resto.rfind("/items/", 0) == 0) {
        resto = resto.substr(7);
        // The id ends at a slash or at the colon that starts path addressing. With neither, fin is
        // npos, the whole text is the id and resto is empty, meaning the item itself.
        std::size_t fin = resto.find_first_of("/:");
        padre = resto.substr(0, fin);
        resto = fin == std::string::npos ? "" : resto.substr(fin);
        if (!items_.count(padre)) {
            error_graph(respuesta, 404, "itemNotFound");
            return;
        }
    } else {
        error_graph(respuesta, 404, "itemNotFound");
        return;
    }

    if (resto == "/children" && peticion.metodo == "GET") {
        auto filtro = peticion.parametros.find("$filter");
        nlohmann::json valores = nlohmann::json::array();
        for (const auto& hijo : hijos(padre)) {
            // Only this exact filter text is recognised; with a different filter the full list is
            // returned.
            if (filtro != peticion.parametros.end() && filtro->second == "folder ne null" &&
                !hijo.carpeta) {
                continue;
            }
            valores.push_back(nlohmann::json::parse(json_item(hijo)));
        }
        responder_json(respuesta, 200, nlohmann::json{{"value", valores}}.dump());
        return;
    }
    if (resto == "/children" && peticion.metodo == "POST") {
        nlohmann::json cuerpo = nlohmann::json::parse(peticion.cuerpo, nullptr, false);
        if (!cuerpo.is_object() || !cuerpo.contains("name") || !cuerpo.contains("folder")) {
            error_graph(respuesta, 400, "invalidRequest");
            return;
        }
        std::string nombre = cuerpo["name"].get<std::string>();
        if (!id_por_nombre(padre, nombre).empty()) {
            // A taken name is a 409 unless the request asks for rename. Then numbers are tried
            // from 1: if Docs and Docs 1 exist, the new folder is named Docs 2.
            if (cuerpo.value("@microsoft.graph.conflictBehavior", "fail") != "rename") {
                error_graph(respuesta, 409, "nameAlreadyExists");
                return;
            }
            const std::string base = nombre;
            for (int n = 1; !id_por_nombre(padre, nombre).empty(); ++n) {
                nombre = base + " " + std::to_string(n);
            }
        }
        const std::string id = crear_item(padre, nombre, true);
        responder_json(respuesta, 201, json_item(items_[id]));
        return;
    }
    if (resto.empty() && peticion.metodo == "DELETE") {
        // Here padre is the item to delete, not its parent. The root is not stored in items_, so
        // erase returns 0 and the request ends as a 404.
        if (!items_.erase(padre)) {
            error_graph(respuesta, 404, "itemNotFound");
            return;
        }
        respuesta.status = 204;
        return;
    }
    if (resto == "/content" && peticion.metodo == "GET") {
        respuesta.status = 302;
        // Downloads take two steps: the redirect carries only the id, and the content is looked up
        // when the client follows it. An item deleted in between therefore gives a 404 on the
        // content host.
        respuesta.set_header("Location", contenido_.url_otro_anfitrion() + "/descarga/" + padre);
        return;
    }
    // Path addressing has the form :/name:/action. For :/a.txt:/content the last :/ is at 7, so
    // the name is the 5 characters from 2 and the action is /content. With only the leading :/ the
    // position is 0 and the request falls through to the 400.
    std::size_t fin_nombre = resto.rfind(":/");
    if (resto.rfind(":/", 0) == 0 && fin_nombre != std::string::npos && fin_nombre > 0) {
        const std::string nombre = resto.substr(2, fin_nombre - 2);
        const std::string accion = resto.substr(fin_nombre + 1);
        if (accion == "/content" && peticion.metodo == "PUT") {
            // A body of exactly 4194304 bytes still passes; one byte more is refused and must go
            // through an upload session.
            if (peticion.tamano_cuerpo > 4 * 1024 * 1024) {
                error_graph(respuesta, 413, "requestTooLarge");
                return;
            }
            const std::string id = escribir_archivo(padre, nombre, peticion.cuerpo);
            responder_json(respuesta, 201, json_item(items_[id]));
            return;
        }
        if (accion == "/createUploadSession" && peticion.metodo == "POST") {
            // Only the target and an empty buffer are stored, so the file stays absent from
            // listings until the session is complete.
            const std::string sesion = "sesion-" + std::to_string(++contador_);
            sesiones_[sesion] = Sesion{padre, nombre, "", 0};
            responder_json(
                respuesta, 200,
                nlohmann::json{{"uploadUrl", contenido_.url_otro_anfitrion() + "/sesion/" + sesion},
                               {"expirationDateTime", "2030-01-01T00:00:00Z"}}
                    .dump());
            return;
        }
    }
    error_graph(respuesta, 400, "invalidRequest");
}

void EmuladorGraph::atender_contenido(const PeticionRegistrada& peticion,
                                      httplib::Response& respuesta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    if (peticion.metodo == "GET" && peticion.ruta.rfind("/descarga/", 0) == 0) {
        auto it = items_.find(peticion.ruta.substr(10));
        if (it == items_.end()) {
            error_graph(respuesta, 404, "itemNotFound");
            return;
        }
        respuesta.status = 200;
        respuesta.set_content(it->second.contenido, "application/octet-stream");
        return;
    }
    if (peticion.metodo != "PUT" || peticion.ruta.rfind("/sesion/", 0) != 0) {
        error_graph(respuesta, 404, "itemNotFound");
        return;
    }
    auto it = sesiones_.find(peticion.ruta.substr(8));
    if (it == sesiones_.end()) {
        error_graph(respuesta, 404, "itemNotFound");
        return;
    }
    long long desde = -1;
    long long hasta = -1;
    long long total = -1;
    // A chunk must start exactly at the number of bytes already held, match its declared length
    // and end before the total. Gaps and repeated chunks get a 416 and leave the session
    // unchanged, so the client can still send the right range.
    if (std::sscanf(peticion.cabecera("content-range").c_str(), "bytes %lld-%lld/%lld", &desde,
                    &hasta, &total) != 3 ||
        desde != static_cast<long long>(it->second.contenido.size()) ||
        hasta - desde + 1 != static_cast<long long>(peticion.tamano_cuerpo) || hasta >= total) {
        error_graph(respuesta, 416, "invalidRange");
        return;
    }
    it->second.contenido += peticion.cuerpo;
    // For a 10-byte file sent as 0-5 and 6-9, the first chunk gives 6 < 10 and a 202 asking for
    // 6-; the second gives 10 and goes on to store the file.
    if (hasta + 1 < total) {
        responder_json(
            respuesta, 202,
            nlohmann::json{{"nextExpectedRanges", {std::to_string(hasta + 1) + "-"}}}.dump());
        return;
    }
    const std::string id =
        escribir_archivo(it->second.padre, it->second.nombre, it->second.contenido);
    // The session is dropped only after its fields have been used through the iterator. A further
    // PUT to the same URL gets a 404.
    sesiones_.erase(it);
    responder_json(respuesta, 201, json_item(items_[id]));
}
