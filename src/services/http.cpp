#include "services/http.h"

#include "utils/archivos_sistema.h"
#include "utils/i18n.h"
#include "utils/texto.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

namespace {

constexpr long CONEXION_SEGUNDOS = 30;
constexpr long INACTIVIDAD_SEGUNDOS = 120;

void iniciar_curl_global() {
    static std::once_flag bandera;
    std::call_once(bandera, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Walks the body parts while curl asks for data. Files are opened lazily and
// closed as soon as their segment has been read.
struct LectorCuerpo {
    const std::vector<ParteCuerpo>* partes = nullptr;
    std::size_t indice = 0;
    std::int64_t leido_en_parte = 0;
    std::FILE* archivo = nullptr;
    bool fallo = false;
    std::string motivo_fallo;

    ~LectorCuerpo() { cerrar(); }

    void cerrar() {
        if (archivo) {
            std::fclose(archivo);
            archivo = nullptr;
        }
    }

    std::size_t leer(char* destino, std::size_t capacidad) {
        while (indice < partes->size()) {
            const ParteCuerpo& parte = (*partes)[indice];
            std::int64_t restante = parte.tamano() - leido_en_parte;
            if (restante <= 0) {
                cerrar();
                ++indice;
                leido_en_parte = 0;
                continue;
            }
            std::size_t n = static_cast<std::size_t>(
                std::min<std::int64_t>(restante, static_cast<std::int64_t>(capacidad)));
            if (parte.archivo.empty()) {
                std::copy_n(parte.datos.data() + leido_en_parte, n, destino);
            } else {
                if (!archivo) {
                    archivo = abrir_archivo(parte.archivo, "rb");
                    if (!archivo || !desplazar_archivo(archivo, parte.desplazamiento)) {
                        fallo = true;
                        motivo_fallo = "no se pudo leer " + parte.archivo;
                        return CURL_READFUNC_ABORT;
                    }
                }
                std::size_t got = std::fread(destino, 1, n, archivo);
                if (got != n) {
                    // The file shrank while it was being sent: the declared
                    // length can no longer be honoured.
                    fallo = true;
                    motivo_fallo = traducir("error_archivo_cambio", {{"archivo", parte.archivo}});
                    return CURL_READFUNC_ABORT;
                }
            }
            leido_en_parte += static_cast<std::int64_t>(n);
            return n;
        }
        return 0;
    }
};

constexpr std::int64_t LIMITE_CUERPO_CONTIGUO = 65536;

// The whole (small) body in one buffer, file segments read from disk now.
std::string leer_cuerpo_contiguo(const std::vector<ParteCuerpo>& partes, std::int64_t tamano) {
    std::string cuerpo;
    cuerpo.reserve(static_cast<std::size_t>(tamano));
    for (const auto& parte : partes) {
        if (parte.archivo.empty()) {
            cuerpo += parte.datos;
            continue;
        }
        std::FILE* archivo = abrir_archivo(parte.archivo, "rb");
        if (!archivo || !desplazar_archivo(archivo, parte.desplazamiento)) {
            if (archivo) {
                std::fclose(archivo);
            }
            throw ErrorArchivoLocal("no se pudo leer " + parte.archivo);
        }
        std::size_t inicio = cuerpo.size();
        cuerpo.resize(inicio + static_cast<std::size_t>(parte.longitud));
        std::size_t leidos =
            std::fread(&cuerpo[inicio], 1, static_cast<std::size_t>(parte.longitud), archivo);
        std::fclose(archivo);
        if (leidos != static_cast<std::size_t>(parte.longitud)) {
            throw ErrorArchivoLocal(traducir("error_archivo_cambio", {{"archivo", parte.archivo}}));
        }
    }
    return cuerpo;
}

struct EscritorRespuesta {
    CURL* curl = nullptr;
    const std::string* archivo_destino = nullptr;
    std::string* cuerpo = nullptr;
    std::FILE* archivo = nullptr;
    bool decidido = false;
    bool fallo = false;

    ~EscritorRespuesta() {
        if (archivo) {
            std::fclose(archivo);
        }
    }

    std::size_t escribir(const char* datos, std::size_t n) {
        if (!decidido) {
            decidido = true;
            long estado = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &estado);
            if (!archivo_destino->empty() && estado >= 200 && estado < 300) {
                archivo = abrir_archivo(*archivo_destino, "wb");
                if (!archivo) {
                    fallo = true;
                    return 0;
                }
            }
        }
        if (archivo) {
            if (std::fwrite(datos, 1, n, archivo) != n) {
                fallo = true;
                return 0;
            }
            return n;
        }
        cuerpo->append(datos, n);
        return n;
    }
};

struct EstadoProgreso {
    const PeticionHttp* peticion = nullptr;
    std::int64_t total = 0;
};

std::size_t leer_cb(char* destino, std::size_t tam, std::size_t n, void* usuario) {
    return static_cast<LectorCuerpo*>(usuario)->leer(destino, tam * n);
}

std::size_t escribir_cb(char* datos, std::size_t tam, std::size_t n, void* usuario) {
    return static_cast<EscritorRespuesta*>(usuario)->escribir(datos, tam * n);
}

// libcurl sends a request again, on a new connection and without telling
// anyone, when a reused connection dies before the first byte of the answer.
// The server may well have carried the request out before the connection
// died; for a create that second copy is a duplicate. A request whose method
// is not idempotent (RFC 9110, 9.2.2) therefore reaches the server at most
// once per call: the transport's second attempt is refused here and the
// caller, who knows whether it must first look for what the lost answer
// made, decides about another.
struct IntentosConexion {
    bool idempotente = true;
    int conexiones = 0;
    bool respuesta_empezada = false;
    bool reenvio_impedido = false;
    std::map<std::string, std::string>* cabeceras = nullptr;
};

bool metodo_idempotente(const std::string& metodo) {
    return metodo != "POST" && metodo != "PATCH";
}

#if LIBCURL_VERSION_NUM >= 0x075000
int antes_de_enviar_cb(void* usuario, char*, char*, int, int) {
    auto* intentos = static_cast<IntentosConexion*>(usuario);
    // Another connection after an answer began is a redirect, which is the
    // caller's choice; without any answer it is the silent re-send.
    if (intentos->conexiones++ > 0 && !intentos->idempotente && !intentos->respuesta_empezada) {
        intentos->reenvio_impedido = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}
#endif

std::size_t cabecera_cb(char* datos, std::size_t tam, std::size_t n, void* usuario) {
    auto* intentos = static_cast<IntentosConexion*>(usuario);
    intentos->respuesta_empezada = true;
    auto* cabeceras = intentos->cabeceras;
    std::string linea(datos, tam * n);
    if (linea.rfind("HTTP/", 0) == 0) {
        // A new status line (after a 100-continue or a redirect) starts a new header set.
        cabeceras->clear();
        return tam * n;
    }
    std::size_t dos_puntos = linea.find(':');
    if (dos_puntos != std::string::npos) {
        (*cabeceras)[a_minusculas_ascii(recortar(linea.substr(0, dos_puntos)))] =
            recortar(linea.substr(dos_puntos + 1));
    }
    return tam * n;
}

int progreso_cb(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t enviado) {
    auto* estado = static_cast<EstadoProgreso*>(usuario);
    if (estado->peticion->progreso &&
        !estado->peticion->progreso(static_cast<std::int64_t>(enviado), estado->total)) {
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

constexpr std::size_t LARGO_MAXIMO_RESUMEN = 200;

// One line of at most LARGO_MAXIMO_RESUMEN bytes: control characters become
// spaces, runs of spaces collapse, and a cut never splits a UTF-8 sequence.
std::string una_linea(const std::string& texto) {
    std::string salida;
    for (unsigned char c : texto) {
        const bool blanco = c < 0x20 || c == 0x7F || c == ' ';
        if (blanco) {
            if (!salida.empty() && salida.back() != ' ') {
                salida += ' ';
            }
        } else {
            salida += static_cast<char>(c);
        }
    }
    salida = recortar(salida);
    if (salida.size() > LARGO_MAXIMO_RESUMEN) {
        std::size_t corte = LARGO_MAXIMO_RESUMEN;
        while (corte > 0 && (static_cast<unsigned char>(salida[corte]) & 0xC0) == 0x80) {
            --corte;
        }
        salida = recortar(salida.substr(0, corte)) + "…";
    }
    return salida;
}

std::string texto_de(const nlohmann::json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    return it != objeto.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Message and reason of the error bodies the program meets: Google's and
// Graph's {"error": {"message", "errors": [{"reason"}], "status" | "code"}},
// OAuth's {"error": "...", "error_description": "..."}, Dropbox's
// {"error_summary": "..."}, or a bare {"message": "..."}.
std::pair<std::string, std::string> mensaje_y_razon(const nlohmann::json& cuerpo) {
    std::string resumen = texto_de(cuerpo, "error_summary");
    if (!resumen.empty()) {
        return {resumen, ""};
    }
    auto error = cuerpo.find("error");
    if (error != cuerpo.end() && error->is_object()) {
        std::string razon;
        auto errores = error->find("errors");
        if (errores != error->end() && errores->is_array() && !errores->empty() &&
            (*errores)[0].is_object()) {
            razon = texto_de((*errores)[0], "reason");
        }
        if (razon.empty()) {
            razon = texto_de(*error, "status");
        }
        if (razon.empty()) {
            razon = texto_de(*error, "code");
        }
        return {texto_de(*error, "message"), razon};
    }
    if (error != cuerpo.end() && error->is_string()) {
        return {texto_de(cuerpo, "error_description"), error->get<std::string>()};
    }
    return {texto_de(cuerpo, "message"), ""};
}

}  // namespace

std::string describir_error_http(long estado, const std::string& cuerpo) {
    const std::string cabeza = "HTTP " + std::to_string(estado);
    const nlohmann::json documento = nlohmann::json::parse(cuerpo, nullptr, false);
    if (documento.is_object()) {
        auto [mensaje, razon] = mensaje_y_razon(documento);
        mensaje = una_linea(mensaje);
        razon = una_linea(razon);
        if (!mensaje.empty() || !razon.empty()) {
            std::string texto = cabeza + ":";
            if (!mensaje.empty()) {
                texto += " " + mensaje;
            }
            if (!razon.empty()) {
                texto += " (" + razon + ")";
            }
            return texto;
        }
    }
    std::size_t inicio = 0;
    std::string primera;
    while (primera.empty() && inicio < cuerpo.size()) {
        std::size_t fin = cuerpo.find_first_of("\r\n", inicio);
        if (fin == std::string::npos) {
            fin = cuerpo.size();
        }
        primera = una_linea(cuerpo.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return primera.empty() ? cabeza : cabeza + ": " + primera;
}

ErrorHttp::ErrorHttp(long estado, std::string cuerpo, std::map<std::string, std::string> cabeceras)
    : std::runtime_error(describir_error_http(estado, cuerpo)),
      estado_(estado),
      cuerpo_(std::move(cuerpo)),
      cabeceras_(std::move(cabeceras)) {}

std::string ErrorHttp::razon() const {
    const nlohmann::json documento = nlohmann::json::parse(cuerpo_, nullptr, false);
    return documento.is_object() ? mensaje_y_razon(documento).second : std::string();
}

ParteCuerpo ParteCuerpo::texto(std::string datos) {
    ParteCuerpo p;
    p.datos = std::move(datos);
    return p;
}

ParteCuerpo ParteCuerpo::segmento(std::string archivo, std::int64_t desplazamiento,
                                  std::int64_t longitud) {
    ParteCuerpo p;
    p.archivo = std::move(archivo);
    p.desplazamiento = desplazamiento;
    p.longitud = longitud;
    return p;
}

std::int64_t ParteCuerpo::tamano() const {
    return archivo.empty() ? static_cast<std::int64_t>(datos.size()) : longitud;
}

void PeticionHttp::poner_cuerpo(std::string datos) {
    cuerpo.clear();
    cuerpo.push_back(ParteCuerpo::texto(std::move(datos)));
}

std::int64_t PeticionHttp::tamano_cuerpo() const {
    std::int64_t total = 0;
    for (const auto& parte : cuerpo) {
        total += parte.tamano();
    }
    return total;
}

std::string RespuestaHttp::cabecera(const std::string& nombre_minusculas) const {
    auto it = cabeceras.find(nombre_minusculas);
    return it == cabeceras.end() ? std::string() : it->second;
}

ClienteHttp::ClienteHttp()
    : curl_(nullptr),
      conexion_segundos_(CONEXION_SEGUNDOS),
      inactividad_segundos_(INACTIVIDAD_SEGUNDOS) {
    iniciar_curl_global();
    curl_ = curl_easy_init();
}

ClienteHttp::~ClienteHttp() {
    if (curl_) {
        curl_easy_cleanup(curl_);
    }
}

void ClienteHttp::establecer_tiempos_espera(long conexion_segundos, long inactividad_segundos) {
    conexion_segundos_ = conexion_segundos;
    inactividad_segundos_ = inactividad_segundos;
}

RespuestaHttp ClienteHttp::enviar(const PeticionHttp& peticion) {
    if (!curl_) {
        throw ErrorRed("no se pudo crear el cliente HTTP");
    }
    curl_easy_reset(curl_);

    RespuestaHttp respuesta;
    LectorCuerpo lector;
    lector.partes = &peticion.cuerpo;
    EscritorRespuesta escritor;
    escritor.curl = curl_;
    escritor.archivo_destino = &peticion.archivo_destino;
    escritor.cuerpo = &respuesta.cuerpo;
    EstadoProgreso progreso;
    progreso.peticion = &peticion;
    progreso.total = peticion.tamano_cuerpo();

    curl_easy_setopt(curl_, CURLOPT_URL, peticion.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, conexion_segundos_);
    // A transfer that moves less than one byte per second for this long is dead.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, inactividad_segundos_);
    if (plazo_) {
        const auto restante = std::chrono::duration_cast<std::chrono::milliseconds>(
            *plazo_ - std::chrono::steady_clock::now());
        if (restante.count() <= 0) {
            throw ErrorRed(traducir("error_plazo_agotado"));
        }
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(restante.count()));
    }
    curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "VelmoLark-Enterprise");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, peticion.seguir_redirecciones ? 1L : 0L);
    // Credentials never follow a redirect to another host (curl's default, stated here on purpose).
    curl_easy_setopt(curl_, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    // Every service of the program speaks HTTP(S): neither an address from a
    // setting nor a redirect from a server may lead to a local file or to
    // another protocol.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS,
                     static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, escribir_cb);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &escritor);
    IntentosConexion intentos;
    intentos.idempotente = metodo_idempotente(peticion.metodo);
    intentos.cabeceras = &respuesta.cabeceras;
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, cabecera_cb);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &intentos);
#if LIBCURL_VERSION_NUM >= 0x075000
    curl_easy_setopt(curl_, CURLOPT_PREREQFUNCTION, antes_de_enviar_cb);
    curl_easy_setopt(curl_, CURLOPT_PREREQDATA, &intentos);
#else
    // Without a hook before each attempt the only guard is a connection of
    // its own: libcurl re-sends only over a reused one.
    curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, intentos.idempotente ? 0L : 1L);
#endif

