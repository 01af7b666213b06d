/*
 * Plays Dropbox for tests with three local servers: api_ for calls with JSON bodies, contenido_
 * for file bytes and oauth_ for sign-in. A code from the authorize page is traded for tokens, and
 * autorizado checks the access token before the other two servers do anything else. Uploads go
 * through escribir into entradas_, keyed by lower-case path, where listing, deletion and download
 * find them. Large uploads gather in sesiones_ from start through appends to finish. Handlers and
 * the test's own calls share this state under mutex_, and contador_ keeps ids, codes, tokens and
 * sessions distinct.
 */
#include "support/emulador_dropbox.h"

#include <httplib.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Longest content kept, 16777216 bytes; escribir stores anything longer as empty but still records
// its size and hash.
constexpr std::size_t CONTENIDO_MAXIMO = 16 * 1024 * 1024;
constexpr std::int64_t SUBIDA_DIRECTA_MAXIMA = 150LL * 1024 * 1024;

// Feeds bytes into a running hash and returns the new state. Because h carries over, hashing "ab"
// and then "cd" gives the same result as "abcd" in one go, so the way a file is cut into chunks
// does not change its hash. The loop variable is unsigned so that bytes from 0x80 up are not
// sign-extended before the XOR.
std::uint64_t fnv(std::uint64_t h, const std::string& datos) {
    for (unsigned char c : datos) {
        h = (h ^ c) * 1099511628211ULL;
    }
    return h;
}

std::string texto_hash(std::uint64_t h) {
    char texto[32];
    std::snprintf(texto, sizeof(texto), "ch%016llx", static_cast<unsigned long long>(h));
    return texto;
}

// Makes the keys of entradas_. QString lowers non-ASCII letters too, so "/Año" and "/AÑO" meet in
// one entry.
std::string minusculas(const std::string& ruta) {
    return QString::fromStdString(ruta).toLower().toStdString();
}

// "/a/b" gives "/a"; "/a" gives the empty string, which is how the root is written here.
std::string padre_de(const std::string& ruta_lower) {
    std::size_t pos = ruta_lower.find_last_of('/');
    return pos == std::string::npos || pos == 0 ? "" : ruta_lower.substr(0, pos);
}

// The PKCE S256 transform: SHA-256 in URL-safe base64 without padding, 43 characters for the
// 32-byte digest. A trailing "=" would make the comparison with the client's challenge fail.
std::string s256(const std::string& verificador) {
    unsigned char resumen[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), resumen);
    return QByteArray(reinterpret_cast<const char*>(resumen), SHA256_DIGEST_LENGTH)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// The tag is the part of the summary before the first slash: "path/conflict/folder" is sent as
// summary "path/conflict/folder/.." with tag "path".
void error_ruta(httplib::Response& respuesta, const std::string& resumen) {
    responder_json(respuesta, 409,
                   nlohmann::json{{"error_summary", resumen + "/.."},
                                  {"error", {{".tag", resumen.substr(0, resumen.find('/'))}}}}
                       .dump());
}

}  // namespace

EmuladorDropbox::EmuladorDropbox()
    : api_([this](const PeticionRegistrada& p, httplib::Response& r) { atender_api(p, r); }),
      contenido_(
          [this](const PeticionRegistrada& p, httplib::Response& r) { atender_contenido(p, r); }),
      oauth_([this](const PeticionRegistrada& p, httplib::Response& r) { atender_oauth(p, r); }) {}

void EmuladorDropbox::aceptar_token(const std::string& acceso) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    tokens_validos_.insert(acceso);
}

// Later API and content calls with this token get 401. Refresh tokens are left alone, so a client
// holding one can still renew.
void EmuladorDropbox::revocar_token(const std::string& acceso) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    tokens_validos_.erase(acceso);
}

void EmuladorDropbox::aceptar_renovacion(const std::string& renovacion) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    renovaciones_.insert(renovacion);
}

void EmuladorDropbox::poner_cuenta(const std::string& nombre, const std::string& correo,
                                   std::int64_t usado, std::int64_t asignado,
                                   const std::string& tipo) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    nombre_ = nombre;
    correo_ = correo;
    usado_ = usado;
    asignado_ = asignado;
    tipo_asignacion_ = tipo;
}

