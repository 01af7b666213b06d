/*
 * Maps the provider operations onto WebDAV requests against one configured server. A folder or
 * file id is its path relative to the server address: `ruta_relativa_webdav` normalizes it,
 * `ruta_hija_webdav` extends it and `url_webdav` encodes it into an address. The connection is
 * shared under a mutex; operations take a copy through `conexion()` and send with it, so no lock
 * is held during a request. `enviar` adds the credentials, and `clasificar_respuesta_webdav`
 * decides what an answer means for the operation. The connection is loaded at construction, and a
 * new one is written to disk once the server has accepted it.
 */
#include "services/proveedores/proveedor_webdav.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/clasificacion_respuestas.h"
#include "services/proveedores/navegador_sistema.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "services/proveedores/webdav_xml.h"
#include "utils/seguridad_local.h"
#include "utils/texto.h"

namespace fs = std::filesystem;

namespace {

const char* const TIPO_XML = "application/xml; charset=utf-8";

// Strips all trailing slashes, so "/" becomes empty. Stored server addresses pass through here,
// which lets the rest of the code append "/" without doubling it.
std::string sin_barras_finales(std::string texto) {
    while (!texto.empty() && texto.back() == '/') {
        texto.pop_back();
    }
    return texto;
}

// Basic authentication joins user and password with a colon before encoding. The server splits at
// the first colon, so a user name cannot contain one.
std::string autorizacion_basica(const ProveedorWebDAV::Conexion& datos) {
    return "Basic " + QByteArray::fromStdString(datos.usuario + ":" + datos.contrasena)
                          .toBase64()
                          .toStdString();
}

std::string ruta_decodificada(const std::string& url) {
    return QUrl(QString::fromStdString(url)).path(QUrl::FullyDecoded).toStdString();
}

// "/dav/Fotos/" gives "Fotos". Without a slash, find_last_of returns npos, and adding one wraps it
// to 0, so the whole text is returned.
std::string ultimo_segmento(const std::string& ruta) {
    const std::string limpia = sin_barras_finales(ruta);
    return limpia.substr(limpia.find_last_of('/') + 1);
}

// An earlier release stored the password as plain base64 of its bytes.
bool es_base64_simple_de(const std::string& guardado, const std::string& contrasena) {
    // Holds when merely decoding the stored text already yields the password. The empty password
    // is left out because text that decodes to nothing would match it and cause a pointless
    // rewrite.
    return !contrasena.empty() &&
           QByteArray::fromBase64(QByteArray::fromStdString(guardado)).toStdString() == contrasena;
}

}  // namespace

// Brings an id to its normal form, with an empty string for the server's top folder. "/a/b" gives
// "a/b" and "///" gives an empty string; trailing slashes after a name are kept.
std::string ruta_relativa_webdav(const std::string& id) {
    if (id.empty() || id == "root" || id == "/") {
        return "";
    }
    std::size_t inicio = id.find_first_not_of('/');
    return inicio == std::string::npos ? "" : id.substr(inicio);
}

// Builds the id of an entry inside a folder. Parent "root" and name "Fotos" first give "/Fotos",
// and the outer call removes the leading slash; "a/" and "b" give "a/b". Listing, creating and
// uploading share it, so their ids agree.
std::string ruta_hija_webdav(const std::string& id_padre, const std::string& nombre) {
    return ruta_relativa_webdav(sin_barras_finales(ruta_relativa_webdav(id_padre)) + "/" + nombre);
}

std::string url_webdav(const std::string& url_servidor, const std::string& ruta_relativa) {
    std::string salida = url_servidor + "/";
    std::size_t inicio = 0;
    bool primero = true;
    // The start may equal the size, for an empty path or after a trailing slash; substr accepts
    // that and returns an empty segment. The last round sets the start to size plus one, which
    // ends the loop.
    while (inicio <= ruta_relativa.size()) {
        std::size_t fin = ruta_relativa.find('/', inicio);
        if (fin == std::string::npos) {
            fin = ruta_relativa.size();
        }
        const std::string segmento = ruta_relativa.substr(inicio, fin - inicio);
        if (!segmento.empty()) {
            if (!primero) {
                salida += '/';
            }
            primero = false;
            // A segment of one or two dots has a meaning of its own in an address. Written as %2E
            // it is not inserted as a literal step to the same or the parent folder.
            if (segmento == ".") {
                salida += "%2E";
            } else if (segmento == "..") {
                salida += "%2E%2E";
            } else {
                salida += codificar_url(segmento);
            }
        }
        inicio = fin + 1;
    }
    return salida;
}

