/*
 * Saves, encrypts and reads back small secrets in temporary folders, then looks at the raw bytes,
 * file modes and recorded disk steps to check the storage format and its failure behaviour. A
 * protected file is a 22-byte text prefix followed by an encrypted blob, and the blob opens only
 * with the master key that made it. The fixture steers where that key lives through environment
 * variables, so pointing LOCALAPPDATA at another folder in mid-test swaps the key. The keyring
 * scenarios run in a child process, return an error text that is empty on success, and reach the
 * parent as an exit code.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#ifdef VELMOLARK_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "services/credenciales.h"
#include "support/entorno_prueba.h"
#include "support/registro_guardado.h"
#include "utils/seguridad_local.h"

namespace {

namespace fs = std::filesystem;

// Reads the raw bytes, prefix and blob included, bypassing the decryption under test. A file that
// cannot be opened gives an empty string, not an error.
std::string leer_bytes(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void escribir_bytes(const std::string& ruta, const std::string& bytes) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Permission bits only, without the file type. When stat fails the result is 0xFFFF, which no
// value masked with 0777 can equal, so a missing file fails a mode comparison instead of matching
// it by accident.
unsigned modo(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) {
        return 0xFFFF;
    }
    return st.st_mode & 0777;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low 8 bits of one draw, so zeros and invalid UTF-8 turn up too.
std::string aleatorios(std::size_t n, unsigned semilla) {
    std::mt19937 g(semilla);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(g() & 0xFF);
    }
    return s;
}

// Every test keeps its key file in its own temporary per-user folder and never
// asks a desktop keyring.
class SeguridadLocal : public ::testing::Test {
  protected:
    // raiz_ has to be set before usar_carpeta_local, which is given a path built from it. The
    // "archivo" value selects the key file as the key's home.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        raiz_ = tmp_.path().toStdString();
        usar_carpeta_local(raiz_ + "/local");
        entorno_.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");
    }
    // Chooses the folder that holds the master key. Calling it again in mid-test acts as a change
    // of user: blobs made under the earlier folder stop opening until that folder is set again.
    void usar_carpeta_local(const std::string& carpeta) { entorno_.poner("LOCALAPPDATA", carpeta); }
    std::string ruta(const std::string& nombre) const { return raiz_ + "/" + nombre; }

    // Members are destroyed in reverse order, so entorno_ goes before the folder its variables
    // point into is deleted.
    QTemporaryDir tmp_;
    std::string raiz_;
    EntornoPrueba entorno_;
};

TEST_F(SeguridadLocal, IdaYVueltaDeContenidos) {
    const struct {
        const char* nombre;
        // A std::string rather than a C string, because the binary case starts with a zero byte:
        // its explicit length of 4 keeps all four bytes, where a plain literal would end up empty.
        std::string contenido;
    } casos[] = {
        {"vacio", ""},
        {"pequeno", "hola"},
        {"utf8", "{\"token\": \"ñandú ✔\"}"},
        {"binario con ceros", std::string("\0\x01\xff\0", 4)},
        {"grande", aleatorios(3 * 1024 * 1024 + 17, 7)},
    };
    for (const auto& caso : casos) {
        // Nothing creates sub/dir beforehand, so the first save also shows that missing parent
        // folders are made.
        const std::string archivo = ruta(std::string("sub/dir/") + caso.nombre + ".bin");
        ASSERT_TRUE(guardar_archivo_protegido(archivo, caso.contenido)) << caso.nombre;
        const std::string en_disco = leer_bytes(archivo);
        // 22 is the length of the prefix, colon included; the blob starts at offset 22.
        EXPECT_EQ(en_disco.substr(0, 22), "VELMO_SECURE_DPAPI_V1:") << caso.nombre;
        if (caso.contenido.empty()) {
            // Empty content is stored as the prefix alone, with no blob after it, and still reads
            // back as empty.
            EXPECT_EQ(en_disco, "VELMO_SECURE_DPAPI_V1:");
        } else {
            EXPECT_NE(en_disco.substr(22), caso.contenido) << caso.nombre;
        }
        EXPECT_EQ(leer_archivo_protegido(archivo), caso.contenido) << caso.nombre;
        EXPECT_FALSE(fs::exists(archivo + ".tmp")) << caso.nombre;
    }
}

TEST_F(SeguridadLocal, NingunFragmentoDelSecretoLlegaAlDisco) {
    const std::string secreto = "ya29.a0AfB_byC-SecretoDePrueba-1234567890abcdefXYZ";
    const std::string archivo = ruta("token.pickle");
    ASSERT_TRUE(guardar_archivo_protegido(archivo, secreto));
    const std::string en_disco = leer_bytes(archivo);
    // Slides a 5-byte window over the 50-byte secret, so i runs from 0 to 45 and 46 fragments are
    // searched for. Five bytes are short enough to catch a partial leak and long enough that
    // random cipher bytes hardly ever match one. Adding 5 to i, instead of subtracting it from the
    // size, avoids unsigned wrap-around.
    for (std::size_t i = 0; i + 5 <= secreto.size(); ++i) {
        EXPECT_EQ(en_disco.find(secreto.substr(i, 5)), std::string::npos) << secreto.substr(i, 5);
    }
    // Nor in the key file.
    const std::string clave = leer_bytes(ruta_archivo_clave_maestra());
    EXPECT_EQ(clave.size(), 32u);
    EXPECT_EQ(clave.find(secreto.substr(0, 5)), std::string::npos);
}

// Files without the exact prefix are taken as plain text. The cases probe the prefix check: a file
// of 12 bytes, too short to hold the 22-byte prefix, and one that differs from it only in the
// version digit, its 21st character.
TEST_F(SeguridadLocal, ArchivoSinPrefijoSeLeeTalCualYSeReescribeProtegido) {
    const struct {
        const char* nombre;
        std::string contenido;
    } casos[] = {
        {"json plano", "{\"token\": \"abc\", \"refresh_token\": \"r\"}"},
        {"mas corto que el prefijo", "VELMO_SECURE"},
        {"prefijo casi igual", "VELMO_SECURE_DPAPI_V2:contenido"},
        {"vacio", ""},
    };
    for (const auto& caso : casos) {
        const std::string archivo = ruta(std::string(caso.nombre) + ".json");
        escribir_bytes(archivo, caso.contenido);
        const std::string leido = leer_archivo_protegido(archivo);
        EXPECT_EQ(leido, caso.contenido) << caso.nombre;
        // Reading and then saving is the whole migration of a plain file: from here on it carries
        // the prefix and must give the same content through the decrypting path.
        ASSERT_TRUE(guardar_archivo_protegido(archivo, leido)) << caso.nombre;
        EXPECT_EQ(leer_bytes(archivo).substr(0, 22), "VELMO_SECURE_DPAPI_V1:") << caso.nombre;
        EXPECT_EQ(leer_archivo_protegido(archivo), caso.contenido) << caso.nombre;
    }
}

TEST_F(SeguridadLocal, OtraClaveMaestraDevuelveElBlobSinCambios) {
    DatosCredencial datos;
    datos.token = "tok";
    datos.refresh_token = "ref";
    datos.scopes = {"https://www.googleapis.com/auth/drive"};
    const std::string archivo = ruta("token.pickle");
    ASSERT_TRUE(guardar_archivo_protegido(archivo, datos.a_json().dump()));
    // The blob without its 22-byte prefix, which is exactly what a read under the wrong key is
    // expected to return.
    const std::string blob = leer_bytes(archivo).substr(22);

    // Another user's folder holds another master key.
    usar_carpeta_local(raiz_ + "/otro_usuario");
    // A blob that will not open is neither an error nor an empty string: the caller receives the
    // encrypted bytes and has to notice that they are not a credential.
    const std::string leido = leer_archivo_protegido(archivo);
    EXPECT_EQ(leido, blob);
    // With exceptions switched off, parse turns the binary bytes into a discarded JSON value, and
    // desde_json must answer that with no credential rather than a half-filled one.
    EXPECT_FALSE(
        DatosCredencial::desde_json(nlohmann::json::parse(leido, nullptr, false)).has_value());

    // Back under the first key the record is whole again.
    usar_carpeta_local(raiz_ + "/local");
    auto de_nuevo =
        DatosCredencial::desde_json(nlohmann::json::parse(leer_archivo_protegido(archivo)));
    ASSERT_TRUE(de_nuevo.has_value());
    EXPECT_EQ(de_nuevo->refresh_token, "ref");
}

TEST_F(SeguridadLocal, BlobQueNoAutenticaVuelveSinCambios) {
    auto blob = cifrar_dpapi("contenido secreto");
    ASSERT_TRUE(blob.has_value());
    ASSERT_FALSE(blob->empty());
    EXPECT_EQ(descifrar_dpapi(*blob), "contenido secreto");
    // The same result with the entropy left out and with ENTROPIA_APLICACION given: blobs made
    // with the default open under the explicit constant.
    EXPECT_EQ(descifrar_dpapi(*blob, ENTROPIA_APLICACION), "contenido secreto");

    // Other entropy, any flipped byte (the key-source marker included), a cut
    // blob: none of them opens.
    EXPECT_EQ(descifrar_dpapi(*blob, "otra entropia"), *blob);
    // Samples offsets 0, 3, 6 and so on through the blob, starting with the layout version byte.
    // XOR with 0x01 flips one bit, so the altered byte is certain to differ from the original.
    for (std::size_t i = 0; i < blob->size(); i += 3) {
        std::string alterado = *blob;
        alterado[i] = static_cast<char>(alterado[i] ^ 0x01);
        EXPECT_EQ(descifrar_dpapi(alterado), alterado) << "byte " << i;
    }
    const std::string cortado = blob->substr(0, blob->size() - 1);
    EXPECT_EQ(descifrar_dpapi(cortado), cortado);
    // A single byte is shorter than the two-byte header of version and key source, so it must be
    // returned before anything past its end is read.
    EXPECT_EQ(descifrar_dpapi("x"), "x");
    // Empty input succeeds with an empty blob. That differs from nullopt, which means that
    // encryption failed.
    EXPECT_EQ(cifrar_dpapi(""), std::optional<std::string>(""));
    EXPECT_EQ(descifrar_dpapi(""), "");
    // A fresh nonce every time: equal contents give different blobs.
    EXPECT_NE(*cifrar_dpapi("contenido secreto"), *blob);
}

TEST_F(SeguridadLocal, ModosPrivados) {
    const std::string archivo = ruta("config/webdav_config.json");
    fs::create_directories(ruta("config"));
    escribir_bytes(archivo, "{}");
    ::chmod(archivo.c_str(), 0644);
    // A stale temporary file left readable by others is not reused as it is.
    escribir_bytes(archivo + ".tmp", "basura");
    ::chmod((archivo + ".tmp").c_str(), 0666);

    // Both the target (0644) and the leftover temporary file (0666) exist by now, so the 0600
    // expected below cannot come from creation defaults alone.
    ASSERT_TRUE(guardar_archivo_protegido(archivo, "{\"password\": \"x\"}"));
    EXPECT_EQ(modo(archivo), 0600u);
    EXPECT_EQ(modo(ruta_archivo_clave_maestra()), 0600u);
    EXPECT_EQ(modo(fs::path(ruta_archivo_clave_maestra()).parent_path().string()), 0700u);

    // A key file whose mode was loosened (a restore, a copy) is tightened on
    // use and its key kept.
    usar_carpeta_local(raiz_ + "/restaurada");
    fs::create_directories(raiz_ + "/restaurada/VelmoLark Enterprise");
    // Any 32 bytes count as a valid key, so this recognisable one must be adopted. Replacing it
    // would make everything protected before the restore unreadable.
    const std::string clave(32, 'k');
    escribir_bytes(ruta_archivo_clave_maestra(), clave);
    ::chmod(ruta_archivo_clave_maestra().c_str(), 0644);
    ASSERT_TRUE(guardar_archivo_protegido(ruta("otro.json"), "x"));
    EXPECT_EQ(modo(ruta_archivo_clave_maestra()), 0600u);
    EXPECT_EQ(leer_bytes(ruta_archivo_clave_maestra()), clave);
    EXPECT_EQ(leer_archivo_protegido(ruta("otro.json")), "x");
}

TEST_F(SeguridadLocal, GuardadoDuradero) {
    const std::string archivo = ruta("token.pickle");
    // Created before the first save, so that the key file's own steps are recorded as well as
    // those of the protected file.
    RegistroGuardado registro;
    // The first protection makes the key file; its name must be on disk
    // before anything protected with it.
    // The key goes through the durable save under a temporary name of its
    // own and is linked into place, so a key another process made meanwhile
    // is never replaced.
    ASSERT_TRUE(guardar_archivo_protegido(archivo, "secreto"));
    const std::string clave = RegistroGuardado::canonica(ruta_archivo_clave_maestra());
    const std::vector<std::string> pasos = registro.pasos();
    // Three steps belong to the key file (sync, link, folder sync) and the remaining three to the
    // protected file itself.
    ASSERT_EQ(pasos.size(), 6u) << ::testing::PrintToString(pasos);
    const std::string prefijo = "fsync " + clave + ".";
    ASSERT_EQ(pasos[0].rfind(prefijo, 0), 0u) << pasos[0];
    // The temporary name is known only at run time, so it is taken from the first recorded step by
    // dropping the 6 characters of "fsync ". The expected list is then built around it.
    const std::string temporal = pasos[0].substr(6);
    EXPECT_EQ(temporal.substr(temporal.size() - 4), ".tmp");
    // The order matters: the key's bytes are synced before the link gives them their final name,
    // and the folder is synced after it so that the name itself lasts. The data file's steps come
    // last, since losing the key after a crash would leave that file unreadable.
    std::vector<std::string> esperados = {
        "fsync " + temporal, "link " + temporal + " -> " + clave,
        "fsync " + fs::canonical(fs::path(ruta_archivo_clave_maestra()).parent_path()).string()};
    for (const auto& paso : RegistroGuardado::esperados(archivo)) {
        esperados.push_back(paso);
    }
    EXPECT_EQ(pasos, esperados);
    EXPECT_FALSE(fs::exists(temporal));

    // With the key already in place, a second save must add only the protected file's own steps.
    registro.limpiar();
    ASSERT_TRUE(guardar_archivo_protegido(archivo, "otro secreto"));
    EXPECT_EQ(registro.pasos(), RegistroGuardado::esperados(archivo));
}

TEST_F(SeguridadLocal, ClaveMaestraEnArchivo) {
    auto blob = cifrar_dpapi("a");
    ASSERT_TRUE(blob.has_value());
    // Guards the two header bytes indexed below: the layout version at 0 and the key source at 1.
    ASSERT_GE(blob->size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>((*blob)[0]), 1u);  // layout version
    EXPECT_EQ(static_cast<unsigned char>((*blob)[1]),
              static_cast<unsigned char>(OrigenClave::Archivo));
    const std::string clave = leer_bytes(ruta_archivo_clave_maestra());
    ASSERT_EQ(clave.size(), 32u);
    ASSERT_TRUE(cifrar_dpapi("b").has_value());
    EXPECT_EQ(leer_bytes(ruta_archivo_clave_maestra()), clave) << "the key is made once";

    // A damaged key file protects nothing; it is replaced by a working key.
    usar_carpeta_local(raiz_ + "/danada");
    fs::create_directories(raiz_ + "/danada/VelmoLark Enterprise");
    // Five bytes instead of 32, so the length alone shows that this is no usable key.
    escribir_bytes(ruta_archivo_clave_maestra(), "corta");
    auto otro = cifrar_dpapi("c");
    ASSERT_TRUE(otro.has_value());
    EXPECT_EQ(leer_bytes(ruta_archivo_clave_maestra()).size(), 32u);
    EXPECT_EQ(descifrar_dpapi(*otro), "c");
}

TEST_F(SeguridadLocal, SinClavePosibleNoSeEscribeNada) {
    // The per-user folder cannot exist under a regular file, so no key can be
    // made: nothing may then be written, not even in the clear.
    escribir_bytes(ruta("no_es_carpeta"), "x");
    usar_carpeta_local(ruta("no_es_carpeta"));
    const std::string archivo = ruta("token.pickle");
    EXPECT_FALSE(guardar_archivo_protegido(archivo, "secreto"));
    EXPECT_FALSE(fs::exists(archivo));
    EXPECT_FALSE(fs::exists(archivo + ".tmp"));
    // With no key available, cifrar_dpapi reports nullopt while cifrar_texto_seguro reports an
    // empty string, the same value it gives for empty text.
    EXPECT_EQ(cifrar_dpapi("secreto"), std::nullopt);
    EXPECT_EQ(cifrar_texto_seguro("secreto"), "");
    // Empty content needs no key.
    EXPECT_TRUE(guardar_archivo_protegido(archivo, ""));
    EXPECT_EQ(leer_bytes(archivo), "VELMO_SECURE_DPAPI_V1:");
}

TEST_F(SeguridadLocal, RutasFaltantesOImposibles) {
    // A missing file reads as empty, just as a protected empty file does, so the result alone does
    // not tell the two apart.
    EXPECT_EQ(leer_archivo_protegido(ruta("no/existe.json")), "");
    EXPECT_EQ(leer_archivo_protegido(raiz_), "") << "a folder reads as nothing";
    escribir_bytes(ruta("archivo"), "x");
    // The parent is a regular file, so the folder for hijo.json cannot be created and the save
    // must return false.
    EXPECT_FALSE(guardar_archivo_protegido(ruta("archivo/hijo.json"), "y"));
    ASSERT_TRUE(guardar_archivo_protegido(ruta("a/b/c/d.json"), "z"));
    EXPECT_EQ(leer_archivo_protegido(ruta("a/b/c/d.json")), "z");
}

TEST_F(SeguridadLocal, TextoProtegido) {
    // The last text mixes UTF-8 characters of two, three and four bytes, so encryption has to work
    // on bytes and not on characters.
    for (const std::string texto : {"contraseña WebDAV", "a", "ñ✔€𝄞"}) {
        const std::string cifrado = cifrar_texto_seguro(texto);
        ASSERT_FALSE(cifrado.empty());
        EXPECT_EQ(cifrado.find_first_of("+/"), std::string::npos) << "URL-safe alphabet";
        EXPECT_EQ(cifrado.size() % 4, 0u) << "padded";
        // Undoing the base64 by hand shows what the text form is: an ordinary blob that
        // descifrar_dpapi opens directly.
        const std::string blob = QByteArray::fromBase64(QByteArray::fromStdString(cifrado),
                                                        QByteArray::Base64UrlEncoding)
                                     .toStdString();
        EXPECT_EQ(descifrar_dpapi(blob), texto);
        EXPECT_NE(blob, texto);
        EXPECT_EQ(descifrar_texto_seguro(cifrado), texto);
    }
    EXPECT_EQ(cifrar_texto_seguro(""), "");
    EXPECT_EQ(descifrar_texto_seguro(""), "");
}

TEST_F(SeguridadLocal, TextoDeVersionesAnteriores) {
    const struct {
        std::string entrada;
        std::string esperado;
    } casos[] = {
        {"no es base64!", "no es base64!"},      // 10 alphabet characters: not whole groups
        {"hola", "hola"},                        // decodes, but not to UTF-8
        {"Y29udHJhc2XDsWE=", "contraseña"},      // plain base64 of UTF-8 text
        {"Y29u dHJh\nc2XDsWE=", "contraseña"},   // characters outside the alphabet skipped
        {"Pz8_", "???"},                         // URL-safe alphabet
        {"Pz8/", "???"},                         // standard alphabet accepted too
        {"Y29udHJhc2XDsWE", "Y29udHJhc2XDsWE"},  // padding missing
        {"YQ==YQ==", "YQ==YQ=="},                // data after padding
        {"contraseña", "contraseña"},            // not ASCII
        {"//79", "//79"},                        // bytes that are not UTF-8
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(descifrar_texto_seguro(caso.entrada), caso.esperado) << caso.entrada;
    }
}

// ---- Secret Service --------------------------------------------------------------
// These run in a child process (a gtest death test re-executes this test
// alone), because the session bus a process talks to is fixed on first use.

bool programa_disponible(const char* nombre) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(nombre)).isEmpty();
}

// Starts a private session bus and, when asked, a keyring on it; stops both.
class BusPrivado {
  public:
    explicit BusPrivado(const std::string& raiz) : raiz_(raiz) {}
    // The keyring is stopped before the bus it is connected to. Each process gets 3 seconds to end
    // after a polite request and is then killed, so a stuck daemon cannot hang the test or outlive
    // it.
    ~BusPrivado() {
        for (QProcess* p : {&llavero_, &bus_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    // Returns an error text, empty on success. --nofork keeps the daemon a direct child that the
    // destructor can stop, and --print-address=1 writes its address to standard output, where it
    // is read below. The address goes into the environment before this process makes its first bus
    // connection.
    std::string iniciar_bus() {
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForReadyRead(10000)) {
            return "dbus-daemon did not start";
        }
        direccion_ = bus_.readLine().trimmed().toStdString();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", direccion_.c_str(), 1);
        return direccion_.empty() ? "dbus-daemon gave no address" : "";
    }

    // Needs iniciar_bus first, because direccion_ is passed on to the keyring. Returns an error
    // text, empty once the service can be reached.
    std::string iniciar_llavero() {
        fs::create_directories(raiz_ + "/home");
        fs::create_directories(raiz_ + "/runtime");
        ::chmod((raiz_ + "/runtime").c_str(), 0700);
        // Home, data and runtime folders all move under the temporary root, so the daemon neither
        // opens nor changes the real user's keyrings.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(raiz_ + "/home"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(raiz_ + "/home/.local/share"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(raiz_ + "/runtime"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(direccion_));
        llavero_.setProcessEnvironment(env);
        // --unlock reads the login keyring's password from standard input and
        // creates that keyring unlocked (an empty password creates none), so
        // the default collection exists and nothing ever prompts.
        llavero_.start("gnome-keyring-daemon",
                       {"--foreground", "--unlock", "--components=secrets"});
        if (!llavero_.waitForStarted(10000)) {
            return "gnome-keyring-daemon did not start";
        }
        llavero_.write("clave-de-prueba");
        llavero_.waitForBytesWritten(5000);
        // Closing the channel sends end of file, which tells the daemon that the password is
        // complete.
        llavero_.closeWriteChannel();
        QProcess espera;
        espera.setProcessEnvironment(env);
        espera.start("gdbus", {"wait", "--session", "--timeout", "20", "org.freedesktop.secrets"});
        // gdbus gives up by itself after 20 seconds; the 30 allowed here are longer, so its own
        // exit code normally decides the outcome.
        if (!espera.waitForFinished(30000) || espera.exitCode() != 0) {
            return "the keyring never took its name on the bus";
        }
        return "";
    }

  private:
    std::string raiz_;
    std::string direccion_;
    QProcess bus_;
    QProcess llavero_;
};

// Leaves the enclosing function with the message when the condition is false. Returning, rather
// than exiting, lets local destructors run, which is how BusPrivado stops its daemons before the
// child process ends. The do/while makes it behave as a single statement.
#define EXIGIR(cond, msg) \
    do {                  \
        if (!(cond)) {    \
            return (msg); \
        }                 \
    } while (0)

// The body of a death test: runs the scenario, cleans up and leaves with its
// verdict. _exit, because a keyring call given up on may still be blocked on
// another thread.
template <typename Escenario>
void en_proceso_hijo(Escenario escenario) {
    QTemporaryDir tmp;
    std::string fallo = tmp.isValid() ? escenario(tmp.path().toStdString()) : "no temporary folder";
    // Removed by hand because _exit runs no destructors. The scenario has already returned, so its
    // own locals are gone by now.
    tmp.remove();
    if (!fallo.empty()) {
        std::fprintf(stderr, "%s\n", fallo.c_str());
    }
    // _exit does not flush stdio buffers either; without this a buffered message could be lost.
    std::fflush(nullptr);
    ::_exit(fallo.empty() ? 0 : 1);
}

#ifdef VELMOLARK_HAVE_LIBSECRET
std::string escenario_llavero(const std::string& raiz) {
    ::unsetenv("VELMOLARK_ALMACEN_CLAVE");
    ::setenv("LOCALAPPDATA", (raiz + "/local").c_str(), 1);
    BusPrivado bus(raiz);
    std::string fallo = bus.iniciar_bus();
    if (fallo.empty()) {
        fallo = bus.iniciar_llavero();
    }
    EXIGIR(fallo.empty(), fallo);

    const std::string archivo = raiz + "/token.pickle";
    EXIGIR(guardar_archivo_protegido(archivo, "credencial en el llavero"), "save failed");
    const std::string en_disco = leer_bytes(archivo);
    // Offset 23 is the 22-byte prefix plus 1, the blob's key-source byte. Requiring more than 24
    // bytes proves that the index is valid and that something follows the two-byte header.
    EXIGIR(en_disco.size() > 24 && static_cast<unsigned char>(en_disco[23]) ==
                                       static_cast<unsigned char>(OrigenClave::Llavero),
           "the blob was not made with the keyring's key");
    EXIGIR(!fs::exists(ruta_archivo_clave_maestra()), "a key file was written anyway");
    EXIGIR(leer_archivo_protegido(archivo) == "credencial en el llavero", "round trip failed");

    // The key is an item of the keyring, 32 bytes in base64.
    static const SecretSchema esquema = [] {
        SecretSchema e{};
        e.name = "org.velmolark.Enterprise.ClaveMaestra";
        e.attributes[0] = {"aplicacion", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return e;
    }();
    // Looks the item up independently of the code under test, by schema name and attribute, so
    // both must stay equal to the ones used when the key is stored. No error pointer is passed: a
    // failed lookup and a missing item both come back as null.
    gchar* guardada = secret_password_lookup_sync(&esquema, nullptr, nullptr, "aplicacion",
                                                  "VelmoLark Enterprise", nullptr);
    EXIGIR(guardada != nullptr, "no key item in the keyring");
    const int longitud = QByteArray::fromBase64(QByteArray(guardada)).size();
    // Freed before the length check, which may return early.
    secret_password_free(guardada);
    EXIGIR(longitud == 32, "key item is not 32 bytes");
    return "";
}
#endif

std::string escenario_bus_mudo(const std::string& raiz) {
    ::unsetenv("VELMOLARK_ALMACEN_CLAVE");
    ::setenv("LOCALAPPDATA", (raiz + "/local").c_str(), 1);
    // A bus socket that accepts connections and never says a word, like a
    // hung session bus or keyring.
    const std::string socket_ruta = raiz + "/bus-mudo";
    // Nothing ever calls accept: the kernel completes connections from the listen queue, so a
    // client connects and then waits for an answer that never comes. The descriptor stays open
    // until the process ends.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    std::snprintf(dir.sun_path, sizeof(dir.sun_path), "%s", socket_ruta.c_str());
    EXIGIR(::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof(dir)) == 0 && ::listen(fd, 8) == 0,
           "cannot listen");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_ruta).c_str(), 1);
    // Must come before the first save, which is what looks for a key. It cuts the wait on the
    // silent bus to 200 ms before the key file takes over.
    establecer_limite_llavero(std::chrono::milliseconds(200));

    const std::string archivo = raiz + "/token.pickle";
    EXIGIR(guardar_archivo_protegido(archivo, "sin llavero"), "save failed");
    const std::string en_disco = leer_bytes(archivo);
    EXIGIR(en_disco.size() > 24 && static_cast<unsigned char>(en_disco[23]) ==
                                       static_cast<unsigned char>(OrigenClave::Archivo),
           "the blob was not made with the key file");
    // The fallback key file must be as private as one chosen on purpose.
    EXIGIR(modo(ruta_archivo_clave_maestra()) == 0600u, "no private key file");
    EXIGIR(leer_archivo_protegido(archivo) == "sin llavero", "round trip failed");
    return "";
}

TEST(SeguridadLocalLlavero, ClaveEnElServicioDeSecretos) {
#ifndef VELMOLARK_HAVE_LIBSECRET
    GTEST_SKIP() << "built without libsecret: the key always lives in the key file";
#else
    // All three programs are needed: the bus, the keyring, and gdbus to wait until the keyring has
    // its name on the bus.
    if (!programa_disponible("dbus-daemon") || !programa_disponible("gnome-keyring-daemon") ||
        !programa_disponible("gdbus")) {
        GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or gdbus is not installed: the "
                        "Secret Service path cannot be exercised here";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit code decides, since the empty pattern matches any error output. On failure,
    // gtest shows what the child printed, which includes the scenario's message.
    EXPECT_EXIT(en_proceso_hijo(escenario_llavero), ::testing::ExitedWithCode(0), "");
#endif
}

// Needs no installed daemon, because the scenario makes its own socket. It also holds in a build
// without libsecret, where the key goes to the file in any case.
TEST(SeguridadLocalLlavero, BusQueNoRespondeCaeAlArchivoDeClave) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(en_proceso_hijo(escenario_bus_mudo), ::testing::ExitedWithCode(0), "");
}

}  // namespace
