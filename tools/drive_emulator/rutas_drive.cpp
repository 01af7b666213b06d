/*
 * Answers Drive v3 file, upload and account requests: it checks parameters and body, calls the
 * store, and turns the resulting element into JSON cut down to the `fields` asked for. Refusals
 * are thrown as ErrorDrive, not written to the response. Simple, multipart and resumable uploads
 * meet in aplicar_contenido, which creates or updates. A resumable one is opened by subir, which
 * saves metadata and parameters in a session, and ended by fragmento, which reads them back.
 * Handlers share the store, the upload manager and the paginator; the profile has its own mutex.
 */
#include "rutas_drive.h"

#include <httplib.h>

#include <set>

#include "consulta_drive.h"
#include "inyector_fallos.h"
#include "seleccion_campos.h"
#include "utilidades_emulador.h"

namespace emulador {

namespace {

const char* const TIPO_JSON = "application/json; charset=UTF-8";

// Names a `fields` text may use for a file. The set is wider than what recurso can build:
// `permissions` is accepted here, for example, but is simply absent from the answer. Removing a
// name turns requests that ask for it into a 400.
const std::set<std::string> CAMPOS_ARCHIVO = {"kind",
                                              "id",
                                              "name",
                                              "mimeType",
                                              "description",
                                              "starred",
                                              "trashed",
                                              "explicitlyTrashed",
                                              "parents",
                                              "spaces",
                                              "version",
                                              "webContentLink",
                                              "webViewLink",
                                              "iconLink",
                                              "hasThumbnail",
                                              "thumbnailLink",
                                              "thumbnailVersion",
                                              "viewedByMe",
                                              "viewedByMeTime",
                                              "createdTime",
                                              "modifiedTime",
                                              "modifiedByMeTime",
                                              "modifiedByMe",
                                              "sharedWithMeTime",
                                              "sharingUser",
                                              "owners",
                                              "driveId",
                                              "teamDriveId",
                                              "lastModifyingUser",
                                              "shared",
                                              "ownedByMe",
                                              "capabilities",
                                              "viewersCanCopyContent",
                                              "copyRequiresWriterPermission",
                                              "writersCanShare",
                                              "permissions",
                                              "permissionIds",
                                              "hasAugmentedPermissions",
                                              "folderColorRgb",
                                              "originalFilename",
                                              "fullFileExtension",
                                              "fileExtension",
                                              "md5Checksum",
                                              "sha1Checksum",
                                              "sha256Checksum",
                                              "size",
                                              "quotaBytesUsed",
                                              "headRevisionId",
                                              "contentHints",
                                              "imageMediaMetadata",
                                              "videoMediaMetadata",
                                              "isAppAuthorized",
                                              "exportLinks",
                                              "shortcutDetails",
                                              "contentRestrictions",
                                              "resourceKey",
                                              "linkShareMetadata",
                                              "labelInfo",
                                              "trashedTime",
                                              "trashingUser",
                                              "properties",
                                              "appProperties",
                                              "downloadRestrictions",
                                              "inheritedPermissionsDisabled"};

// Top level of a listing only; the names inside `files` are checked against CAMPOS_ARCHIVO in
// listar.
const std::set<std::string> CAMPOS_LISTA = {"kind", "nextPageToken", "incompleteSearch", "files"};

const std::set<std::string> CAMPOS_ACERCA = {"kind",
                                             "user",
                                             "storageQuota",
                                             "importFormats",
                                             "exportFormats",
                                             "maxImportSizes",
                                             "maxUploadSize",
                                             "appInstalled",
                                             "folderColorPalette",
                                             "driveThemes",
                                             "canCreateDrives",
                                             "canCreateTeamDrives",
                                             "teamDriveThemes"};

enum class Modo { Predeterminado, Todo, Seleccion };

void responder_json(httplib::Response& res, int estado, const nlohmann::json& cuerpo) {
    res.status = estado;
    res.set_content(cuerpo.dump(), TIPO_JSON);
}

// Builds the error without throwing it, so that the callers' `throw` stays visible in their own
// flow.
ErrorDrive campo_no_valido(const std::string& mensaje) {
    return ErrorDrive(400, "invalidParameter", mensaje, "fields");
}

// Turns a syntax error in `fields` into the 400 a client expects; ErrorCampos must not leave the
// handlers, which report refusals as ErrorDrive.
SeleccionCampos leer_campos(const std::string& texto) {
    try {
        return SeleccionCampos::analizar(texto);
    } catch (const ErrorCampos& e) {
        throw campo_no_valido(e.what());
    }
}

void validar_campos(const SeleccionCampos& seleccion, const std::set<std::string>& permitidas) {
    try {
        seleccion.validar(permitidas);
    } catch (const ErrorCampos& e) {
        throw campo_no_valido(e.what());
    }
}

// With `completa` the cut is at the first dot, otherwise at the last: "datos.tar.gz" gives
// "tar.gz" or "gz". A name without a dot, with the chosen dot in front (".perfil") or at the end
// ("nota.") gives an empty text, and recurso then leaves the key out.
std::string extension(const std::string& nombre, bool completa) {
    std::size_t punto = completa ? nombre.find('.') : nombre.rfind('.');
    if (punto == std::string::npos || punto == 0 || punto + 1 >= nombre.size()) {
        return "";
    }
    return nombre.substr(punto + 1);
}

// The File resource, built key by key so that a listing of a big folder only
// pays for the fields it asked for.
nlohmann::json recurso(const ElementoDrive& e, Modo modo, const SeleccionCampos* seleccion) {
    // Decides key by key. `seleccion` is dereferenced only in Seleccion mode, so the other two
    // modes may pass null, as listar does when no choice was made inside `files`.
    auto quiere = [&](const char* clave) {
        switch (modo) {
            case Modo::Todo:
                return true;
            case Modo::Predeterminado: {
                std::string c = clave;
                return c == "kind" || c == "id" || c == "name" || c == "mimeType";
            }
            case Modo::Seleccion:
                return seleccion->incluye(clave);
        }
        return false;
    };
    // Starts as an object, not null, so that a selection matching none of the keys built below
    // still answers {} instead of null.
    nlohmann::json j = nlohmann::json::object();
    if (quiere("kind"))
        j["kind"] = "drive#file";
    if (quiere("id"))
        j["id"] = e.id;
    if (quiere("name"))
        j["name"] = e.nombre;
    if (quiere("mimeType"))
        j["mimeType"] = e.mime;
    // An empty description or parent list is left out, not sent as "" or [], so clients must cope
    // with a missing key even when they asked for it.
    if (quiere("description") && !e.descripcion.empty())
        j["description"] = e.descripcion;
    if (quiere("starred"))
        j["starred"] = e.destacado;
    if (quiere("trashed"))
        j["trashed"] = e.papelera;
    if (quiere("explicitlyTrashed"))
        j["explicitlyTrashed"] = e.papelera_explicita;
    if (quiere("parents") && !e.padres.empty())
        j["parents"] = e.padres;
    if (quiere("spaces"))
        j["spaces"] = nlohmann::json::array({"drive"});
    // 64-bit numbers (version, size, quotaBytesUsed) go out as JSON strings, as in the Drive API;
    // a client that parses them as text would break on a bare number.
    if (quiere("version"))
        j["version"] = std::to_string(e.version);
    if (quiere("webViewLink")) {
        j["webViewLink"] = e.es_carpeta()
                               ? "https://drive.google.com/drive/folders/" + e.id
                               : "https://drive.google.com/file/d/" + e.id + "/view?usp=drivesdk";
    }
    if (quiere("webContentLink") && e.con_contenido) {
        j["webContentLink"] = "https://drive.google.com/uc?id=" + e.id + "&export=download";
    }
    if (quiere("iconLink")) {
        j["iconLink"] = "https://drive-thirdparty.googleusercontent.com/16/type/" + e.mime;
    }
    if (quiere("hasThumbnail"))
        j["hasThumbnail"] = false;
    if (quiere("viewedByMe"))
        j["viewedByMe"] = true;
    if (quiere("createdTime"))
        j["createdTime"] = formatear_rfc3339_ms(e.creado_ms);
    if (quiere("modifiedTime"))
        j["modifiedTime"] = formatear_rfc3339_ms(e.modificado_ms);
    if (quiere("modifiedByMeTime"))
        j["modifiedByMeTime"] = formatear_rfc3339_ms(e.modificado_ms);
    if (quiere("modifiedByMe"))
        j["modifiedByMe"] = true;
    if (quiere("shared"))
        j["shared"] = false;
    if (quiere("ownedByMe"))
        j["ownedByMe"] = true;
    if (e.con_contenido) {
        if (quiere("originalFilename"))
            j["originalFilename"] = e.nombre;
        std::string completa = extension(e.nombre, true);
        if (quiere("fullFileExtension") && !completa.empty())
            j["fullFileExtension"] = completa;
        std::string simple = extension(e.nombre, false);
        if (quiere("fileExtension") && !simple.empty())
            j["fileExtension"] = simple;
        if (quiere("md5Checksum"))
            j["md5Checksum"] = e.md5;
        if (quiere("size"))
            j["size"] = std::to_string(e.tamano);
        // Derived from the version, so it changes whenever the version does: version 7 gives
        // "rev7".
        if (quiere("headRevisionId"))
            j["headRevisionId"] = "rev" + std::to_string(e.version);
    }
    // Outside the block above on purpose of its value: elements without content still report it,
    // as "0".
    if (quiere("quotaBytesUsed"))
        j["quotaBytesUsed"] = std::to_string(e.con_contenido ? e.tamano : 0);
    return j;
}

// How a file resource is to be answered for a `fields` text.
struct FormaArchivo {
    Modo modo = Modo::Predeterminado;
    SeleccionCampos seleccion;
};

FormaArchivo forma_archivo(const std::string& fields) {
    FormaArchivo forma;
    if (recortar(fields).empty()) {
        return forma;
    }
    forma.seleccion = leer_campos(fields);
    validar_campos(forma.seleccion, CAMPOS_ARCHIVO);
    forma.modo = forma.seleccion.todo() ? Modo::Todo : Modo::Seleccion;
    return forma;
}

// Cuts a finished JSON value down to the selection, recursively. A null or all-embracing selection
// keeps the value whole, so asking for `user` returns the full object, while `user(displayName)`
// leaves one key in it. Names that were selected but are not in the value add nothing.
nlohmann::json filtrar(const nlohmann::json& valor, const SeleccionCampos* seleccion) {
    if (!seleccion || seleccion->todo()) {
        return valor;
    }
    // An array is transparent: the same selection is applied to each of its items, and none is
    // dropped.
    if (valor.is_array()) {
        nlohmann::json salida = nlohmann::json::array();
        for (const auto& v : valor)
            salida.push_back(filtrar(v, seleccion));
        return salida;
    }
    // A scalar has no keys to choose from, so it is kept as it is, whatever lies below it in the
    // selection.
    if (!valor.is_object()) {
        return valor;
    }
    nlohmann::json salida = nlohmann::json::object();
    for (auto it = valor.begin(); it != valor.end(); ++it) {
        if (seleccion->incluye(it.key())) {
            salida[it.key()] = filtrar(it.value(), seleccion->debajo(it.key()));
        }
    }
    return salida;
}

// Returns an object in every successful case, which the field readers below depend on. A blank
// body counts as {}, since metadata are optional; broken JSON, and valid JSON of another kind such
// as [], are refused with 400.
nlohmann::json leer_metadatos(const std::string& cuerpo) {
    if (recortar(cuerpo).empty()) {
        return nlohmann::json::object();
    }
    // The last argument turns parse exceptions off: bad input comes back as a discarded value,
    // tested on the next line.
    nlohmann::json j = nlohmann::json::parse(cuerpo, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        throw ErrorDrive(400, "parseError", "Parse Error");
    }
    return j;
}

// The key must be present, because `at` throws a JSON library exception, not an ErrorDrive, for a
// missing one; callers test `contains` first. A null or a number is refused, not converted.
std::string texto_de(const nlohmann::json& m, const char* clave) {
    const auto& v = m.at(clave);
    if (!v.is_string()) {
        throw ErrorDrive(400, "invalid", std::string("Invalid value for ") + clave, clave);
    }
    return v.get<std::string>();
}

bool booleano_de(const nlohmann::json& m, const char* clave) {
    const auto& v = m.at(clave);
    if (!v.is_boolean()) {
        throw ErrorDrive(400, "invalid", std::string("Invalid value for ") + clave, clave);
    }
    return v.get<bool>();
}

// Two ways to fail with the same 400: a value that is not a string, caught in texto_de, and a
// string that does not parse as an RFC 3339 time.
std::int64_t instante_de(const nlohmann::json& m, const char* clave) {
    auto ms = leer_rfc3339_ms(texto_de(m, clave));
    if (!ms) {
        throw ErrorDrive(400, "invalid", std::string("Invalid value for ") + clave, clave);
    }
    return *ms;
}

// Reads the metadata of a new element. Absent keys leave the defaults of DatosNuevoElemento
// untouched, keys it does not know are ignored, and a wrong type throws. It changes nothing in the
// store, so subir can also run it purely as a check.
DatosNuevoElemento datos_de(const nlohmann::json& m) {
    DatosNuevoElemento d;
    if (m.contains("id"))
        d.id = texto_de(m, "id");
    if (m.contains("name"))
        d.nombre = texto_de(m, "name");
    if (m.contains("mimeType"))
        d.mime = texto_de(m, "mimeType");
    if (m.contains("description"))
        d.descripcion = texto_de(m, "description");
    if (m.contains("parents")) {
        const auto& p = m.at("parents");
        if (!p.is_array()) {
            throw ErrorDrive(400, "invalid", "Invalid value for parents", "parents");
        }
        for (const auto& id : p) {
            if (!id.is_string()) {
                throw ErrorDrive(400, "invalid", "Invalid value for parents", "parents");
            }
            d.padres.push_back(id.get<std::string>());
        }
    }
    if (m.contains("modifiedTime"))
        d.modificado_ms = instante_de(m, "modifiedTime");
    if (m.contains("createdTime"))
        d.creado_ms = instante_de(m, "createdTime");
    if (m.contains("trashed"))
        d.papelera = booleano_de(m, "trashed");
    if (m.contains("starred"))
        d.destacado = booleano_de(m, "starred");
    return d;
}

// Splits at commas, trims each part and drops the blank ones: "a, ,b" gives "a" and "b". Order and
// duplicates are kept.
std::vector<std::string> lista_por_comas(const std::string& texto) {
    std::vector<std::string> salida;
    std::size_t i = 0;
    // `<=` lets a trailing comma or an empty text take one last turn with an empty part; substr
    // accepts a start equal to the size. Since `i` ends one past the size, the loop stops.
    while (i <= texto.size()) {
        std::size_t fin = texto.find(',', i);
        if (fin == std::string::npos)
            fin = texto.size();
        std::string parte = recortar(texto.substr(i, fin - i));
        if (!parte.empty())
            salida.push_back(parte);
        i = fin + 1;
    }
    return salida;
}

// Reads the changes for an existing element. Keys that are absent stay unset in the result, and
// `id` or `createdTime` in the body are ignored. Like datos_de it only reads, so it also serves to
// check a body early.
CambiosElemento cambios_de(const nlohmann::json& m, const Parametros& parametros) {
    // Parents of an existing file change only through the addParents and removeParents parameters
    // read below; a body that lists them is refused, even when the list equals the current one.
    if (m.contains("parents")) {
        throw ErrorDrive(403, "fieldNotWritable",
                         "The resource body includes fields which are not directly writable.");
    }
    CambiosElemento c;
    if (m.contains("name"))
        c.nombre = texto_de(m, "name");
    if (m.contains("mimeType"))
        c.mime = texto_de(m, "mimeType");
    if (m.contains("description"))
        c.descripcion = texto_de(m, "description");
    if (m.contains("modifiedTime"))
        c.modificado_ms = instante_de(m, "modifiedTime");
    if (m.contains("trashed"))
        c.papelera = booleano_de(m, "trashed");
    if (m.contains("starred"))
        c.destacado = booleano_de(m, "starred");
    c.agregar_padres = lista_por_comas(valor(parametros, "addParents"));
    c.quitar_padres = lista_por_comas(valor(parametros, "removeParents"));
    return c;
}

// The id is the first capture of the route's pattern. A route without a capture gives an empty
// text, which subir takes to mean a new file.
std::string id_de_ruta(const httplib::Request& req) {
    return req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
}

ErrorDrive no_encontrado(const std::string& id) {
    return ErrorDrive(404, "notFound", "File not found: " + id + ".", "fileId");
}

}  // namespace

RutasDrive::RutasDrive(AlmacenDrive& almacen, GestorSubidas& subidas,
                       std::function<std::string()> url_base)
    : almacen_(almacen), subidas_(subidas), url_base_(std::move(url_base)) {}

// Takes the same lock as acerca, so a profile replaced while requests run is seen either old or
// new, never half written.
void RutasDrive::establecer_perfil(PerfilCuenta perfil) {
    std::lock_guard<std::mutex> lock(mutex_perfil_);
    perfil_ = std::move(perfil);
}

// Parses `fields` again and can throw 400. Handlers that write therefore check `fields` before
// touching the store, or the client would see a failure after the change was made.
void RutasDrive::responder_archivo(httplib::Response& res, const ElementoDrive& e,
                                   const std::string& fields) {
    FormaArchivo forma = forma_archivo(fields);
    responder_json(res, 200, recurso(e, forma.modo, &forma.seleccion));
}

// Checks all parameters first, then takes a page of ids from the paginator, and only then reads
// the elements of that page. The query and the order are parsed for later pages too, although
// their result is already fixed, so a malformed one is refused on any page.
void RutasDrive::listar(const httplib::Request& req, httplib::Response& res, unsigned&) {
    ConsultaDrive consulta;
    try {
        consulta = ConsultaDrive::analizar(req.get_param_value("q"));
    } catch (const ErrorConsulta&) {
        throw ErrorDrive(400, "invalid", "Invalid Value", "q");
    }
    // Aliases in the query are replaced through the store before the search, so the comparison
    // works with resolved ids.
    consulta.resolver_alias([this](const std::string& id) { return almacen_.resolver(id); });

    std::size_t tamano = 100;
    if (req.has_param("pageSize")) {
        std::string texto = req.get_param_value("pageSize");
        // Stays -1, and so out of range, when the text is empty, not a number or too big for a
        // long, since std::stol throws in those cases.
        long n = -1;
        try {
            std::size_t usado = 0;
            n = std::stol(texto, &usado);
            // std::stol stops at the first odd character, so "50x" would pass as 50; comparing the
            // length used (2 of 3) refuses it.
            if (usado != texto.size())
                n = -1;
        } catch (const std::exception&) {
        }
        if (n < 1 || n > 1000) {
            throw ErrorDrive(400, "invalid", "Invalid Value", "pageSize");
        }
        tamano = static_cast<std::size_t>(n);
    }
    std::vector<ClaveOrden> orden;
    try {
        orden = analizar_orden(req.get_param_value("orderBy"));
    } catch (const ErrorConsulta&) {
        throw ErrorDrive(400, "invalid", "Invalid Value", "orderBy");
    }
    // Without `spaces` the drive is searched. With it, at least one entry must be "drive":
    // "appDataFolder" alone is valid but yields an empty list, while an unknown name is a 400.
    bool espacio_drive = true;
    if (req.has_param("spaces")) {
        espacio_drive = false;
        for (const auto& s : lista_por_comas(req.get_param_value("spaces"))) {
            if (s != "drive" && s != "appDataFolder" && s != "photos") {
                throw ErrorDrive(400, "invalid", "Invalid Value", "spaces");
            }
            espacio_drive = espacio_drive || s == "drive";
        }
    }

    bool con_campos = !recortar(req.get_param_value("fields")).empty();
    SeleccionCampos seleccion;
    Modo modo_archivos = Modo::Predeterminado;
    // Null means that nothing was chosen inside `files`: either there is no `fields` text at all
    // and files get the four default keys, or `files` was named without a choice below it and they
    // get every key.
    const SeleccionCampos* seleccion_archivos = nullptr;
    if (con_campos) {
        seleccion = leer_campos(req.get_param_value("fields"));
        validar_campos(seleccion, CAMPOS_LISTA);
        if (seleccion.incluye("files")) {
            seleccion_archivos = seleccion.debajo("files");
            if (seleccion_archivos) {
                validar_campos(*seleccion_archivos, CAMPOS_ARCHIVO);
                modo_archivos = seleccion_archivos->todo() ? Modo::Todo : Modo::Seleccion;
            } else {
                modo_archivos = Modo::Todo;
            }
        }
    }
    // Without `fields` every key of the listing is sent; only the file resources fall back to
    // their short default form.
    auto incluye = [&](const char* clave) { return !con_campos || seleccion.incluye(clave); };

    // Identifies the query a token belongs to. The separator keeps neighbours apart: without it, q
    // "ab" with no order and q "a" with order "b" would share one signature. pageSize and `fields`
    // are not part of it, so a client may change them between pages.
    std::string firma = req.get_param_value("q") + '\x1f' + req.get_param_value("orderBy") +
                        '\x1f' + req.get_param_value("spaces");
    std::string token = req.get_param_value("pageToken");
    PaginadorListados::Pagina pagina;
    // A token takes precedence and runs no new search. With neither a token nor the drive space,
    // the page stays empty and no search is made.
    if (!token.empty()) {
        pagina = paginador_.siguiente(firma, token, tamano);
    } else if (espacio_drive) {
        pagina = paginador_.primera(firma, almacen_.buscar(consulta, orden), tamano);
    }

    nlohmann::json salida = nlohmann::json::object();
    if (incluye("kind"))
        salida["kind"] = "drive#fileList";
    // The last page has no token, and the missing key is what tells the client to stop.
    if (incluye("nextPageToken") && !pagina.siguiente.empty()) {
        salida["nextPageToken"] = pagina.siguiente;
    }
    if (incluye("incompleteSearch"))
        salida["incompleteSearch"] = false;
    if (incluye("files")) {
        nlohmann::json archivos = nlohmann::json::array();
        // A page carries ids only; resources are built here, with just the chosen keys, and not at
        // all when `files` was not selected.
        almacen_.visitar(pagina.ids, [&](const ElementoDrive& e) {
            archivos.push_back(recurso(e, modo_archivos, seleccion_archivos));
        });
        salida["files"] = std::move(archivos);
    }
    responder_json(res, 200, salida);
}

// Serves metadata, or the content with alt=media. An unreadable element gets the same 404 as a
// missing one, so the client cannot tell them apart.
void RutasDrive::obtener(const httplib::Request& req, httplib::Response& res, unsigned&) {
    std::string id = id_de_ruta(req);
    auto e = almacen_.obtener(id);
    if (!e || e->ilegible) {
        throw no_encontrado(id);
    }
    if (req.get_param_value("alt") == "media") {
        // Elements without binary content, such as folders, have metadata but nothing to download.
        if (!e->con_contenido) {
            throw ErrorDrive(403, "fileNotDownloadable",
                             "Only files with binary content can be downloaded.", "alt");
        }
        auto datos = almacen_.contenido(id);
        // The element exists but its bytes do not, so this is a 501 and not a 404, which would
        // tell the client the file is gone.
        if (!almacen_.conserva_contenido() || !datos) {
            throw ErrorDrive(501, "notImplemented", "This emulator does not keep file content.");
        }
        res.status = 200;
        res.set_content(*datos, e->mime);
        return;
    }
    responder_archivo(res, *e, req.get_param_value("fields"));
}

void RutasDrive::crear(const httplib::Request& req, httplib::Response& res, unsigned&) {
    forma_archivo(req.get_param_value("fields"));  // a bad field list is refused before creating
    DatosNuevoElemento datos = datos_de(leer_metadatos(req.body));
    ElementoDrive e = almacen_.crear(datos);
    responder_archivo(res, e, req.get_param_value("fields"));
}

// Takes metadata changes only, no content. `fields` is checked first because an error raised while
// answering would come after the update was stored.
void RutasDrive::actualizar(const httplib::Request& req, httplib::Response& res, unsigned&) {
    forma_archivo(req.get_param_value("fields"));
    CambiosElemento cambios = cambios_de(leer_metadatos(req.body), req.params);
    ElementoDrive e = almacen_.actualizar(id_de_ruta(req), cambios);
    responder_archivo(res, e, req.get_param_value("fields"));
}

// The body holds overrides for the copy; what it leaves out is for the store's copiar to settle.
void RutasDrive::copiar(const httplib::Request& req, httplib::Response& res, unsigned&) {
    forma_archivo(req.get_param_value("fields"));
    const nlohmann::json metadatos = leer_metadatos(req.body);
    DatosNuevoElemento datos = datos_de(metadatos);
    // Tested on the body, since `datos` cannot show whether a name was sent. Without one, the
    // store receives an empty name instead of whatever default the structure has.
    if (!metadatos.contains("name")) {
        datos.nombre.clear();
    }
    ElementoDrive e = almacen_.copiar(id_de_ruta(req), std::move(datos));
    responder_archivo(res, e, req.get_param_value("fields"));
}

// A success has no body, hence 204; failures come from the store as exceptions.
void RutasDrive::borrar(const httplib::Request& req, httplib::Response& res, unsigned&) {
    almacen_.borrar(id_de_ruta(req));
    res.status = 204;
}

// Unlike the other handlers, it has no default answer: a blank `fields` is a 400. The full
// resource is built first and filtrar then removes what was not asked for, nested keys included.
void RutasDrive::acerca(const httplib::Request& req, httplib::Response& res, unsigned&) {
    std::string fields = req.get_param_value("fields");
    if (recortar(fields).empty()) {
        throw ErrorDrive(400, "required", "The 'fields' parameter is required for this method.",
                         "fields");
    }
    SeleccionCampos seleccion = leer_campos(fields);
    validar_campos(seleccion, CAMPOS_ACERCA);
    PerfilCuenta perfil;
    {
        // Copied under the lock, which is released before the store is asked for its usage and the
        // JSON is built.
        std::lock_guard<std::mutex> lock(mutex_perfil_);
        perfil = perfil_;
    }
    // The profile's extra bytes come on top of what the store holds: 1000 stored and 500 extra
    // report "1500". Trash is reported as "0" and is not split out.
    std::string uso = std::to_string(almacen_.uso_bytes() + perfil.uso_adicional_bytes);
    nlohmann::json cuota = {{"usage", uso}, {"usageInDrive", uso}, {"usageInDriveTrash", "0"}};
    // Without a limit the key is left out, which is how an account with unlimited storage is
    // shown.
    if (perfil.limite_bytes) {
        cuota["limit"] = std::to_string(*perfil.limite_bytes);
    }
    nlohmann::json acerca = {{"kind", "drive#about"},
                             {"user",
                              {{"kind", "drive#user"},
                               {"displayName", perfil.nombre},
                               {"emailAddress", perfil.correo},
                               {"me", true},
                               {"permissionId", "00000000000000000000"}}},
                             {"storageQuota", cuota},
                             {"maxUploadSize", "5242880000000"},
                             {"appInstalled", false},
                             {"canCreateDrives", false}};
    responder_json(res, 200, filtrar(acerca, &seleccion));
}

// The one place where uploaded content reaches the store. An empty `id_existente` means create,
// otherwise update. `tipos` gains its bit before the store is called, so a write that the store
// refuses is still marked as one.
ElementoDrive RutasDrive::aplicar_contenido(const std::string& id_existente,
                                            const nlohmann::json& metadatos,
                                            const std::string& mime_contenido,
                                            const ContenidoSubido& contenido,
                                            const Parametros& parametros, unsigned& tipos) {
    if (id_existente.empty()) {
        DatosNuevoElemento datos = datos_de(metadatos);
        // For a new file the type in the metadata wins, then that of the content, then the generic
        // binary one. An update does not use `mime_contenido`; its type changes only through the
        // metadata.
        if (datos.mime.empty()) {
            datos.mime = mime_contenido.empty() ? "application/octet-stream" : mime_contenido;
        }
        tipos |= CREAR;
        return almacen_.crear(datos, &contenido);
    }
    tipos |= ACTUALIZAR;
    return almacen_.actualizar(id_existente, cambios_de(metadatos, parametros), &contenido);
}

// Shared end of the simple and multipart uploads, which have everything in one request. `fields`
// is checked before writing, so a bad list creates no file.
void RutasDrive::escribir_contenido(const std::string& id_existente,
                                    const nlohmann::json& metadatos,
                                    const std::string& mime_contenido,
                                    const ContenidoSubido& contenido, const Parametros& parametros,
                                    httplib::Response& res, unsigned& tipos) {
    std::string fields = valor(parametros, "fields");
    forma_archivo(fields);
    ElementoDrive e =
        aplicar_contenido(id_existente, metadatos, mime_contenido, contenido, parametros, tipos);
    responder_archivo(res, e, fields);
}

// An upload with an id in the path updates that file; without one it creates. Simple and multipart
// uploads write at once. A resumable one only opens a session here and leaves `tipos` alone, so
// the write is marked on the fragment request that completes it.
void RutasDrive::subir(const httplib::Request& req, httplib::Response& res, unsigned& tipos) {
    std::string id = id_de_ruta(req);
    std::string tipo_subida = req.get_param_value("uploadType");
    // Checksum and size are always computed, so metadata are right even when the store keeps no
    // bytes; the data are copied only when it does.
    auto contenido_de = [this](const std::string& datos) {
        ContenidoSubido c;
        c.md5 = md5_hex(datos);
        c.tamano = static_cast<std::int64_t>(datos.size());
        if (almacen_.conserva_contenido())
            c.datos = datos;
        return c;
    };
    // The body is the content alone, so there are no metadata: an empty object makes
    // aplicar_contenido rely on the defaults and on the Content-Type header.
    if (tipo_subida == "media") {
        escribir_contenido(id, nlohmann::json::object(), req.get_header_value("Content-Type"),
                           contenido_de(req.body), req.params, res, tipos);
        return;
    }
    if (tipo_subida == "multipart") {
        auto partes = leer_multipart_related(req.get_header_value("Content-Type"), req.body);
        if (!partes) {
            throw ErrorDrive(400, "badContent",
                             "The multipart body must be multipart/related with a metadata part "
                             "and a media part.");
        }
        escribir_contenido(id, leer_metadatos(partes->metadatos), partes->mime_contenido,
                           contenido_de(partes->contenido), req.params, res, tipos);
        return;
    }
    if (tipo_subida == "resumable") {
        DatosSesion datos;
        datos.metadatos = leer_metadatos(req.body);
        // Saved because the fragments arrive at the session's own address, which does not repeat
        // them; `fields`, addParents and removeParents still have to work at the end.
        datos.parametros = req.params;
        forma_archivo(valor(datos.parametros, "fields"));
        if (!id.empty()) {
            auto e = almacen_.obtener(id);
            if (!e || e->ilegible) {
                throw no_encontrado(id);
            }
            cambios_de(datos.metadatos, req.params);  // refuse now what the end would refuse
            datos.es_actualizacion = true;
            // The id of the element found is stored, not the text of the path.
            datos.id_archivo = e->id;
        } else {
            // Called for its exceptions only: bad metadata are refused before the client sends any
            // content, and the result is built again when the upload completes.
            datos_de(datos.metadatos);
        }
        datos.mime_contenido = req.get_header_value("X-Upload-Content-Type");
        std::string longitud = req.get_header_value("X-Upload-Content-Length");
        // The header is optional; without it `total` keeps its default.
        if (!longitud.empty()) {
            try {
                datos.total = std::stoll(longitud);
            } catch (const std::exception&) {
                throw ErrorDrive(400, "invalid", "Invalid X-Upload-Content-Length.");
            }
        }
        // `datos` is moved away here, so the lines below must use `id` and `sesion`, not its
        // members.
        std::string sesion = subidas_.abrir(std::move(datos));
        // Clients send the fragments to this address. A new file gives
        // ".../files?uploadType=resumable&upload_id=S", while an update of A1 has "/A1" after
        // "files".
        std::string ubicacion = url_base_() + "/upload/drive/v3/files" +
                                (id.empty() ? "" : "/" + codificar_componente(id)) +
                                "?uploadType=resumable&upload_id=" + sesion;
        res.status = 200;
        res.set_header("Location", ubicacion);
        res.set_header("X-GUploader-UploadID", sesion);
        return;
    }
    throw ErrorDrive(400, "invalid", "Invalid Value", "uploadType");
}

// Takes one fragment, or a status question, of a resumable upload. The upload manager decides the
// state; only Completa goes past the switch and writes to the store, and the other states answer
// or throw inside it.
void RutasDrive::fragmento(const httplib::Request& req, httplib::Response& res, unsigned& tipos) {
    std::string sesion = req.get_param_value("upload_id");
    if (sesion.empty()) {
        throw ErrorDrive(400, "required", "Required parameter: upload_id", "upload_id");
    }
    auto avance = subidas_.recibir(sesion, req.get_header_value("Content-Range"), req.body);
    // 308 asks the client to go on from the byte after the range: 262144 bytes received give
    // "bytes=0-262143". With nothing received the header is left out, because a range cannot
    // express zero bytes, and the client starts from 0.
    auto incompleta = [&](std::int64_t recibido) {
        res.status = 308;
        if (recibido > 0) {
            res.set_header("Range", "bytes=0-" + std::to_string(recibido - 1));
        }
        res.set_header("X-GUploader-UploadID", sesion);
    };
    // A fragment's own `fields` wins; otherwise the one given when the session was opened applies.
    std::string fields = req.has_param("fields") ? req.get_param_value("fields")
                                                 : valor(avance.datos.parametros, "fields");
    switch (avance.estado) {
        case GestorSubidas::Estado::NoEncontrada:
            throw ErrorDrive(404, "notFound", "Upload session not found or expired.");
        case GestorSubidas::Estado::Invalida:
            throw ErrorDrive(400, "badRequest", avance.mensaje);
        case GestorSubidas::Estado::Incompleta:
            incompleta(avance.recibido);
            return;
        // A repeated final request, for instance after a lost answer, gets the file made the first
        // time and creates no second one. Without a recorded id, or when the store no longer finds
        // the element, the reply is 308 with the received range.
        case GestorSubidas::Estado::YaCompleta: {
            auto e =
                avance.id_resultado.empty() ? std::nullopt : almacen_.obtener(avance.id_resultado);
            if (!e) {
                incompleta(avance.recibido);
                return;
            }
            responder_archivo(res, *e, fields);
            return;
        }
        case GestorSubidas::Estado::Completa:
            break;
    }
    ElementoDrive e;
    try {
        // An empty id selects creation, so the session's flag decides and not whether `id_archivo`
        // happens to be filled.
        e = aplicar_contenido(avance.datos.es_actualizacion ? avance.datos.id_archivo : "",
                              avance.datos.metadatos, avance.datos.mime_contenido, avance.contenido,
                              avance.datos.parametros, tipos);
    } catch (const ErrorDrive&) {
        // The store refused the write, so the session is dropped before the same error goes on to
        // the client; a retry needs a new session.
        subidas_.descartar(sesion);
        throw;
    }
    // Records the new id before the answer is built, so that a repeated request finds the file
    // through YaCompleta.
    subidas_.completar(sesion, e.id);
    responder_archivo(res, e, fields);
}

}  // namespace emulador