// An empty path selects the per-user file. Loading sends no request, so a stored connection is
// taken as it stands until an operation uses it.
ProveedorWebDAV::ProveedorWebDAV(std::string ruta)
    : ruta_config(ruta.empty() ? ruta_archivo_usuario("webdav_config.json") : std::move(ruta)) {
    cargar_configuracion();
}

// Hands out a copy, so that one operation works with an address, user and password that belong
// together even if another thread reconfigures or signs out meanwhile.
ProveedorWebDAV::Conexion ProveedorWebDAV::conexion() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return conexion_;
}

// Fills the connection from the file. A missing file or content that is not a JSON object leaves
// the connection as it was.
void ProveedorWebDAV::cargar_configuracion() {
    std::error_code ec;
    if (!fs::is_regular_file(fs::u8path(ruta_config), ec)) {
        return;
    }
    // Carries the decision out of the try block: saving calls `conexion()`, which takes the mutex
    // that is still held in there.
    bool reescribir = false;
    try {
        std::ifstream archivo(fs::u8path(ruta_config), std::ios::binary);
        nlohmann::json datos = nlohmann::json::parse(archivo, nullptr, false);
        if (!datos.is_object()) {
            return;
        }
        std::lock_guard<std::mutex> bloqueo(mutex_);
        // Stripped again on loading because the file may have been edited by hand, and address
        // building relies on the missing slash.
        conexion_.url_servidor = sin_barras_finales(texto_json(datos, "url_servidor"));
        conexion_.usuario = texto_json(datos, "usuario");
        const std::string guardada = texto_json(datos, "contrasena_b64");
        if (!guardada.empty()) {
            conexion_.contrasena = descifrar_texto_seguro(guardada);
            reescribir = es_base64_simple_de(guardada, conexion_.contrasena);
        }
    } catch (const std::exception&) {
        return;
    }
    if (reescribir) {
        // Nothing readable by anyone who copies the file may stay on disk.
        guardar_configuracion();
    }
}

