/*
 * Checks that a program keeps one running instance, with a later launch handing its request over a
 * local socket and then exiting. The tests climb from plain functions that parse arguments and
 * decode messages, through server objects living in the test process, to the built binary started
 * as a child. A fixture redirects the environment that decides the socket path, so the path must
 * be asked for after SetUp; parent and child agree on it because both see the same folders. One
 * separate test throws inside a button handler and expects a written report and a window that
 * still responds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ui/instancia_unica.h"
#include "ui/main_window.h"
#include "utils/reporte_fallos.h"

namespace {

// Each test gets its own runtime and data folders, so it never meets a real
// instance or the user's files.
class EntornoPrivado : public ::testing::Test {
  protected:
    // If this assertion fails, the test body is skipped but TearDown still runs; guardadas_ is
    // then empty and nothing is restored.
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        for (const char* nombre : {"XDG_RUNTIME_DIR", "LOCALAPPDATA", "HOME"}) {
            // Old values are saved before the first qputenv below, otherwise TearDown would put
            // the temporary paths back.
            guardadas_.emplace_back(nombre, qgetenv(nombre));
        }
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
        qputenv("LOCALAPPDATA", datos_.path().toUtf8());
        qputenv("HOME", datos_.path().toUtf8());
    }
    void TearDown() override {
        for (const auto& [nombre, valor] : guardadas_) {
            // A null value means the variable did not exist, so it is removed again rather than
            // left behind as an empty one.
            if (valor.isNull()) {
                qunsetenv(nombre);
            } else {
                qputenv(nombre, valor);
            }
        }
    }

    QTemporaryDir runtime_;
    QTemporaryDir datos_;
    // The names are string literals that outlive the fixture, so keeping bare pointers to them is
    // enough.
    std::vector<std::pair<const char*, QByteArray>> guardadas_;
};

class InstanciaUnicaTest : public EntornoPrivado {};

// Leaves a socket file nobody listens on, as an instance killed outright does.
void crear_socket_huerfano(const QString& ruta) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zero-filling provides the NUL after the path, because the memcpy below copies just size()
    // bytes without a terminator.
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    const QByteArray bytes = ruta.toLocal8Bit();
    std::memcpy(direccion.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // bind() is what creates the file. With no listen() after it, a client finds the path but its
    // connection is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof(direccion)), 0);
    ::close(fd);
    // Closing the descriptor does not unlink the path, which is the state the callers need.
    ASSERT_TRUE(QFileInfo::exists(ruta));
}

}  // namespace

TEST(LineaComandos, ArgumentosReconocidos) {
    QTemporaryDir tmp;
    const QString carpeta = tmp.path() + QStringLiteral("/Mis Documentos");
    QDir().mkpath(carpeta);
    const QString archivo = tmp.path() + QStringLiteral("/nota.txt");
    // The temporary stream is destroyed at the end of this statement, so the file is closed and on
    // disk before the parser looks for it.
    std::ofstream(archivo.toStdString()) << "x";
    struct Caso {
        QStringList argumentos;
        QString ruta;
        bool oculto;
    };
    // Pins the parsing rules: an unknown option or a missing path is skipped, a trailing slash is
    // dropped, and of two existing paths the later one wins. So {carpeta, archivo} gives archivo,
    // and "--hidden" sets oculto whether or not a path follows.
    const Caso casos[] = {
        {{}, QString(), false},
        {{QStringLiteral("--hidden")}, QString(), true},
        {{carpeta}, carpeta, false},
        {{QStringLiteral("--hidden"), carpeta + QStringLiteral("/")}, carpeta, true},
        {{archivo, QStringLiteral("--otra-cosa")}, archivo, false},
        {{carpeta, archivo}, archivo, false},
        {{tmp.path() + QStringLiteral("/no_existe")}, QString(), false},
        {{QStringLiteral("")}, QString(), false},
    };
    for (const Caso& caso : casos) {
        const SolicitudInicio s = analizar_linea_comandos(caso.argumentos);
        EXPECT_EQ(s.ruta, caso.ruta) << caso.argumentos.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(s.oculto, caso.oculto);
    }
    // A relative argument is made absolute against the current folder.
    const QString anterior = QDir::currentPath();
    // The current folder belongs to the whole process and must be put back. The check between the
    // two calls is an EXPECT, which does not return early, so the restore is reached even when it
    // fails.
    QDir::setCurrent(tmp.path());
    EXPECT_EQ(analizar_linea_comandos({QStringLiteral("Mis Documentos")}).ruta, carpeta);
    QDir::setCurrent(anterior);
}

// Outer whitespace is trimmed, inner spaces stay, and bytes that are not valid UTF-8 disappear
// instead of becoming replacement characters: "ACTI", ff, fe, "VATE" reads as "ACTIVATE". The pair
// c3 b1 is valid and becomes ñ.
TEST(LineaComandos, DecodificacionDelMensaje) {
    EXPECT_EQ(decodificar_mensaje_ipc("ACTIVATE"), QStringLiteral("ACTIVATE"));
    EXPECT_EQ(decodificar_mensaje_ipc("  ACTIVATE\r\n"), QStringLiteral("ACTIVATE"));
    EXPECT_EQ(decodificar_mensaje_ipc("ACTI\xff\xfeVATE"), QStringLiteral("ACTIVATE"));
    EXPECT_EQ(decodificar_mensaje_ipc("/home/ana/A\xc3\xb1o 2026\n"),
              QStringLiteral("/home/ana/Año 2026"));
    EXPECT_EQ(decodificar_mensaje_ipc(""), QString());
}

TEST_F(InstanciaUnicaTest, ServidorPrivadoYMensajesRecibidos) {
    InstanciaUnica instancia(nullptr, 200);
    ASSERT_TRUE(instancia.escuchar());
    const QString ruta = ruta_servidor_ipc();
    EXPECT_EQ(ruta, runtime_.path() + QStringLiteral("/VelmoLarkEnterprise_SingleInstance_IPC"));
    struct stat st {};
    ASSERT_EQ(::stat(ruta.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 selects the group and other permission bits. A mode ending in 700 gives 0 and passes;
    // one ending in 755 leaves 055 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    const QString carpeta = datos_.path() + QStringLiteral("/Año 2026");
    QDir().mkpath(carpeta);
    const QString archivo = datos_.path() + QStringLiteral("/nota.txt");
    std::ofstream(archivo.toStdString()) << "x";
    struct Caso {
        QByteArray mensaje;
        QString ruta;  // empty: an activation is expected
    };
    // Only an existing absolute path is expected back as a path. Everything else falls back to an
    // activation, including the missing path and the shell-like text, which is handled as plain
    // data.
    const Caso casos[] = {
        {"ACTIVATE", QString()},
        {"  ACTIVATE\n", QString()},
        {carpeta.toUtf8(), carpeta},
        {archivo.toUtf8() + "\r\n", archivo},
        {(datos_.path() + QStringLiteral("/no_existe")).toUtf8(), QString()},
        {"nota.txt", QString()},  // relative: never resolved against our folder
        {"$(rm -rf ~)", QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mensaje.toStdString());
        // Fresh spies for each case start at zero, and they are attached before the client
        // connects so that no signal is missed.
        QSignalSpy activaciones(&instancia, &InstanciaUnica::activacion_solicitada);
        QSignalSpy rutas(&instancia, &InstanciaUnica::ruta_recibida);
        QLocalSocket cliente;
        cliente.connectToServer(ruta);
        ASSERT_TRUE(cliente.waitForConnected(2000));
        cliente.write(caso.mensaje);
        ASSERT_TRUE(cliente.waitForBytesWritten(2000));
        cliente.disconnectFromServer();
        if (caso.ruta.isEmpty()) {
            // wait() runs this thread's event loop, which the client's blocking waitFor calls do
            // not, so the server gets its chance to handle the message here.
            ASSERT_TRUE(activaciones.wait(5000));
            // The opposite signal must stay silent: one message leads to an activation or a path,
            // not both.
            EXPECT_EQ(rutas.count(), 0);
        } else {
            ASSERT_TRUE(rutas.wait(5000));
            EXPECT_EQ(rutas.at(0).at(0).toString(), caso.ruta);
            EXPECT_EQ(activaciones.count(), 0);
        }
    }

    // A connection that sends nothing is closed without any action.
    QSignalSpy activaciones(&instancia, &InstanciaUnica::activacion_solicitada);
    QSignalSpy rutas(&instancia, &InstanciaUnica::ruta_recibida);
    QLocalSocket mudo;
    mudo.connectToServer(ruta);
    ASSERT_TRUE(mudo.waitForConnected(2000));
    // Polls for up to 500 x 10 ms, about 5 s. qWait processes events, so the server can drop the
    // connection and the client can notice it.
    for (int i = 0; i < 500 && mudo.state() != QLocalSocket::UnconnectedState; ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(mudo.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(activaciones.count() + rutas.count(), 0);
}

TEST_F(InstanciaUnicaTest, SocketHuerfanoSeRetiraYElVivoSeRespeta) {
    const QString ruta = ruta_servidor_ipc();
    crear_socket_huerfano(ruta);
    // The file exists but nobody answers, so sending has to report failure; a caller can then tell
    // a dead instance from a live one.
    EXPECT_FALSE(enviar_a_instancia(QStringLiteral("ACTIVATE")));
    InstanciaUnica primera;
    // Succeeds although the path is already taken on disk, which requires the leftover file to be
    // replaced.
    ASSERT_TRUE(primera.escuchar());

    // A second server never takes over a live one.
    InstanciaUnica segunda;
    EXPECT_FALSE(segunda.escuchar());
    QSignalSpy activaciones(&primera, &InstanciaUnica::activacion_solicitada);
    EXPECT_TRUE(enviar_a_instancia(QStringLiteral("ACTIVATE")));
    // wait() counts signals emitted after it starts, so this relies on the message still being
    // unprocessed when enviar_a_instancia returns. Its arrival at primera shows that the failed
    // attempt by segunda left the socket in place.
    EXPECT_TRUE(activaciones.wait(5000));
}

TEST_F(InstanciaUnicaTest, RuntimeAjenoNoSeUsa) {
    // An XDG_RUNTIME_DIR others may enter is not where our socket goes.
    ASSERT_EQ(::chmod(runtime_.path().toLocal8Bit().constData(), 0777), 0);
    const QString ruta = ruta_servidor_ipc();
    EXPECT_FALSE(ruta.startsWith(runtime_.path())) << ruta.toStdString();
    // LOCALAPPDATA and HOME both point at datos_, so a fallback built on either of them passes.
    EXPECT_TRUE(ruta.startsWith(datos_.path())) << ruta.toStdString();
}

TEST_F(EntornoPrivado, FalloEnUnManejadorSeReportaYLaVentanaSigue) {
    VentanaPrincipal ventana;
    EXPECT_EQ(ventana.windowTitle(), QStringLiteral("VelmoLark Enterprise"));
    // Both buttons are children of ventana, which deletes them; neither needs a delete here.
    QPushButton* falla = new QPushButton(QStringLiteral("Falla"), &ventana);
    QPushButton* funciona = new QPushButton(QStringLiteral("Funciona"), &ventana);
    funciona->move(0, 40);
    int pulsaciones = 0;
    // If this exception escaped from mouseClick, the test would stop before the second click. It
    // has to be caught during event delivery.
    QObject::connect(falla, &QPushButton::clicked,
                     [] { throw std::runtime_error("fallo en el manejador"); });
    QObject::connect(funciona, &QPushButton::clicked, [&] { ++pulsaciones; });
    ventana.show();

    QTest::mouseClick(falla, Qt::LeftButton);
    QTest::mouseClick(funciona, Qt::LeftButton);
    EXPECT_EQ(pulsaciones, 1);
    EXPECT_TRUE(ventana.isVisible());

    std::ifstream archivo(ruta_reporte_fallos(), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string texto((std::istreambuf_iterator<char>(archivo)),
                            std::istreambuf_iterator<char>());
    std::size_t cabeceras = 0;
    // Counts report headers, moving one position past each match. One throwing click and one good
    // click must add up to exactly one header, so a report written twice fails too.
    for (std::size_t p = texto.find("--- REPORTE DE EXCEPCIÓN "); p != std::string::npos;
         p = texto.find("--- REPORTE DE EXCEPCIÓN ", p + 1)) {
        ++cabeceras;
    }
    EXPECT_EQ(cabeceras, 1u) << texto;
    EXPECT_NE(texto.find("std::runtime_error: fallo en el manejador\n"), std::string::npos);
}

namespace {

// Runs the real program, with the test's private folders and no display.
class ProgramaReal : public EntornoPrivado {
  protected:
    // The caller owns the process. QProcess kills a child that is still running when it is
    // destroyed, so a test that leaves early through an ASSERT does not leave the program behind.
    std::unique_ptr<QProcess> lanzar(const QStringList& argumentos,
                                     const QString& carpeta_trabajo = QString()) {
        auto proceso = std::make_unique<QProcess>();
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        entorno.insert(QStringLiteral("LOCALAPPDATA"), datos_.path());
        entorno.insert(QStringLiteral("HOME"), datos_.path());
        // Set explicitly because an inherited XDG_CONFIG_HOME or XDG_DATA_HOME would take
        // precedence over HOME and lead to the user's own files.
        entorno.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       datos_.path() + QStringLiteral("/config"));
        entorno.insert(QStringLiteral("XDG_DATA_HOME"), datos_.path() + QStringLiteral("/data"));
        // A value chosen by whoever runs the tests is kept; the suppression file is just the
        // default.
        if (!entorno.contains(QStringLiteral("LSAN_OPTIONS"))) {
            entorno.insert(
                QStringLiteral("LSAN_OPTIONS"),
                QStringLiteral("suppressions=" VELMOLARK_SOURCE_DIR "/tests/support/lsan.supp"));
        }
        proceso->setProcessEnvironment(entorno);
        proceso->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!carpeta_trabajo.isEmpty()) {
            proceso->setWorkingDirectory(carpeta_trabajo);
        }
        proceso->start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark"), argumentos);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(proceso->waitForStarted(10000));
        return proceso;
    }

    // Bounded wait until an instance answers on the socket.
    bool esperar_instancia() {
        // Each round takes at most about 100 ms to connect plus a 50 ms pause, so 300 rounds give
        // up after roughly 45 s.
        for (int i = 0; i < 300; ++i) {
            QLocalSocket prueba;
            prueba.connectToServer(ruta_servidor_ipc());
            if (prueba.waitForConnected(100)) {
                // The probe leaves without sending anything, which the server is expected to treat
                // as no request at all.
                prueba.abort();
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // Does nothing for a process that has already ended. The kill gives the program no chance to
    // tidy up, so its socket file may remain until runtime_ is removed.
    static void terminar(QProcess& proceso) {
        if (proceso.state() != QProcess::NotRunning) {
            proceso.kill();
            proceso.waitForFinished(10000);
        }
    }
};

}  // namespace

// What a second launch sends, read by the test in place of a running instance.
TEST_F(ProgramaReal, SegundoLanzamientoEnviaSuPeticionYTermina) {
    const QString carpeta = datos_.path() + QStringLiteral("/Mis Documentos");
    QDir().mkpath(carpeta);
    const QString archivo = datos_.path() + QStringLiteral("/nota.txt");
    std::ofstream(archivo.toStdString()) << "x";

    QLocalServer servidor;
    // Socket options take effect when listening begins, so they are set before listen().
    servidor.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(servidor.listen(ruta_servidor_ipc()));
    struct Caso {
        QStringList argumentos;
        QByteArray esperado;
    };
    // The last case is relative: the launched process resolves it against its own working folder,
    // datos_, and sends the absolute path. A running instance could not do this, as it does not
    // know that folder.
    const Caso casos[] = {
        {{}, "ACTIVATE"},
        {{QStringLiteral("--hidden")}, "ACTIVATE"},
        {{carpeta}, carpeta.toUtf8()},
        {{QStringLiteral("--hidden"), archivo}, archivo.toUtf8()},
        {{datos_.path() + QStringLiteral("/no_existe")}, "ACTIVATE"},
        {{QStringLiteral("Mis Documentos")}, carpeta.toUtf8()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.argumentos.join(QLatin1Char(' ')).toStdString());
        auto segundo = lanzar(caso.argumentos, datos_.path());
        // The child must finish before the test accepts its connection. The system queues the
        // connection and its bytes, so a launch that waited for a reply would time out here.
        ASSERT_TRUE(segundo->waitForFinished(15000));
        EXPECT_EQ(segundo->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(segundo->exitCode(), 0);

        // A connection already taken in would not be announced again, so the pending queue is
        // checked before waiting for a new one.
        ASSERT_TRUE(servidor.hasPendingConnections() || servidor.waitForNewConnection(5000));
        QLocalSocket* conexion = servidor.nextPendingConnection();
        QByteArray recibido = conexion->readAll();
        // The message may arrive in pieces. Reading goes on until the peer has disconnected or 1 s
        // passes without data.
        while (conexion->state() == QLocalSocket::ConnectedState &&
               conexion->waitForReadyRead(1000)) {
            recibido += conexion->readAll();
        }
        EXPECT_EQ(recibido, caso.esperado);
        delete conexion;
    }
}

TEST_F(ProgramaReal, DosInstanciasYSocketDeUnaInstanciaMuerta) {
    auto primera = lanzar({QStringLiteral("--hidden")});
    ASSERT_TRUE(esperar_instancia());
    struct stat st {};
    ASSERT_EQ(::stat(ruta_servidor_ipc().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    auto segunda = lanzar({datos_.path()});
    ASSERT_TRUE(segunda->waitForFinished(15000));
    EXPECT_EQ(segunda->exitCode(), 0);
    // The second launch must leave the first one running, not take its place.
    EXPECT_EQ(primera->state(), QProcess::Running);

    // Killed outright, the first instance leaves its socket file behind.
    primera->kill();
    ASSERT_TRUE(primera->waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(ruta_servidor_ipc()));

    auto tercera = lanzar({QStringLiteral("--hidden")});
    // A successful connection is needed here, not just the file, which was already there before
    // tercera started. It shows that the dead socket was replaced.
    ASSERT_TRUE(esperar_instancia());
    EXPECT_EQ(tercera->state(), QProcess::Running);
    // A further launch proves that the recovered instance also turns later ones away, just as the
    // first did.
    auto cuarta = lanzar({});
    ASSERT_TRUE(cuarta->waitForFinished(15000));
    EXPECT_EQ(cuarta->exitCode(), 0);
    EXPECT_EQ(tercera->state(), QProcess::Running);
    terminar(*tercera);
}
