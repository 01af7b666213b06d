/*
 * Runs the update checker thread against an emulated HTTP server and verifies which of its three
 * signals comes out, if any. Tests set the server's document, status or redirect first, because
 * the thread makes its request once started. preparar wires a new thread to a Desenlace, comprobar
 * starts it and waits for it to end, and the fields are read after that. The cancellation tests
 * call preparar directly, since they have to act between the start and the wait.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QVariantList>

#include <memory>
#include <mutex>

#include "services/actualizador.h"
#include "support/emulador_actualizaciones.h"

namespace {

// What one check reported, recorded on the checker's own thread.
struct Desenlace {
    // The slots take it while writing on the checker's thread. The tests read the fields without
    // it, after waiting for that thread.
    std::mutex mutex;
    // Counts signals of all three kinds together, so 1 means one outcome with no second one behind
    // it, and 0 means silence.
    int senales = 0;
    QVariantMap disponible;
    QString al_dia;
    QString error;
};

// Connects before anyone can start the thread, so no signal is missed. The slots keep a reference
// to desenlace, which must therefore outlive the thread; callers declare it before the thread
// object.
std::unique_ptr<HiloVerificadorActualizaciones> preparar(const std::string& url,
                                                         Desenlace& desenlace) {
    auto hilo = std::make_unique<HiloVerificadorActualizaciones>(QString::fromStdString(url));
    // Direct connections: the outcome is known the moment the thread ends,
    // without an event loop in the test.
    QObject::connect(hilo.get(), &HiloVerificadorActualizaciones::actualizacion_disponible,
                     [&desenlace](const QVariantMap& datos) {
                         std::lock_guard<std::mutex> bloqueo(desenlace.mutex);
                         ++desenlace.senales;
                         desenlace.disponible = datos;
                     });
    QObject::connect(hilo.get(), &HiloVerificadorActualizaciones::sin_actualizaciones,
                     [&desenlace](const QString& version) {
                         std::lock_guard<std::mutex> bloqueo(desenlace.mutex);
                         ++desenlace.senales;
                         desenlace.al_dia = version;
                     });
    QObject::connect(hilo.get(), &HiloVerificadorActualizaciones::error_verificacion,
                     [&desenlace](const QString& error) {
                         std::lock_guard<std::mutex> bloqueo(desenlace.mutex);
                         ++desenlace.senales;
                         desenlace.error = error;
                     });
    return hilo;
}

// ASSERT_TRUE needs a void function and returns from this helper alone: after a timeout of 20
// seconds the caller still goes on to its own expectations.
void comprobar(const std::string& url, Desenlace& desenlace) {
    auto hilo = preparar(url, desenlace);
    hilo->start();
    ASSERT_TRUE(hilo->wait(20000));
}

}  // namespace

// The rows fit a running version of 1.1.0: 1.1.1 and the two-part 1.2 are newer, v1.1.0 is equal
// once the v is ignored, 1.0.9 is older. An object without a version counts as up to date, while a
// version that is a number, or an object wrapped in a list, is an error even if its number is
// higher.
TEST(ActualizadorServidor, CadaDocumentoDaUnSoloDesenlace) {
    enum class Esperado { Disponible, AlDia, Error };
    struct Caso {
        const char* nombre;
        const char* documento;
        Esperado esperado;
    };
    const Caso casos[] = {
        {"más nueva", R"({"version": "1.1.1", "changelog": ["Arreglos"]})", Esperado::Disponible},
        {"más nueva con dos partes", R"({"version": "1.2"})", Esperado::Disponible},
        {"la misma, con v", R"({"version": "v1.1.0"})", Esperado::AlDia},
        {"más antigua", R"({"version": "1.0.9"})", Esperado::AlDia},
        {"sin versión", R"({"changelog": []})", Esperado::AlDia},
        {"no es JSON", "<html>mantenimiento</html>", Esperado::Error},
        {"JSON cortado", R"({"version": "1.2.0", "changelog": [)", Esperado::Error},
        {"versión numérica", R"({"version": 2.0})", Esperado::Error},
        {"lista en vez de objeto", R"([{"version": "9.9.9"}])", Esperado::Error},
    };
    EmuladorActualizaciones servidor;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        servidor.poner_documento(caso.documento);
        // A new record for each row, or the signal count would add up across rows.
        Desenlace d;
        comprobar(servidor.url_documento(), d);
        // Together with the switch below this pins the outcome: one signal was sent, and it was
        // the expected kind.
        EXPECT_EQ(d.senales, 1);
        switch (caso.esperado) {
            case Esperado::Disponible:
                EXPECT_FALSE(d.disponible.isEmpty());
                break;
            case Esperado::AlDia:
                EXPECT_FALSE(d.al_dia.isEmpty());
                break;
            case Esperado::Error:
                EXPECT_FALSE(d.error.isEmpty());
                break;
        }
    }
}

// The fields must arrive as the server sent them. The markup in the changelog is passed on
// unchanged, so whoever displays it receives the raw text.
TEST(ActualizadorServidor, PeticionYDocumentoCompleto) {
    EmuladorActualizaciones servidor;
    servidor.poner_documento(R"({"version": "1.1.1", "build_date": "2026-02-14",
        "changelog": ["Subidas reanudables", "<b>negrita</b>"], "mandatory": false,
        "download_url": "https://velmolark.example/descargas", "sha256": "abc"})");
    Desenlace d;
    comprobar(servidor.url_documento(), d);
    ASSERT_EQ(d.senales, 1);
    EXPECT_EQ(d.disponible.value("version").toString(), "1.1.1");
    EXPECT_EQ(d.disponible.value("build_date").toString(), "2026-02-14");
    // value(1) on a shorter list gives an empty variant, so a missing entry fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(d.disponible.value("changelog").toList().value(1).toString(), "<b>negrita</b>");
    EXPECT_EQ(d.disponible.value("sha256").toString(), "abc");
    EXPECT_EQ(d.disponible.value("download_url").toString(), "https://velmolark.example/descargas");

    const auto peticiones = servidor.servidor().peticiones_a("/api/version.json");
    // Fatal on purpose, because the next lines index the first request.
    ASSERT_EQ(peticiones.size(), 1u);
    EXPECT_EQ(peticiones[0].metodo, "GET");
    EXPECT_EQ(peticiones[0].cabecera("user-agent"), "VelmoLark-Enterprise-Client/1.1.0");
}

// A download address that is not a web page is dropped from the data, but the update itself is
// still announced.
TEST(ActualizadorServidor, DescargaQueNoEsUnaPaginaWeb) {
    EmuladorActualizaciones servidor;
    servidor.poner_documento(
        R"({"version": "3.0.0", "download_url": "file:///usr/bin/instalador"})");
    Desenlace d;
    comprobar(servidor.url_documento(), d);
    ASSERT_EQ(d.senales, 1);
    ASSERT_FALSE(d.disponible.isEmpty());
    EXPECT_EQ(d.disponible.value("version").toString(), "3.0.0");
    EXPECT_FALSE(d.disponible.contains("download_url"));
}

TEST(ActualizadorServidor, EstadosDeError) {
    EmuladorActualizaciones servidor;
    servidor.poner_documento(R"({"version": "9.0.0"})");
    // Each status is set just before its check and applies to one response: after the loop the
    // document comes back without a reset.
    for (int estado : {404, 500, 403}) {
        servidor.responder_estado(estado);
        Desenlace d;
        comprobar(servidor.url_documento(), d);
        EXPECT_EQ(d.senales, 1);
        // The message carries the status number, so 404 must end in "404" and not in a general
        // text.
        EXPECT_EQ(d.error,
                  QStringLiteral("Servidor respondió con código ") + QString::number(estado));
    }
    // Nothing is cached: the next check asks again and sees the document.
    Desenlace d;
    comprobar(servidor.url_documento(), d);
    EXPECT_EQ(d.disponible.value("version").toString(), "9.0.0");
    // Three failed checks plus the good one make four requests, so a failed check is not retried
    // behind the scenes either.
    EXPECT_EQ(servidor.servidor().peticiones_a("/api/version.json").size(), 4u);
}

TEST(ActualizadorServidor, RedireccionesSoloAPaginasWeb) {
    EmuladorActualizaciones servidor;
    servidor.poner_documento(R"({"version": "1.3.0"})");

    // An http(s) redirect is followed, to another host too.
    servidor.redirigir_a(servidor.servidor().url_otro_anfitrion() + "/api/version.json", 301);
    Desenlace seguida;
    comprobar(servidor.url_documento(), seguida);
    EXPECT_EQ(seguida.disponible.value("version").toString(), "1.3.0");
    // Two requests for one check: the first was answered with the 301, the second came in under
    // the other host name and got the document.
    EXPECT_EQ(servidor.servidor().peticiones_a("/api/version.json").size(), 2u);

    // Any other scheme ends the check with an error, and nothing is even
    // contacted: an FTP listener on this machine never sees a connection.
    QTcpServer ftp;
    // listen without a port takes a free one, which is why the FTP address below is built from
    // serverPort().
    ASSERT_TRUE(ftp.listen(QHostAddress::LocalHost));
    const std::string ajenas[] = {
        "ftp://127.0.0.1:" + std::to_string(ftp.serverPort()) + "/version.json",
        "file:///etc/passwd", "gopher://127.0.0.1/", "dict://127.0.0.1/"};
    for (const std::string& ajena : ajenas) {
        SCOPED_TRACE(ajena);
        servidor.redirigir_a(ajena);
        Desenlace d;
        comprobar(servidor.url_documento(), d);
        EXPECT_EQ(d.senales, 1);
        EXPECT_FALSE(d.error.isEmpty());
        EXPECT_TRUE(d.disponible.isEmpty());
    }
    // A wait of 0 only looks for a connection already pending. It is asked after the loop, when
    // the checks have ended and can no longer connect.
    EXPECT_FALSE(ftp.waitForNewConnection(0));
}

TEST(ActualizadorServidor, DireccionQueNoEsWebNiSeIntenta) {
    Desenlace d;
    // No server is needed here: the address is turned down for its scheme, and the message tells
    // the user which schemes are accepted.
    comprobar("file:///etc/hostname", d);
    EXPECT_EQ(d.senales, 1);
    EXPECT_TRUE(d.error.contains("http(s)")) << d.error.toStdString();
}

TEST(ActualizadorServidor, SinServidorQueResponda) {
    // A port that was free a moment ago: the connection is refused.
    QTcpServer reservado;
    ASSERT_TRUE(reservado.listen(QHostAddress::LocalHost));
    // Read before close(), after which the server reports port 0.
    const quint16 puerto = reservado.serverPort();
    reservado.close();
    Desenlace d;
    comprobar("http://127.0.0.1:" + std::to_string(puerto) + "/api/version.json", d);
    EXPECT_EQ(d.senales, 1);
    EXPECT_FALSE(d.error.isEmpty());
}

TEST(ActualizadorServidor, CancelarAntesDeLaRespuestaNoDaSenal) {
    EmuladorActualizaciones servidor;
    servidor.poner_documento(R"({"version": "5.0.0"})");
    // Holding the response keeps the request open, so the cancellation lands in the middle of a
    // check and does not race with its end.
    servidor.retener_respuestas();
    Desenlace d;
    auto hilo = preparar(servidor.url_documento(), d);
    hilo->start();
    // Without this wait cancelar could run before the request was even sent, which is a different
    // path.
    ASSERT_TRUE(servidor.esperar_retenida());
    hilo->cancelar();
    // Released only after the cancellation. The 5.0.0 in the document would count as an update, so
    // a signal here would mean the cancellation was ignored.
    servidor.soltar_respuestas();
    ASSERT_TRUE(hilo->wait(20000));
    EXPECT_EQ(d.senales, 0);
}

TEST(ActualizadorServidor, UnaComprobacionCanceladaSueltaAlServidorMudo) {
    // The server never answers while the test runs; the cancelled check must
    // end anyway, well before its own time limits, so an exit is never held.
    EmuladorActualizaciones servidor;
    servidor.retener_respuestas();
    Desenlace d;
    auto hilo = preparar(servidor.url_documento(), d);
    hilo->start();
    ASSERT_TRUE(servidor.esperar_retenida());
    hilo->cancelar();
    // Not fatal on purpose: on failure the test still has to release the server and wait for the
    // thread below.
    EXPECT_TRUE(hilo->wait(4000));
    EXPECT_EQ(d.senales, 0);
    servidor.soltar_respuestas();
    // No time limit, so the thread has ended before its object and the Desenlace its slots refer
    // to are destroyed.
    hilo->wait();
}
