#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/cache.h"
#include "emulador_drive.h"
#include "gui/entorno_ventana.h"
#include "services/drive_service.h"
#include "support/navegador_prueba.h"
#include "ui/components/aviso_conectado.h"
#include "ui/components/chip_estado_cuenta.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_explorador_drive.h"
#include "ui/tabs/tab_logs.h"
#include "utils/i18n.h"
#include "utils/seguridad_local.h"

namespace {

namespace fs = std::filesystem;

const char* const CORREO = "usuario.emulado@example.com";

// Gives an empty string when there is no toast or no label in it, so an absent message shows up as
// a failed comparison instead of a crash.
QString toast_actual() {
    NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
    if (toast == nullptr) {
        return QString();
    }
    auto* lbl = toast->findChild<QLabel*>(QStringLiteral("MensajeToast"));
    return lbl ? lbl->text() : QString();
}

// Google sign-in and sign-out from the window against the Drive emulator,
// with the test playing the browser.
class CuentaVentana : public ::testing::Test {
  protected:
    VentanaPrincipal& ventana() { return e_.ventana(); }
    TabAjustes& ajustes() { return *ventana().pestana_ajustes(); }
    QString registro() { return ventana().pestana_logs()->texto(); }
    std::string ruta_token() const { return e_.ruta_token(); }

    // Processes events between checks of the condition, which lets results posted by other threads
    // reach the window. A plain sleep would block them. It returns as soon as the condition holds,
    // so the 30 seconds are only spent on a failure.
    bool esperar(const std::function<bool()>& condicion, int ms = 30000) {
        return QTest::qWaitFor(condicion, ms);
    }

    // A credential as an earlier sign-in stored it, expired for an hour and
    // renewable with a refresh token the emulator knows.
    std::string guardar_credencial_caducada() {
        const std::string refresco = emu_.oauth().agregar_token_refresco();
        DatosCredencial d;
        d.token = emu_.emitir_token_acceso(1);
        d.refresh_token = refresco;
        d.token_uri = emu_.url_token();
        d.client_id = "cliente-prueba";
        d.client_secret = "secreto-prueba";
        d.scopes = ALCANCES_GOOGLE;
        d.expiry = reloj_real() - 3600;
        // ASSERT macros return without a value, so they cannot be used in a function that returns
        // a string.
        EXPECT_TRUE(guardar_archivo_protegido(ruta_token(), d.a_json().dump()));
        // Handed back so that a test can have the emulator revoke this very token.
        return refresco;
    }

    // Locked means no account: the settings controls are disabled, the chip is inactive and the
    // button offers to sign in. Unlocked is the reverse of each. Checking them together catches a
    // state change that reaches only some of them.
    void comprobar_bloqueo(bool bloqueado) {
        EXPECT_EQ(ajustes().bloqueado(), bloqueado);
        EXPECT_EQ(ajustes().input_exclusiones->isEnabled(), !bloqueado);
        EXPECT_EQ(ajustes().combo_hilos->isEnabled(), !bloqueado);
        EXPECT_EQ(ajustes().check_espejo->isEnabled(), !bloqueado);
        auto* chip = ventana().findChild<ChipEstadoCuenta*>();
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->cuenta_activa(), !bloqueado);
        EXPECT_EQ(ajustes().btn_sesion->text(),
                  QStringLiteral(" ") + _t(bloqueado ? "btn_iniciar_sesion" : "btn_cerrar_sesion"));
    }

    // Must stay above emu_: members are initialised in the order they are declared, and emu_
    // refers to an object inside e_.
    EntornoVentana e_;
    emulador::EmuladorDrive& emu_ = e_.emu;
};

}  // namespace

