#include "utils/seguridad_local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#ifdef VELMOLARK_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "utils/guardado_atomico.h"
#include "utils/rutas.h"

// Blob layout, version 1:
//   [0]      version (1)
//   [1]      where the master key lives (OrigenClave)
//   [2..14)  GCM nonce, fresh for every blob
//   [14..n-16) ciphertext
//   [n-16..n)  GCM tag
// The two header bytes and the application entropy are the associated data,
// so neither the marker nor the entropy can be changed without the tag failing.

namespace {

constexpr unsigned char VERSION_BLOB = 1;
constexpr std::size_t LONGITUD_CABECERA = 2;
constexpr std::size_t LONGITUD_NONCE = 12;
constexpr std::size_t LONGITUD_ETIQUETA = 16;
constexpr std::size_t LONGITUD_CLAVE = 32;
constexpr const char* NOMBRE_ARCHIVO_CLAVE = "clave_maestra.key";
// A Secret Service that does not answer in this time (locked collection waiting
// on a prompt, a hung daemon) is given up for the rest of the run.
std::atomic<std::int64_t> limite_llavero_ms{2000};

const unsigned char* u(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string bytes_aleatorios(std::size_t n) {
    std::string salida(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&salida[0]), static_cast<int>(n)) != 1) {
        return std::string();
    }
    return salida;
}

// Overwrites a key copy before its memory goes back to the allocator.
struct ClaveSegura {
    std::string bytes;
    ~ClaveSegura() {
        if (!bytes.empty()) {
            OPENSSL_cleanse(&bytes[0], bytes.size());
        }
    }
};

using Contexto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> cifrar_gcm(const std::string& clave, const std::string& cabecera,
                                      const std::string& entropia, const std::string& datos) {
    std::string nonce = bytes_aleatorios(LONGITUD_NONCE);
    if (nonce.empty()) {
        return std::nullopt;
    }
    Contexto ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, LONGITUD_NONCE, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(clave), u(nonce)) != 1) {
        return std::nullopt;
    }
    int n = 0;
    const std::string asociados = cabecera + entropia;
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &n, u(asociados),
                          static_cast<int>(asociados.size())) != 1) {
        return std::nullopt;
    }
    std::string salida = cabecera + nonce;
    salida.resize(LONGITUD_CABECERA + LONGITUD_NONCE + datos.size() + LONGITUD_ETIQUETA);
    auto* destino = reinterpret_cast<unsigned char*>(&salida[LONGITUD_CABECERA + LONGITUD_NONCE]);
    // EVP lengths are int; feed large contents in slices.
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
        const int trozo = static_cast<int>(std::min<std::size_t>(datos.size() - hecho, 1 << 30));
        if (EVP_EncryptUpdate(ctx.get(), destino + hecho, &n, u(datos) + hecho, trozo) != 1) {
            return std::nullopt;
        }
        hecho += static_cast<std::size_t>(n);
    }
    if (EVP_EncryptFinal_ex(ctx.get(), destino + hecho, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, LONGITUD_ETIQUETA,
                            destino + datos.size()) != 1) {
        return std::nullopt;
    }
    return salida;
}

std::optional<std::string> descifrar_gcm(const std::string& clave, const std::string& blob,
                                         const std::string& entropia) {
    const std::string cabecera = blob.substr(0, LONGITUD_CABECERA);
    const std::string nonce = blob.substr(LONGITUD_CABECERA, LONGITUD_NONCE);
    const std::size_t inicio = LONGITUD_CABECERA + LONGITUD_NONCE;
    const std::size_t longitud = blob.size() - inicio - LONGITUD_ETIQUETA;
    std::string etiqueta = blob.substr(blob.size() - LONGITUD_ETIQUETA);

    Contexto ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, LONGITUD_NONCE, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(clave), u(nonce)) != 1) {
        return std::nullopt;
    }
    int n = 0;
    const std::string asociados = cabecera + entropia;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &n, u(asociados),
                          static_cast<int>(asociados.size())) != 1) {
        return std::nullopt;
    }
    std::string claro(longitud, '\0');
    auto* destino = reinterpret_cast<unsigned char*>(&claro[0]);
    std::size_t hecho = 0;
    while (hecho < longitud) {
        const int trozo = static_cast<int>(std::min<std::size_t>(longitud - hecho, 1 << 30));
        if (EVP_DecryptUpdate(ctx.get(), destino + hecho, &n, u(blob) + inicio + hecho, trozo) !=
            1) {
            return std::nullopt;
        }
        hecho += static_cast<std::size_t>(n);
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, LONGITUD_ETIQUETA, &etiqueta[0]) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), destino + hecho, &n) != 1) {
        // Wrong key, wrong entropy or damaged bytes: nothing of the attempt leaves.
        OPENSSL_cleanse(&claro[0], claro.size());
        return std::nullopt;
    }
    return claro;
}