// Writes the configuration through a temporary file and a rename, so the old file stays complete
// until the new one replaces it. Must be called without `mutex_` held, since it locks it to copy
// the connection.
bool ProveedorWebDAV::guardar_configuracion() {
    const Conexion datos = conexion();
    const std::string protegida = cifrar_texto_seguro(datos.contrasena);
    // An empty result for a real password means that it could not be protected. Stopping here
    // keeps the previous file instead of replacing it with one that has lost the password. An
    // empty password may be saved.
    if (!datos.contrasena.empty() && protegida.empty()) {
        return false;
    }
    // The ordered type keeps the keys in this order in the file. Despite its name, the last key
    // holds the output of `cifrar_texto_seguro`.
    nlohmann::ordered_json contenido = {{"url_servidor", datos.url_servidor},
                                        {"usuario", datos.usuario},
                                        {"contrasena_b64", protegida}};
    try {
        const std::string texto = contenido.dump(2);
        fs::path destino = fs::u8path(ruta_config);
        std::error_code ec;
        // The error code is not checked here: if the folder is still missing, opening the
        // temporary file fails and the check below returns false.
        if (destino.has_parent_path()) {
            fs::create_directories(destino.parent_path(), ec);
        }
        fs::path temporal = destino;
        // The temporary file sits in the same folder, so the rename stays within one file system
        // and needs no copy.
        temporal += ".tmp";
        {
            // The enclosing block closes the stream before the rename, so buffered text is handed
            // over first and no open handle gets in the way on Windows.
            std::ofstream salida(temporal, std::ios::binary | std::ios::trunc);
            salida << texto;
            if (!salida.good()) {
                return false;
            }
        }
        // Access is narrowed before the rename, so the new content does not appear under its final
        // name with wider rights first.
        fs::permissions(temporal, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        fs::rename(temporal, destino, ec);
        return !ec;
    } catch (const std::exception&) {
        return false;
    }
}

// Uses a new client for each request, so threads do not share one. The connection is a parameter
// so that the credentials come from the same copy the caller built the address from. A request is
// sent once; there is no repeat for throttled answers.
RespuestaHttp ProveedorWebDAV::enviar(const Conexion& datos, PeticionHttp peticion, long segundos) {
    peticion.cabeceras.emplace_back("Authorization", autorizacion_basica(datos));
    ClienteHttp http;
    http.establecer_tiempos_espera(segundos, segundos);
    return http.enviar(peticion);
}

// Asks for the properties of the server address itself, which checks address and credentials in
// one request. It works on the connection passed in and reads no member, so it can test one that
// is not saved yet.
bool ProveedorWebDAV::probar_conexion(const Conexion& datos) {
    // Checked before the request is built, because `enviar` attaches the password to whatever
    // address it is given.
    if (datos.url_servidor.empty() || !es_direccion_web(datos.url_servidor)) {
        return false;
    }
    try {
        PeticionHttp peticion;
        peticion.metodo = "PROPFIND";
        peticion.url = datos.url_servidor + "/";
        // Depth 0 limits the answer to the folder itself; without the header a server may treat
        // the request as one for the whole tree.
        peticion.cabeceras.emplace_back("Depth", "0");
        return clasificar_respuesta_webdav(OperacionWebDAV::Propiedades,
                                           enviar(datos, peticion, 10)) == DecisionRespuesta::Exito;
    } catch (const std::exception&) {
        return false;
    }
}

// Replaces the connection in memory before testing it, and it stays there even when the test
// fails; the file changes only after a successful test. True means that the server accepted the
// connection, not that the file was written.
bool ProveedorWebDAV::configurar_servidor(const std::string& url, const std::string& usuario,
                                          const std::string& contrasena) {
    Conexion nueva{sin_barras_finales(recortar(url)), recortar(usuario), recortar(contrasena)};
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        conexion_ = nueva;
    }
    if (!probar_conexion(nueva)) {
        return false;
    }
    guardar_configuracion();
    return true;
}

// Only checks that all three fields are filled. Whether the server accepts them is left to
// `autenticar`.
bool ProveedorWebDAV::esta_autenticado() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return !conexion_.url_servidor.empty() && !conexion_.usuario.empty() &&
           !conexion_.contrasena.empty();
}

// There is no interactive sign-in here: the data must already have been set by
// `configurar_servidor` or loaded from the file, and this only tries it against the server.
bool ProveedorWebDAV::autenticar() {
    if (!esta_autenticado()) {
        return false;
    }
    return probar_conexion(conexion());
}

// Builds the profile in two stages: what the configuration alone tells, then what the server adds.
// If the request fails, the first stage is still returned.
nlohmann::json ProveedorWebDAV::obtener_perfil_usuario() {
    const Conexion datos = conexion();
    const bool autenticado = esta_autenticado();
    nlohmann::json perfil = perfil_predeterminado(
        datos.usuario.empty() ? "Usuario WebDAV" : datos.usuario, autenticado);
    if (!datos.usuario.empty()) {
        QUrl direccion(QString::fromStdString(datos.url_servidor));
        std::string anfitrion = direccion.host().toStdString();
        if (direccion.port() != -1) {
            anfitrion += ":" + std::to_string(direccion.port());
        }
        perfil["correo"] = datos.usuario + "@" + anfitrion;
    }
    if (!autenticado) {
        return perfil;
    }
    try {
        PeticionHttp peticion;
        peticion.metodo = "PROPFIND";
        peticion.url = datos.url_servidor + "/";
        peticion.cabeceras.emplace_back("Depth", "0");
        peticion.cabeceras.emplace_back("Content-Type", TIPO_XML);
        peticion.poner_cuerpo(
            cuerpo_propfind({"quota-available-bytes", "quota-used-bytes", "displayname"}));
        RespuestaHttp respuesta = enviar(datos, peticion, 10);
        if (clasificar_respuesta_webdav(OperacionWebDAV::Propiedades, respuesta) !=
            DecisionRespuesta::Exito) {
            return perfil;
        }
        PropiedadesPerfilDav propiedades = leer_propiedades_perfil(respuesta.cuerpo);
        if (!propiedades.nombre_visible.empty()) {
            perfil["nombre"] = propiedades.nombre_visible;
        }
        // WebDAV reports used and available space but no total, so the limit is their sum: 30 used
        // and 70 available give 100. If the server does not report the available space, the
        // default limit stays.
        const std::int64_t usados = propiedades.usados.value_or(0);
        perfil["uso_bytes"] = usados;
        if (propiedades.disponibles) {
            perfil["limite_bytes"] = usados + *propiedades.disponibles;
        }
    } catch (const std::exception&) {
    }
    return perfil;
}