    const std::int64_t tamano = progreso.total;
    std::string contiguo;
    const bool con_cuerpo = !peticion.cuerpo.empty() || peticion.metodo == "POST" ||
                            peticion.metodo == "PUT" || peticion.metodo == "PATCH";
    if (peticion.metodo == "GET") {
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else if (peticion.metodo == "HEAD") {
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else if (con_cuerpo && tamano <= LIMITE_CUERPO_CONTIGUO) {
        // A small body leaves with the headers in one write: streamed in
        // pieces, each part became a packet of its own, and a request cost the
        // server several reads. File segments are still read now, at send time.
        contiguo = leer_cuerpo_contiguo(peticion.cuerpo, tamano);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, contiguo.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(tamano));
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, peticion.metodo.c_str());
    } else if (con_cuerpo) {
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_READFUNCTION, leer_cb);
        curl_easy_setopt(curl_, CURLOPT_READDATA, &lector);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(tamano));
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, peticion.metodo.c_str());
    } else {
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, peticion.metodo.c_str());
    }
    if (peticion.progreso) {
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, progreso_cb);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &progreso);
    }

    struct curl_slist* lista = nullptr;
    bool tiene_expect = false;
    bool tiene_tipo = false;
    for (const auto& [nombre, valor] : peticion.cabeceras) {
        lista = curl_slist_append(lista, (nombre + ": " + valor).c_str());
        if (a_minusculas_ascii(nombre) == "expect") {
            tiene_expect = true;
        }
        if (a_minusculas_ascii(nombre) == "content-type") {
            tiene_tipo = true;
        }
    }
    if (!tiene_tipo && con_cuerpo && peticion.metodo != "GET" && peticion.metodo != "HEAD") {
        // No form type invented for a body that is not a form.
        lista = curl_slist_append(lista, "Content-Type:");
    }
    if (!tiene_expect) {
        // Avoid the 1-second "100-continue" pause on every upload.
        lista = curl_slist_append(lista, "Expect:");
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, lista);

    CURLcode codigo = curl_easy_perform(curl_);
    curl_slist_free_all(lista);

    if (lector.fallo) {
        throw ErrorArchivoLocal(lector.motivo_fallo);
    }
    if (escritor.fallo) {
        throw ErrorRed("no se pudo escribir " + peticion.archivo_destino);
    }
    if (intentos.reenvio_impedido) {
        throw ErrorRed(traducir("error_conexion_cerrada"));
    }
    if (codigo == CURLE_ABORTED_BY_CALLBACK && peticion.progreso) {
        throw ErrorCancelado();
    }
    if (codigo != CURLE_OK) {
        throw ErrorRed(std::string("error de red: ") + curl_easy_strerror(codigo));
    }
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &respuesta.estado);
    if (!peticion.archivo_destino.empty() && respuesta.exitosa() && !escritor.archivo) {
        // An empty successful body still yields the (empty) destination file.
        std::FILE* vacio = abrir_archivo(peticion.archivo_destino, "wb");
        if (!vacio) {
            throw ErrorRed("no se pudo escribir " + peticion.archivo_destino);
        }
        std::fclose(vacio);
    }
    return respuesta;
}

std::string codificar_url(const std::string& texto) {
    static const char* HEX = "0123456789ABCDEF";
    std::string salida;
    salida.reserve(texto.size() * 3);
    for (unsigned char c : texto) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            salida += static_cast<char>(c);
        } else {
            salida += '%';
            salida += HEX[c >> 4];
            salida += HEX[c & 0x0F];
        }
    }
    return salida;
}

std::string construir_consulta(const std::vector<std::pair<std::string, std::string>>& parametros) {
    std::string salida;
    for (const auto& [clave, valor] : parametros) {
        if (!salida.empty()) {
            salida += '&';
        }
        salida += codificar_url(clave) + '=' + codificar_url(valor);
    }
    return salida;
}

std::string construir_formulario(const std::vector<std::pair<std::string, std::string>>& campos) {
    return construir_consulta(campos);
}

std::string url_servicio(const char* variable, const std::string& predeterminada) {
    const std::string valor = variable_entorno(variable).value_or("");
    std::string url = !valor.empty() ? valor : predeterminada;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}