TEST_F(CuentaVentana, IniciarSesionDesbloqueaYCerrarSesionBloquea) {
    NavegadorPrueba navegador;
    VentanaPrincipal& w = ventana();
    w.show();
    w.actualizar_interfaz_estado_cuenta();
    comprobar_bloqueo(true);
    EXPECT_EQ(ajustes().lbl_usuario->text(), _t("cuenta_no_vinculada"));
    EXPECT_EQ(ajustes().lbl_cuota->text(), _t("almacenamiento_iniciar"));

    // Pressed twice: one sign-in, and the second press is told so.
    ajustes().btn_sesion->click();
    // No events are processed by the test between the two presses, so the first sign-in cannot
    // have been completed in the window yet.
    ajustes().btn_sesion->click();
    EXPECT_EQ(toast_actual(), QStringLiteral("Ya hay un proceso de autenticación en curso."));
    // At most one, not exactly one, because the first thread may already have ended by the time it
    // is counted.
    EXPECT_LE(w.registro_hilos()->en_ejecucion(), 1);

    ASSERT_TRUE(esperar([&] { return !ajustes().bloqueado(); }));
    navegador.esperar();
    // One opened address confirms that the second press did not start a sign-in of its own.
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);
    EXPECT_TRUE(fs::exists(ruta_token()));
    comprobar_bloqueo(false);

    const QVariantMap perfil = w.obtener_info_cuenta_google();
    EXPECT_EQ(perfil.value("nombre").toString(), QStringLiteral("Usuario Emulado"));
    EXPECT_EQ(perfil.value("correo").toString(), QString::fromLatin1(CORREO));
    EXPECT_EQ(ajustes().lbl_usuario->text(),
              QStringLiteral("Usuario Emulado  (%1)").arg(QString::fromLatin1(CORREO)));
    EXPECT_EQ(ajustes().lbl_cuota->text(),
              QStringLiteral("Almacenamiento: 0.00 B de 15.00 GB usados (0%)"));
    EXPECT_EQ(toast_actual(), QStringLiteral("Conectado exitosamente: ") + CORREO);
    const QString lineas = registro();
    EXPECT_TRUE(lineas.contains("[Auth] Iniciando proceso de autenticación con Google..."));
    EXPECT_TRUE(
        lineas.contains("[Info] Se abrirá tu navegador para autorizar la cuenta de Google."));
    EXPECT_TRUE(lineas.contains(
        QStringLiteral("[Auth] Sesión activa con Google Drive: Usuario Emulado (%1)").arg(CORREO)));

    // The connected notice, centred over the window.
    auto* aviso = w.findChild<VentanaAvisoConectado*>();
    ASSERT_NE(aviso, nullptr);
    EXPECT_TRUE(aviso->isVisible());
    EXPECT_EQ(aviso->duracion_total_ms, 2500);
    EXPECT_TRUE(aviso->lbl_descripcion->text().contains(QString::fromLatin1(CORREO)));
    const QRect marco = w.frameGeometry();
    // The notice is taken as 460 by 500. For a frame at (100, 50) measuring 1000 by 700, the
    // expected corner is 100 + 540 / 2 = 370 and 50 + 200 / 2 = 150.
    EXPECT_EQ(aviso->pos(), QPoint(marco.x() + (marco.width() - 460) / 2,
                                   marco.y() + (marco.height() - 500) / 2));

    // Sign-out asks first; No keeps everything.
    EntornoVentana::responder_caja(QMessageBox::No);
    ajustes().gestionar_sesion();
    comprobar_bloqueo(false);
    EXPECT_TRUE(fs::exists(ruta_token()));

    // Puts rows in the table by hand, so that the count of zero after signing out shows they were
    // removed and not that there never were any.
    w.pestana_explorador()->tabla->setRowCount(3);
    EntornoVentana::responder_caja(QMessageBox::Yes);
    ajustes().gestionar_sesion();
    comprobar_bloqueo(true);
    EXPECT_FALSE(fs::exists(ruta_token()));
    EXPECT_TRUE(w.obtener_info_cuenta_google().isEmpty());
    EXPECT_EQ(w.pestana_explorador()->tabla->rowCount(), 0);
    EXPECT_EQ(w.pestana_explorador()->lbl_estado_pie->text(),
              QStringLiteral("Sesión cerrada. Inicia sesión para ver tus archivos."));
    EXPECT_TRUE(registro().contains("[Auth] Sesión de Google Drive cerrada."));
    EXPECT_EQ(toast_actual(), QStringLiteral("Sesión cerrada correctamente."));
    EXPECT_EQ(ajustes().lbl_usuario->text(), _t("cuenta_no_vinculada"));
}