// Puts a folder at the path without looking for a parent or an earlier entry; one with the same
// key is replaced and gets a new id. The checks are in atender_api, which calls this with mutex_
// already held, so the mutex has to be recursive.
void EmuladorDropbox::crear_carpeta(const std::string& ruta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    Entrada entrada;
    entrada.id = "id:c" + std::to_string(++contador_);
    entrada.ruta_visible = ruta;
    entrada.nombre = ruta.substr(ruta.find_last_of('/') + 1);
    entrada.carpeta = true;
    entradas_[minusculas(ruta)] = entrada;
}

// Starts the hash from the same value as a direct upload, so the same bytes give the same
// content_hash either way.
void EmuladorDropbox::crear_archivo(const std::string& ruta, const std::string& contenido) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    escribir(ruta, contenido, static_cast<std::int64_t>(contenido.size()),
             texto_hash(fnv(1469598103934665603ULL, contenido)));
}

bool EmuladorDropbox::existe(const std::string& ruta) const {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    return entradas_.count(minusculas(ruta)) > 0;
}

// Returns a copy made under the lock, so a test can read it while the servers go on; an unknown
// path gives a default Entrada.
EmuladorDropbox::Entrada EmuladorDropbox::entrada(const std::string& ruta) const {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    auto it = entradas_.find(minusculas(ruta));
    return it == entradas_.end() ? Entrada{} : it->second;
}

// Shared by crear_archivo, direct uploads and finished sessions; the caller must hold mutex_. Size
// and hash are passed apart from the content because the content may be too long to keep. The
// returned reference points into entradas_, so use it before releasing the lock.
EmuladorDropbox::Entrada& EmuladorDropbox::escribir(const std::string& ruta,
                                                    const std::string& contenido,
                                                    std::int64_t tamano, const std::string& hash) {
    Entrada& entrada = entradas_[minusculas(ruta)];
    // Overwriting a path keeps its id, so the file stays the same one with new content.
    if (entrada.id.empty()) {
        entrada.id = "id:a" + std::to_string(++contador_);
    }
    entrada.ruta_visible = ruta;
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text becomes
    // the name.
    entrada.nombre = ruta.substr(ruta.find_last_of('/') + 1);
    entrada.carpeta = false;
    entrada.contenido = contenido.size() <= CONTENIDO_MAXIMO ? contenido : std::string();
    entrada.tamano = tamano;
    entrada.hash = hash;
    return entrada;
}

// Turns a path or an "id:" reference into a key of entradas_; empty means no match. Callers must
// test for that before entradas_[clave], since operator[] would add a blank entry.
std::string EmuladorDropbox::resolver(const std::string& ruta) const {
    if (ruta.rfind("id:", 0) == 0) {
        for (const auto& [clave, entrada] : entradas_) {
            if (entrada.id == ruta) {
                return clave;
            }
        }
        return "";
    }
    const std::string clave = minusculas(ruta);
    return entradas_.count(clave) ? clave : "";
}

// Returns JSON text, ready to be a body, a header or part of a larger answer. The rev is the same
// for every file, so it cannot show that content changed.
std::string EmuladorDropbox::metadatos(const Entrada& entrada) const {
    nlohmann::json datos = {{".tag", entrada.carpeta ? "folder" : "file"},
                            {"name", entrada.nombre},
                            {"path_lower", minusculas(entrada.ruta_visible)},
                            {"path_display", entrada.ruta_visible},
                            {"id", entrada.id}};
    if (!entrada.carpeta) {
        datos["size"] = entrada.tamano;
        datos["content_hash"] = entrada.hash;
        datos["rev"] = "015f0000000000001";
    }
    return datos.dump();
}

// The caller must hold mutex_. The token is good until revocar_token removes it; expires_in is
// only reported to the client, and nothing here ends a token by time.
std::string EmuladorDropbox::emitir_acceso() {
    std::string acceso = "sl.dbx-acceso-" + std::to_string(++contador_);
    tokens_validos_.insert(acceso);
    return acceso;
}

// On failure the 401 is already written, so the handler just returns. The prefix test is
// case-sensitive, and substr(7) drops "Bearer ".
bool EmuladorDropbox::autorizado(const PeticionRegistrada& peticion, httplib::Response& respuesta) {
    const std::string autorizacion = peticion.cabecera("authorization");
    if (autorizacion.rfind("Bearer ", 0) == 0 && tokens_validos_.count(autorizacion.substr(7))) {
        return true;
    }
    responder_json(respuesta, 401,
                   nlohmann::json{{"error_summary", "invalid_access_token/.."},
                                  {"error", {{".tag", "invalid_access_token"}}}}
                       .dump());
    return false;
}

