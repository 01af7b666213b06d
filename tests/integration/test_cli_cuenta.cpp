/*
 * Runs the velmolark-cli binary as a child process against an in-process Drive and OAuth emulator,
 * and checks its exit codes, its output and the files it leaves. A test first puts files in a
 * temporary data directory, such as a protected token, a client or a folder configuration. It then
 * builds the child's environment, runs one command and compares the result with the emulator's
 * request log or its storage. The fixture holds the directory paths and the emulator, so what one
 * command leaves on disk is what the next one finds, and many checks depend on that order.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bloqueo_datos.h"
#include "services/consulta_perfil.h"
#include "services/drive_service.h"
#include "support/entorno_drive.h"
#include "support/navegador_prueba.h"
#include "utils/seguridad_local.h"
#include "velmolark_config.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

const char* const CLIENTE_PROPIO = "123-propio.apps.googleusercontent.com";
const char* const SECRETO_PROPIO = "GOCSPX-secreto-propio";

// Reads the raw bytes without newline conversion. A file that can't be opened gives an empty
// string rather than an error, so a missing file shows up later as a failed comparison or a JSON
// parse exception.
std::string leer_todo(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
}

bool contiene(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// Counts occurrences that don't overlap, because each search resumes after the whole match: "aa"
// is found twice in "aaaa". The searched part must not be empty, since the position would then
// never advance.
std::size_t veces(const std::string& texto, const std::string& parte) {
    std::size_t cuenta = 0;
    for (std::size_t i = texto.find(parte); i != std::string::npos;
         i = texto.find(parte, i + parte.size())) {
        ++cuenta;
    }
    return cuenta;
}

// The emulator gets the same id and secret that SetUp writes into client_secret.json, so a sign-in
// with that file matches. Both places use the two constants, which keeps them in step.
emulador::OpcionesEmulador con_cliente_propio() {
    emulador::OpcionesEmulador opciones;
    opciones.oauth.client_id = CLIENTE_PROPIO;
    opciones.oauth.client_secret = SECRETO_PROPIO;
    return opciones;
}

// The account commands, the status for scripts, the log levels and the
// settings reset, as a user runs them: the real program against an emulator
// that knows only the user's own OAuth client.
class CliCuenta : public ::testing::Test {
  protected:
    CliCuenta() : entorno_(con_cliente_propio()) {}

    // Builds the tree that the tests upload: two small files, one of them in a subfolder. The "2
    // elementos procesados" expected later counts these files and not the folder, so adding a file
    // here changes that text. Each temporary stream closes at the end of its statement, so the
    // contents are on disk before a child process starts.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = tmp_.path().toStdString();
        datos_ = base_ + "/datos";
        local_ = base_ + "/Documentos";
        fs::create_directories(datos_);
        fs::create_directories(local_ + "/sub");
        std::ofstream(local_ + "/a.txt") << "uno";
        std::ofstream(local_ + "/sub/b.txt") << "dos";
        // Set in the test process itself, so code called directly sees it, and so do the children,
        // because entorno_proceso starts from the system environment.
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(base_ + "/local"));
        // The file as Google's console hands it out.
        std::ofstream(base_ + "/client_secret.json") << json{
            {"installed",
             {{"client_id", CLIENTE_PROPIO},
              {"project_id", "copias-ana"},
              {"auth_uri", "https://accounts.google.com/o/oauth2/auth"},
              {"token_uri", "https://oauth2.googleapis.com/token"},
              {"auth_provider_x509_cert_url", "https://www.googleapis.com/oauth2/v1/certs"},
              {"client_secret", SECRETO_PROPIO},
              {"redirect_uris", {"http://localhost"}}}}}.dump(2);
    }

    // The variable belongs to the whole test process and would otherwise point the next test at a
    // directory that no longer exists.
    void TearDown() override { qunsetenv("LOCALAPPDATA"); }

    std::string token() const { return datos_ + "/token.pickle"; }

    // Turns the emulator's current credential into JSON and stores it protected where the program
    // looks for its token, which gives a signed-in state without going through login. A failed
    // ASSERT here only leaves this helper; the calling test goes on.
    void guardar_credencial() {
        ASSERT_TRUE(guardar_archivo_protegido(
            token(), entorno_.credenciales()->instantanea().a_json().dump()));
    }

    // Maps the local tree to the Drive folder "Respaldo" as an array with one object. No settings
    // are written, so the values that the status test expects, such as 5 workers and an interval
    // of 60, come from the program's own defaults.
    void escribir_configuracion() {
        std::ofstream(datos_ + "/config_sync.json")
            << json{{"carpetas", {{{"local", local_}, {"drive", "Respaldo"}}}}}.dump(4);
    }

    // Makes the child independent of the machine's locale. LC_ALL and LC_MESSAGES take precedence
    // over LANG, so they have to go or the requested language would be ignored. HOME points into
    // the temporary directory. The zone is read when this is called, so a test must set zona_
    // before it builds the environment.
    QProcessEnvironment entorno_proceso(const QString& idioma = QStringLiteral("es_ES.UTF-8")) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.remove(QStringLiteral("LC_ALL"));
        entorno.remove(QStringLiteral("LC_MESSAGES"));
        entorno.insert(QStringLiteral("LANG"), idioma);
        entorno.insert(QStringLiteral("HOME"), QString::fromStdString(base_));
        entorno.insert(QStringLiteral("VELMOLARK_ESPERA_BLOQUEO_MS"), QStringLiteral("300"));
        if (!zona_.isEmpty()) {
            entorno.insert(QStringLiteral("TZ"), zona_);
        }
        return entorno;
    }

    // Starts the child without waiting, so that a caller can talk to it while it runs. The
    // argument list is taken by value, and appending the data directory doesn't alter the caller's
    // list. Passing false for con_directorio lets a test place --data-dir itself.
    void iniciar(QProcess& proceso, QStringList argumentos, const QProcessEnvironment& entorno,
                 bool con_directorio = true) {
        if (con_directorio) {
            argumentos << QStringLiteral("--data-dir") << QString::fromStdString(datos_);
        }
        proceso.setProcessEnvironment(entorno);
        proceso.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli"), argumentos);
    }

    // Replaces the contents of salida with all of standard output followed by all of standard
    // error, so the text doesn't show how the two were interleaved. A timeout is recorded as a
    // failure, but the function still returns an exit code.
    int ejecutar(const QStringList& argumentos, std::string& salida,
                 const QProcessEnvironment& entorno, bool con_directorio = true) {
        QProcess proceso;
        iniciar(proceso, argumentos, entorno, con_directorio);
        EXPECT_TRUE(proceso.waitForFinished(120000));
        salida = proceso.readAllStandardOutput().toStdString() +
                 proceso.readAllStandardError().toStdString();
        return proceso.exitCode();
    }
    int ejecutar(const QStringList& argumentos, std::string& salida) {
        return ejecutar(argumentos, salida, entorno_proceso());
    }

    // Parses standard output alone, so messages on standard error can't spoil the document. With
    // exceptions turned off, invalid JSON comes back as a discarded value, which the caller can
    // test with is_discarded(). The exit code is passed on only when a pointer is given, because
    // status may return 1 and still print a full document.
    json estado_json(const QProcessEnvironment& entorno, int* salida = nullptr) {
        QProcess proceso;
        iniciar(proceso, {"status", "--json"}, entorno);
        EXPECT_TRUE(proceso.waitForFinished(60000));
        if (salida != nullptr) {
            *salida = proceso.exitCode();
        }
        return json::parse(proceso.readAllStandardOutput().toStdString(), nullptr, false);
    }

    // Members are built in declaration order and destroyed in reverse, so the emulated environment
    // exists before the temporary directory and outlives it.
    EntornoDriveEmulado entorno_;
    // Empty means that the child keeps whatever zone the machine has.
    QString zona_;
    QTemporaryDir tmp_;
    std::string base_;
    std::string datos_;
    std::string local_;
};

// `status --json` is a fixed schema: every key always present with one type,
// the same document under both languages but for the language it names.
TEST_F(CliCuenta, EstadoJsonTieneUnEsquemaFijoEnAmbosIdiomas) {
    guardar_credencial();
    escribir_configuracion();
    // A zone an hour east of UTC, written as a rule so no zone database is
    // needed: the offset must come out as it is.
    zona_ = QStringLiteral("CET-1");
    // A finished run has to come first: the table below expects strings and numbers under
    // last_run, not nulls.
    std::string salida;
    ASSERT_EQ(ejecutar({"sync"}, salida), 0) << salida;

    using T = json::value_t;
    // One row of the schema: a JSON pointer and the value types accepted at that place. More than
    // one type means that any of them will do.
    struct Clave {
        const char* puntero;
        std::vector<T> tipos;
    };
    // The parser stores an integer without a minus sign as unsigned, so this is the type that a
    // count such as 5 has after parsing. Rows that also list number_integer accept a negative
    // value too.
    const T entero = T::number_unsigned;
    const Clave claves[] = {
        {"/schema_version", {entero}},
        {"/data_dir", {T::string}},
        {"/output_language", {T::string}},
        {"/config_error", {T::null}},
        {"/account/signed_in", {T::boolean}},
        {"/account/credential_file", {T::string}},
        {"/account/oauth_client/source", {T::string}},
        {"/account/oauth_client/usable", {T::boolean}},
        {"/account/profile_status", {T::string}},
        {"/account/profile/name", {T::string}},
        {"/account/profile/email", {T::string}},
        {"/account/profile/used_bytes", {entero, T::number_integer}},
        {"/account/profile/limit_bytes", {entero, T::number_integer}},
        {"/folders/0/local", {T::string}},
        {"/folders/0/drive_path", {T::string}},
        {"/folders/0/drive_id", {T::string, T::null}},
        {"/folders/0/provider", {T::string}},
        {"/folders/0/exists", {T::boolean}},
        {"/folders/0/last_run/finished_at", {T::string}},
        {"/folders/0/last_run/result", {T::string}},
        {"/folders/0/last_run/failed_items", {entero, T::number_integer}},
        {"/settings/exclusions", {T::string}},
        {"/settings/mirror", {T::boolean}},
        {"/settings/workers", {entero, T::number_integer}},
        {"/settings/language", {T::null}},
        {"/settings/notifications", {T::boolean}},
        {"/settings/schedule", {T::boolean}},
        {"/settings/interval", {entero, T::number_integer}},
        {"/lock/held", {T::boolean}},
        {"/lock/pid", {T::null}},
    };
    std::vector<json> documentos;
    for (const char* idioma : {"es_ES.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(idioma);
        int estado = -1;
        const json documento = estado_json(entorno_proceso(QString::fromLatin1(idioma)), &estado);
        ASSERT_FALSE(documento.is_discarded());
        EXPECT_EQ(estado, 0);
        for (const Clave& clave : claves) {
            SCOPED_TRACE(clave.puntero);
            const json::json_pointer puntero(clave.puntero);
            // Presence is asserted before the lookup because at() throws on a missing key, which
            // would end the test without showing the document.
            ASSERT_TRUE(documento.contains(puntero)) << documento.dump(2);
            const T tipo = documento.at(puntero).type();
            EXPECT_NE(std::find(clave.tipos.begin(), clave.tipos.end(), tipo), clave.tipos.end())
                << documento.at(puntero).dump();
        }
        documentos.push_back(documento);
    }
    EXPECT_EQ(documentos[0]["output_language"], "es");
    EXPECT_EQ(documentos[1]["output_language"], "en");
    // Works on copies so that the originals stay whole for the checks below. The language is the
    // one key allowed to differ. An ordered_json object also compares the order of its keys, so
    // both documents must list them in the same sequence.
    json sin_idioma[2] = {documentos[0], documentos[1]};
    for (json& d : sin_idioma) {
        d.erase("output_language");
    }
    EXPECT_EQ(sin_idioma[0], sin_idioma[1]) << "English keys and values in both languages";

    const json& d = documentos[0];
    EXPECT_EQ(d["schema_version"], 1);
    EXPECT_EQ(d["account"]["profile_status"], "ok");
    EXPECT_EQ(d["account"]["oauth_client"]["source"], "built_in");
    // 15 GiB is 16106127360 bytes, which doesn't fit in 32 bits. The first factor is 64-bit so
    // that the whole product is computed at that width.
    EXPECT_EQ(d["account"]["profile"]["limit_bytes"], std::int64_t{15} * 1024 * 1024 * 1024);
    EXPECT_EQ(d["folders"][0]["last_run"]["result"], "ok");
    EXPECT_EQ(d["folders"][0]["last_run"]["failed_items"], 0);
    EXPECT_EQ(d["settings"]["workers"], 5);
    EXPECT_EQ(d["settings"]["interval"], 60);
    EXPECT_EQ(d["settings"]["mirror"], false);
    // ISO 8601 with the zone's offset, within a minute of now.
    const QString fin = QString::fromStdString(d["folders"][0]["last_run"]["finished_at"]);
    // A POSIX zone string counts hours west of UTC, so CET-1 means UTC+1 and must print as +01:00.
    // The rule names no daylight saving time, so the expected offset is the same all year.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+01:00$)"))
                    .match(fin)
                    .hasMatch())
        << fin.toStdString();
    // The parsed text carries its own offset, so secsTo compares instants, and the test process
    // may be in a different zone from the child.
    EXPECT_LT(
        std::abs(QDateTime::fromString(fin, Qt::ISODate).secsTo(QDateTime::currentDateTime())), 60);

    // The holder of the data directory, by its process id; a configured
    // language is named.
    ASSERT_EQ(ejecutar({"settings", "set", "language", "en"}, salida), 0) << salida;
    // The lock is taken by the test process, so the pid that the child reports must be the one
    // getpid() returns here. The zero wait means that the lock has to be free at this moment,
    // after the settings command has ended.
    BloqueoDirectorioDatos bloqueo(datos_);
    ASSERT_TRUE(bloqueo.adquirir(std::chrono::milliseconds(0)));
    const json ocupado = estado_json(entorno_proceso());
    EXPECT_EQ(ocupado["lock"]["held"], true);
    EXPECT_EQ(ocupado["lock"]["pid"], static_cast<std::int64_t>(getpid()));
    EXPECT_EQ(ocupado["settings"]["language"], "en");
    bloqueo.liberar();

    // Signed out: still the same keys, with nulls.
    fs::remove(token());
    int estado = -1;
    // Without an account the exit code is 1, yet the document is still printed. A script can read
    // the reason from profile_status as well as from the code.
    const json fuera = estado_json(entorno_proceso(), &estado);
    EXPECT_EQ(estado, 1);
    EXPECT_EQ(fuera["account"]["signed_in"], false);
    EXPECT_TRUE(fuera["account"]["credential_file"].is_null());
    EXPECT_EQ(fuera["account"]["profile_status"], "not_signed_in");
    EXPECT_TRUE(fuera["account"]["profile"].is_null());
}

// Drive's profile is asked once within its bound: a held answer, or no
// server at all, is reported as a field and does not hold the status up.
TEST_F(CliCuenta, PerfilSinRespuestaEsUnCampoNoUnaEspera) {
    guardar_credencial();
    ServicioGoogleDrive servicio(datos_ + "/credentials.json", token());

    // Holds back just the next profile request. The query below has 300 ms to give up, and the
    // 2500 ms limit leaves room for a slow machine while still catching a real wait.
    entorno_.emulador().fallos().retener_siguientes(emulador::ACERCA, 1);
    QElapsedTimer reloj;
    reloj.start();
    const ConsultaPerfil retenida =
        ConsultaPerfil::consultar(servicio, std::chrono::milliseconds(300));
    EXPECT_LT(reloj.elapsed(), 2500);
    EXPECT_EQ(retenida.resultado, ConsultaPerfil::Resultado::SinRespuesta);
    EXPECT_TRUE(retenida.perfil.empty());
    // Lets the held request go before the next query, which has to be answered normally.
    entorno_.emulador().fallos().soltar_retenidas();

    const ConsultaPerfil hecha = ConsultaPerfil::consultar(servicio, std::chrono::seconds(10));
    ASSERT_EQ(hecha.resultado, ConsultaPerfil::Resultado::Hecho);
    EXPECT_EQ(hecha.perfil["correo"], "usuario.emulado@example.com");
    // One held request and one answered request make 2. A retry inside the query would raise the
    // count to 3 or more.
    EXPECT_EQ(entorno_.emulador().registro().contar(emulador::ACERCA), 2u) << "one request each";

    // The program with its own 3 s bound: a held answer, then no server.
    entorno_.emulador().fallos().retener_siguientes(emulador::ACERCA, 1);
    // The limit of 8 s covers the start of the process on top of the program's own bound.
    reloj.restart();
    json documento = estado_json(entorno_proceso());
    EXPECT_LT(reloj.elapsed(), 8000);
    EXPECT_EQ(documento["account"]["profile_status"], "no_answer");
    EXPECT_TRUE(documento["account"]["profile"].is_null());
    entorno_.emulador().fallos().soltar_retenidas();

    // Stopping the emulator comes last because nothing after it can get an answer. The exit code
    // stays 0: a signed-in account whose profile can't be fetched is not an error for status.
    entorno_.emulador().detener();
    reloj.restart();
    std::string salida;
    EXPECT_EQ(ejecutar({"status"}, salida), 0) << salida;
    EXPECT_LT(reloj.elapsed(), 8000);
    EXPECT_TRUE(contiene(salida, "Perfil: no disponible")) << salida;
}

// `login --credentials` checks the console's file, keeps it protected and
// private, and signs in with it; `--no-browser` takes the pasted return
// address only when it is this sign-in's own.
TEST_F(CliCuenta, ClientePropioYDireccionPegada) {
    // One paste attempt: pegar turns the real return address into the text that is typed, entra
    // tells whether the sign-in must succeed, and mensaje is a fragment expected in the output, or
    // empty for no check.
    struct Caso {
        const char* nombre;
        // What the user pastes, made from the address the browser came back to.
        std::function<std::string(const std::string&)> pegar;
        bool entra;
        std::string mensaje;
    };
    // The lambda below captures this string by reference and passes its address on, so it must
    // live as long as the table of cases.
    const std::string otro_state = "otro";
    // The accepted case has to stay first. It is the one run with --credentials, and the later
    // cases rely on the client file that it stores. Its added spaces show that blanks around the
    // pasted address are tolerated.
    const Caso casos[] = {
        {"la misma direccion", [](const std::string& u) { return "  " + u + "  "; }, true, ""},
        {"otro state",
         [&](const std::string& u) {
             return NavegadorPrueba::con_parametro(u, "state", &otro_state);
         },
         false, "otra solicitud"},
        {"sin state",
         [](const std::string& u) { return NavegadorPrueba::con_parametro(u, "state", nullptr); },
         false, "otra solicitud"},
        {"otro equipo",
         [](const std::string& u) {
             std::string otra = u;
             otra.replace(otra.find("127.0.0.1"), 9, "evil.example");
             return otra;
         },
         false, "otro equipo, puerto o ruta"},
        {"solo el codigo",
         [](const std::string& u) { return NavegadorPrueba::parametro(u, "code"); }, false,
         "no es la dirección completa"},
    };
    NavegadorPrueba navegador;
    bool primero = true;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case starts signed out. Otherwise the token from the first, successful case would
        // make the existence check below fail for the refused ones.
        fs::remove(token());
        QProcess proceso;
        QStringList argumentos = {"login", "--no-browser"};
        if (primero) {
            argumentos << "--credentials" << QString::fromStdString(base_ + "/client_secret.json");
        }
        iniciar(proceso, argumentos, entorno_proceso());
        // The address to open is printed, then the program waits for the paste.
        std::string salida;
        QRegularExpressionMatch direccion;
        const QRegularExpression patron(
            QStringLiteral(R"((http://127\.0\.0\.1:\d+/o/oauth2/auth\?\S+))"));
        // Output arrives in pieces, so the pattern is tried against all that has been read so far.
        // If 30 s pass with nothing new, the assertion fails and shows the text collected up to
        // then.
        while (!(direccion = patron.match(QString::fromStdString(salida))).hasMatch()) {
            ASSERT_TRUE(proceso.waitForReadyRead(30000)) << salida;
            salida += proceso.readAllStandardOutput().toStdString();
        }
        const std::string url = direccion.captured(1).toStdString();
        EXPECT_EQ(NavegadorPrueba::parametro(url, "client_id"), CLIENTE_PROPIO);
        EXPECT_EQ(NavegadorPrueba::parametro(url, "code_challenge_method"), "S256");
        // The emulator answers with a redirect, and the test reads its target without opening it.
        // That is the position of a user whose browser runs on another machine and who can only
        // copy the address.
        const NavegadorPrueba::Visita vuelta = navegador.visitar(url);
        ASSERT_EQ(vuelta.estado, 302) << vuelta.cuerpo;
        ASSERT_EQ(vuelta.ubicacion.rfind("http://127.0.0.1:", 0), 0u) << vuelta.ubicacion;
        proceso.write(QByteArray::fromStdString(caso.pegar(vuelta.ubicacion) + "\n"));
        // Closing the channel after the single line gives the program an end of input, so it can't
        // stay waiting for a second paste after a refusal.
        proceso.closeWriteChannel();
        ASSERT_TRUE(proceso.waitForFinished(60000));
        salida += proceso.readAllStandardOutput().toStdString() +
                  proceso.readAllStandardError().toStdString();
        EXPECT_EQ(proceso.exitCode(), caso.entra ? 0 : 1) << salida;
        EXPECT_EQ(fs::exists(token()), caso.entra) << salida;
        if (!caso.mensaje.empty()) {
            EXPECT_TRUE(contiene(salida, caso.mensaje)) << salida;
        }
        // Neither the code nor the secret reaches the output.
        EXPECT_FALSE(contiene(salida, NavegadorPrueba::parametro(vuelta.ubicacion, "code")));
        EXPECT_FALSE(contiene(salida, SECRETO_PROPIO)) << salida;
        if (primero) {
            const std::string guardado = datos_ + "/credentials.json";
            struct stat info {};
            ASSERT_EQ(::stat(guardado.c_str(), &info), 0);
            // The mask removes the file type bits, leaving the permissions: read and write for the
            // owner and nothing for anyone else.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            const std::string bytes = leer_todo(guardado);
            EXPECT_FALSE(contiene(bytes, SECRETO_PROPIO)) << "stored protected";
            // Reading through the protection layer must give the secret back. Together with the
            // check on the raw bytes, this shows that it was stored encoded and not dropped.
            EXPECT_TRUE(contiene(leer_archivo_protegido(guardado), SECRETO_PROPIO));
            primero = false;
        }
    }
    // The token exchange used the user's client with the PKCE verifier.
    const auto canjes = entorno_.emulador().registro().de_tipo(emulador::TOKEN);
    ASSERT_EQ(canjes.size(), 1u) << "only the right address is exchanged";
    EXPECT_EQ(canjes[0].parametro("client_id"), CLIENTE_PROPIO);
    EXPECT_FALSE(canjes[0].parametro("code_verifier").empty());
}

// `login --port N`: the listener waits on that port, so that an SSH tunnel
// can carry the browser back; the browser gets the confirmation page.
TEST_F(CliCuenta, PuertoFijoParaUnTunel) {
    ASSERT_TRUE(guardar_archivo_protegido(datos_ + "/credentials.json",
                                          leer_todo(base_ + "/client_secret.json")));
    // Port 0 makes the system choose a free port. The probe is closed again because the program
    // has to listen on that same number.
    QTcpServer sonda;
    ASSERT_TRUE(sonda.listen(QHostAddress::LocalHost, 0));
    const int puerto = sonda.serverPort();
    sonda.close();

    QProcess proceso;
    QProcessEnvironment entorno = entorno_proceso(QStringLiteral("en_US.UTF-8"));
    // Without these two variables the child sees no graphical session, as on a remote machine
    // reached over SSH.
    entorno.remove(QStringLiteral("DISPLAY"));
    entorno.remove(QStringLiteral("WAYLAND_DISPLAY"));
    iniciar(proceso, {"login", "--port", QString::number(puerto)}, entorno);
    std::string salida;
    QRegularExpressionMatch direccion;
    const QRegularExpression patron(
        QStringLiteral(R"((http://127\.0\.0\.1:\d+/o/oauth2/auth\?\S+))"));
    while (!(direccion = patron.match(QString::fromStdString(salida))).hasMatch()) {
        ASSERT_TRUE(proceso.waitForReadyRead(30000)) << salida;
        salida += proceso.readAllStandardOutput().toStdString();
    }
    const std::string url = direccion.captured(1).toStdString();
    // The port given on the command line must reach the redirect address, since that is where the
    // browser returns through the tunnel.
    EXPECT_EQ(NavegadorPrueba::parametro(url, "redirect_uri"),
              "http://localhost:" + std::to_string(puerto) + "/");
    NavegadorPrueba navegador;
    navegador.autorizar_y_volver(url);
    ASSERT_TRUE(proceso.waitForFinished(60000));
    salida += proceso.readAllStandardOutput().toStdString() +
              proceso.readAllStandardError().toStdString();
    EXPECT_EQ(proceso.exitCode(), 0) << salida;
    EXPECT_TRUE(contiene(salida, "ssh -L " + std::to_string(puerto) + ":localhost:")) << salida;
    EXPECT_TRUE(fs::exists(token()));
    const auto visitas = navegador.visitas();
    // The first visit is the authorization address and the second is the redirect into the
    // program's own listener, so index 1 holds the page that the program served.
    ASSERT_EQ(visitas.size(), 2u);
    EXPECT_EQ(visitas[1].estado, 200);
    EXPECT_NE(visitas[1].cuerpo.find("<html"), std::string::npos) << "the confirmation page";

    std::string mal;
    // One value below the range, one above it and one that isn't a number. Exit code 64 is the
    // conventional code for wrong usage, distinct from the 1 of a failed sign-in.
    for (const char* puerto_malo : {"80", "70000", "x"}) {
        EXPECT_EQ(ejecutar({"login", "--port", puerto_malo}, mal), 64) << puerto_malo;
        EXPECT_TRUE(contiene(mal, "--port necesita un puerto de 1024 a 65535")) << mal;
    }
}

// Files that are not a Desktop client are refused with the reason, and
// nothing is stored; with no usable client a sign-in stops at once.
TEST_F(CliCuenta, ClientesQueNoSirven) {
    // motivo is a fragment of the reason that the output must contain, so the rest of the wording
    // can change freely.
    struct Caso {
        const char* nombre;
        std::string contenido;
        std::string motivo;
    };
    const Caso casos[] = {
        {"no es json", "{\"installed\": ", "no es un archivo JSON"},
        {"cliente web", R"({"web": {"client_id": "w", "client_secret": "s"}})", "Aplicación web"},
        {"sin secreto", R"({"installed": {"client_id": "x.apps.googleusercontent.com"}})",
         "client_secret"},
        {"token por http ajeno",
         R"({"installed": {"client_id": "x", "client_secret": "s",
                           "token_uri": "http://evil.example/token"}})",
         "https"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::string archivo = base_ + "/malo.json";
        std::ofstream(archivo) << caso.contenido;
        std::string salida;
        EXPECT_EQ(ejecutar({"login", "--credentials", QString::fromStdString(archivo)}, salida), 1);
        EXPECT_TRUE(contiene(salida, caso.motivo)) << salida;
        // Checked after every case: a refused file must leave neither a stored client nor a token,
        // and so no case influences the next.
        EXPECT_FALSE(fs::exists(datos_ + "/credentials.json"));
        EXPECT_FALSE(fs::exists(token()));
    }

    // A stored client that no longer works: refused before any address is
    // printed, pointing at the documentation, in both languages.
    ASSERT_TRUE(guardar_archivo_protegido(datos_ + "/credentials.json", R"({"web": {}})"));
    const std::pair<QString, std::string> idiomas[] = {
        {QStringLiteral("es_ES.UTF-8"), "sección GOOGLE CLIENT"},
        {QStringLiteral("en_US.UTF-8"), "section GOOGLE CLIENT"},
    };
    for (const auto& [idioma, texto] : idiomas) {
        QElapsedTimer reloj;
        reloj.start();
        std::string salida;
        EXPECT_EQ(ejecutar({"login"}, salida, entorno_proceso(idioma)), 1);
        // The time limit separates an immediate refusal from a program that starts a sign-in and
        // waits for a browser.
        EXPECT_LT(reloj.elapsed(), 10000);
        EXPECT_TRUE(contiene(salida, texto)) << salida;
        EXPECT_FALSE(contiene(salida, "oauth2/auth")) << salida;
    }
    // The two kinds are combined into one mask, so this single count shows that none of the logins
    // above reached either the authorization or the token endpoint.
    EXPECT_EQ(entorno_.emulador().registro().contar(emulador::AUTORIZAR | emulador::TOKEN), 0u);

    // The build's placeholder client is no client against Google.
    if (VELMOLARK_GOOGLE_CLIENT_PROVISIONAL) {
        fs::remove(datos_ + "/credentials.json");
        QProcessEnvironment google = entorno_proceso(QStringLiteral("en_US.UTF-8"));
        // Only the child's copy of the environment loses these addresses; the test process keeps
        // its own. The stored client is removed first so that the refusal concerns the built-in
        // one.
        google.remove(QStringLiteral("VELMOLARK_GOOGLE_AUTH_URL"));
        google.remove(QStringLiteral("VELMOLARK_GOOGLE_TOKEN_URL"));
        std::string salida;
        EXPECT_EQ(ejecutar({"login"}, salida, google), 1);
        EXPECT_TRUE(contiene(salida, "No Google OAuth client is configured")) << salida;
        const json documento = estado_json(google);
        EXPECT_EQ(documento["account"]["oauth_client"]["usable"], false);
    }
}

// logout forgets the credential and nothing else; settings reset puts back
// one setting or all of them.
TEST_F(CliCuenta, CerrarSesionYRestablecerAjustes) {
    guardar_credencial();
    escribir_configuracion();
    ASSERT_TRUE(guardar_archivo_protegido(datos_ + "/credentials.json",
                                          leer_todo(base_ + "/client_secret.json")));
    std::string salida;
    ASSERT_EQ(ejecutar({"logout"}, salida), 0) << salida;
    EXPECT_TRUE(contiene(salida, "Sesión cerrada")) << salida;
    EXPECT_TRUE(contiene(salida, "Se conservan las carpetas")) << salida;
    EXPECT_FALSE(fs::exists(token()));
    EXPECT_TRUE(fs::exists(datos_ + "/config_sync.json"));
    EXPECT_TRUE(fs::exists(datos_ + "/credentials.json"));
    // The status and a run now speak of the missing account.
    EXPECT_EQ(ejecutar({"status"}, salida, entorno_proceso(QStringLiteral("en_US.UTF-8"))), 1);
    EXPECT_TRUE(contiene(salida, "no account signed in for " + datos_)) << salida;
    EXPECT_FALSE(contiene(salida, "in in")) << salida;
    // A second logout finds nothing to remove and still succeeds, so scripts can call it without
    // checking first.
    ASSERT_EQ(ejecutar({"logout"}, salida), 0) << salida;
    EXPECT_TRUE(contiene(salida, "No había ninguna credencial")) << salida;

    // One settings command, the fragments that it must print and an optional check of the saved
    // file. An empty comprobar is skipped.
    struct Paso {
        QStringList argumentos;
        std::vector<std::string> en_salida;
        std::function<void(const json&)> comprobar;
    };
    const std::string ruta = datos_ + "/config_sync.json";
    // The steps build on each other. Resetting mirror must leave workers at x9, and resetting all
    // must bring x5 back and remove the saved language. The expected wording follows the language
    // too: once "en" is saved the messages are in English, and the full reset returns to the
    // Spanish of LANG, hence "valor inicial".
    const Paso pasos[] = {
        {{"settings", "set", "mirror", "on"}, {"mirror = on"}, {}},
        {{"settings", "set", "workers", "9"}, {"workers = 9"}, {}},
        {{"settings", "set", "language", "en"}, {"language = en (saved)"}, {}},
        {{"settings", "reset", "mirror"},
         {"mirror = off (initial value)"},
         [](const json& c) {
             EXPECT_EQ(c["ajustes"]["modo_espejo"], false);
             EXPECT_EQ(c["ajustes"]["hilos_velocidad"], "x9");
         }},
        {{"settings", "reset", "all"},
         {"workers = 5 (valor inicial)", "language = el del sistema (es) (valor inicial)"},
         [](const json& c) {
             EXPECT_FALSE(c.contains("idioma"));
             EXPECT_EQ(c["ajustes"]["hilos_velocidad"], "x5 (Equilibrado)");
         }},
    };
    for (const Paso& paso : pasos) {
        SCOPED_TRACE(paso.argumentos.join(' ').toStdString());
        ASSERT_EQ(ejecutar(paso.argumentos, salida), 0) << salida;
        for (const std::string& texto : paso.en_salida) {
            EXPECT_TRUE(contiene(salida, texto)) << texto << "\n" << salida;
        }
        const json config = json::parse(leer_todo(ruta));
        EXPECT_EQ(config["carpetas"].size(), 1u) << "folders are not settings";
        if (paso.comprobar) {
            paso.comprobar(config);
        }
    }
    // Three kinds of wrong usage follow: an unknown name, a missing name and a surplus argument.
    // The file must stay identical byte for byte, so a refused command may not even rewrite it.
    const std::string antes = leer_todo(ruta);
    for (const QStringList& malo :
         {QStringList{"settings", "reset", "colour"}, QStringList{"settings", "reset"},
          QStringList{"settings", "reset", "mirror", "on"}}) {
        EXPECT_EQ(ejecutar(malo, salida), 64) << salida;
        EXPECT_EQ(leer_todo(ruta), antes);
    }
}

// The log levels of a run: per-item lines only when asked for, the summary
// always, and the log file with dated lines.
TEST_F(CliCuenta, NivelesDeRegistroDeSync) {
    guardar_credencial();
    escribir_configuracion();
    const std::string archivo_registro = base_ + "/registro/sync.log";
    fs::create_directories(base_ + "/registro");
    // ausentes matters as much as presentes here, because a log level is defined by the lines that
    // it leaves out.
    struct Caso {
        QStringList opciones;
        int estado;
        std::vector<std::string> presentes;
        std::vector<std::string> ausentes;
    };
    const Caso casos[] = {
        {{},
         0,
         {"[Escaneo Local]", "Resumen: 2 elementos procesados"},
         {"[Drive] uploaded:", "[Directorio]"}},
        {{"-v", "--log-file", QString::fromStdString(archivo_registro)},
         0,
         {"[Drive] uploaded: " + local_ + "/a.txt", "[Drive] uploaded: " + local_ + "/sub/b.txt",
          "[Drive] created: " + local_ + "/sub", "Resumen:"},
         {}},
        {{"--quiet"}, 0, {"Resumen: 2 elementos procesados"}, {"[Escaneo Local]", "[Drive]"}},
        {{"-q", "-v"}, 64, {"-q y -v no van juntas"}, {"Resumen:"}},
        {{"--log-file", ""}, 64, {"--log-file necesita un valor"}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.opciones.join(' ').toStdString());
        // Each case needs a full upload. The remote folder and the state files of the previous run
        // are removed, or a later run could find nothing to do and print no upload lines whatever
        // its level.
        for (const auto& e : entorno_.almacen().buscar_por_nombre("Respaldo")) {
            entorno_.almacen().borrar(e.id);
        }
        fs::remove(datos_ + "/sync_cache.json");
        fs::remove(datos_ + "/sync_folders.json");
        std::string salida;
        EXPECT_EQ(ejecutar(QStringList{"sync"} + caso.opciones, salida), caso.estado) << salida;
        for (const std::string& texto : caso.presentes) {
            EXPECT_TRUE(contiene(salida, texto)) << texto << "\n" << salida;
        }
        for (const std::string& texto : caso.ausentes) {
            EXPECT_FALSE(contiene(salida, texto)) << texto << "\n" << salida;
        }
        // The condition groups as (has -v and exit 0) ? 1 : 0. The plain -v run must name the file
        // exactly once, while "-q -v" also contains -v but stops with 64, so it expects none.
        EXPECT_EQ(veces(salida, "[Drive] uploaded: " + local_ + "/a.txt"),
                  caso.opciones.contains("-v") && caso.estado == 0 ? 1u : 0u);
    }
    // Every line of the file carries its date with the offset; the summary
    // is there too.
    const std::string registro = leer_todo(archivo_registro);
    EXPECT_TRUE(contiene(registro, "[Drive] uploaded: " + local_ + "/a.txt")) << registro;
    EXPECT_TRUE(contiene(registro, "Resumen:")) << registro;
    std::istringstream lineas(registro);
    const QRegularExpression fecha(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )"));
    int contadas = 0;
    // The counter rises once per line read. More than 3 lines are required because the run logs at
    // least one created folder, two uploads and the summary; an empty file would otherwise pass
    // the loop unnoticed.
    for (std::string linea; std::getline(lineas, linea); ++contadas) {
        EXPECT_TRUE(fecha.match(QString::fromStdString(linea)).hasMatch()) << linea;
    }
    EXPECT_GT(contadas, 3);
    struct stat info {};
    ASSERT_EQ(::stat(archivo_registro.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The refresh token gives lasting access to the account, so it must not appear even in the
    // detailed log.
    EXPECT_FALSE(contiene(registro, entorno_.credenciales()->instantanea().refresh_token));
}

// What stopped a new user: the data directory before the command, and a run
// without account nor folders that names only one of them.
TEST_F(CliCuenta, DirectorioDelanteYTodoLoQueFalta) {
    std::string salida;
    // The last argument keeps iniciar from adding a second --data-dir at the end, so the option is
    // tested in front of the command alone.
    EXPECT_EQ(ejecutar({"--data-dir", QString::fromStdString(datos_), "sync"}, salida,
                       entorno_proceso(), false),
              1)
        << salida;
    EXPECT_FALSE(contiene(salida, "Orden desconocida")) << salida;
    EXPECT_TRUE(contiene(salida, "No hay una cuenta de Google conectada en " + datos_)) << salida;
    EXPECT_TRUE(contiene(salida, "No hay carpetas configuradas")) << salida;

    guardar_credencial();
    EXPECT_EQ(ejecutar({"--data-dir", QString::fromStdString(datos_), "status", "--json"}, salida,
                       entorno_proceso(), false),
              0)
        << salida;
    // salida joins both output streams, so this parse also requires that status --json wrote no
    // message to standard error. Any extra text would make it throw.
    EXPECT_EQ(json::parse(salida)["data_dir"], datos_);
}

}  // namespace