bool solo_archivo() {
    const char* valor = std::getenv("VELMOLARK_ALMACEN_CLAVE");
    return valor && std::string(valor) == "archivo";
}

// ---- key file ----------------------------------------------------------------

// The key when the file holds a usable one; a looser mode left by a copy or a
// restore is tightened, because the key must stay the user's alone.
std::optional<std::string> leer_archivo_clave(const std::string& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> clave;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size == static_cast<off_t>(LONGITUD_CLAVE)) {
        if ((st.st_mode & 077) != 0) {
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        }
        std::string bytes(LONGITUD_CLAVE, '\0');
        if (::read(fd, &bytes[0], LONGITUD_CLAVE) == static_cast<ssize_t>(LONGITUD_CLAVE)) {
            clave = std::move(bytes);
        }
    }
    ::close(fd);
    return clave;
}

// Creates the key file without ever replacing a usable key another process
// wrote meanwhile: the durable save keeps a file that took the name first.
// Every protected file is unreadable without the key, so its name is flushed
// to the disk as surely as theirs.
std::optional<std::string> crear_archivo_clave(const std::string& ruta) {
    ClaveSegura nueva{bytes_aleatorios(LONGITUD_CLAVE)};
    if (nueva.bytes.empty()) {
        return std::nullopt;
    }
    EscrituraAtomica creacion(ruta, MODO_ARCHIVO_PRIVADO, SiExisteDestino::Conservar);
    creacion.escribir(nueva.bytes.data(), nueva.bytes.size());
    if (creacion.terminar()) {
        return nueva.bytes;
    }
    if (creacion.error() != EEXIST) {
        return std::nullopt;
    }
    if (auto existente = leer_archivo_clave(ruta)) {
        return existente;
    }
    // A file that holds no usable key protects nothing: take its place.
    if (guardar_archivo_atomico(ruta, nueva.bytes, MODO_ARCHIVO_PRIVADO)) {
        return nueva.bytes;
    }
    return std::nullopt;
}

// ---- Secret Service ------------------------------------------------------------

#ifdef VELMOLARK_HAVE_LIBSECRET