void EmuladorDropbox::atender_oauth(const PeticionRegistrada& peticion,
                                    httplib::Response& respuesta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    auto parametro = [&peticion](const char* nombre) {
        auto it = peticion.parametros.find(nombre);
        return it == peticion.parametros.end() ? std::string() : it->second;
    };
    if (peticion.metodo == "GET" && peticion.ruta == "/oauth2/authorize") {
        // The user signs in and allows the app; the page then shows a code.
        if (parametro("client_id").empty() || parametro("response_type") != "code") {
            respuesta.status = 400;
            respuesta.set_content("invalid request", "text/plain");
            return;
        }
        // Left empty for a code issued without PKCE; the token step then asks for no verifier.
        std::string desafio;
        if (!parametro("code_challenge").empty()) {
            if (parametro("code_challenge_method") != "S256") {
                respuesta.status = 400;
                respuesta.set_content("unsupported challenge method", "text/plain");
                return;
            }
            desafio = parametro("code_challenge");
        }
        const std::string codigo = "codigo-dbx-" + std::to_string(++contador_);
        codigos_[codigo] = desafio;
        respuesta.status = 200;
        respuesta.set_content(codigo, "text/plain");
        return;
    }
    if (peticion.metodo != "POST" || peticion.ruta != "/oauth2/token") {
        respuesta.status = 404;
        return;
    }
    const std::string concesion = parametro("grant_type");
    if (parametro("client_id").empty()) {
        responder_json(respuesta, 400, R"({"error":"invalid_client"})");
        return;
    }
    if (concesion == "authorization_code") {
        auto it = codigos_.find(parametro("code"));
        // Unknown codes and wrong verifiers get the same answer. A wrong verifier does not use up
        // the code, which is erased only after this check passes.
        if (it == codigos_.end() ||
            (!it->second.empty() && s256(parametro("code_verifier")) != it->second)) {
            responder_json(
                respuesta, 400,
                R"({"error":"invalid_grant","error_description":"code doesn't exist or has expired"})");
            return;
        }
        // A code works once; a second exchange of it gets invalid_grant.
        codigos_.erase(it);
        const std::string renovacion = "dbx-renovacion-" + std::to_string(++contador_);
        renovaciones_.insert(renovacion);
        responder_json(respuesta, 200,
                       nlohmann::json{{"access_token", emitir_acceso()},
                                      {"token_type", "bearer"},
                                      {"expires_in", duracion_token},
                                      {"refresh_token", renovacion},
                                      {"account_id", "dbid:emulado"}}
                           .dump());
        return;
    }
    if (concesion == "refresh_token") {
        // The refresh token is not consumed and no new one is sent, so the client must keep the
        // one it has.
        if (!renovaciones_.count(parametro("refresh_token"))) {
            responder_json(respuesta, 400, R"({"error":"invalid_grant"})");
            return;
        }
        responder_json(respuesta, 200,
                       nlohmann::json{{"access_token", emitir_acceso()},
                                      {"token_type", "bearer"},
                                      {"expires_in", duracion_token}}
                           .dump());
        return;
    }
    responder_json(respuesta, 400, R"({"error":"unsupported_grant_type"})");
}

void EmuladorDropbox::atender_api(const PeticionRegistrada& peticion,
                                  httplib::Response& respuesta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    if (!autorizado(peticion, respuesta)) {
        return;
    }
    if (peticion.cabecera("content-type").rfind("application/json", 0) != 0) {
        respuesta.status = 400;
        respuesta.set_content("Error in call: bad Content-Type", "text/plain");
        return;
    }
    // With exceptions off, bad text gives a discarded value instead of a throw. The body "null" is
    // valid JSON and passes, which suits calls that take no arguments.
    nlohmann::json args = nlohmann::json::parse(peticion.cuerpo, nullptr, false);
    if (args.is_discarded()) {
        respuesta.status = 400;
        respuesta.set_content("Error in call: could not decode input as JSON", "text/plain");
        return;
    }
    const std::string& ruta = peticion.ruta;
    if (ruta == "/2/users/get_current_account") {
        responder_json(respuesta, 200,
                       nlohmann::json{{"account_id", "dbid:emulado"},
                                      {"name", {{"display_name", nombre_}}},
                                      {"email", correo_}}
                           .dump());
        return;
    }
    if (ruta == "/2/users/get_space_usage") {
        nlohmann::json asignacion = {{".tag", tipo_asignacion_}};
        // With another tag the answer has no allocated figure, so a test can present an account
        // without a stated quota.
        if (tipo_asignacion_ == "individual" || tipo_asignacion_ == "team") {
            asignacion["allocated"] = asignado_;
        }
        responder_json(respuesta, 200,
                       nlohmann::json{{"used", usado_}, {"allocation", asignacion}}.dump());
        return;
    }
    // The is_object check is needed because value() throws on null and other JSON that is not an
    // object.
    const std::string camino = args.is_object() ? args.value("path", "") : "";
    if (ruta == "/2/files/list_folder") {
        // An empty path means the root and leaves clave empty, which matches what padre_de returns
        // for top-level keys. A given path that resolves to nothing is an error instead, so the
        // two empty cases are told apart here.
        std::string clave;
        if (!camino.empty()) {
            clave = resolver(camino);
            if (clave.empty() || !entradas_[clave].carpeta) {
                error_ruta(respuesta, "path/not_found");
                return;
            }
        }
        const std::size_t limite = args.value("limit", 2000);
        nlohmann::json lista = nlohmann::json::array();
        bool hay_mas = false;
        for (const auto& [k, entrada] : entradas_) {
            // Direct children only: for "/a" the key "/a/b" matches and "/a/b/c" does not.
            if (padre_de(k) != clave) {
                continue;
            }
            // Set when one more child turns up after the list is full: with limit 2, three
            // children give two entries and true, while two children give false.
            if (lista.size() >= limite) {
                hay_mas = true;
                break;
            }
            lista.push_back(nlohmann::json::parse(metadatos(entrada)));
        }
        responder_json(
            respuesta, 200,
            nlohmann::json{{"entries", lista}, {"cursor", "c1"}, {"has_more", hay_mas}}.dump());
        return;
    }
    if (ruta == "/2/files/create_folder_v2") {
        if (camino.empty() || camino.front() != '/' || camino.find("//") != std::string::npos) {
            error_ruta(respuesta, "path/malformed_path");
            return;
        }
        if (entradas_.count(minusculas(camino))) {
            error_ruta(respuesta, "path/conflict/folder");
            return;
        }
        // The root has no entry of its own, so it is exempt: "/a/b" needs "/a" to exist, "/a"
        // needs nothing.
        const std::string padre = padre_de(minusculas(camino));
        if (!padre.empty() && !entradas_.count(padre)) {
            error_ruta(respuesta, "path/not_found");
            return;
        }
        crear_carpeta(camino);
        responder_json(respuesta, 200,
                       "{\"metadata\":" + metadatos(entradas_[minusculas(camino)]) + "}");
        return;
    }
    if (ruta == "/2/files/delete_v2") {
        const std::string clave = resolver(camino);
        if (clave.empty()) {
            error_ruta(respuesta, "path_lookup/not_found");
            return;
        }
        // Taken before the loop, which erases the entry it describes.
        const std::string datos = metadatos(entradas_[clave]);
        for (auto it = entradas_.begin(); it != entradas_.end();) {
            // Removes the entry and what lies below it. The added slash spares siblings: deleting
            // "/a" takes "/a/b" but leaves "/ab". Going on from the iterator erase returns is
            // needed because the erased one is no longer valid.
            it = (it->first == clave || it->first.rfind(clave + "/", 0) == 0) ? entradas_.erase(it)
                                                                              : std::next(it);
        }
        responder_json(respuesta, 200, "{\"metadata\":" + datos + "}");
        return;
    }
    respuesta.status = 404;
    respuesta.set_content("Unknown API function", "text/plain");
}

void EmuladorDropbox::atender_contenido(const PeticionRegistrada& peticion,
                                        httplib::Response& respuesta) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    if (!autorizado(peticion, respuesta)) {
        return;
    }
    const std::string argumento = peticion.cabecera("dropbox-api-arg");
    // A client has to write other letters as JSON escapes in this header. The unsigned type
    // matters: where char is signed, bytes from 0x80 up would be negative and pass the test.
    for (unsigned char c : argumento) {
        if (c >= 0x80) {
            respuesta.status = 400;
            respuesta.set_content("Error in call: Dropbox-API-Arg must be ASCII", "text/plain");
            return;
        }
    }
    nlohmann::json args = nlohmann::json::parse(argumento, nullptr, false);
    // Covers both unparsable text, whose discarded value is no object, and valid JSON of another
    // kind.
    if (!args.is_object()) {
        respuesta.status = 400;
        respuesta.set_content("Error in call: could not decode Dropbox-API-Arg", "text/plain");
        return;
    }
    const std::string& ruta = peticion.ruta;
    if (ruta == "/2/files/download") {
        const std::string clave = resolver(args.value("path", ""));
        if (clave.empty() || entradas_[clave].carpeta) {
            error_ruta(respuesta, "path/not_found");
            return;
        }
        respuesta.status = 200;
        respuesta.set_header("Dropbox-API-Result", metadatos(entradas_[clave]));
        respuesta.set_content(entradas_[clave].contenido, "application/octet-stream");
        return;
    }
    // A request without a body needs no content type, for example a finish whose bytes were sent
    // before.
    if (!peticion.cuerpo.empty() &&
        peticion.cabecera("content-type") != "application/octet-stream") {
        respuesta.status = 400;
        respuesta.set_content("Error in call: bad Content-Type", "text/plain");
        return;
    }
    if (ruta == "/2/files/upload") {
        if (static_cast<std::int64_t>(peticion.tamano_cuerpo) > SUBIDA_DIRECTA_MAXIMA) {
            respuesta.status = 400;
            respuesta.set_content("payload too large", "text/plain");
            return;
        }
        const std::string camino = args.value("path", "");
        if (camino.empty() || camino.front() != '/') {
            error_ruta(respuesta, "path/malformed_path");
            return;
        }
        Entrada& entrada =
            escribir(camino, peticion.cuerpo, static_cast<std::int64_t>(peticion.tamano_cuerpo),
                     texto_hash(fnv(1469598103934665603ULL, peticion.cuerpo)));
        responder_json(respuesta, 200, metadatos(entrada));
        return;
    }
    // The session opens with the bytes of this request, possibly none; the next call must give
    // their count as its offset.
    if (ruta == "/2/files/upload_session/start") {
        const std::string id = "sesion-" + std::to_string(++contador_);
        Sesion& sesion = sesiones_[id];
        sesion.tamano = static_cast<std::int64_t>(peticion.tamano_cuerpo);
        sesion.hash = fnv(sesion.hash, peticion.cuerpo);
        sesion.contenido = peticion.cuerpo;
        responder_json(respuesta, 200, nlohmann::json{{"session_id", id}}.dump());
        return;
    }
    if (ruta == "/2/files/upload_session/append_v2" || ruta == "/2/files/upload_session/finish") {
        const nlohmann::json cursor = args.value("cursor", nlohmann::json::object());
        auto it = sesiones_.find(cursor.value("session_id", ""));
        if (it == sesiones_.end()) {
            error_ruta(respuesta, "lookup_failed/not_found");
            return;
        }
        // The offset must equal the bytes held so far: after a start with 8 bytes an append gives
        // 8, and if it brings 4 more the finish gives 12. A missing offset counts as -1 and never
        // matches. On a mismatch the session is unchanged and the answer carries the right offset,
        // so the client can go on from there.
        if (cursor.value("offset", -1LL) != it->second.tamano) {
            responder_json(respuesta, 409,
                           nlohmann::json{{"error_summary", "lookup_failed/incorrect_offset/.."},
                                          {"error",
                                           {{".tag", "incorrect_offset"},
                                            {"correct_offset", it->second.tamano}}}}
                               .dump());
            return;
        }
        // From here append and finish add their bytes alike, since a finish may carry the last
        // chunk.
        Sesion& sesion = it->second;
        sesion.tamano += static_cast<std::int64_t>(peticion.tamano_cuerpo);
        sesion.hash = fnv(sesion.hash, peticion.cuerpo);
        if (sesion.contenido.size() + peticion.cuerpo.size() <= CONTENIDO_MAXIMO) {
            sesion.contenido += peticion.cuerpo;
        } else {
            sesion.contenido.clear();
        }
        // Only append_v2 ends in '2'; it stops here and leaves the session open, while finish goes
        // on to store the file.
        if (ruta.back() == '2') {
            responder_json(respuesta, 200, "null");
            return;
        }
        const std::string camino = args.value("commit", nlohmann::json::object()).value("path", "");
        Entrada& entrada =
            escribir(camino, sesion.contenido, sesion.tamano, texto_hash(sesion.hash));
        // Must come after escribir, which reads the session through references into this element;
        // entrada lives in entradas_ and stays valid. Later calls with this session id get
        // lookup_failed/not_found.
        sesiones_.erase(it);
        responder_json(respuesta, 200, metadatos(entrada));
        return;
    }
    respuesta.status = 404;
    respuesta.set_content("Unknown API function", "text/plain");
}
