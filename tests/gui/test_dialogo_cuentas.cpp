/*
 * Exercises the accounts dialog and its sign-in dialogs by clicking their widgets and comparing
 * the texts, signals and files that result, with emulators and a WebDAV server answering in place
 * of the cloud services. The fixture points the OneDrive and Dropbox endpoints at its emulators
 * through environment variables, builds the window, then registers providers that keep their
 * accounts under the test's folder. A test queues its handler for a modal box before the click
 * that raises the box, then waits for the window's thread registry to empty before reading the
 * cards. Environment variables and the provider registry outlive a test, so the teardown resets
 * both.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/auth_multinube.h"
#include "entorno_carpetas.h"
#include "services/cliente_google.h"
#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "services/http.h"
#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "support/emulador_dropbox.h"
#include "support/emulador_graph.h"
#include "support/navegador_prueba.h"
#include "support/servidor_webdav.h"
#include "ui/components/dialogo_codigo_onedrive.h"
#include "ui/components/dialogo_cuentas.h"
#include "ui/components/dialogo_dropbox.h"
#include "ui/components/dialogo_webdav.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "utils/seguridad_local.h"

namespace {

// The providers' waits (polling intervals, Retry-After): recorded, and held
// while a test asks, instead of slept.
class EsperasProveedor {
  public:
    // The callable captures this object, so it must outlive the providers that hold the callable.
    // It runs on the providers' worker threads while the test reads the counters, hence the mutex
    // around the shared state.
    FuncionDormir funcion() {
        return [this](double segundos) {
            std::unique_lock<std::mutex> bloqueo(mutex_);
            esperas_.push_back(segundos);
            // Raised before the wait, which releases the mutex while it blocks, so en_espera() can
            // see a thread that is being held.
            ++en_espera_;
            // With retener_ false the predicate holds at once and the thread passes straight
            // through, leaving just the recorded duration. The predicate also covers spurious
            // wake-ups.
            aviso_.wait(bloqueo, [this] { return !retener_; });
            --en_espera_;
            // The pause below must not run under the mutex, or other waits and the test's own
            // getters would block for its length.
            bloqueo.unlock();
            // A short real pause, which a cancelled sign-in cuts short.
            dormir_real(0.01);
        };
    }
    // Call it before the action that triggers the wait: a thread already past aviso_.wait is not
    // caught.
    void retener() {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        retener_ = true;
    }
    // Wakes the held threads and lets later waits through. With nothing held it has no effect, so
    // the teardown can call it unconditionally.
    void soltar() {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        retener_ = false;
        aviso_.notify_all();
    }
    int en_espera() const {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        return en_espera_;
    }
    // Returns a copy taken under the lock, so a test can compare it while workers go on adding
    // entries.
    std::vector<double> esperas() const {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        return esperas_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable aviso_;
    bool retener_ = false;
    int en_espera_ = 0;
    // Requested durations in seconds, in the order asked. They are the values the provider passed,
    // not the time really spent.
    std::vector<double> esperas_;
};

// Owns one window, one dialog at a time and the servers behind the providers. Tests run on the GUI
// thread, so whatever waits here has to keep the event loop running.
class DialogoCuentas : public ::testing::Test {
  protected:
    void SetUp() override {
        entorno_.carpeta("local");
        // The variables are set before the window and the providers are built, so anything that
        // reads them during construction already gets the emulators' addresses.
        poner("VELMOLARK_GRAPH_URL", graph_.url_graph());
        poner("VELMOLARK_MS_LOGIN_URL", graph_.url_login());
        poner("VELMOLARK_DROPBOX_API_URL", dropbox_.url_api());
        poner("VELMOLARK_DROPBOX_CONTENT_URL", dropbox_.url_contenido());
        poner("VELMOLARK_DROPBOX_OAUTH_URL", dropbox_.url_oauth());
        ventana_ = std::make_unique<VentanaPrincipal>();
        GestorProveedores& registro = GestorProveedores::obtener_instancia();
        // Both sign-in providers get the recorded wait in place of a real sleep, so a polling
        // interval or a Retry-After costs about 0.01 s unless the test holds it.
        registro.registrar_instancia(
            "onedrive", std::make_shared<ProveedorOneDrive>(ruta_onedrive(), reloj_sistema,
                                                            esperas_.funcion()));
        registro.registrar_instancia(
            "dropbox",
            std::make_shared<ProveedorDropbox>(ruta_dropbox(), reloj_sistema, esperas_.funcion()));
        registro.registrar_instancia("webdav", std::make_shared<ProveedorWebDAV>(ruta_webdav()));
    }

    // The order matters. Held waits are released first, because they have no time limit and would
    // stall the stopping of the threads. The dialog goes before the window, since it was given
    // pointers to the window and to its thread registry.
    void TearDown() override {
        esperas_.soltar();
        dialogo_.reset();
        ventana_->registro_hilos()->detener_todos(10000);
        ventana_.reset();
        // Objects passed to deleteLater() are normally destroyed when control returns to the event
        // loop. Sending the deferred events here destroys them now, while the fixture's servers
        // and wait object still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Later tests get providers that know nothing of this one's servers.
        GestorProveedores& registro = GestorProveedores::obtener_instancia();
        // This replacement is built without the wait callable, so the registry no longer holds a
        // provider that refers to esperas_ when the fixture is destroyed.
        registro.registrar_instancia("onedrive",
                                     std::make_shared<ProveedorOneDrive>(ruta_onedrive()));
        registro.registrar_instancia("dropbox", std::make_shared<ProveedorDropbox>(ruta_dropbox()));
        registro.registrar_instancia("webdav", std::make_shared<ProveedorWebDAV>(ruta_webdav()));
        for (const auto& [nombre, previo] : previos_) {
            // An empty previous value is treated as unset, so a variable that existed but was
            // empty is removed rather than restored.
            if (previo.empty()) {
                qunsetenv(nombre.c_str());
            } else {
                qputenv(nombre.c_str(), QByteArray::fromStdString(previo));
            }
        }
    }

    // Saves the old value before overwriting it. Use each name once per test: the teardown
    // restores in recording order, so a second entry for a name would bring back the test's value
    // instead of the original.
    void poner(const char* nombre, const std::string& valor) {
        previos_.emplace_back(nombre, qgetenv(nombre).toStdString());
        qputenv(nombre, QByteArray::fromStdString(valor));
    }

    std::string ruta_onedrive() const { return entorno_.ruta("local/onedrive_token.json"); }
    std::string ruta_dropbox() const { return entorno_.ruta("local/dropbox_token.json"); }
    std::string ruta_webdav() const { return entorno_.ruta("local/webdav_config.json"); }

    template <typename T>
    std::shared_ptr<T> proveedor(const char* id) {
        // Gives null when the registered instance is of another type, so T has to match the id.
        return std::dynamic_pointer_cast<T>(
            GestorProveedores::obtener_instancia().obtener_proveedor(id));
    }

    // Uses show() rather than exec(), so control returns to the test with the dialog open. The spy
    // is attached after construction and misses anything emitted by the constructor.
    DialogoGestionCuentas& abrir() {
        dialogo_ =
            std::make_unique<DialogoGestionCuentas>(ventana_.get(), ventana_->registro_hilos());
        espia_ = std::make_unique<QSignalSpy>(dialogo_.get(),
                                              &DialogoGestionCuentas::cuenta_actualizada);
        dialogo_->show();
        return *dialogo_;
    }

    bool esperar_hilos(int ms = 10000) {
        // qWaitFor runs the event loop, which lets results queued by the workers reach the dialog.
        // The extra processEvents() delivers what was posted just as the last thread ended, so the
        // cards are up to date on return.
        const bool terminados =
            QTest::qWaitFor([&] { return ventana_->registro_hilos()->en_ejecucion() == 0; }, ms);
        QCoreApplication::processEvents();
        return terminados;
    }

    // The looked-up pointer is dereferenced without a check, here and in the helpers below, so id
    // has to be one that has a card.
    QString estado(const char* id) { return dialogo_->estados.value(id)->text(); }
    QString detalle(const char* id) { return dialogo_->detalles.value(id)->text(); }
    QString boton(const char* id) { return dialogo_->botones.value(id)->text(); }
    // The click is synchronous: if its handler runs a modal dialog, this returns after that dialog
    // closes. Whatever must answer the dialog therefore has to be queued beforehand.
    void pulsar(const char* id) {
        QTest::mouseClick(dialogo_->botones.value(id).data(), Qt::LeftButton);
    }
    // Takes the first argument of each signal, the provider id, in order of emission. The list
    // keeps growing until abrir() makes a new spy.
    QStringList emitidas() const {
        QStringList r;
        for (const QList<QVariant>& senal : *espia_) {
            r << senal.at(0).toString();
        }
        return r;
    }

    // Answers the next message box and keeps "title|text".
    std::shared_ptr<QString> responder(QMessageBox::StandardButton boton = QMessageBox::Ok) {
        // Shared between the handler and the test, so it stays valid whichever finishes first. An
        // empty string means that the box has not appeared yet, which the tests use as their wait
        // condition.
        auto texto = std::make_shared<QString>();
        al_aparecer_modal<QMessageBox>(
            [texto, boton](QMessageBox* caja) {
                *texto = caja->windowTitle() + QStringLiteral("|") + caja->text();
                // The text is copied before this click because the click closes the box. The box
                // must offer the chosen button, as button() returns null for one it lacks.
                caja->button(boton)->click();
            },
            1500);
        return texto;
    }

    // Members are destroyed in reverse order, so the folder, the emulators and the wait object
    // outlive the window and the dialog that use them.
    EntornoCarpetas entorno_;
    EmuladorGraph graph_;
    EmuladorDropbox dropbox_;
    EsperasProveedor esperas_;
    // Variable name and its value before the test, empty if it was unset.
    std::vector<std::pair<std::string, std::string>> previos_;
    std::unique_ptr<VentanaPrincipal> ventana_;
    std::unique_ptr<DialogoGestionCuentas> dialogo_;
    std::unique_ptr<QSignalSpy> espia_;
};

}  // namespace

TEST(DialogoWebDAVUnidad, DireccionesSinCifrar) {
    const std::pair<const char*, bool> casos[] = {
        {"http://nube.ejemplo.com/remote.php/webdav/", true},
        {"http://192.168.1.20:8080/dav", true},
        {"https://nube.ejemplo.com/remote.php/webdav/", false},
        {"http://127.0.0.1:8080/", false},
        {"http://localhost/dav", false},
        {"http://[::1]:9000/", false},
        {"HTTP://Nube.Ejemplo.com/", true},
    };
    for (const auto& [url, esperado] : casos) {
        EXPECT_EQ(es_http_sin_cifrar(QString::fromUtf8(url)), esperado) << url;
    }
}

TEST_F(DialogoCuentas, SinCuentasCuatroTarjetasPorConectar) {
    abrir();
    ASSERT_TRUE(esperar_hilos());
    for (const char* id : {"google_drive", "onedrive", "dropbox", "webdav"}) {
        ASSERT_TRUE(dialogo_->tarjetas.value(id)) << id;
        EXPECT_EQ(estado(id), QStringLiteral("No vinculado")) << id;
        // Without an account the detail line falls back to the provider's description.
        EXPECT_EQ(detalle(id), QString::fromStdString(descripcion_proveedor(id))) << id;
        EXPECT_EQ(boton(id), QStringLiteral(" Conectar")) << id;
    }
    EXPECT_EQ(dialogo_->windowTitle(),
              QStringLiteral("Gestión de Cuentas de Almacenamiento en la Nube"));
    EXPECT_EQ(dialogo_->size(), QSize(700, 590));
}

TEST_F(DialogoCuentas, OneDriveConCodigoDeDispositivoYDesvinculacion) {
    NavegadorPrueba navegador;
    // The handler does nothing, so opening the page just leaves its address recorded for the
    // checks below.
    navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
    // The first poll is told to keep waiting and the second gets the token, so the sign-in
    // succeeds only if it polls again after a pending answer.
    graph_.guion_sondeo({"authorization_pending", "concedido"});
    abrir();
    auto caja = responder();
    pulsar("onedrive");
    // The result box comes from a background sign-in, after pulsar() has returned, so the test has
    // to wait for its text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caja->isEmpty(); }, 10000));
    EXPECT_EQ(*caja,
              QStringLiteral("OneDrive Conectado|Microsoft OneDrive conectado con éxito para "
                             "Ana Pérez."));
    EXPECT_EQ(navegador.direcciones_abiertas(),
              (std::vector<std::string>{"https://microsoft.com/devicelogin"}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ABCD-EFGH"));
    EXPECT_TRUE(dialogo_->dialogo_codigo_onedrive.isNull());
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(estado("onedrive"), QStringLiteral("Conectado"));
    EXPECT_EQ(detalle("onedrive"), QStringLiteral("Cuenta: ana@contoso.example  •  Uso: 1.00 KB / "
                                                  "5.00 GB"));
    EXPECT_EQ(boton("onedrive"), QStringLiteral(" Desvincular"));
    EXPECT_EQ(emitidas(), QStringList{"onedrive"});
    EXPECT_TRUE(std::filesystem::exists(ruta_onedrive()));

    // "No" keeps the account; "Yes" unlinks it and deletes the token file.
    auto no = responder(QMessageBox::No);
    // Now that the card is connected the same button asks to unlink. The question is answered
    // inside the click, so its text and the card can be checked straight away.
    pulsar("onedrive");
    EXPECT_EQ(*no, QStringLiteral("Desvincular Microsoft OneDrive|¿Estás seguro de que deseas "
                                  "desconectar tu cuenta de Microsoft OneDrive?\nLas carpetas "
                                  "locales vinculadas a este servicio dejarán de sincronizarse "
                                  "hasta que vuelvas a iniciar sesión."));
    EXPECT_EQ(estado("onedrive"), QStringLiteral("Conectado"));
    auto si = responder(QMessageBox::Yes);
    pulsar("onedrive");
    EXPECT_FALSE(si->isEmpty());
    EXPECT_EQ(estado("onedrive"), QStringLiteral("No vinculado"));
    EXPECT_FALSE(std::filesystem::exists(ruta_onedrive()));
    // The two clicks add a single signal: unlinking emits one and answering "No" emits none.
    EXPECT_EQ(emitidas(), (QStringList{"onedrive", "onedrive"}));
}

TEST_F(DialogoCuentas, CerrarElDialogoDuranteElCodigoCancelaElSondeo) {
    NavegadorPrueba navegador;
    navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
    // A verification address that is not a web page is never opened.
    graph_.url_verificacion = "file:///etc/passwd";
    abrir();
    pulsar("onedrive");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialogo_->dialogo_codigo_onedrive.isNull(); }, 10000));
    EXPECT_EQ(dialogo_->dialogo_codigo_onedrive->lbl_codigo->text(), QStringLiteral("ABCD-EFGH"));
    // Counts requests to the token endpoint, which is how the test sees whether polling is still
    // going on.
    auto sondeos = [&] { return graph_.login().peticiones_a("/common/oauth2/v2.0/token").size(); };
    // A second request shows that the polling loop is running, so closing the dialog interrupts a
    // live sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sondeos() >= 2; }, 10000));
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());

    QTest::mouseClick(dialogo_->btn_cerrar, Qt::LeftButton);
    dialogo_.reset();
    // The sign-in ends at once instead of polling for the code's lifetime.
    ASSERT_TRUE(esperar_hilos(3000));
    // Each provider wait lasts about 0.01 s here, so a loop still alive would add several requests
    // during the 100 ms that follow.
    const std::size_t tras_cierre = sondeos();
    QTest::qWait(100);
    EXPECT_EQ(sondeos(), tras_cierre);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(ruta_onedrive()));
    EXPECT_FALSE(proveedor<ProveedorOneDrive>("onedrive")->esta_autenticado());
}

TEST_F(DialogoCuentas, PerfilLimitadoNoCongelaLaVentana) {
    // A connected OneDrive whose profile call is throttled with Retry-After.
    graph_.aceptar_token("vigente");
    escribir_tokens(ruta_onedrive(),
                    {std::string("vigente"), std::nullopt, reloj_sistema() + 3600});
    // The provider was built in SetUp, before this token file was written, so it has to be told to
    // load it.
    proveedor<ProveedorOneDrive>("onedrive")->cargar_tokens();
    graph_.graph().inyectar_fallo(
        {"GET", "/v1.0/me/drive", 429, {{"Retry-After", "30"}}, R"({"error":{}})", 1});
    // Set before the dialog opens, because opening it starts the profile request that has to be
    // caught.
    esperas_.retener();
    abrir();
    ASSERT_TRUE(QTest::qWaitFor([&] { return esperas_.en_espera() == 1; }, 10000));
    // The window keeps answering while the provider waits.
    bool atendido = false;
    // A zero timer fires only when the GUI thread gets back to its event loop, so it would stay
    // pending if the provider's wait were blocking that thread.
    QTimer::singleShot(0, [&] { atendido = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return atendido; }, 1000));
    EXPECT_EQ(estado("onedrive"), QStringLiteral("Conectado"));
    EXPECT_EQ(detalle("onedrive"), DialogoGestionCuentas::TEXTO_CARGANDO);
    // The header's "30" reaches the wait function as 30.0 seconds, and it is the sole wait asked
    // for so far.
    EXPECT_EQ(esperas_.esperas(), std::vector<double>{30.0});

    esperas_.soltar();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(detalle("onedrive"), QStringLiteral("Cuenta: ana@contoso.example  •  Uso: 1.00 KB / "
                                                  "5.00 GB"));
}

TEST_F(DialogoCuentas, DropboxConCodigoPkcePegado) {
    NavegadorPrueba navegador;
    navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
    abrir();
    QString caja_navegador;
    std::shared_ptr<QString> caja_final;
    // This handler runs in the modal dialog's own event loop, before pulsar("dropbox") returns, so
    // the locals it captures by reference are still alive.
    al_aparecer_modal<DialogoConexionDropbox>([&](DialogoConexionDropbox* dialogo) {
        // An empty paste is caught before any request.
        auto vacio = std::make_shared<QString>();
        al_aparecer_modal<QMessageBox>([vacio](QMessageBox* caja) {
            *vacio = caja->windowTitle();
            caja->accept();
        });
        QTest::mouseClick(dialogo->btn_vincular, Qt::LeftButton);
        EXPECT_EQ(*vacio, QStringLiteral("Token Vacío"));

        al_aparecer_modal<QMessageBox>([&](QMessageBox* caja) {
            caja_navegador = caja->windowTitle();
            caja->accept();
        });
        QTest::mouseClick(dialogo->btn_navegador, Qt::LeftButton);
        // Plays the user: the page shows a code, pasted with spaces around it.
        ASSERT_EQ(navegador.direcciones_abiertas().size(), 1u);
        // Fetches the recorded authorization address directly in place of a browser. The
        // emulator's reply body is the code that the user would copy.
        ClienteHttp http;
        PeticionHttp peticion;
        peticion.url = navegador.direcciones_abiertas().front();
        const RespuestaHttp pagina = http.enviar(peticion);
        ASSERT_EQ(pagina.estado, 200) << pagina.cuerpo;
        dialogo->input_token->setText(QStringLiteral("  ") + QString::fromStdString(pagina.cuerpo) +
                                      QStringLiteral("  "));
        // Queued before the click because the success box appears after this handler has finished.
        // The outer variable keeps the text for the checks that follow.
        caja_final = responder();
        QTest::mouseClick(dialogo->btn_vincular, Qt::LeftButton);
    });
    pulsar("dropbox");
    EXPECT_EQ(caja_navegador, QStringLiteral("Autorización de Dropbox"));
    const std::string abierta = navegador.direcciones_abiertas().at(0);
    // PKCE: the address carries a challenge derived with S256 from a secret that the application
    // keeps, not the secret itself.
    EXPECT_NE(abierta.find("code_challenge="), std::string::npos) << abierta;
    EXPECT_NE(abierta.find("code_challenge_method=S256"), std::string::npos) << abierta;
    ASSERT_TRUE(caja_final);
    EXPECT_EQ(*caja_final, QStringLiteral("Dropbox Vinculado|Tu cuenta de Dropbox se ha vinculado "
                                          "correctamente."));
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(estado("dropbox"), QStringLiteral("Conectado"));
    EXPECT_EQ(detalle("dropbox"), QStringLiteral("Cuenta: lucia@example.com  •  Uso: 2.00 KB / "
                                                 "2.00 GB"));
    EXPECT_EQ(emitidas(), QStringList{"dropbox"});

    // A text Dropbox refuses: "Token Inválido" and the dialog stays.
    auto si = responder(QMessageBox::Yes);
    // The card is connected at this point, so this click unlinks the account. The next one opens
    // the connection dialog again.
    pulsar("dropbox");
    EXPECT_EQ(estado("dropbox"), QStringLiteral("No vinculado"));
    std::shared_ptr<QString> invalido;
    al_aparecer_modal<DialogoConexionDropbox>([&](DialogoConexionDropbox* dialogo) {
        dialogo->input_token->setText(QStringLiteral("sl.inventado"));
        invalido = responder();
        QTest::mouseClick(dialogo->btn_vincular, Qt::LeftButton);
        // Validation finishes later, so the handler waits here, with the dialog still open, to
        // check that it stays usable after the refusal.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !invalido->isEmpty(); }, 10000));
        EXPECT_TRUE(dialogo->isVisible());
        EXPECT_TRUE(dialogo->btn_vincular->isEnabled());
        // A refused token leaves the dialog open, so it has to be closed by hand for the outer
        // pulsar() to return.
        QTest::mouseClick(dialogo->btn_cerrar, Qt::LeftButton);
    });
    pulsar("dropbox");
    ASSERT_TRUE(invalido);
    EXPECT_EQ(*invalido, QStringLiteral("Token Inválido|No se pudo validar el token con la API de "
                                        "Dropbox."));
    EXPECT_EQ(estado("dropbox"), QStringLiteral("No vinculado"));
    // One signal for linking and one for unlinking; the refused token adds none.
    EXPECT_EQ(emitidas(), (QStringList{"dropbox", "dropbox"}));
}

TEST_F(DialogoCuentas, WebDAVConServidorReal) {
    ServidorWebDAV servidor;
    abrir();

    // Refused before any request: another scheme, then plain http to a host
    // elsewhere (the user declines the warning).
    QStringList avisos;
    al_aparecer_modal<DialogoConfiguracionWebDAV>([&](DialogoConfiguracionWebDAV* dialogo) {
        dialogo->input_usuario->setText(QStringLiteral("ana"));
        dialogo->input_contrasena->setText(QStringLiteral("x"));
        for (const char* url : {"ftp://127.0.0.1/dav", "http://nube.ejemplo.com/dav"}) {
            dialogo->input_url->setText(QString::fromUtf8(url));
            const bool otro_esquema = QString::fromUtf8(url).startsWith(QLatin1String("ftp"));
            // The wrong scheme raises a plain notice closed with Ok, while the unencrypted address
            // raises a question, answered "No" here.
            auto caja = responder(otro_esquema ? QMessageBox::Ok : QMessageBox::No);
            QTest::mouseClick(dialogo->btn_guardar, Qt::LeftButton);
            avisos << caja->section(QLatin1Char('|'), 0, 0);
        }
        // No verification thread exists, which shows that both addresses were turned away before a
        // connection was tried.
        EXPECT_TRUE(dialogo->hilo_verificacion.isNull());
        dialogo->reject();
    });
    pulsar("webdav");
    EXPECT_EQ(avisos, (QStringList{"URL no válida", "Conexión sin cifrar"}));

    // The real server accepts; the card then names the account.
    std::shared_ptr<QString> exito;
    al_aparecer_modal<DialogoConfiguracionWebDAV>([&](DialogoConfiguracionWebDAV* dialogo) {
        // The slash and the space at the end are deliberate: the saved address must come back as
        // servidor.url() without them, which the next opening of this dialog checks.
        dialogo->input_url->setText(QString::fromStdString(servidor.url()) + QStringLiteral("/ "));
        dialogo->input_usuario->setText(QString::fromStdString(servidor.usuario()));
        dialogo->input_contrasena->setText(QString::fromStdString(servidor.contrasena()));
        exito = responder();
        QTest::mouseClick(dialogo->btn_guardar, Qt::LeftButton);
        // The button is disabled while the check runs, so a second click cannot start another one.
        EXPECT_FALSE(dialogo->btn_guardar->isEnabled());
    });
    pulsar("webdav");
    ASSERT_TRUE(exito);
    EXPECT_TRUE(exito->startsWith(QStringLiteral("Conexión Exitosa|Se ha verificado la conexión "
                                                 "con éxito.\nServidor: ") +
                                  QString::fromStdString(servidor.url())))
        << exito->toStdString();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(estado("webdav"), QStringLiteral("Conectado"));
    EXPECT_TRUE(detalle("webdav").contains(QStringLiteral("ana@127.0.0.1")))
        << detalle("webdav").toStdString();
    EXPECT_EQ(emitidas(), QStringList{"webdav"});

    // A failed test with a wrong password leaves the stored account in
    // force, and the dialog open for another try.
    std::shared_ptr<QString> fallo;
    al_aparecer_modal<DialogoConfiguracionWebDAV>([&](DialogoConfiguracionWebDAV* dialogo) {
        EXPECT_EQ(dialogo->input_url->text(), QString::fromStdString(servidor.url()));
        EXPECT_EQ(dialogo->input_contrasena->text(), QString::fromStdString(servidor.contrasena()));
        EXPECT_EQ(dialogo->input_contrasena->echoMode(), QLineEdit::Password);
        dialogo->input_contrasena->setText(QStringLiteral("equivocada"));
        fallo = responder();
        QTest::mouseClick(dialogo->btn_guardar, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fallo->isEmpty(); }, 15000));
        EXPECT_TRUE(dialogo->btn_guardar->isEnabled());
        EXPECT_TRUE(dialogo->lbl_estado->text().isEmpty());
        dialogo->reject();
    });
    // The unlink button is shown now; the dialog is reached through the
    // flow itself.
    dialogo_->conectar_proveedor(QStringLiteral("webdav"));
    ASSERT_TRUE(fallo);
    EXPECT_TRUE(
        fallo->startsWith(QStringLiteral("Error de Conexión|No se pudo conectar al "
                                         "servidor WebDAV:\n")));
    auto webdav = proveedor<ProveedorWebDAV>("webdav");
    // The wrong password was typed and tested but must not replace the working one held by the
    // provider.
    EXPECT_EQ(webdav->conexion().contrasena, servidor.contrasena());
    EXPECT_TRUE(webdav->esta_autenticado());

    // Unlinked, a refused first try does not count as connected.
    auto si = responder(QMessageBox::Yes);
    pulsar("webdav");
    EXPECT_EQ(estado("webdav"), QStringLiteral("No vinculado"));
    al_aparecer_modal<DialogoConfiguracionWebDAV>([&](DialogoConfiguracionWebDAV* dialogo) {
        dialogo->input_url->setText(QString::fromStdString(servidor.url()));
        dialogo->input_usuario->setText(QStringLiteral("ana"));
        dialogo->input_contrasena->setText(QStringLiteral("equivocada"));
        // responder() returns a new empty string, so the wait below cannot be satisfied by the
        // text of the previous failure.
        fallo = responder();
        QTest::mouseClick(dialogo->btn_guardar, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fallo->isEmpty(); }, 15000));
        dialogo->reject();
    });
    pulsar("webdav");
    EXPECT_FALSE(webdav->esta_autenticado());
    EXPECT_FALSE(std::filesystem::exists(ruta_webdav()));
    EXPECT_EQ(estado("webdav"), QStringLiteral("No vinculado"));
}

TEST_F(DialogoCuentas, GoogleSeConectaDesdeLaVentana) {
    abrir();
    NavegadorPrueba navegador;
    navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
    // For Google the dialog accepts and closes itself, leaving the sign-in to the window.
    pulsar("google_drive");
    EXPECT_EQ(dialogo_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialogo_->isVisible());
    // The window's own browser sign-in started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navegador.direcciones_abiertas().empty(); }, 10000));
    // The browser handler never completes the sign-in, so its thread is stopped here, while the
    // local navegador still exists.
    ventana_->registro_hilos()->detener_todos(5000);
}

namespace {

// The accounts dialog takes the user's own Google client the way
// "velmolark-cli login --credentials" does: checked, stored protected where
// the window's sign-ins read it, or refused with the reason.
TEST_F(DialogoCuentas, ClienteGooglePropio) {
    abrir();
    ASSERT_NE(dialogo_->findChild<QPushButton*>(QStringLiteral("BotonClienteGoogle")), nullptr);
    const std::string destino = ventana_->drive()->ruta_credenciales;
    struct Caso {
        const char* nombre;
        std::string contenido;
        bool guardado;
        QString en_mensaje;
    };
    // The refused case has to come first: both share one destination, and a file left by the
    // accepted case would break the check that nothing was stored.
    const Caso casos[] = {
        {"cliente web", R"({"web": {"client_id": "w", "client_secret": "s"}})", false,
         QStringLiteral("Aplicación web")},
        {"escritorio",
         R"({"installed": {"client_id": "9-propio.apps.googleusercontent.com",
                           "client_secret": "GOCSPX-dialogo"}})",
         true, QStringLiteral("Cliente guardado")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::string archivo = entorno_.ruta("client_secret.json");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the dialog reads it. Opening it again truncates the previous case's
        // content.
        std::ofstream(archivo) << caso.contenido;
        std::shared_ptr<QString> mensaje = responder();
        EXPECT_EQ(dialogo_->instalar_cliente_google(archivo, destino), caso.guardado);
        EXPECT_TRUE(mensaje->contains(caso.en_mensaje)) << mensaje->toStdString();
        EXPECT_EQ(std::filesystem::exists(destino), caso.guardado);
    }
    // The stored file is read back through the protected reader, to check that the accepted
    // client's secret survived being saved.
    const std::string guardado = leer_archivo_protegido(destino);
    EXPECT_NE(guardado.find("GOCSPX-dialogo"), std::string::npos);
    EXPECT_EQ(ClienteGoogle::en_uso(destino).origen, ClienteGoogle::Origen::Archivo);
    EXPECT_TRUE(ClienteGoogle::en_uso(destino).usable());
}

}  // namespace
