/*
 * Drives the settings tab inside a real main window, built on an isolated environment with an
 * emulated account service, and checks what the user sees, what is written to the configuration
 * file and what reaches the window. The fixture stores an accepted credential before any test asks
 * for the window. Tests then act on the tab's widgets or call the window directly, and read the
 * outcome from the widgets, the log tab or the files on disk. Theme, language and the provider
 * registry are shared by the whole process, so the order of steps matters wherever a test changes
 * them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "core/cache.h"
#include "gui/entorno_ventana.h"
#include "services/actualizador.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_google.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "support/emulador_actualizaciones.h"
#include "ui/components/dialogo_actualizacion.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/opciones_traducidas.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_logs.h"
#include "utils/seguridad_local.h"

namespace {

namespace fs = std::filesystem;

// A provider of the registry that only answers whether it is signed in: the
// summary counts what the registry lists, nothing more.
class ProveedorFijo : public ProveedorNube {
  public:
    // With falla set, asking whether the provider is signed in throws, whatever autenticado says.
    // The default keeps the ordinary cases down to two arguments.
    ProveedorFijo(std::string id, bool autenticado, bool falla = false)
        : id_(std::move(id)), autenticado_(autenticado), falla_(falla) {}
    std::string id_proveedor() const override { return id_; }
    bool autenticar() override { return autenticado_; }
    bool esta_autenticado() override {
        // The throw comes before the stored answer is looked at, so a failing provider never
        // contributes to the count of linked clouds.
        if (falla_) {
            throw std::runtime_error("registro dañado");
        }
        return autenticado_;
    }
    nlohmann::json obtener_perfil_usuario() override { return nlohmann::json::object(); }
    std::vector<nlohmann::json> listar_carpetas(const std::string&, const std::string&) override {
        return {};
    }
    nlohmann::json crear_carpeta(const std::string&, const std::string&) override { return {}; }
    nlohmann::json subir_archivo(const std::string&, const std::string&, const std::string&,
                                 const std::string&, std::int64_t) override {
        return {};
    }
    bool descargar_archivo(const std::string&, const std::string&) override { return false; }
    bool eliminar_elemento(const std::string&) override { return false; }
    bool cerrar_sesion() override { return true; }

  private:
    std::string id_;
    bool autenticado_;
    bool falla_;
};

// Counts the distinct colours on a grid of every third pixel in both directions, which keeps the
// set cheap to fill. An image of 1000 by 1700 pixels gives 334 x 567 = 189378 samples. A flat
// image yields 1 and an empty one 0, so the caller's threshold separates a painted tab from a bare
// background.
std::size_t colores_distintos(const QImage& imagen) {
    std::set<QRgb> colores;
    for (int y = 0; y < imagen.height(); y += 3) {
        for (int x = 0; x < imagen.width(); x += 3) {
            colores.insert(imagen.pixel(x, y));
        }
    }
    return colores.size();
}

// The Settings tab of a window whose user is signed in (a stored credential
// the emulator accepts), so nothing on the tab is locked.
class Ajustes : public ::testing::Test {
  protected:
    // Only the credential file is written here; the window is not asked for yet. A test that needs
    // other conditions at start-up can still prepare them before its first call to ventana() or
    // tab().
    void SetUp() override { guardar_credencial_valida(); }

    VentanaPrincipal& ventana() { return e_.ventana(); }
    TabAjustes& tab() { return *ventana().pestana_ajustes(); }
    QString registro() { return ventana().pestana_logs()->texto(); }

    // A credential the emulator accepts, so the window counts as signed in.
    void guardar_credencial_valida() {
        // The token is issued for 3600 seconds and the stored expiry is the current time plus the
        // same 3600, so the file and the emulator agree on how long it lasts. Changing one of the
        // two means changing the other.
        DatosCredencial d;
        d.token = e_.emu.emitir_token_acceso(3600);
        d.refresh_token = e_.emu.oauth().agregar_token_refresco();
        d.token_uri = e_.emu.url_token();
        d.client_id = "cliente-prueba";
        d.scopes = ALCANCES_GOOGLE;
        d.expiry = reloj_real() + 3600;
        // A fatal failure here returns only from this helper, but because SetUp is what calls it,
        // GoogleTest then skips the test body. No test runs against a window that lacks its
        // account.
        ASSERT_TRUE(guardar_archivo_protegido(e_.ruta_token(), d.a_json().dump()));
    }

    // Reads the lit chips back from their style sheets, since a chip's state shows only in its
    // look. A chip must carry exactly the active or exactly the inactive style; a third style
    // fails the running test. The result is sorted, so callers compare sets and not the order of
    // the container.
    QStringList chips_activos() {
        QStringList activos;
        for (auto it = tab().chips_botones.cbegin(); it != tab().chips_botones.cend(); ++it) {
            if (it.value()->styleSheet() == chip_exclusion_style(true)) {
                activos.append(it.key());
            } else {
                EXPECT_EQ(it.value()->styleSheet(), chip_exclusion_style(false));
            }
        }
        activos.sort();
        return activos;
    }

    // GoogleTest builds a new fixture for each test, so the window, the emulator and the files of
    // one test are not carried into the next.
    EntornoVentana e_;
};

}  // namespace

TEST_F(Ajustes, TablasFijas) {
    QStringList hilos;
    for (int i = 0; i < tab().combo_hilos->count(); ++i) {
        hilos << tab().combo_hilos->itemText(i);
        // The item data is the thread count itself, one more than the index: index 4 shows "x5
        // (Equilibrado)" and holds 5. Inserting or reordering entries would break that relation.
        EXPECT_EQ(tab().combo_hilos->itemData(i).toInt(), i + 1);
    }
    EXPECT_EQ(hilos, (QStringList{"x1 (Conservador)", "x2", "x3", "x4", "x5 (Equilibrado)", "x6",
                                  "x7", "x8", "x9", "x10 (Turbo Enterprise)"}));
    EXPECT_EQ(tab().combo_hilos->currentText(), QStringLiteral("x5 (Equilibrado)"));
    EXPECT_EQ(tab().combo_ancho_banda->currentText(),
              QStringLiteral("Sin límite (Máxima velocidad)"));
    EXPECT_EQ(tab().combo_ancho_banda->count(), 6);
    QStringList chips;
    // The order has to come from the widget tree, where siblings are listed as they were added.
    // chips_botones is keyed by pattern and serves only as a filter that leaves out the tab's
    // other buttons.
    for (QPushButton* chip : tab().findChildren<QPushButton*>()) {
        if (tab().chips_botones.values().contains(chip)) {
            chips << chip->text();
        }
    }
    EXPECT_EQ(chips, TabAjustes::PATRONES_PREDETERMINADOS()) << "chips in table order";
    EXPECT_FALSE(tab().check_espejo->isChecked());
    EXPECT_FALSE(tab().check_inicio->isChecked());
    EXPECT_TRUE(tab().check_notificaciones->isChecked());
    // Other tests choose the language by position, with index 1 standing for "en", so this order
    // is relied on beyond this test.
    EXPECT_EQ(tab().combo_idioma->itemData(0).toString(), QStringLiteral("es"));
    EXPECT_EQ(tab().combo_idioma->itemData(1).toString(), QStringLiteral("en"));
}

TEST_F(Ajustes, ChipsYSelectoresSobreElTexto) {
    // Without a stored account the tab starts locked; the chips are looked
    // at as a signed-in user uses them.
    tab().establecer_bloqueado(false);
    // One step of a single running scenario: the action, then the text and the lit chips expected
    // right after it.
    struct Paso {
        const char* nombre;
        std::function<void(TabAjustes&)> accion;
        QString texto;
        QStringList activos;
    };
    // The steps build on each other and cannot be reordered: removing ".git" from ".git, env"
    // leaves "env", and adding "venv" to that gives "env, venv". The first step shows that extra
    // spaces and an empty entry between commas are tolerated when the chips are read, while the
    // text itself is left as given. From a chosen path only the last component is added, with
    // either kind of slash and with a trailing one dropped, and a pattern already present is not
    // added twice.
    const Paso pasos[] = {
        {"texto irregular",
         [](TabAjustes& t) { t.input_exclusiones->setText(".git,  node_modules,,*.tmp"); },
         ".git,  node_modules,,*.tmp",
         {"*.tmp", ".git", "node_modules"}},
        {"texto nuevo",
         [](TabAjustes& t) { t.input_exclusiones->setText(".git, env"); },
         ".git, env",
         {".git", "env"}},
        {"chip presente se quita",
         [](TabAjustes& t) { t.chips_botones.value(".git")->click(); },
         "env",
         {"env"}},
        {"chip ausente se agrega al final",
         [](TabAjustes& t) { t.chips_botones.value("venv")->click(); },
         "env, venv",
         {"env", "venv"}},
        {"carpeta elegida",
         [](TabAjustes& t) { t.agregar_patron_desde_ruta("C:\\Proyectos\\build"); },
         "env, venv, build",
         {"env", "venv"}},
        {"la misma otra vez",
         [](TabAjustes& t) { t.agregar_patron_desde_ruta("/otra/ruta/build"); },
         "env, venv, build",
         {"env", "venv"}},
        {"archivo con barra final",
         [](TabAjustes& t) { t.agregar_patron_desde_ruta("/home/ana/Thumbs.db/"); },
         "env, venv, build, Thumbs.db",
         {"Thumbs.db", "env", "venv"}},
        {"mayusculas distintas no son el mismo patron",
         [](TabAjustes& t) { t.agregar_patron_desde_ruta("/x/ENV"); },
         "env, venv, build, Thumbs.db, ENV",
         {"Thumbs.db", "env", "venv"}},
    };
    for (const Paso& paso : pasos) {
        SCOPED_TRACE(paso.nombre);
        paso.accion(tab());
        EXPECT_EQ(tab().input_exclusiones->text(), paso.texto);
        // Text set by the program, by a chip or by a chosen path counts as confirmed at once. Only
        // typing leaves the two values apart, which the next test covers.
        EXPECT_EQ(tab().exclusiones_confirmadas(), paso.texto);
        QStringList esperados = paso.activos;
        // Both sides must be in the same order. The sort is case sensitive, so "Thumbs.db" comes
        // before "env".
        esperados.sort();
        EXPECT_EQ(chips_activos(), esperados);
    }
}

TEST_F(Ajustes, TextoEscritoSinConfirmarNoSeUsa) {
    tab().establecer_bloqueado(false);
    QLineEdit* campo = tab().input_exclusiones;
    // setText confirms the value and also leaves the cursor at the end, so the key presses that
    // follow edit the last pattern, "build".
    campo->setText(".git, build");
    EXPECT_EQ(tab().exclusiones_confirmadas(), QStringLiteral(".git, build"));

    // Halfway through typing "buildtools": the run must still see "build"
    // (with mirror mode a pattern "b" could trash a whole Drive folder).
    QTest::keyClick(campo, Qt::Key_Backspace);
    QTest::keyClick(campo, Qt::Key_Backspace);
    QTest::keyClick(campo, Qt::Key_Backspace);
    QTest::keyClick(campo, Qt::Key_Backspace);
    // Four backspaces cut "build" down to "b" in the field, while the confirmed value still holds
    // the whole word.
    EXPECT_EQ(campo->text(), QStringLiteral(".git, b"));
    EXPECT_EQ(tab().exclusiones_confirmadas(), QStringLiteral(".git, build"));
    QTest::keyClicks(campo, "uildtools, venv");
    EXPECT_EQ(tab().exclusiones_confirmadas(), QStringLiteral(".git, build"));
    // The field now reads ".git, buildtools, venv". The "venv" chip is therefore lit although a
    // run started at this moment would not yet exclude it; "buildtools" has no chip to light.
    EXPECT_EQ(chips_activos(), (QStringList{".git", "venv"})) << "the chips follow the typing";

    // Return takes the whole field over in one go, so none of the half-typed states in between was
    // ever the confirmed value.
    QTest::keyClick(campo, Qt::Key_Return);
    EXPECT_EQ(tab().exclusiones_confirmadas(), QStringLiteral(".git, buildtools, venv"));

    // Leaving the field confirms as well.
    QTest::keyClicks(campo, ", env");
    EXPECT_EQ(tab().exclusiones_confirmadas(), QStringLiteral(".git, buildtools, venv"));
    // The event is sent straight to the field, so the outcome does not depend on the field really
    // holding the keyboard focus on the platform where the tests run.
    QFocusEvent salida(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(campo, &salida);
    EXPECT_EQ(tab().exclusiones_confirmadas(), QStringLiteral(".git, buildtools, venv, env"));
}

// Feeds several stored profiles to the same window through its sign-in handler and reads the
// account card after each. Since the window is kept, a row can depend on what the previous one
// left on screen.
TEST_F(Ajustes, TarjetaDeCuentaDesdeElPerfilGuardado) {
    struct Caso {
        const char* nombre;
        QVariantMap perfil;
        QString usuario;
        QString cuota;
        int barra;
    };
    // Builds a profile from just the keys a row lists. The others are truly absent from the map
    // and not null, which is what puts the fallbacks for name and address to work.
    auto perfil = [](std::initializer_list<std::pair<const char*, QVariant>> valores) {
        QVariantMap m;
        for (const auto& [clave, valor] : valores) {
            m.insert(QString::fromLatin1(clave), valor);
        }
        return m;
    };
    // The percentage is used over the limit, cut to a whole number: 1024 of 4096 is 25, and 2 of 3
    // is 66.67, shown as 66. The label may pass 100, as 15 of 10 gives 150%, but the bar stops at
    // 100. The row without a limit must stay right after that one, because its expected 100 is
    // what the bar still shows. A missing name becomes "Usuario Google" and a missing address
    // leaves the parentheses empty.
    const Caso casos[] = {
        {"cuarto lleno",
         perfil({{"nombre", "Ana"},
                 {"correo", "ana@example.com"},
                 {"uso_bytes", 1024},
                 {"limite_bytes", 4096}}),
         "Ana  (ana@example.com)", "Almacenamiento: 1.00 KB de 4.00 KB usados (25%)", 25},
        {"por encima del limite",
         perfil({{"nombre", "Ana"},
                 {"correo", "ana@example.com"},
                 {"uso_bytes", 15},
                 {"limite_bytes", 10}}),
         "Ana  (ana@example.com)", "Almacenamiento: 15.00 B de 10.00 B usados (150%)", 100},
        // No limit: the bar keeps what it showed.
        {"sin limite",
         perfil({{"nombre", "Ana"},
                 {"correo", "ana@example.com"},
                 {"uso_bytes", 2048},
                 {"limite_bytes", 0}}),
         "Ana  (ana@example.com)", "Almacenamiento usado: 2.00 KB", 100},
        {"claves de otra version",
         perfil({{"email", "viejo@example.com"}, {"usado_bytes", 512}, {"limite_bytes", 1024}}),
         "Usuario Google  (viejo@example.com)", "Almacenamiento: 512.00 B de 1.00 KB usados (50%)",
         50},
        {"truncado", perfil({{"nombre", "B"}, {"uso_bytes", 2}, {"limite_bytes", 3}}), "B  ()",
         "Almacenamiento: 2.00 B de 3.00 B usados (66%)", 66},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ventana().on_autenticacion_exitosa(caso.perfil);
        EXPECT_EQ(tab().lbl_usuario->text(), caso.usuario);
        EXPECT_EQ(tab().lbl_cuota->text(), caso.cuota);
        EXPECT_EQ(tab().barra_cuota->value(), caso.barra);
    }
    // After a successful sign-in the session button offers to sign out. The leading space is part
    // of the button's text.
    EXPECT_EQ(tab().btn_sesion->text(), QStringLiteral(" ") + _t("btn_cerrar_sesion"));
}

TEST_F(Ajustes, BloqueoSoloDeLoQueDependeDeLaCuenta) {
    QList<QWidget*> bloqueables = {
        tab().btn_actualizar_cuota, tab().input_exclusiones, tab().btn_pick_carpeta,
        tab().btn_pick_archivo,     tab().combo_hilos,       tab().combo_ancho_banda,
        tab().check_espejo,         tab().check_inicio,      tab().check_notificaciones};
    // The chips are taken from the tab and not listed by hand, so a new default pattern is covered
    // without touching this test.
    for (QPushButton* chip : tab().chips_botones) {
        bloqueables << chip;
    }
    // isEnabled is also false when a parent widget is disabled. These controls therefore stay
    // usable only if locking acts on the individual widgets and not on a container that holds
    // them.
    const QList<QWidget*> siempre = {tab().btn_sesion,         tab().combo_idioma, tab().combo_tema,
                                     tab().btn_cuentas,        tab().btn_purgar,   tab().btn_logs,
                                     tab().btn_actualizaciones};
    // Ending on a second lock proves that unlocking does not wear the lock out and that the call
    // can be repeated in either direction.
    for (bool bloqueado : {true, false, true}) {
        SCOPED_TRACE(bloqueado ? "bloqueado" : "desbloqueado");
        tab().establecer_bloqueado(bloqueado);
        EXPECT_EQ(tab().bloqueado(), bloqueado);
        for (QWidget* w : bloqueables) {
            EXPECT_EQ(w->isEnabled(), !bloqueado) << w->metaObject()->className();
        }
        for (QWidget* w : siempre) {
            EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
        }
    }
}

TEST_F(Ajustes, CadaAccionLlegaUnaVezALaVentana) {
    TabAjustes& t = tab();
    // The spies are attached once the window exists, so signals sent while it was being built are
    // not counted.
    QSignalSpy tema(&t, &TabAjustes::tema_cambiado);
    QSignalSpy idioma(&t, &TabAjustes::idioma_cambiado);
    QSignalSpy ancho(&t, &TabAjustes::limite_ancho_banda_cambiado);
    QSignalSpy purgar(&t, &TabAjustes::purgar_cache_solicitado);
    QSignalSpy logs(&t, &TabAjustes::abrir_logs_solicitado);
    QSignalSpy cuentas(&t, &TabAjustes::gestionar_cuentas_solicitado);

    // Selected by the window, and re-texted: no theme request.
    t.establecer_tema_seleccionado(QStringLiteral("oscuro"));
    EXPECT_EQ(t.combo_tema->currentData().toString(), QStringLiteral("oscuro"));
    t.refrescar_textos_idioma();
    EXPECT_EQ(t.combo_tema->currentData().toString(), QStringLiteral("oscuro"));
    // A theme name that is not in the list leaves the selection where it was, instead of clearing
    // it or falling back to the first entry.
    t.establecer_tema_seleccionado(QStringLiteral("desconocido"));
    EXPECT_EQ(t.combo_tema->currentData().toString(), QStringLiteral("oscuro"));
    EXPECT_EQ(tema.count(), 0);
    // The selection stands at "oscuro", so moving to index 1, "claro", is a real change. Choosing
    // the entry already selected would emit nothing and the count would stay at 0.
    t.combo_tema->setCurrentIndex(1);
    ASSERT_EQ(tema.count(), 1);
    EXPECT_EQ(tema.at(0).at(0).toString(), QStringLiteral("claro"));

    t.combo_idioma->setCurrentIndex(1);
    ASSERT_EQ(idioma.count(), 1);
    EXPECT_EQ(idioma.at(0).at(0).toString(), QStringLiteral("en"));

    t.combo_ancho_banda->setCurrentText(QStringLiteral("500 KB/s"));
    ASSERT_EQ(ancho.count(), 1);
    EXPECT_EQ(ancho.at(0).at(0).toString(), QStringLiteral("500 KB/s"));

    t.btn_purgar->click();
    t.btn_logs->click();
    // The window answers with the modal accounts dialog: closed as it opens.
    bool dialogo_abierto = false;
    // The click on the accounts button does not return while the modal dialog is open. This
    // repeating timer fires inside the dialog's own event loop and closes it; without it the test
    // would hang at the click.
    QTimer cerrar;
    QObject::connect(&cerrar, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogo_abierto = true;
            modal->close();
        }
    });
    cerrar.start(20);
    t.btn_cuentas->click();
    cerrar.stop();
    // Shows that the window really answered the request. The spy alone would count the signal even
    // if no dialog had opened.
    EXPECT_TRUE(dialogo_abierto);
    // A count of exactly one also rules out a button connected twice, which would run its action
    // twice per click.
    EXPECT_EQ(purgar.count(), 1);
    EXPECT_EQ(logs.count(), 1);
    EXPECT_EQ(cuentas.count(), 1);
}

TEST_F(Ajustes, ResumenDeNubesVinculadas) {
    // The window puts its own Google adapter into the registry when it is
    // built: build it before the fixed providers take their places.
    tab();
    // The window and the test see the same registry, so instances registered here under a known id
    // are the ones the summary asks.
    GestorProveedores& gestor = GestorProveedores::obtener_instancia();
    gestor.registrar_instancia("google_drive",
                               std::make_shared<ProveedorFijo>("google_drive", true));
    gestor.registrar_instancia("onedrive", std::make_shared<ProveedorFijo>("onedrive", false));
    gestor.registrar_instancia("dropbox", std::make_shared<ProveedorFijo>("dropbox", true));
    gestor.registrar_instancia("webdav", std::make_shared<ProveedorFijo>("webdav", false));
    tab().actualizar_resumen_multinube();
    // Google and Dropbox answer yes, OneDrive and WebDAV no, hence 2 of 4. The checks here are
    // deliberately not fatal: an ASSERT would return before the real providers are put back at the
    // end.
    EXPECT_EQ(tab().lbl_resumen_multinube->text(), QStringLiteral("2 de 4 nubes vinculadas"));

    // A registry that fails leaves the summary as it was.
    gestor.registrar_instancia("webdav", std::make_shared<ProveedorFijo>("webdav", true, true));
    tab().actualizar_resumen_multinube();
    // Were the failing provider counted by its flag, the text would say 3 of 4; were the summary
    // rebuilt without it, the numbers would change as well.
    EXPECT_EQ(tab().lbl_resumen_multinube->text(), QStringLiteral("2 de 4 nubes vinculadas"));

    // Put real providers back for the tests that follow in this process.
    gestor.registrar_instancia("google_drive", std::make_shared<ProveedorGoogleDrive>());
    gestor.registrar_instancia("onedrive", std::make_shared<ProveedorOneDrive>());
    gestor.registrar_instancia("dropbox", std::make_shared<ProveedorDropbox>());
    gestor.registrar_instancia("webdav", std::make_shared<ProveedorWebDAV>());
}

TEST_F(Ajustes, PurgaDeCacheFueraDelHiloDeLaInterfaz) {
    VentanaPrincipal& w = ventana();
    GestorCache* cache = w.cache();
    cache->actualizar_archivo("/datos/a.txt",
                              EntradaCache{1.0, 3, std::string("id-a"), std::nullopt});
    cache->actualizar_carpeta("/datos", "id-carpeta");
    // The entries are in memory until they are saved. Without this call there would be no file on
    // disk for the purge to delete.
    cache->guardar_todo();
    const std::string archivo = cache->ruta_cache_archivos();
    // Makes the later check that the file is gone meaningful; a file that was never written would
    // pass it too.
    ASSERT_TRUE(fs::exists(archivo));

    w.purgar_cache_local();
    // The purge finishes in the background, so the event loop has to run until its message reaches
    // the log, for 10 seconds at the most. Waiting for the prefix alone lets a wrong wording fail
    // in the next check with a clear message instead of as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return registro().contains("[Mantenimiento]"); }, 10000));
    EXPECT_TRUE(registro().contains(
        "[Mantenimiento] Caché local de sincronización purgada correctamente."));
    EXPECT_FALSE(fs::exists(archivo));
    // The file entries must go from memory as well as from disk, otherwise the next save would
    // write them back.
    EXPECT_EQ(cache->cantidad_archivos(), 0u);
    EXPECT_EQ(cache->obtener_id_carpeta("/datos").value_or(""), "id-carpeta");
    EXPECT_TRUE(fs::exists(cache->ruta_cache_carpetas())) << "the folder map is not touched";

    // A cache file that cannot be deleted: reported, and nothing lost.
    cache->actualizar_archivo("/datos/b.txt",
                              EntradaCache{2.0, 4, std::string("id-b"), std::nullopt});
    // Puts a directory with something in it where the cache file was, which a plain file removal
    // refuses. This works whatever permissions the test runs with, and it needs the first purge to
    // have freed the path.
    fs::create_directories(fs::path(archivo) / "ocupado");
    w.purgar_cache_local();
    // The log still holds the "[Mantenimiento]" line of the first purge, so only the error tag
    // tells that the second one has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return registro().contains("[Error]"); }, 10000));
    EXPECT_TRUE(registro().contains("[Error] Fallo al purgar caché: no se pudo borrar " +
                                    QString::fromStdString(archivo)));
    // The first purge left the cache empty, so the single entry is "/datos/b.txt": memory is not
    // cleared when the file could not be deleted.
    EXPECT_EQ(cache->cantidad_archivos(), 1u);
    NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
    // Fatal on purpose, since the next line goes through the pointer.
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->es_error);
}

TEST_F(Ajustes, LimiteDeSubidaSeRegistra) {
    // Calls the window directly instead of moving the selector, so this covers only the window's
    // half of the path; the selector's signal is checked in another test.
    ventana().aplicar_limite_ancho_banda(QStringLiteral("500 KB/s"));
    EXPECT_TRUE(registro().contains("[Ajustes] Límite de ancho de banda establecido en: 500 KB/s"));
}

// Both themes and both languages: every text on the tab is filled and the tab
// paints more than a flat background.
TEST_F(Ajustes, SeVeEnAmbosTemasEIdiomasSinTextosVacios) {
    TabAjustes& t = tab();
    // A fixed size keeps the number of sampled pixels, and with it the colour count, independent
    // of the size the window would give the tab.
    t.resize(1000, 1700);
    for (const char* tema : {"claro", "oscuro"}) {
        for (const char* idioma : {"es", "en"}) {
            SCOPED_TRACE(std::string(tema) + " " + idioma);
            // The process-wide theme and language are changed before the two refresh calls, so
            // that the existing widgets are restyled and given their texts under the new pair.
            establecer_tema(QString::fromLatin1(tema));
            establecer_idioma_global(idioma);
            t.refrescar_estilos_tema();
            t.refrescar_textos_idioma();
            for (QLabel* lbl : t.findChildren<QLabel*>()) {
                // A label that shows a picture has a reason to carry no text, so it is left out of
                // the check.
                if (!lbl->pixmap(Qt::ReturnByValue).isNull()) {
                    continue;
                }
                EXPECT_FALSE(lbl->text().trimmed().isEmpty())
                    << "label " << lbl->objectName().toStdString();
            }
            for (QAbstractButton* b : t.findChildren<QAbstractButton*>()) {
                EXPECT_FALSE(b->text().trimmed().isEmpty()) << b->metaObject()->className();
            }
            for (QComboBox* c : t.findChildren<QComboBox*>()) {
                EXPECT_FALSE(c->currentText().trimmed().isEmpty());
            }
            // grab paints the tab into a pixmap even when it is not on screen. A flat background
            // would give a single colour; text edges, borders and accents bring the count well
            // above 40.
            EXPECT_GT(colores_distintos(t.grab().toImage()), 40u);
            if (QString::fromLatin1(idioma) == "en") {
                EXPECT_FALSE(t.check_inicio->text().contains("Windows"))
                    << "the English text names what runs here";
            }
        }
    }
}

// Every setting the user changes on the tab is in the file at once and comes
// back after a restart.
TEST_F(Ajustes, LosAjustesSobrevivenAUnReinicio) {
    // One setting followed through its whole life: how the user changes it, where its value sits
    // in the file, what must be there, and how the tab of the restarted window shows it.
    struct Fila {
        const char* nombre;
        std::function<void(TabAjustes&)> cambiar;
        std::function<nlohmann::json(const nlohmann::json&)> en_archivo;
        nlohmann::json esperado;
        std::function<bool(TabAjustes&)> recuperado;
    };
    auto ajuste = [](const char* clave) {
        // On a const document, operator[] expects the key to be present, so the names given here
        // must be ones the window writes whenever it saves.
        return [clave](const nlohmann::json& doc) { return doc["ajustes"][clave]; };
    };
    // The language row stays last. The rows before it choose entries by their Spanish text, and
    // "x10 (Turbo Enterprise)" reads "x10 (Enterprise Turbo)" in English.
    const Fila filas[] = {
        {"exclusiones", [](TabAjustes& t) { t.input_exclusiones->setText("src, *.bak"); },
         ajuste("exclusiones"), "src, *.bak",
         [](TabAjustes& t) {
             return t.input_exclusiones->text() == "src, *.bak" &&
                    t.exclusiones_confirmadas() == "src, *.bak";
         }},
        {"modo espejo", [](TabAjustes& t) { t.check_espejo->setChecked(true); },
         ajuste("modo_espejo"), true, [](TabAjustes& t) { return t.check_espejo->isChecked(); }},
        {"hilos", [](TabAjustes& t) { t.combo_hilos->setCurrentText("x10 (Turbo Enterprise)"); },
         ajuste("hilos_velocidad"), "x10 (Turbo Enterprise)",
         // The file keeps the Spanish value; the restarted window is in English.
         [](TabAjustes& t) {
             // The stored value and the shown text are checked apart: the first does not depend on
             // the language, the second must follow it.
             return valor_guardado(t.combo_hilos) == "x10 (Turbo Enterprise)" &&
                    t.combo_hilos->currentText() == "x10 (Enterprise Turbo)";
         }},
        {"limite de subida", [](TabAjustes& t) { t.combo_ancho_banda->setCurrentText("2 MB/s"); },
         ajuste("ancho_banda"), "2 MB/s",
         [](TabAjustes& t) { return t.combo_ancho_banda->currentText() == "2 MB/s"; }},
        {"inicio con el sistema", [](TabAjustes& t) { t.check_inicio->setChecked(true); },
         ajuste("inicio_windows"), true, [](TabAjustes& t) { return t.check_inicio->isChecked(); }},
        {"notificaciones", [](TabAjustes& t) { t.check_notificaciones->setChecked(false); },
         ajuste("notificaciones"), false,
         [](TabAjustes& t) { return !t.check_notificaciones->isChecked(); }},
        {"tema", [](TabAjustes& t) { t.combo_tema->setCurrentIndex(2); }, ajuste("tema"), "oscuro",
         [](TabAjustes& t) { return t.combo_tema->currentData() == "oscuro"; }},
        {"idioma", [](TabAjustes& t) { t.combo_idioma->setCurrentIndex(1); },
         [](const nlohmann::json& doc) { return doc["idioma"]; }, "en",
         [](TabAjustes& t) {
             return t.combo_idioma->currentIndex() == 1 && obtener_idioma_global() == "en";
         }},
    };
    // Opens the file anew on each call, so it sees the latest save. Parsing without exceptions
    // turns a missing or broken file into a discarded value, which is not an object and is caught
    // by the check after the first read.
    auto leer = [&] {
        std::ifstream archivo(e_.ruta_config());
        return nlohmann::json::parse(archivo, nullptr, false);
    };
    for (const Fila& fila : filas) {
        SCOPED_TRACE(fila.nombre);
        fila.cambiar(tab());
        // Read straight after the change, with no wait and no event loop in between, so the save
        // has to be complete before the widget's setter returns.
        const nlohmann::json doc = leer();
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(fila.en_archivo(doc), fila.esperado) << "saved at once";
    }
    EXPECT_TRUE(fs::exists(e_.ruta_autostart())) << "start with the system: the XDG entry";
    EXPECT_TRUE(registro().contains("[Ajustes] Límite de ancho de banda establecido en: 2 MB/s"));

    // Closing the window destroys its tab. From here on the tab must be fetched again through
    // tab(), which brings up a new window that reads the file.
    e_.cerrar_ventana();
    // The language is shared by the process and would survive the closing of the window. Setting
    // it back to Spanish means that English can only return by being read from the file.
    establecer_idioma_global("es");
    for (const Fila& fila : filas) {
        SCOPED_TRACE(fila.nombre);
        EXPECT_TRUE(fila.recuperado(tab())) << "back after the restart";
        // The file is read again after the restart because start-up fills the widgets, and that
        // must not save default values over the stored ones.
        EXPECT_EQ(fila.en_archivo(leer()), fila.esperado) << "and still in the file";
    }
    // The stored preference and the theme actually in force are separate things; both have to come
    // back.
    EXPECT_EQ(ventana().tema_preferido(), QStringLiteral("oscuro"));
    EXPECT_TRUE(es_tema_oscuro());
    EXPECT_TRUE(fs::exists(e_.ruta_autostart()));

    // Switching it off removes the entry.
    tab().check_inicio->setChecked(false);
    EXPECT_FALSE(fs::exists(e_.ruta_autostart()));
}

TEST_F(Ajustes, ExclusionesAMedioEscribirNoLleganAlArchivo) {
    tab().input_exclusiones->setText(".git, build");
    // Adds ", b" to the field without confirming it, so the field and the confirmed value now
    // differ.
    QTest::keyClicks(tab().input_exclusiones, ", b");
    // setChecked does not move the keyboard focus, so it saves the file without confirming the
    // typed text by accident.
    tab().check_espejo->setChecked(true);  // another change saves the file meanwhile
    std::ifstream archivo(e_.ruta_config());
    const nlohmann::json doc = nlohmann::json::parse(archivo, nullptr, false);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["ajustes"]["exclusiones"], ".git, build");
    // Shows that the file was really written again after the typing. Without this, the check on
    // the exclusions could pass on the older save.
    EXPECT_EQ(doc["ajustes"]["modo_espejo"], true);
}

// Mirror mode moves Drive items to the trash: the user's click asks first,
// and nothing is saved or applied until they accept; turning it off and
// what the configuration sets are never asked about.
TEST_F(Ajustes, EspejoPreguntaAntesDeActivarse) {
    tab().establecer_bloqueado(false);
    int preguntas = 0;
    bool respuesta = false;
    // Takes the place of the question to the user: it counts how often it is asked and gives the
    // answer the test has chosen, so no modal dialog opens.
    tab().confirmar_espejo = [&] {
        ++preguntas;
        return respuesta;
    };
    // Answers true only for a readable file whose mirror setting is on. A missing file, a broken
    // one or an absent key all count as not saved.
    auto guardado = [&] {
        std::ifstream archivo(e_.ruta_config());
        const nlohmann::json doc = nlohmann::json::parse(archivo, nullptr, false);
        return doc.is_object() && doc["ajustes"].value("modo_espejo", false);
    };
    // A real mouse click goes the way the user goes, which asks first. Other tests use setChecked,
    // which stands for the program setting the value and is not asked about.
    QTest::mouseClick(tab().check_espejo, Qt::LeftButton);
    EXPECT_EQ(preguntas, 1);
    // After a refusal the box has to go back to unchecked, so that it does not show a mode that is
    // not in force.
    EXPECT_FALSE(tab().check_espejo->isChecked());
    EXPECT_FALSE(guardado());

    respuesta = true;
    QTest::mouseClick(tab().check_espejo, Qt::LeftButton);
    EXPECT_EQ(preguntas, 2);
    EXPECT_TRUE(tab().check_espejo->isChecked());
    EXPECT_TRUE(guardado());

    QTest::mouseClick(tab().check_espejo, Qt::LeftButton);
    // Still 2: turning the mode off went through without a third question, and the two checks
    // below show that it was applied and saved.
    EXPECT_EQ(preguntas, 2);
    EXPECT_FALSE(tab().check_espejo->isChecked());
    EXPECT_FALSE(guardado());
}

// The manual check against the update server emulator: each outcome gives the
// button back and tells the user once.
TEST_F(Ajustes, ComprobacionManualDeActualizaciones) {
    EmuladorActualizaciones servidor;
    // The address is set before the button is pressed, so the check talks to the emulator on this
    // machine.
    e_.entorno.poner("VELMOLARK_UPDATE_URL", servidor.url());
    TabAjustes& t = tab();
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        QString titulo;
        QString texto;
    };
    // The three outcomes of a check: an older version on the server counts as up to date, a 503
    // answer as an error, and 9.0.0 as an update. The error text is given only up to "Detalle: ",
    // since what follows depends on the failure, and so the texts are compared by their beginning.
    const Caso casos[] = {
        {"al dia", [&] { servidor.poner_documento(R"({"version": "1.0.0"})"); },
         "VelmoLark Enterprise",
         QStringLiteral("VelmoLark Enterprise v%1 ya cuenta con la versión más reciente "
                        "instalada.\nNo hay nuevas actualizaciones disponibles en este momento.")
             .arg(VERSION_ACTUAL)},
        {"servidor con error", [&] { servidor.responder_estado(503); },
         "Comprobación de Actualizaciones",
         "No fue posible contactar con el servidor oficial de actualizaciones (127.0.0.1)."
         "\n\nDetalle: "},
        {"version nueva",
         [&] { servidor.poner_documento(R"({"version": "9.0.0", "changelog": ["Más rápido"]})"); },
         "", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        caso.preparar();
        QString titulo;
        QString texto;
        bool dialogo = false;
        bool boton_deshabilitado = false;
        // Declared after the variables its handler writes to, so it is destroyed before them, also
        // when a fatal check leaves the loop early.
        QTimer usuario;
        usuario.setInterval(5);
        // Plays the user: every 5 ms it looks for an open modal dialog, notes what it says and
        // closes it. With none open both casts give null and nothing happens. The update dialog
        // counts only if it carries version 9.0.0 from the server's document.
        QObject::connect(&usuario, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* caja = qobject_cast<QMessageBox*>(modal)) {
                titulo = caja->windowTitle();
                texto = caja->text();
                caja->accept();
            } else if (auto* d = qobject_cast<DialogoActualizacion*>(modal)) {
                dialogo = d->datos().value("version").toString() == "9.0.0";
                d->reject();
            }
        });
        usuario.start();
        t.btn_actualizaciones->click();
        // Read right after the click, before the event loop runs again, because the button is
        // enabled once more as soon as the check ends.
        boton_deshabilitado = !t.btn_actualizaciones->isEnabled();
        EXPECT_EQ(t.btn_actualizaciones->text(), QStringLiteral(" Comprobando..."));
        // The return of the button and the arrival of the message are awaited separately, so the
        // test does not rely on which of them comes first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.btn_actualizaciones->isEnabled(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !titulo.isEmpty() || dialogo; }, 10000));
        usuario.stop();
        EXPECT_TRUE(boton_deshabilitado);
        EXPECT_EQ(t.btn_actualizaciones->text(), QStringLiteral(" Comprobar Actualizaciones"));
        if (caso.titulo.isEmpty()) {
            EXPECT_TRUE(dialogo) << "the update dialog with the server's document";
        } else {
            EXPECT_EQ(titulo, caso.titulo);
            EXPECT_TRUE(texto.startsWith(caso.texto)) << texto.toStdString();
        }
    }

    // No update server configured: said at once, nothing started.
    e_.entorno.poner("VELMOLARK_UPDATE_URL", "");
    QString texto;
    QTimer usuario;
    usuario.setInterval(5);
    QObject::connect(&usuario, &QTimer::timeout, [&] {
        if (auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texto = caja->text();
            caja->accept();
        }
    });
    usuario.start();
    // The click stays inside the message box until the timer accepts it, so the text is already
    // noted when it returns and no waiting is needed.
    t.btn_actualizaciones->click();
    usuario.stop();
    EXPECT_EQ(texto, mensaje_actualizaciones_desactivadas());
    // The button must not be left disabled on this path, as no check was started that could enable
    // it again later.
    EXPECT_TRUE(t.btn_actualizaciones->isEnabled());
}

// The wheel over a closed selector of the page scrolls the page; the setting
// under the mouse stays as it was.
TEST_F(Ajustes, LaRuedaSobreUnSelectorDesplazaLaPaginaSinCambiarElAjuste) {
    // The window is made low on purpose, so that the page does not fit and there is something to
    // scroll.
    ventana().resize(1100, 560);
    ventana().show();
    ventana().pestanas()->setCurrentWidget(&tab());
    // Lets the pending layout work run; before that the scroll bar's range would not yet reflect
    // the real height of the page.
    QApplication::processEvents();
    auto* scroll = tab().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* barra = scroll->verticalScrollBar();
    ASSERT_GT(barra->maximum(), 0) << "the page must be taller than the window";
    const struct {
        const char* nombre;
        QComboBox* combo;
    } casos[] = {{"idioma", tab().combo_idioma},
                 {"tema", tab().combo_tema},
                 {"hilos", tab().combo_hilos},
                 {"limite de subida", tab().combo_ancho_banda}};
    for (const auto& caso : casos) {
        // At the first entry a wheel step downwards has somewhere to go, so a selector that took
        // the event would move to index 1 and be noticed. The bar likewise starts at the top,
        // where any scrolling down raises its value.
        caso.combo->setCurrentIndex(0);
        barra->setValue(0);
        const QPoint centro = caso.combo->rect().center();
        // An angle of -120 is one notch of an ordinary wheel towards the user. The event goes
        // directly to the selector, so the real position of the mouse does not matter.
        QWheelEvent rueda(QPointF(centro), QPointF(caso.combo->mapToGlobal(centro)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(caso.combo, &rueda);
        EXPECT_EQ(caso.combo->currentIndex(), 0) << caso.nombre;
        // Ignoring the wheel is not enough: the event has to be passed on to the page, or the user
        // would be stuck whenever the mouse rests on a selector.
        EXPECT_GT(barra->value(), 0) << caso.nombre;
    }
}