TEST_F(CuentaVentana, PerfilSinCorreoMuestraElNombre) {
    emulador::PerfilCuenta sin_correo;
    sin_correo.nombre = "Ana Núñez";
    sin_correo.correo = "";
    // An account with no limit at all, which differs from a limit of zero bytes.
    sin_correo.limite_bytes.reset();
    emu_.establecer_perfil(sin_correo);
    NavegadorPrueba navegador;
    VentanaPrincipal& w = ventana();
    w.iniciar_autenticacion_google();
    // Waits for the profile, since the toast, notice and quota checked next are all filled from
    // it.
    ASSERT_TRUE(esperar([&] { return !w.obtener_info_cuenta_google().isEmpty(); }));
    EXPECT_EQ(toast_actual(), QStringLiteral("Conectado exitosamente: Ana Núñez"));
    auto* aviso = w.findChild<VentanaAvisoConectado*>();
    ASSERT_NE(aviso, nullptr);
    EXPECT_TRUE(aviso->lbl_descripcion->text().contains(QStringLiteral("<b>Ana Núñez</b>")));
    // No storage limit: the used bytes alone.
    EXPECT_EQ(ajustes().lbl_cuota->text(), QStringLiteral("Almacenamiento usado: 0.00 B"));
}

TEST_F(CuentaVentana, RefrescoSilenciosoNoMuestraAvisoNiBloqueaLaVentana) {
    // Stored before the window is asked for its account state, which is read from what is on disk.
    guardar_credencial_caducada();
    NavegadorPrueba navegador;
    VentanaPrincipal& w = ventana();
    w.actualizar_interfaz_estado_cuenta();
    // An expired credential still counts as signed in as long as it can be renewed, so nothing is
    // locked while the renewal is pending.
    comprobar_bloqueo(false);
    // A slow server: the window goes on while the thread waits for it.
    emu_.fallos().establecer_retardo(std::chrono::milliseconds(400));
    w.actualizar_perfil_google();
    // The delay makes this check dependable: without it the thread might finish before being
    // counted. One running thread and a profile still empty show that the call returned without
    // waiting for the server.
    EXPECT_EQ(w.registro_hilos()->en_ejecucion(), 1);
    EXPECT_TRUE(w.obtener_info_cuenta_google().isEmpty());
    ASSERT_TRUE(esperar([&] { return !w.obtener_info_cuenta_google().isEmpty(); }));
    emu_.fallos().establecer_retardo(std::chrono::milliseconds(0));
    // A refresh does announce itself with the toast; what it must not bring up is the larger
    // connected notice.
    EXPECT_EQ(toast_actual(), QStringLiteral("Conectado exitosamente: ") + CORREO);
    EXPECT_EQ(w.findChild<VentanaAvisoConectado*>(), nullptr) << "no notice for a refresh";
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    EXPECT_TRUE(fs::exists(ruta_token())) << "renewed and saved";
}