const SecretSchema* esquema_llavero() {
    static const SecretSchema esquema = [] {
        SecretSchema e{};
        e.name = "org.velmolark.Enterprise.ClaveMaestra";
        e.flags = SECRET_SCHEMA_NONE;
        e.attributes[0] = {"aplicacion", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return e;
    }();
    return &esquema;
}

constexpr const char* VALOR_APLICACION = "VelmoLark Enterprise";

struct ConsultaLlavero {
    std::mutex mutex;
    std::condition_variable fin;
    bool terminada = false;
    bool respondio = false;
    std::string valor;  // base64 of the key
    GCancellable* cancelable = g_cancellable_new();
    ~ConsultaLlavero() {
        OPENSSL_cleanse(&valor[0], valor.size());
        g_object_unref(cancelable);
    }
};

// Runs one blocking libsecret call on its own thread and waits for it at most
// the time limit. A late call is cancelled and left to finish on its own; it
// only touches the shared record.
template <typename Llamada>
std::shared_ptr<ConsultaLlavero> ejecutar_con_limite(Llamada llamada) {
    auto consulta = std::make_shared<ConsultaLlavero>();
    std::thread([consulta, llamada]() {
        llamada(*consulta);
        std::lock_guard<std::mutex> lock(consulta->mutex);
        consulta->terminada = true;
        consulta->fin.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(consulta->mutex);
    if (!consulta->fin.wait_for(lock, std::chrono::milliseconds(limite_llavero_ms.load()),
                                [&] { return consulta->terminada; })) {
        g_cancellable_cancel(consulta->cancelable);
        consulta->respondio = false;
        return nullptr;
    }
    return consulta;
}

// Without a session bus address GLib would try to autolaunch a bus through X11;
// a program on a server has no keyring to find that way.
bool hay_bus_de_sesion() {
    const char* direccion = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (direccion && *direccion) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return false;
    }
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string a_base64(const std::string& bytes) {
    gchar* texto = g_base64_encode(u(bytes), bytes.size());
    std::string salida(texto);
    g_free(texto);
    return salida;
}

std::optional<std::string> desde_base64(const std::string& texto) {
    gsize n = 0;
    guchar* bytes = g_base64_decode(texto.c_str(), &n);
    std::optional<std::string> salida;
    if (bytes && n == LONGITUD_CLAVE) {
        salida = std::string(reinterpret_cast<const char*>(bytes), n);
    }
    if (bytes) {
        OPENSSL_cleanse(bytes, n);
        g_free(bytes);
    }
    return salida;
}

enum class Respuesta { SinRespuesta, SinClave, Clave };

Respuesta buscar_en_llavero(std::string& clave) {
    auto consulta = ejecutar_con_limite([](ConsultaLlavero& c) {
        GError* error = nullptr;
        gchar* secreto = secret_password_lookup_sync(esquema_llavero(), c.cancelable, &error,
                                                     "aplicacion", VALOR_APLICACION, nullptr);
        std::lock_guard<std::mutex> lock(c.mutex);
        c.respondio = (error == nullptr);
        if (secreto) {
            c.valor = secreto;
            secret_password_free(secreto);
        }
        if (error) {
            g_error_free(error);
        }
    });
    if (!consulta || !consulta->respondio) {
        return Respuesta::SinRespuesta;
    }
    if (consulta->valor.empty()) {
        return Respuesta::SinClave;
    }
    auto decodificada = desde_base64(consulta->valor);
    if (!decodificada) {
        return Respuesta::SinClave;
    }
    clave = std::move(*decodificada);
    return Respuesta::Clave;
}

bool guardar_en_llavero(const std::string& clave) {
    const std::string texto = a_base64(clave);
    auto consulta = ejecutar_con_limite([texto](ConsultaLlavero& c) {
        GError* error = nullptr;
        gboolean ok = secret_password_store_sync(
            esquema_llavero(), SECRET_COLLECTION_DEFAULT, "VelmoLark Enterprise (clave maestra)",
            texto.c_str(), c.cancelable, &error, "aplicacion", VALOR_APLICACION, nullptr);
        std::lock_guard<std::mutex> lock(c.mutex);
        c.respondio = ok && error == nullptr;
        if (error) {
            g_error_free(error);
        }
    });
    return consulta && consulta->respondio;
}

#endif  // VELMOLARK_HAVE_LIBSECRET

// ---- key cache ---------------------------------------------------------------

// Keys are looked up once per run: a Secret Service round trip or a file read
// for every protected value would be slow, and a keyring that did not answer
// would cost its full time limit again each time.
struct AlmacenClaves {
    std::mutex mutex;
    std::map<std::string, std::string> por_archivo;
    std::string del_llavero;
    bool llavero_descartado = false;
};

AlmacenClaves& almacen() {
    static AlmacenClaves* a =
        new AlmacenClaves();  // never destroyed: detached lookups may outlive main
    return *a;
}

std::optional<std::string> clave_llavero(AlmacenClaves& a, bool crear) {
#ifdef VELMOLARK_HAVE_LIBSECRET
    if (!a.del_llavero.empty()) {
        return a.del_llavero;
    }
    if (a.llavero_descartado || solo_archivo()) {
        return std::nullopt;
    }
    if (!hay_bus_de_sesion()) {
        a.llavero_descartado = true;
        return std::nullopt;
    }
    std::string clave;
    switch (buscar_en_llavero(clave)) {
        case Respuesta::SinRespuesta:
            a.llavero_descartado = true;
            return std::nullopt;
        case Respuesta::Clave:
            a.del_llavero = clave;
            OPENSSL_cleanse(&clave[0], clave.size());
            return a.del_llavero;
        case Respuesta::SinClave:
            break;
    }
    if (!crear) {
        return std::nullopt;
    }
    ClaveSegura nueva{bytes_aleatorios(LONGITUD_CLAVE)};
    if (nueva.bytes.empty() || !guardar_en_llavero(nueva.bytes)) {
        a.llavero_descartado = true;
        return std::nullopt;
    }
    // Another process may have stored its own key at the same moment; the one
    // the keyring kept is the one every later run will find.
    std::string guardada;
    if (buscar_en_llavero(guardada) != Respuesta::Clave) {
        a.llavero_descartado = true;
        return std::nullopt;
    }
    a.del_llavero = guardada;
    OPENSSL_cleanse(&guardada[0], guardada.size());
    return a.del_llavero;
#else
    (void)a;
    (void)crear;
    return std::nullopt;
#endif
}

std::optional<std::string> clave_archivo(AlmacenClaves& a, bool crear) {
    const std::string ruta = ruta_archivo_clave_maestra();
    auto it = a.por_archivo.find(ruta);
    if (it != a.por_archivo.end()) {
        return it->second;
    }
    std::optional<std::string> clave = leer_archivo_clave(ruta);
    if (!clave && crear) {
        clave = crear_archivo_clave(ruta);
    }
    if (clave) {
        a.por_archivo[ruta] = *clave;
    }
    return clave;
}

}  // namespace

std::string ruta_archivo_clave_maestra() {
    return unir_ruta(carpeta_usuario(), NOMBRE_ARCHIVO_CLAVE);
}

void establecer_limite_llavero(std::chrono::milliseconds limite) {
    limite_llavero_ms = limite.count();
}

namespace seguridad_local_detalle {

std::optional<std::string> proteger(const std::string& datos, const std::string& entropia) {
    AlmacenClaves& a = almacen();
    std::unique_lock<std::mutex> lock(a.mutex);
    OrigenClave origen = OrigenClave::Llavero;
    std::optional<std::string> clave = clave_llavero(a, true);
    if (!clave) {
        origen = OrigenClave::Archivo;
        clave = clave_archivo(a, true);
    }
    lock.unlock();
    if (!clave) {
        return std::nullopt;
    }
    ClaveSegura copia{std::move(*clave)};
    const std::string cabecera{static_cast<char>(VERSION_BLOB), static_cast<char>(origen)};
    return cifrar_gcm(copia.bytes, cabecera, entropia, datos);
}

std::optional<std::string> desproteger(const std::string& blob, const std::string& entropia) {
    if (blob.size() < LONGITUD_CABECERA + LONGITUD_NONCE + LONGITUD_ETIQUETA ||
        static_cast<unsigned char>(blob[0]) != VERSION_BLOB) {
        return std::nullopt;
    }
    const auto origen = static_cast<OrigenClave>(static_cast<unsigned char>(blob[1]));
    AlmacenClaves& a = almacen();
    std::unique_lock<std::mutex> lock(a.mutex);
    std::optional<std::string> clave;
    if (origen == OrigenClave::Llavero) {
        clave = clave_llavero(a, false);
    } else if (origen == OrigenClave::Archivo) {
        clave = clave_archivo(a, false);
    }
    lock.unlock();
    if (!clave) {
        return std::nullopt;
    }
    ClaveSegura copia{std::move(*clave)};
    return descifrar_gcm(copia.bytes, blob, entropia);
}

}  // namespace seguridad_local_detalle