// Lists the direct subfolders of a folder. The ids it returns are relative paths, ready to be
// passed back in as the parent or to the other operations.
std::vector<nlohmann::json> ProveedorWebDAV::listar_carpetas(const std::string& id_padre,
                                                             const std::string& filtro_texto) {
    std::vector<nlohmann::json> carpetas;
    if (!esta_autenticado()) {
        return carpetas;
    }
    const Conexion datos = conexion();
    const std::string relativa = ruta_relativa_webdav(id_padre);
    std::string objetivo = url_webdav(datos.url_servidor, relativa);
    // `url_webdav` leaves no slash after a name, while a collection is addressed with one. The top
    // folder already ends in a slash and is left alone.
    if (objetivo.back() != '/') {
        objetivo += '/';
    }
    try {
        PeticionHttp peticion;
        peticion.metodo = "PROPFIND";
        peticion.url = objetivo;
        // Depth 1 returns the folder itself together with its direct children, which is why the
        // loop has to leave the folder out.
        peticion.cabeceras.emplace_back("Depth", "1");
        peticion.cabeceras.emplace_back("Content-Type", TIPO_XML);
        peticion.poner_cuerpo(cuerpo_propfind(
            {"resourcetype", "displayname", "getcontentlength", "getlastmodified"}));
        RespuestaHttp respuesta = enviar(datos, peticion, 15);
        if (clasificar_respuesta_webdav(OperacionWebDAV::Propiedades, respuesta) !=
            DecisionRespuesta::Exito) {
            return carpetas;
        }
        // The requested path is decoded and stripped in the same way as each href below. Otherwise
        // a different encoding or a trailing slash would make the folder appear as its own child.
        const std::string ruta_objetivo = sin_barras_finales(ruta_decodificada(objetivo));
        for (const auto& recurso : leer_multistatus(respuesta.cuerpo)) {
            if (recurso.href.empty()) {
                continue;
            }
            const std::string ruta = sin_barras_finales(ruta_decodificada(recurso.href));
            if (ruta == ruta_objetivo || !recurso.es_coleccion) {
                continue;
            }
            const std::string segmento = ultimo_segmento(ruta);
            if (segmento.empty()) {
                continue;
            }
            // Servers need not send a display name, so the address segment stands in for it. The
            // text filter then works on the name the user will see.
            const std::string nombre =
                recurso.nombre_visible.empty() ? segmento : recurso.nombre_visible;
            if (!coincide_filtro(nombre, filtro_texto)) {
                continue;
            }
            // The identifier is built from the address segment, not from the
            // display name: only the segment addresses the folder.
            carpetas.push_back(entrada_carpeta(ruta_hija_webdav(relativa, segmento), nombre));
        }
    } catch (const std::exception&) {
    }
    return carpetas;
}

// Creates one folder level. The id comes from the path that was requested, since nothing is read
// from the answer body. An empty object signals failure.
nlohmann::json ProveedorWebDAV::crear_carpeta(const std::string& nombre,
                                              const std::string& id_padre) {
    if (!esta_autenticado()) {
        return nlohmann::json::object();
    }
    const Conexion datos = conexion();
    const std::string nueva = ruta_hija_webdav(id_padre, nombre);
    try {
        PeticionHttp peticion;
        peticion.metodo = "MKCOL";
        peticion.url = url_webdav(datos.url_servidor, nueva) + "/";
        RespuestaHttp respuesta = enviar(datos, peticion, 15);
        if (clasificar_respuesta_webdav(OperacionWebDAV::CrearColeccion, respuesta) ==
            DecisionRespuesta::Exito) {
            return {{"id", nueva}, {"name", nombre}, {"mimeType", MIME_CARPETA_PROVEEDOR}};
        }
    } catch (const std::exception&) {
    }
    return nlohmann::json::object();
}

