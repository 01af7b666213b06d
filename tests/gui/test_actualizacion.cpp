/*
 * Checks how the program announces an update, in the dialog itself and through the main window's
 * background check. Before a test body runs, the fixture points VELMOLARK_UPDATE_URL at an
 * emulated server. Dialog tests get their data by passing JSON through the real response
 * interpreter, while window tests give that JSON to the server, start the check and spin the event
 * loop until its effects appear in the toast, the log tab or the thread registry. The browser
 * opener is a process-wide hook, so a test that clicks download installs a recorder first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <string>
#include <vector>

#include "services/actualizador.h"
#include "services/flujo_oauth.h"
#include "support/emulador_actualizaciones.h"
#include "support/entorno_prueba.h"
#include "ui/components/dialogo_actualizacion.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_logs.h"

namespace {

// The JSON must describe a version newer than the running v1.1.0, or the result is not Disponible.
// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
QVariantMap documento(const char* json) {
    const ResultadoVerificacion r = interpretar_respuesta_version(200, json);
    EXPECT_EQ(r.tipo, ResultadoVerificacion::Tipo::Disponible) << json;
    return r.documento;
}

// Plays the browser: records every address the program hands to it.
class NavegadorGrabado {
  public:
    NavegadorGrabado() {
        // The lambda captures this, so the recorder must stay at one address and outlive every
        // click that could reach the opener.
        establecer_abridor_navegador([this](const std::string& url) {
            abiertas.push_back(url);
            return true;
        });
    }
    // Replaces the lambda before abiertas goes away. It installs an empty function and does not
    // bring back an opener set earlier.
    ~NavegadorGrabado() { establecer_abridor_navegador({}); }
    std::vector<std::string> abiertas;
};

class Actualizacion : public ::testing::Test {
  protected:
    void SetUp() override { entorno.poner("VELMOLARK_UPDATE_URL", servidor.url()); }
    void TearDown() override {
        // The active toast is reached through a static accessor, so one left open could be read by
        // the next test's texto_toast().
        if (NotificacionFlotante* activa = NotificacionFlotante::instancia_activa()) {
            activa->animar_cierre();
        }
        QApplication::processEvents();
        // processEvents() does not deliver deferred deletions when called outside an event loop,
        // so they are sent explicitly here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared before entorno, so the server is destroyed after it and is still there while the
    // environment object is torn down.
    EmuladorActualizaciones servidor;
    EntornoPrueba entorno;
};

// Gives an empty string both when no toast is active and when the toast has no such label, so
// callers can poll it without a null check.
QString texto_toast() {
    NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
    if (toast == nullptr) {
        return QString();
    }
    auto* mensaje = toast->findChild<QLabel*>(QStringLiteral("MensajeToast"));
    return mensaje ? mensaje->text() : QString();
}

QString texto_consola(QWidget* pestana) {
    QString texto;
    // Flushes the log tab's pending lines first; otherwise a check that some text is absent could
    // pass merely because it was not yet written.
    if (auto* logs = qobject_cast<TabLogs*>(pestana)) {
        logs->volcar_pendientes();
    }
    // QPlainTextEdit and QTextEdit do not derive from one another, so finding both kinds of
    // console takes two searches.
    for (auto* consola : pestana->findChildren<QPlainTextEdit*>()) {
        texto += consola->toPlainText();
    }
    for (auto* consola : pestana->findChildren<QTextEdit*>()) {
        texto += consola->toPlainText();
    }
    return texto;
}

}  // namespace

TEST_F(Actualizacion, DialogoMuestraElDocumentoComoTextoPlano) {
    // The first changelog entry carries markup and a file link on purpose: the checks below expect
    // both to come out as literal characters.
    DialogoActualizacion dialogo(documento(R"({"version": "v1.2.0", "build_date": "2026-04-02",
        "changelog": ["<b>Subidas</b> <a href='file:///etc'>más rápidas</a>", "Menos memoria"]})"));
    EXPECT_EQ(dialogo.windowTitle(), "Actualización Disponible | VelmoLark Enterprise");
    EXPECT_EQ(dialogo.minimumSize(), QSize(540, 480));
    EXPECT_EQ(dialogo.size(), QSize(560, 520));
    EXPECT_TRUE(dialogo.isModal());
    EXPECT_EQ(dialogo.lbl_titulo->text(), "Nueva versión disponible");
    // A server that writes "v1.2.0" is not shown as "vv1.2.0".
    EXPECT_EQ(dialogo.lbl_subtitulo->text(),
              "Versión v1.2.0 disponible  ·  Versión actual: v1.1.0  ·  Lanzamiento: 2026-04-02");
    EXPECT_EQ(dialogo.btn_descargar->text(), " Descargar Versión v1.2.0");
    // Fatal, because the next line dereferences the button; the size check below likewise guards
    // the indexing that follows it.
    ASSERT_NE(dialogo.btn_posponer, nullptr);
    EXPECT_EQ(dialogo.btn_posponer->text(), "Recordármelo más tarde");
    ASSERT_EQ(dialogo.lbl_novedades.size(), 2);
    EXPECT_EQ(dialogo.lbl_novedades[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialogo.lbl_novedades[0]->text(),
              "<b>Subidas</b> <a href='file:///etc'>más rápidas</a>");
    // A second barrier beside the plain text format: even if the label were switched to rich text,
    // it would not open links by itself.
    EXPECT_FALSE(dialogo.lbl_novedades[0]->openExternalLinks());
    EXPECT_EQ(dialogo.lbl_subtitulo->textFormat(), Qt::PlainText);
}

TEST_F(Actualizacion, DialogoSinNovedadesNiFechaYObligatorio) {
    // With no build_date the subtitle loses its whole "Lanzamiento" part, separator included, and
    // with no changelog the list falls back to one general sentence.
    DialogoActualizacion dialogo(documento(R"({"version": "2.0.0", "mandatory": true})"));
    EXPECT_EQ(dialogo.lbl_subtitulo->text(),
              "Versión v2.0.0 disponible  ·  Versión actual: v1.1.0");
    ASSERT_EQ(dialogo.lbl_novedades.size(), 1);
    EXPECT_EQ(dialogo.lbl_novedades[0]->text(),
              "Esta actualización incluye optimizaciones generales de estabilidad y rendimiento.");
    // Mandatory: no way to postpone, but the dialog still closes with Escape.
    EXPECT_EQ(dialogo.btn_posponer, nullptr);
    // Shown first so that the isVisible() check after Escape proves a change; a dialog that was
    // never shown is not visible either.
    dialogo.show();
    QTest::keyClick(&dialogo, Qt::Key_Escape);
    EXPECT_FALSE(dialogo.isVisible());
    EXPECT_EQ(dialogo.result(), QDialog::Rejected);

    // Only a true boolean makes an update mandatory.
    DialogoActualizacion texto(documento(R"({"version": "2.0.0", "mandatory": "true"})"));
    EXPECT_NE(texto.btn_posponer, nullptr);
}

TEST_F(Actualizacion, DescargarAbreSoloPaginasWeb) {
    // The address the fixture configured doubles as the expected home page when a document brings
    // no download address.
    const std::string inicio = servidor.url();
    struct Caso {
        const char* json;
        std::vector<std::string> abiertas;
    };
    const Caso casos[] = {
        {R"({"version": "1.2.0", "download_url": "https://velmolark.example/descargas"})",
         {"https://velmolark.example/descargas"}},
        // No address in the document: the update site's home page.
        {R"({"version": "1.2.0"})", {inicio}},
        // An empty address: closed without opening anything.
        {R"({"version": "1.2.0", "download_url": ""})", {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.json);
        // A new recorder for each case starts with an empty list, and it must be installed before
        // the click.
        NavegadorGrabado navegador;
        DialogoActualizacion dialogo(documento(caso.json));
        dialogo.show();
        dialogo.btn_descargar->click();
        EXPECT_FALSE(dialogo.isVisible());
        // The result is Accepted in all three cases, so it tells that the button was used, not
        // that a page was opened.
        EXPECT_EQ(dialogo.result(), QDialog::Accepted);
        EXPECT_EQ(navegador.abiertas, caso.abiertas);
    }

    // A document handed over unchecked still never reaches the opener with
    // anything but a web page.
    NavegadorGrabado navegador;
    // Built by hand to skip documento() and its interpreter, which leaves the dialog's own
    // handling of the address as the thing under test.
    QVariantMap crudo;
    crudo.insert("version", "1.2.0");
    crudo.insert("download_url", "file:///usr/bin/xterm");
    DialogoActualizacion dialogo(crudo);
    dialogo.btn_descargar->click();
    // The file address is replaced by the home page rather than dropped, and the opener is called
    // exactly once.
    EXPECT_EQ(navegador.abiertas, std::vector<std::string>{inicio});

    // Takes over the opener while navegador still exists, so a page opened from here on would land
    // in pospuesto.
    NavegadorGrabado pospuesto;
    DialogoActualizacion otro(documento(R"({"version": "1.2.0"})"));
    otro.show();
    otro.btn_posponer->click();
    EXPECT_EQ(otro.result(), QDialog::Rejected);
    EXPECT_TRUE(pospuesto.abiertas.empty());
}

TEST_F(Actualizacion, VentanaAvisaDeUnaVersionNueva) {
    QTemporaryDir datos;
    // Set before the window is built, so that it starts on an empty data directory. datos is
    // declared first and therefore outlives the window.
    entorno.poner("VELMOLARK_DATA_DIR", datos.path().toStdString());
    servidor.poner_documento(
        R"({"version": "1.4.0", "download_url": "https://velmolark.example/d"})");
    VentanaPrincipal ventana;
    ventana.verificar_actualizaciones_segundo_plano();
    // The check finishes in the background, so the wait keeps the event loop turning; 10000 ms is
    // the upper limit, not a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([] { return !texto_toast().isEmpty(); }, 10000));
    // The host named in the toast is not that of download_url, which is velmolark.example and
    // appears in the log line instead.
    EXPECT_EQ(texto_toast(), QStringLiteral("¡Nueva versión v1.4.0 disponible en 127.0.0.1!"));
    EXPECT_TRUE(texto_consola(ventana.pestana_logs())
                    .contains("[Actualizador] Nueva versión disponible: v1.4.0 (Descarga: "
                              "https://velmolark.example/d)"));
    // Not mandatory: no dialog.
    EXPECT_EQ(ventana.findChild<DialogoActualizacion*>(), nullptr);
    // One call must make exactly one request; the check is fatal because the next line reads
    // element 0.
    ASSERT_EQ(servidor.servidor().peticiones_a("/api/version.json").size(), 1u);
    EXPECT_EQ(servidor.servidor().peticiones_a("/api/version.json")[0].cabecera("user-agent"),
              "VelmoLark-Enterprise-Client/1.1.0");
}

TEST_F(Actualizacion, VentanaCallaCuandoNoHayNadaNuevoOFalla) {
    QTemporaryDir datos;
    entorno.poner("VELMOLARK_DATA_DIR", datos.path().toStdString());
    // One window serves both rounds, so the log checked in the second round still includes
    // whatever the first one wrote.
    VentanaPrincipal ventana;
    for (const char* desenlace : {"igual", "error"}) {
        SCOPED_TRACE(desenlace);
        // Converted to std::string because comparing two const char* values would compare
        // addresses, not text.
        if (std::string(desenlace) == "igual") {
            servidor.poner_documento(R"({"version": "1.1.0"})");
        } else {
            servidor.responder_estado(500);
        }
        // The server keeps requests from earlier rounds, so the wait below looks for growth over
        // this count.
        const std::size_t antes = servidor.servidor().peticiones_a("/api/version.json").size();
        ventana.verificar_actualizaciones_segundo_plano();
        // Silence gives no signal to wait for. The thread count alone could be zero before the
        // check starts, and the request count alone could rise while the answer is still being
        // handled, so both are needed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return servidor.servidor().peticiones_a("/api/version.json").size() > antes &&
                       ventana.registro_hilos()->en_ejecucion() == 0;
            },
            10000));
        // Delivers results still queued for the window, so that the absence checks below are not
        // made too early.
        QApplication::processEvents();
        EXPECT_TRUE(texto_toast().isEmpty());
        EXPECT_FALSE(texto_consola(ventana.pestana_logs()).contains("[Actualizador]"));
    }
}

TEST_F(Actualizacion, SinServidorConfiguradoNoHayComprobacion) {
    QTemporaryDir datos;
    entorno.poner("VELMOLARK_DATA_DIR", datos.path().toStdString());
    // Replaces the address stored by SetUp, again before the window exists.
    entorno.poner("VELMOLARK_UPDATE_URL", "");
    VentanaPrincipal ventana;
    bool conectado = false;
    // The callback is where a caller would connect to the new thread; with no thread to return it
    // must not run at all.
    EXPECT_EQ(ventana.iniciar_verificador_actualizaciones(
                  [&](HiloVerificadorActualizaciones*) { conectado = true; }),
              nullptr);
    EXPECT_FALSE(conectado);
    ventana.verificar_actualizaciones_segundo_plano();
    EXPECT_EQ(ventana.registro_hilos()->en_ejecucion(), 0);
    EXPECT_TRUE(servidor.servidor().peticiones().empty());
}

TEST_F(Actualizacion, ActualizacionObligatoriaConLaVentanaOculta) {
    QTemporaryDir datos;
    entorno.poner("VELMOLARK_DATA_DIR", datos.path().toStdString());
    servidor.poner_documento(R"({"version": "2.0.0", "mandatory": true,
        "download_url": "https://velmolark.example/descargas/2.0.0"})");
    NavegadorGrabado navegador;
    VentanaPrincipal ventana;
    // Shown and then hidden, so the window is in the state of one the user has put away.
    ventana.show();
    ventana.hide();

    // The dialog runs its own modal loop inside the window's handler; this
    // timer plays the user inside that loop.
    bool visto = false;
    bool ventana_oculta_durante = false;
    bool sin_posponer = false;
    QTimer usuario;
    usuario.setInterval(10);
    QObject::connect(&usuario, &QTimer::timeout, [&] {
        for (auto* dialogo : ventana.findChildren<DialogoActualizacion*>()) {
            // Skips a dialog that has been closed but still exists as a child of the window, so a
            // later tick does not click it again.
            if (!dialogo->isVisible()) {
                continue;
            }
            // The observations are taken before the click, because the click closes the dialog and
            // ends its modal loop.
            visto = true;
            ventana_oculta_durante = !ventana.isVisible();
            sin_posponer = dialogo->btn_posponer == nullptr;
            dialogo->btn_descargar->click();
        }
    });
    // Must run before the check starts: once the dialog is open, only events handled inside its
    // loop can close it.
    usuario.start();
    ventana.verificar_actualizaciones_segundo_plano();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visto && !navegador.abiertas.empty(); }, 10000));
    usuario.stop();
    EXPECT_TRUE(ventana_oculta_durante);
    EXPECT_TRUE(sin_posponer);
    EXPECT_EQ(navegador.abiertas,
              std::vector<std::string>{"https://velmolark.example/descargas/2.0.0"});
    // Closing the dialog leaves the window where it was: in the tray.
    QApplication::processEvents();
    EXPECT_FALSE(ventana.isVisible());
    // A mandatory update raises the toast as well as the dialog.
    EXPECT_EQ(texto_toast(), QStringLiteral("¡Nueva versión v2.0.0 disponible en 127.0.0.1!"));
}