// A start with an expired credential: Google refusing the renewal ends the
// session; a network that does not answer ends nothing. Neither opens a
// browser.
TEST_F(CuentaVentana, RenovacionRechazadaCierraLaSesionYSinRedLaMantiene) {
    struct Caso {
        const char* nombre;
        bool rechazar;
        bool sigue_conectado;
    };
    const Caso casos[] = {
        {"invalid_grant", true, false},
        {"emulador inalcanzable", false, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The next call to ventana() must not give back a window that still holds the previous
        // case's profile and log.
        e_.cerrar_ventana();
        fs::remove(ruta_token());
        const std::string refresco = guardar_credencial_caducada();
        NavegadorPrueba navegador;
        VentanaPrincipal& w = ventana();
        QVariantMap anterior;
        anterior.insert("nombre", "Usuario Emulado");
        anterior.insert("correo", CORREO);
        anterior.insert("uso_bytes", 5);
        // Hands the window a profile directly, without a sign-in, so there is something to lose in
        // the first case and to keep in the second.
        w.on_autenticacion_exitosa(anterior);
        comprobar_bloqueo(false);

        if (caso.rechazar) {
            emu_.oauth().revocar_token_refresco(refresco);
        } else {
            // Nothing here starts the emulator again, so the unreachable case has to be the last
            // one in the table.
            emu_.detener();
        }
        w.actualizar_perfil_google();
        ASSERT_TRUE(esperar([&] { return w.registro_hilos()->en_ejecucion() == 0; }));
        // A finished thread may have left its result queued for the window. This delivers it
        // before the checks.
        QApplication::processEvents();
        // The same error is logged in both cases; only the session's fate tells a refusal from a
        // lost network.
        EXPECT_TRUE(registro().contains("[Error] No se pudo obtener la información de la cuenta."));
        EXPECT_TRUE(navegador.direcciones_abiertas().empty());
        // Refused: the token file goes, the controls lock and the profile empties. Unreachable:
        // all three stay as they were, so a later attempt can still renew.
        EXPECT_EQ(fs::exists(ruta_token()), caso.sigue_conectado);
        comprobar_bloqueo(!caso.sigue_conectado);
        EXPECT_EQ(w.obtener_info_cuenta_google().isEmpty(), !caso.sigue_conectado);
        if (!caso.sigue_conectado) {
            EXPECT_EQ(w.pestana_explorador()->lbl_estado_pie->text(),
                      QStringLiteral("Sesión cerrada. Inicia sesión para ver tus archivos."));
            EXPECT_EQ(toast_actual(),
                      QStringLiteral("La sesión de Google ha caducado. Inicia sesión de nuevo."));
        } else {
            EXPECT_EQ(w.obtener_info_cuenta_google().value("correo").toString(),
                      QString::fromLatin1(CORREO));
        }
    }
}

TEST_F(CuentaVentana, InicioDeSesionFallidoAvisaYSigueBloqueado) {
    // Set before the sign-in starts, as the answer is given while the browser step runs.
    emu_.oauth().denegar_consentimiento(true);
    NavegadorPrueba navegador;
    VentanaPrincipal& w = ventana();
    w.iniciar_autenticacion_google();
    // There is no profile to wait for after a denial, so the warning in the log marks the end of
    // the attempt.
    ASSERT_TRUE(esperar([&] { return registro().contains("[Advertencia] "); }));
    EXPECT_TRUE(registro().contains(
        "[Advertencia] No se completó la autorización de la cuenta de Google."));
    EXPECT_EQ(toast_actual(),
              QStringLiteral("No se completó la autorización de la cuenta de Google."));
    comprobar_bloqueo(true);
    EXPECT_EQ(w.findChild<VentanaAvisoConectado*>(), nullptr);
}

// Folders paired while another Google account was signed in: their Drive ids
// mean nothing to the new account. The user is offered to clear them and the
// caches; an account that sees the destinations is asked nothing.
TEST_F(CuentaVentana, OtraCuentaOfreceLimpiarLosDestinos) {
    struct Caso {
        const char* nombre;
        bool destino_propio;
        QMessageBox::StandardButton respuesta;
        bool limpiado;
    };
    // Clearing needs both an unknown destination and a Yes. In the third case the answer is never
    // used, because no question should appear.
    const Caso casos[] = {
        {"otra cuenta, el usuario acepta", false, QMessageBox::Yes, true},
        {"otra cuenta, el usuario no quiere", false, QMessageBox::No, false},
        {"la misma cuenta", true, QMessageBox::Yes, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        e_.cerrar_ventana();
        fs::remove(ruta_token());
        const std::string local = e_.raiz + "/Fotos";
        fs::create_directories(local);
        // The emulator creates the folder in one case and so recognises its id. The other id is
        // made up and belongs to nothing it stores.
        const std::string id_destino =
            caso.destino_propio ? emu_.almacen().crear_carpeta("Fotos") : "id-de-otra-cuenta";
        nlohmann::ordered_json doc = {
            {"carpetas",
             {{{"local", local},
               {"drive", "Fotos"},
               {"id_drive", id_destino},
               {"id_padre_drive", nullptr},
               {"ruta_drive_visual", "Mi unidad / Trabajo / Fotos"},
               {"proveedor", "google_drive"}}}},
            {"cuenta", {{"nombre", "Otra"}, {"correo", "otra@example.com"}}},
        };
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the window is requested below.
        std::ofstream(e_.ruta_config()) << doc.dump(4);

        VentanaPrincipal& w = ventana();
        // One file and one folder entry give the cache something to clear. Later a count of 0
        // means cleared and 1 means left alone.
        w.cache()->actualizar_archivo(local + "/a.jpg",
                                      EntradaCache{1.0, 3, std::string("id-viejo"), std::nullopt});
        w.cache()->actualizar_carpeta(local, id_destino);
        w.cache()->guardar_todo();

        bool preguntado = false;
        QTimer usuario;
        usuario.setInterval(5);
        // The message box is modal and runs its own event loop, so the test cannot answer it from
        // its main flow. A timer keeps firing inside that loop, finds the box by its object name
        // and presses the button. Any other active dialog is ignored.
        QObject::connect(&usuario, &QTimer::timeout, [&] {
            auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (caja != nullptr && caja->objectName() == "CajaOtraCuenta") {
                preguntado = true;
                EXPECT_TRUE(caja->text().contains(CORREO));
                caja->button(caso.respuesta)->click();
            }
        });
        usuario.start();
        NavegadorPrueba navegador;
        w.iniciar_autenticacion_google();
        // The check of the destinations starts once the new profile is in.
        ASSERT_TRUE(esperar(
            [&] { return w.obtener_info_cuenta_google().value("correo").toString() == CORREO; }));
        // The thread count can be zero for a moment before the check of destinations begins, so
        // where a question is due the wait also requires that it was asked.
        ASSERT_TRUE(esperar([&] {
            return w.registro_hilos()->en_ejecucion() == 0 && (caso.destino_propio || preguntado);
        }));
        // With an own destination there is nothing to wait for. These extra rounds, with the timer
        // still running, give an unwanted question the chance to appear and be noticed.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        usuario.stop();
        EXPECT_EQ(preguntado, !caso.destino_propio);

        std::ifstream archivo(e_.ruta_config());
        // With exceptions turned off, a damaged file gives a discarded value that fails the
        // assertion below instead of throwing out of the test.
        const nlohmann::json guardado = nlohmann::json::parse(archivo, nullptr, false);
        ASSERT_TRUE(guardado.is_object());
        const nlohmann::json& carpeta = guardado["carpetas"][0];
        ASSERT_EQ(w.carpetas().size(), 1u);
        if (caso.limpiado) {
            // Cleared, the id is null in the file but an empty string in memory. The visible path
            // drops back to the root, from Mi unidad / Trabajo / Fotos to Mi unidad / Fotos.
            EXPECT_TRUE(carpeta["id_drive"].is_null());
            EXPECT_EQ(carpeta["ruta_drive_visual"], "Mi unidad / Fotos");
            EXPECT_TRUE(w.carpetas()[0].id_drive.empty());
            EXPECT_EQ(w.cache()->cantidad_archivos(), 0u);
            EXPECT_FALSE(w.cache()->obtener_id_carpeta(local).has_value());
        } else {
            // Refusing, or never being asked, must leave file, memory and cache alike untouched.
            EXPECT_EQ(carpeta["id_drive"], id_destino);
            EXPECT_EQ(w.carpetas()[0].id_drive, id_destino);
            EXPECT_EQ(w.cache()->cantidad_archivos(), 1u);
        }
        EXPECT_EQ(carpeta["local"], local) << "the folder itself stays";
    }
}