// Sends the file in a single PUT to the path formed by parent and name. The given id and size are
// not used: the path identifies the target, and the size is measured on disk.
nlohmann::json ProveedorWebDAV::subir_archivo(const std::string& ruta_local,
                                              const std::string& nombre,
                                              const std::string& id_padre,
                                              const std::string& /*id_archivo*/,
                                              std::int64_t /*tamano_bytes*/) {
    const std::int64_t tamano = tamano_archivo_local(ruta_local);
    // A negative size stands for a file that cannot be found. An empty file gives 0 and is
    // uploaded normally.
    if (!esta_autenticado() || tamano < 0) {
        return fallo_subida("No autenticado o archivo no existe");
    }
    const Conexion datos = conexion();
    const std::string ruta = ruta_hija_webdav(id_padre, nombre);
    try {
        PeticionHttp peticion;
        peticion.metodo = "PUT";
        peticion.url = url_webdav(datos.url_servidor, ruta);
        peticion.cuerpo.push_back(ParteCuerpo::segmento(ruta_local, 0, tamano));
        RespuestaHttp respuesta = enviar(datos, peticion, 90);
        if (clasificar_respuesta_webdav(OperacionWebDAV::Subida, respuesta) ==
            DecisionRespuesta::Exito) {
            // The id is the relative path, in the same form a listing returns. No checksum is
            // taken from the answer, so callers get an empty one.
            return {{"exito", true}, {"id", ruta}, {"name", nombre}, {"md5Checksum", ""}};
        }
        // Passes on the status and the server's own text, so the message can be as long as the
        // body the server sent.
        return fallo_subida("Error HTTP " + std::to_string(respuesta.estado) + ": " +
                            respuesta.cuerpo);
    } catch (const std::exception& e) {
        return fallo_subida(e.what());
    }
}

// Receives the content at a partial path and calls `completar_descarga` only after a successful
// answer, so a broken transfer is not written under the destination name.
bool ProveedorWebDAV::descargar_archivo(const std::string& id_remoto,
                                        const std::string& ruta_destino_local) {
    if (!esta_autenticado()) {
        return false;
    }
    const Conexion datos = conexion();
    const std::string parcial = ruta_descarga_parcial(ruta_destino_local);
    try {
        if (!preparar_carpeta_destino(ruta_destino_local)) {
            return false;
        }
        PeticionHttp peticion;
        peticion.url = url_webdav(datos.url_servidor, ruta_relativa_webdav(id_remoto));
        // Redirects are followed; the client drops the credentials when one
        // leads to another host.
        peticion.seguir_redirecciones = true;
        peticion.archivo_destino = parcial;
        RespuestaHttp respuesta = enviar(datos, peticion, 60);
        if (clasificar_respuesta_webdav(OperacionWebDAV::Descarga, respuesta) ==
            DecisionRespuesta::Exito) {
            return completar_descarga(parcial, ruta_destino_local);
        }
    } catch (const std::exception&) {
    }
    // Reached after a refused request and after an exception, so partial data is discarded in both
    // cases.
    descartar_descarga(parcial);
    return false;
}

bool ProveedorWebDAV::eliminar_elemento(const std::string& id_remoto) {
    if (!esta_autenticado()) {
        return false;
    }
    // Normalizing first lets a single test catch all spellings of the top folder: "", "root", "/"
    // and "///" all become empty.
    const std::string relativa = ruta_relativa_webdav(id_remoto);
    if (relativa.empty()) {
        // DELETE on the server address would remove the whole account's tree.
        return false;
    }
    const Conexion datos = conexion();
    try {
        PeticionHttp peticion;
        peticion.metodo = "DELETE";
        peticion.url = url_webdav(datos.url_servidor, relativa);
        return clasificar_respuesta_webdav(OperacionWebDAV::Eliminacion,
                                           enviar(datos, peticion, 15)) == DecisionRespuesta::Exito;
    } catch (const std::exception&) {
        return false;
    }
}

// Forgets the connection in memory and on disk without contacting the server. Address and user go
// along with the password, so the server must be configured again. An operation already running
// finishes with its own copy.
bool ProveedorWebDAV::cerrar_sesion() {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        conexion_ = Conexion{};
    }
    borrar_archivo(ruta_config);
    return true;
}
