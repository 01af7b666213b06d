/*
 * Builds the real main window against a throwaway data folder and checks what it shows, logs and
 * writes back. The fixture redirects the environment to a temporary directory and replaces the
 * tray check and the system-theme probe with lambdas over shared atomics. A test seeds
 * config_sync.json and a credential where it needs them, calls crear(), and then reads the
 * widgets, the console text and the file. Seeding has to come before crear(), because the window
 * loads its configuration while it is being constructed. Delayed start-up steps are found as
 * timers by object name. Theme, language and the floating notice are process-wide, so the fixture
 * resets them after each test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "services/credenciales.h"
#include "support/entorno_prueba.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/opciones_traducidas.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_logs.h"
#include "ui/tabs/tab_programacion.h"
#include "utils/i18n.h"
#include "utils/seguridad_local.h"

using json = nlohmann::ordered_json;

namespace {

// A file that cannot be opened and an empty file both come back as an empty string, so a missing
// configuration shows up as a failed comparison or a failed parse in the caller.
QString leer(const QString& ruta) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(archivo.readAll());
}

// A failing ASSERT leaves only this helper, not the test that called it; the test goes on with the
// failure recorded. QFile closes and flushes on return, so a window built right afterwards reads
// the full contents.
void escribir(const QString& ruta, const QByteArray& contenido) {
    QFile archivo(ruta);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    archivo.write(contenido);
}

// Every text a tab shows: labels, buttons, check boxes and selector items.
QStringList textos_de(QWidget* raiz) {
    QStringList textos;
    // findChildren searches the whole subtree, so texts in nested panels count too. The same tab
    // read twice gives its texts in a comparable order, which the language test relies on.
    for (QLabel* lbl : raiz->findChildren<QLabel*>()) {
        textos << lbl->text();
    }
    // Push buttons and check boxes both derive from QAbstractButton, so one search covers the two
    // kinds.
    for (QAbstractButton* boton : raiz->findChildren<QAbstractButton*>()) {
        textos << boton->text();
    }
    for (QComboBox* combo : raiz->findChildren<QComboBox*>()) {
        // Selector entries are model data, not child widgets, so they have to be read one by one
        // from the combo.
        for (int i = 0; i < combo->count(); ++i) {
            textos << combo->itemText(i);
        }
    }
    return textos;
}

// Holds one window at a time together with everything it depends on. Tests change the atomics to
// change what the window sees of the desktop, even after it has been built.
class Ventana : public ::testing::Test {
  protected:
    // The hooks are static and the window consults them while starting, so they are installed
    // here, before a test can call crear().
    void SetUp() override {
        ASSERT_TRUE(raiz_.isValid());
        datos_ = raiz_.filePath(QStringLiteral("datos"));
        // Nothing of the real user's desktop is touched: data, the per-user
        // folder, autostart and file-manager entries all live in the test.
        entorno_.poner("VELMOLARK_DATA_DIR", datos_.toStdString());
        entorno_.poner("LOCALAPPDATA", raiz_.filePath(QStringLiteral("local")).toStdString());
        entorno_.poner("XDG_DATA_HOME", raiz_.filePath(QStringLiteral("xdg_datos")).toStdString());
        entorno_.poner("XDG_CONFIG_HOME",
                       raiz_.filePath(QStringLiteral("xdg_config")).toStdString());
        // QFile does not create parent folders, and tests write the configuration before any
        // window exists, so the folder has to be there first.
        QDir().mkpath(datos_);
        // These flags are held by shared_ptr and copied into the lambdas. A probe still running on
        // another thread keeps them alive even if the fixture has already gone.
        bandeja_ = std::make_shared<std::atomic<bool>>(true);
        tema_sistema_ = std::make_shared<std::atomic<bool>>(false);
        hilo_sonda_ = std::make_shared<std::atomic<QThread*>>(nullptr);
        VentanaPrincipal::establecer_deteccion_bandeja([b = bandeja_] { return b->load(); });
        VentanaPrincipal::establecer_sonda_tema_sistema(
            [oscuro = tema_sistema_, hilo = hilo_sonda_]() -> std::string {
                // Records which thread asked, so that a test can prove the probe ran off the
                // interface thread, or did not run at all.
                hilo->store(QThread::currentThread());
                return oscuro->load() ? "oscuro" : "claro";
            });
    }

    // The window goes first, while the hooks it may consult are still in place. The notice is
    // closed next, and the process-wide state is reset last.
    void TearDown() override {
        ventana_.reset();
        if (NotificacionFlotante* activa = NotificacionFlotante::instancia_activa()) {
            activa->animar_cierre();
        }
        // Objects passed to deleteLater() wait for an event loop, and none runs between tests.
        // Delivering the deferred deletions here keeps them from reaching the next test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The hooks belong to the class, not to a window, so without this the lambdas of one test
        // would still be installed after it ended.
        VentanaPrincipal::establecer_deteccion_bandeja({});
        VentanaPrincipal::establecer_sonda_tema_sistema({});
        // The tests assume a light theme and Spanish texts at the start. One that ended in
        // "oscuro" or "en" would otherwise change the results of the next.
        establecer_tema(QStringLiteral("claro"));
        establecer_idioma_global("es");
    }

    QString ruta_config() const {
        return QDir(datos_).filePath(QStringLiteral("config_sync.json"));
    }

    // Parsing with exceptions turned off yields a discarded value for missing or broken text. Such
    // a value is not an object, so callers can check is_object() instead of catching.
    json config_en_disco() const {
        return json::parse(leer(ruta_config()).toStdString(), nullptr, false);
    }

    void guardar_config(const json& documento) {
        escribir(ruta_config(), QByteArray::fromStdString(documento.dump(4)));
    }

    // The expiry lies 3600 beyond reloj_real(), so the token still counts as current, and its
    // renewal address is on the local machine. Call it before crear(), since the window decides on
    // its start-up steps from what it finds then.
    void guardar_credencial() {
        DatosCredencial d;
        d.token = "acceso";
        d.refresh_token = "renovacion";
        d.token_uri = "http://127.0.0.1:9/token";
        d.client_id = "cliente";
        d.scopes = {"https://www.googleapis.com/auth/drive"};
        d.expiry = reloj_real() + 3600;
        ASSERT_TRUE(guardar_archivo_protegido(
            QDir(datos_).filePath(QStringLiteral("token.pickle")).toStdString(),
            d.a_json().dump()));
    }

    // make_unique finishes the new window before the assignment destroys the old one, so two would
    // briefly coexist. Tests that build several windows in a loop reset ventana_ at the end of
    // each pass. The returned reference is valid until that reset.
    VentanaPrincipal& crear(const QString& ruta = QString(), bool oculto = false) {
        ventana_ = std::make_unique<VentanaPrincipal>(ruta, oculto);
        return *ventana_;
    }

    QString consola() const { return ventana_->pestana_logs()->texto(); }

    // Returns null if the window did not create the timer or has already deleted it. Tests read
    // null as "this step is not scheduled", so check it before asking for the interval.
    QTimer* timer(const char* nombre) const {
        return ventana_->findChild<QTimer*>(QLatin1String(nombre));
    }

    // Fires a start-up step now instead of waiting for its delay.
    void disparar(const char* nombre) {
        QTimer* t = timer(nombre);
        ASSERT_NE(t, nullptr) << nombre;
        // Restarting with an interval of zero makes the timer fire on the next pass of the event
        // loop, which the wait below provides.
        t->start(0);
        // The timer is looked up by name on each try instead of through t, because the step may
        // delete its timer after firing and leave t dangling.
        QTRY_VERIFY(timer(nombre) == nullptr || !timer(nombre)->isActive());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // No notice and a notice without its message label both give an empty string, so a comparison
    // with an expected message fails in either case without touching a null pointer.
    static QString toast_activo() {
        NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
        if (toast == nullptr) {
            return QString();
        }
        auto* lbl = toast->findChild<QLabel*>(QStringLiteral("MensajeToast"));
        return lbl ? lbl->text() : QString();
    }

    // Members are destroyed in reverse order, so the window declared last goes before the
    // environment and the temporary folder it works in. Keep ventana_ at the end when adding
    // members.
    QTemporaryDir raiz_;
    QString datos_;
    EntornoPrueba entorno_;
    std::shared_ptr<std::atomic<bool>> bandeja_;
    std::shared_ptr<std::atomic<bool>> tema_sistema_;
    // Thread that last ran the probe; null until the first run. Tests store null again to detect
    // whether a later poll calls the probe.
    std::shared_ptr<std::atomic<QThread*>> hilo_sonda_;
    std::unique_ptr<VentanaPrincipal> ventana_;
};

}  // namespace

TEST_F(Ventana, PrimerArranqueSinArchivoCreaLaConfiguracionPorDefecto) {
    VentanaPrincipal& v = crear();

    // The frame.
    EXPECT_TRUE(v.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(v.windowTitle(), QStringLiteral("VelmoLark Enterprise"));
    // The minimum size may be at most 1366 by 720 (768 - 48); a larger minimum would keep the
    // window from shrinking to that area.
    EXPECT_LE(v.minimumWidth(), 1366);
    EXPECT_LE(v.minimumHeight(), 768 - 48);
    QTabWidget* tabs = v.pestanas();
    // A hard assertion, because the loop below indexes six tabs and six expected titles.
    ASSERT_EQ(tabs->count(), 6);
    const QStringList esperados = {
        QStringLiteral("Panel Principal"), QStringLiteral("Explorador Drive"),
        QStringLiteral("Automatización"),  QStringLiteral("Actividad"),
        QStringLiteral("Consola"),         QStringLiteral("Ajustes")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->tabText(i), esperados[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
    }
    // Other tests open the console by its index 4, so moving this tab means changing them too.
    EXPECT_EQ(tabs->widget(4), v.pestana_logs());

    // The tray and its menu.
    auto* tray = v.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(tray->contextMenu(), nullptr);
    QStringList entradas;
    // Separators are listed as well, which fixes the position of each entry. Tests reach "Abrir
    // Ventana" as action 0 and "Sincronizar Ahora" as action 1.
    for (QAction* accion : tray->contextMenu()->actions()) {
        entradas << (accion->isSeparator() ? QStringLiteral("---") : accion->text());
    }
    EXPECT_EQ(entradas,
              (QStringList{QStringLiteral("Abrir Ventana"), QStringLiteral("Sincronizar Ahora"),
                           QStringLiteral("---"), QStringLiteral("Salir de VelmoLark")}));
    // Signed out: the tray cannot start a run.
    EXPECT_FALSE(tray->contextMenu()->actions().at(1)->isEnabled());

    // Start-up timers: the theme poll and the update check; no catch-up run.
    ASSERT_NE(timer("timer_tema_so"), nullptr);
    EXPECT_TRUE(timer("timer_tema_so")->isActive());
    EXPECT_EQ(timer("timer_tema_so")->interval(), 3500);
    ASSERT_NE(timer("timer_actualizaciones"), nullptr);
    EXPECT_EQ(timer("timer_actualizaciones")->interval(), 4000);
    // With no folders and no credential there is nothing to catch up on, and a visible start has
    // nothing to hide, so neither timer may exist.
    EXPECT_EQ(timer("timer_sync_arranque"), nullptr);
    EXPECT_EQ(timer("timer_ocultar_inicio"), nullptr);
    EXPECT_FALSE(consola().contains(QStringLiteral("[Catch-up Sync]")));

    // The file, byte for byte in its format: four spaces, keys in order.
    const json esperado = {
        {"carpetas", json::array()},
        {"ajustes",
         {{"auto_sync", false},
          {"frecuencia", "1 hora"},
          {"notificaciones", true},
          {"exclusiones",
           ".git, node_modules, env, venv, __pycache__, *.tmp, .sync_icon.ico, desktop.ini, "
           "Thumbs.db, ~$*"},
          {"modo_espejo", false},
          {"hilos_velocidad", "x5 (Equilibrado)"},
          {"inicio_windows", false},
          {"ancho_banda", "Sin límite (Máxima velocidad)"},
          {"limite_papelera", "100"},
          {"tema", "sistema"}}},
        {"cuenta", json::object()},
        {"idioma", "es"},
    };
    // The raw text is compared, not a parsed document, so indentation and key order count. The
    // json alias is ordered_json, which keeps the order in which the expected literal is written.
    EXPECT_EQ(leer(ruta_config()).toStdString(), esperado.dump(4));
    // Nothing but the file itself: no temporary left behind.
    EXPECT_EQ(QDir(datos_).entryList({QStringLiteral("*config*")},
                                     QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("config_sync.json")});
}

// Each case seeds one file, builds a window and checks the controls, then the saved file. One set
// of expected values serves both checks, so a control and the disk cannot disagree unnoticed.
TEST_F(Ventana, ArchivosGuardadosSeCarganYQuedanEnDiscoComoMuestranLosControles) {
    // One seeded file and the state it must lead to. Where the file lacks a value or holds an
    // unusable one, the expected field is the default.
    struct Caso {
        const char* nombre;
        // Kept as raw bytes because several cases are not valid JSON and the copy kept aside is
        // compared with them byte for byte.
        QByteArray contenido;
        bool apartado;  // the original is kept aside under another name
        const char* idioma;
        const char* tema;
        bool notificaciones;
        bool espejo;
        const char* hilos;
        const char* ancho_banda;
        const char* frecuencia;
        const char* exclusiones;
        std::vector<std::string> locales;
        const char* correo;  // "" when no profile is kept
        const char* aviso;   // a log line that must appear, or ""
    };
    // The exclusions expected whenever a file gives none.
    const char* const DEF_EXCL =
        ".git, node_modules, env, venv, __pycache__, *.tmp, .sync_icon.ico, desktop.ini, "
        "Thumbs.db, ~$*";
    // A value the selector does not know falls back to its default: "x12 Imposible" ends as "x5
    // (Equilibrado)", while the short "Sin límite" ends as the full entry. Wrong types are dropped
    // field by field: in "tipos equivocados" the frequency "2 horas" survives beside the rejected
    // notificaciones, and nothing is set aside. A root that is not an object, or folders that are
    // not a list, do cause the original to be kept aside.
    const std::vector<Caso> casos = {
        {"valido",
         R"({"carpetas": [{"local": "/datos/fotos", "drive": "Fotos", "id_drive": "abc",
              "id_padre_drive": null, "ruta_drive_visual": "Mi unidad / Fotos",
              "proveedor": "google_drive", "propia": 7}],
             "ajustes": {"auto_sync": false, "frecuencia": "6 horas", "notificaciones": false,
              "exclusiones": "*.bak", "modo_espejo": true, "hilos_velocidad": "x8",
              "inicio_windows": false, "ancho_banda": "2 MB/s", "tema": "oscuro"},
             "cuenta": {"nombre": "Ana", "correo": "ana@example.com", "foto_url": "",
              "limite_bytes": 16106127360, "uso_bytes": 1234},
             "idioma": "en"})",
         false,
         "en",
         "oscuro",
         false,
         true,
         "x8",
         "2 MB/s",
         "6 horas",
         "*.bak",
         {"/datos/fotos"},
         "ana@example.com",
         ""},
        {"claves antiguas",
         R"({"carpetas": [{"ruta_local": "/viejo/docs", "nombre_drive": "Docs"}],
             "ajustes": {"hilos_velocidad": "x12 Imposible", "ancho_banda": "Sin límite"}})",
         false,
         "es",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {"/viejo/docs"},
         "",
         ""},
        {"truncado",
         R"({"carpetas": [{"local": "/datos/fotos", "drive": "Fo)",
         true,
         "es",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {},
         "",
         "se conserva como config_sync.json.ilegible-"},
        {"no es JSON",
         "carpetas = /datos",
         true,
         "es",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {},
         "",
         "se conserva como config_sync.json.ilegible-"},
        {"lista en lugar de objeto",
         "[1, 2, 3]",
         true,
         "es",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {},
         "",
         "se conserva como"},
        {"tipos equivocados",
         R"({"carpetas": [], "ajustes": {"notificaciones": "no", "modo_espejo": 1,
              "hilos_velocidad": 8, "tema": ["oscuro"], "frecuencia": "2 horas"},
             "cuenta": "ana", "idioma": 5})",
         false,
         "es",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "2 horas",
         DEF_EXCL,
         {},
         "",
         "'ajustes.notificaciones'"},
        {"carpetas que no son lista",
         R"({"carpetas": {"local": "/datos/fotos"}, "idioma": "en"})",
         true,
         "en",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {},
         "",
         "'carpetas' no es una lista"},
        {"objeto vacío",
         "{}",
         false,
         "es",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {},
         "",
         ""},
        {"sin ajustes",
         R"({"carpetas": [{"local": "/datos/musica", "drive": "Musica"}], "idioma": "en"})",
         false,
         "en",
         "sistema",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {"/datos/musica"},
         "",
         ""},
        {"oscuro sin sesión",
         R"({"carpetas": [], "ajustes": {"tema": "oscuro"}, "cuenta": {}, "idioma": "es"})",
         false,
         "es",
         "oscuro",
         true,
         false,
         "x5 (Equilibrado)",
         "Sin límite (Máxima velocidad)",
         "1 hora",
         DEF_EXCL,
         {},
         "",
         ""},
    };

    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A copy set aside by an earlier case would upset the count of such files, so each case
        // starts from an empty folder.
        QDir(datos_).removeRecursively();
        QDir().mkpath(datos_);
        escribir(ruta_config(), caso.contenido);

        VentanaPrincipal& v = crear();
        TabAjustes* ajustes = v.pestana_ajustes();
        EXPECT_EQ(obtener_idioma_global(), caso.idioma);
        // The language selector holds Spanish at index 0 and English at index 1.
        EXPECT_EQ(ajustes->combo_idioma->currentIndex(), std::string(caso.idioma) == "es" ? 0 : 1);
        EXPECT_EQ(v.tema_preferido(), QString::fromUtf8(caso.tema));
        // The preference and the theme in effect differ: "sistema" comes out as "claro" here
        // because the fixture's probe reports a light desktop.
        EXPECT_EQ(obtener_tema_actual(), std::string(caso.tema) == "oscuro"
                                             ? QStringLiteral("oscuro")
                                             : QStringLiteral("claro"));
        EXPECT_EQ(ajustes->check_notificaciones->isChecked(), caso.notificaciones);
        EXPECT_EQ(ajustes->check_espejo->isChecked(), caso.espejo);
        // The file's values, whatever language the list shows them in.
        EXPECT_EQ(valor_guardado(ajustes->combo_hilos), QString::fromUtf8(caso.hilos));
        EXPECT_EQ(valor_guardado(ajustes->combo_ancho_banda), QString::fromUtf8(caso.ancho_banda));
        EXPECT_EQ(valor_guardado(v.pestana_programacion()->combo_minutos),
                  QString::fromUtf8(caso.frecuencia));
        EXPECT_EQ(ajustes->input_exclusiones->text(), QString::fromUtf8(caso.exclusiones));
        std::vector<std::string> locales;
        // The order matters in this comparison: folders must be loaded in the order in which the
        // file lists them.
        for (const CarpetaSincronizada& c : v.carpetas()) {
            locales.push_back(c.local);
        }
        EXPECT_EQ(locales, caso.locales);
        EXPECT_EQ(v.obtener_info_cuenta_google().value(QStringLiteral("correo")).toString(),
                  QString::fromUtf8(caso.correo));
        if (*caso.aviso != '\0') {
            EXPECT_TRUE(consola().contains(QString::fromUtf8(caso.aviso)))
                << consola().toStdString();
        }
        // Nothing was shown while loading, whatever the notification switch.
        EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);

        // The original survives aside, byte for byte, when it could not be
        // carried over whole.
        const QStringList apartados =
            QDir(datos_).entryList({QStringLiteral("config_sync.json.ilegible-*")}, QDir::Files);
        // Must be a hard assertion, since first() on an empty list is not allowed.
        ASSERT_EQ(apartados.size(), caso.apartado ? 1 : 0);
        if (caso.apartado) {
            EXPECT_EQ(leer(QDir(datos_).filePath(apartados.first())).toUtf8(), caso.contenido);
            EXPECT_TRUE(consola().contains(apartados.first()));
        }

        // On disk: what the controls show, in the file's own order.
        const json disco = config_en_disco();
        // Stops here if the file was not saved as valid JSON; the indexing below would otherwise
        // work on a discarded value.
        ASSERT_TRUE(disco.is_object());
        std::vector<std::string> claves;
        for (auto it = disco.begin(); it != disco.end(); ++it) {
            claves.push_back(it.key());
        }
        EXPECT_EQ(claves, (std::vector<std::string>{"carpetas", "ajustes", "cuenta", "idioma"}));
        // No seeded file contains limite_papelera, so "100" also proves that a missing setting is
        // filled in with its default on saving.
        const json esperado_ajustes = {
            {"auto_sync", false},
            {"frecuencia", caso.frecuencia},
            {"notificaciones", caso.notificaciones},
            {"exclusiones", caso.exclusiones},
            {"modo_espejo", caso.espejo},
            {"hilos_velocidad", caso.hilos},
            {"inicio_windows", false},
            {"ancho_banda", caso.ancho_banda},
            {"limite_papelera", "100"},
            {"tema", caso.tema},
        };
        // Comparing the dumped text checks the order of the settings as well as their values.
        EXPECT_EQ(disco["ajustes"].dump(), esperado_ajustes.dump());
        EXPECT_EQ(disco["idioma"], caso.idioma);
        ASSERT_EQ(disco["carpetas"].size(), caso.locales.size());
        for (std::size_t i = 0; i < caso.locales.size(); ++i) {
            EXPECT_EQ(disco["carpetas"][i]["local"], caso.locales[i]);
            // The entry read from the old key ruta_local must be saved under local alone, not
            // under both.
            EXPECT_FALSE(disco["carpetas"][i].contains("ruta_local"));
        }
        // value() throws on anything but an object, so this line also requires the text "ana"
        // seeded as an account to have been replaced by an object.
        EXPECT_EQ(disco["cuenta"].value("correo", std::string()), caso.correo);
        // TearDown runs once, after the whole loop, so its resets are repeated for each case.
        // Without them the first case would leave "oscuro" and "en" in force for the second.
        ventana_.reset();
        establecer_tema(QStringLiteral("claro"));
        establecer_idioma_global("es");
    }
}

TEST_F(Ventana, UnaEntradaConClavesPropiasYElPerfilSobrevivenAlGuardado) {
    // The unknown key "propia" comes first on purpose, so that a save which put known keys in
    // front would be noticed. 9007199254740993 is 2^53 + 1; passing through a double would turn it
    // into 9007199254740992.
    guardar_config(json::parse(R"({"carpetas": [{"propia": 7, "local": "/datos/fotos",
        "drive": "Fotos", "id_drive": null, "id_padre_drive": "padre",
        "ruta_drive_visual": null, "proveedor": "google_drive"}],
        "cuenta": {"nombre": "Ana", "correo": "ana@example.com", "foto_url": "http://f",
        "limite_bytes": null, "uso_bytes": 9007199254740993}})"));
    // No save is requested: building the window is enough to rewrite the file, so everything
    // checked below has been through one load and one save.
    crear();
    const json disco = config_en_disco();
    const json entrada = disco["carpetas"][0];
    std::vector<std::string> claves;
    for (auto it = entrada.begin(); it != entrada.end(); ++it) {
        claves.push_back(it.key());
    }
    EXPECT_EQ(claves,
              (std::vector<std::string>{"propia", "local", "drive", "id_drive", "id_padre_drive",
                                        "ruta_drive_visual", "proveedor"}));
    EXPECT_EQ(entrada["propia"], 7);
    EXPECT_EQ(entrada["id_padre_drive"], "padre");
    // The profile in its own order, the unlimited quota as null and a byte
    // count beyond double precision intact.
    EXPECT_EQ(
        disco["cuenta"].dump(),
        R"({"nombre":"Ana","correo":"ana@example.com","foto_url":"http://f","limite_bytes":null,"uso_bytes":9007199254740993})");
}

TEST_F(Ventana, UnArchivoIlegibleQueNoSePuedeApartarNoSeSobrescribe) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    escribir(ruta_config(), "{roto");
    // Without write permission on the folder nothing in it can be renamed or created, so the
    // attempt to set the file aside fails. The file itself can still be read.
    QFile::setPermissions(datos_, QFile::ReadOwner | QFile::ExeOwner);
    crear();
    // The folder is writable again before the explicit save. If the text is still intact after it,
    // the window itself is holding back, and not merely being stopped by the permissions. The
    // temporary directory also needs this to be removed.
    QFile::setPermissions(datos_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ventana_->guardar_configuracion();
    EXPECT_EQ(leer(ruta_config()), QStringLiteral("{roto"));
    EXPECT_TRUE(consola().contains(QStringLiteral("no se escribirá encima")));
}

TEST_F(Ventana, ConCarpetasYCredencialSeProgramaLaSincronizacionDeArranque) {
    guardar_config(json::parse(R"({"carpetas": [{"local": "/datos/fotos", "drive": "Fotos"}]})"));
    guardar_credencial();
    // The second argument asks for a hidden start, which is why timer_ocultar_inicio is expected
    // further down.
    VentanaPrincipal& v = crear(QString(), true);
    ASSERT_NE(timer("timer_sync_arranque"), nullptr);
    EXPECT_EQ(timer("timer_sync_arranque")->interval(), 2500);
    EXPECT_TRUE(consola().contains(
        QStringLiteral("[Catch-up Sync] Escaneo de arranque iniciado en segundo plano...")));
    // The profile request is due at 1500 ms, before the start-up run at 2500 ms.
    ASSERT_NE(timer("timer_perfil_google"), nullptr);
    EXPECT_EQ(timer("timer_perfil_google")->interval(), 1500);
    auto* tray = v.findChild<QSystemTrayIcon*>();
    // The counterpart of the first-start test, where the same entry is disabled for lack of a
    // credential.
    EXPECT_TRUE(tray->contextMenu()->actions().at(1)->isEnabled());

    // Hidden start with a tray: never shown, gone after 100 ms.
    ASSERT_NE(timer("timer_ocultar_inicio"), nullptr);
    EXPECT_EQ(timer("timer_ocultar_inicio")->interval(), 100);
    disparar("timer_ocultar_inicio");
    EXPECT_FALSE(v.isVisible());
}

TEST_F(Ventana, UnaRutaEntregadaSustituyeALaSincronizacionDeArranque) {
    guardar_config(json::parse(R"({"carpetas": [{"local": "/datos/fotos", "drive": "Fotos"}]})"));
    guardar_credencial();
    // Folder and credential are the ones that schedule a run in the test above. With a path handed
    // in, the delivery step at 600 ms takes the place of that run.
    crear(raiz_.path());
    EXPECT_EQ(timer("timer_sync_arranque"), nullptr);
    ASSERT_NE(timer("timer_entrega_ruta"), nullptr);
    EXPECT_EQ(timer("timer_entrega_ruta")->interval(), 600);
    EXPECT_FALSE(consola().contains(QStringLiteral("[Catch-up Sync]")));
}

TEST_F(Ventana, ArranqueOcultoSinBandejaQuedaMinimizadoYRecuperable) {
    // Set before the window is built, so there is no tray from the first check on. A hidden window
    // could not be brought back then, which is why it has to end up minimised.
    bandeja_->store(false);
    VentanaPrincipal& v = crear(QString(), true);
    disparar("timer_ocultar_inicio");
    EXPECT_TRUE(v.isVisible());
    EXPECT_TRUE(v.isMinimized());
    v._restaurar_al_frente();
    EXPECT_TRUE(v.isVisible());
    EXPECT_FALSE(v.isMinimized());
}

TEST_F(Ventana, CerrarOcultaEnLaBandejaOMinimizaSinElla) {
    for (const bool con_bandeja : {true, false}) {
        SCOPED_TRACE(con_bandeja ? "con bandeja" : "sin bandeja");
        // The detection lambda reads this flag each time it is called, so storing it here is
        // enough for the window of this pass.
        bandeja_->store(con_bandeja);
        VentanaPrincipal& v = crear();
        v.show();
        auto* cerrar = v.findChild<QPushButton*>(QStringLiteral("BotonCerrar"));
        ASSERT_NE(cerrar, nullptr);
        EXPECT_EQ(cerrar->text(), QStringLiteral("✕"));
        // The click goes through the frame's own button, which only sends the window to the
        // background. QWidget::close() takes the other path and ends the application, as a later
        // test checks.
        QTest::mouseClick(cerrar, Qt::LeftButton);
        if (con_bandeja) {
            EXPECT_FALSE(v.isVisible());
        } else {
            EXPECT_TRUE(v.isVisible());
            EXPECT_TRUE(v.isMinimized());
        }
        EXPECT_EQ(toast_activo(),
                  QStringLiteral("VelmoLark Enterprise continúa operando en segundo plano."));
        // Hiding stops nothing: the theme poll still runs.
        EXPECT_TRUE(timer("timer_tema_so")->isActive());

        auto* tray = v.findChild<QSystemTrayIcon*>();
        // A context activation opens the tray menu and must leave the window where it is. Only the
        // Trigger below brings it back.
        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        // Written to fit both passes: the window is hidden in one and minimised in the other, and
        // neither counts as being in front.
        EXPECT_EQ(v.isVisible() && !v.isMinimized(), false);
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(v.isVisible());
        EXPECT_FALSE(v.isMinimized());

        QTest::mouseClick(cerrar, Qt::LeftButton);
        // The menu entry is a second way back, separate from the icon's own activation, so the
        // window is closed again to test it.
        tray->contextMenu()->actions().at(0)->trigger();  // "Abrir Ventana"
        EXPECT_TRUE(v.isVisible());
        EXPECT_FALSE(v.isMinimized());
        ventana_.reset();
    }
}

TEST_F(Ventana, ConNotificacionesApagadasNoHayAvisos) {
    guardar_config(json::parse(R"({"ajustes": {"notificaciones": false}})"));
    VentanaPrincipal& v = crear();
    v.show();
    // Each of these three calls shows a notice when notifications are on, so the null check
    // afterwards covers three separate sources.
    v.minimize_to_tray();
    v.cambiar_tema(QStringLiteral("oscuro"));
    v.abrir_logs_diagnostico();
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);
    // Only the notice is suppressed; the request still switches to the console.
    EXPECT_EQ(v.pestanas()->currentIndex(), 4);
}

TEST_F(Ventana, ElCambioDeTemaLlegaATodasLasPestanasYSeGuarda) {
    VentanaPrincipal& v = crear();
    // A fixed size gives both rounds of pictures the same dimensions, so a difference comes from
    // the content and not from the layout.
    v.resize(1080, 780);
    std::vector<QImage> antes;
    for (int i = 0; i < 6; ++i) {
        // The page is made current before it is grabbed, in both rounds, so that each picture
        // shows it in the same state.
        v.pestanas()->setCurrentIndex(i);
        antes.push_back(v.pestanas()->widget(i)->grab().toImage());
    }
    const QString estilo_barra = v.findChild<QWidget*>(QStringLiteral("BarraTitulo"))->styleSheet();

    // Through the Settings tab's signal, as the user would: one handler run.
    Q_EMIT v.pestana_ajustes()->tema_cambiado(QStringLiteral("oscuro"));
    EXPECT_EQ(obtener_tema_actual(), QStringLiteral("oscuro"));
    EXPECT_EQ(v.tema_preferido(), QStringLiteral("oscuro"));
    for (int i = 0; i < 6; ++i) {
        v.pestanas()->setCurrentIndex(i);
        EXPECT_NE(v.pestanas()->widget(i)->grab().toImage(), antes[i]) << "pestaña " << i;
    }
    EXPECT_NE(v.findChild<QWidget*>(QStringLiteral("BarraTitulo"))->styleSheet(), estilo_barra);
    EXPECT_EQ(config_en_disco()["ajustes"]["tema"], "oscuro");
    EXPECT_EQ(toast_activo(), QStringLiteral("Tema de la interfaz actualizado."));
    // Counting the line shows that the handler ran once; a second connection to the signal would
    // log it twice. The line names the preference and the theme in effect separately because
    // "sistema" makes them differ.
    EXPECT_EQ(
        consola().count(QStringLiteral("[Tema] Preferencia de tema: oscuro (Efectivo: oscuro)")),
        1);

    // An unknown preference is read as "sistema".
    v.cambiar_tema(QStringLiteral("violeta"));
    EXPECT_EQ(v.tema_preferido(), QStringLiteral("sistema"));
    // "sistema" resolves through the probe, which still reports a light desktop, so the window
    // leaves the dark theme.
    EXPECT_EQ(obtener_tema_actual(), QStringLiteral("claro"));
}

TEST_F(Ventana, ElCambioDeIdiomaLlegaATodasLasPestanasYSeGuarda) {
    VentanaPrincipal& v = crear();
    std::vector<QStringList> antes;
    for (int i = 0; i < 6; ++i) {
        // Taken in Spanish before the switch. The later comparison then shows for each tab on its
        // own that the new language reached it.
        antes.push_back(textos_de(v.pestanas()->widget(i)));
    }
    // Logged before the switch, to check at the end that retranslating the interface does not
    // rebuild the console.
    v.log(QStringLiteral("línea anterior"));
    v.cambiar_idioma(QStringLiteral("en"));
    EXPECT_EQ(obtener_idioma_global(), "en");
    EXPECT_EQ(v.pestanas()->tabText(0), QStringLiteral("Main Dashboard"));
    EXPECT_EQ(v.pestanas()->tabText(4), QStringLiteral("Console"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(textos_de(v.pestanas()->widget(i)), antes[i]) << "pestaña " << i;
    }
    EXPECT_EQ(config_en_disco()["idioma"], "en");
    EXPECT_EQ(toast_activo(), QStringLiteral("Interface language updated."));
    EXPECT_TRUE(consola().contains(QStringLiteral("[i18n] Language changed to: en")));
    // Lines already in the console stay as they were.
    EXPECT_TRUE(consola().contains(QStringLiteral("línea anterior")));
}

TEST_F(Ventana, ElTemaDelSistemaSeSondeaFueraDelHiloDeLaInterfaz) {
    VentanaPrincipal& v = crear();
    // The start-up probe has answered.
    QTRY_COMPARE(v.registro_hilos()->en_ejecucion(), 0);
    // A finished thread may have left its answer queued for this one. It is delivered now, so that
    // the old "claro" cannot arrive after the flag below is flipped.
    QApplication::processEvents();
    ASSERT_EQ(v.tema_preferido(), QStringLiteral("sistema"));
    ASSERT_EQ(obtener_tema_actual(), QStringLiteral("claro"));

    tema_sistema_->store(true);
    // Runs one poll directly instead of waiting out the 3500 ms interval of the timer.
    v._verificar_cambio_tema_so();
    QTRY_COMPARE(obtener_tema_actual(), QStringLiteral("oscuro"));
    EXPECT_NE(hilo_sonda_->load(), QApplication::instance()->thread());
    EXPECT_EQ(consola().count(QStringLiteral(
                  "[Tema] Cambio de tema del sistema operativo detectado -> Modo Oscuro")),
              1);
    // The poll neither saves nor shows anything.
    EXPECT_EQ(config_en_disco()["ajustes"]["tema"], "sistema");
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);

    // With a fixed preference the system is not followed.
    v.cambiar_tema(QStringLiteral("claro"), false);
    // Clearing the record turns it into a detector: if it is still null after the poll, the probe
    // was not called.
    hilo_sonda_->store(nullptr);
    v._verificar_cambio_tema_so();
    QApplication::processEvents();
    EXPECT_EQ(hilo_sonda_->load(), nullptr);
    EXPECT_EQ(obtener_tema_actual(), QStringLiteral("claro"));
}

TEST_F(Ventana, UnaSondaLentaNoDetieneElArranqueYSuRespuestaLlegaDespues) {
    // Shared with the lambda by value, so the probe thread can still read the flag if it outlives
    // this test's scope.
    auto liberar = std::make_shared<std::atomic<bool>>(false);
    // Replaces the fixture's probe, and has to do so before crear(), which starts the first probe.
    VentanaPrincipal::establecer_sonda_tema_sistema([liberar]() -> std::string {
        while (!liberar->load()) {
            QThread::yieldCurrentThread();
        }
        return "oscuro";
    });
    // The probe cannot answer until liberar is set further down, so a constructor that waited for
    // it without limit would hang here.
    VentanaPrincipal& v = crear();
    // Built without the answer, in the light palette.
    EXPECT_EQ(obtener_tema_actual(), QStringLiteral("claro"));
    EXPECT_EQ(v.pestanas()->count(), 6);
    liberar->store(true);
    QTRY_COMPARE(obtener_tema_actual(), QStringLiteral("oscuro"));
    EXPECT_TRUE(consola().contains(QStringLiteral("Modo Oscuro")));
}

TEST_F(Ventana, ElTemaDelSistemaSeAplicaDesdeElArranque) {
    tema_sistema_->store(true);
    crear();
    // No event loop runs between crear() and this check, so a probe that answers promptly must be
    // applied during construction. The slow probe above shows the other case.
    EXPECT_EQ(obtener_tema_actual(), QStringLiteral("oscuro"));
    EXPECT_EQ(config_en_disco()["ajustes"]["tema"], "sistema");
}

TEST_F(Ventana, LaBarraDeTituloMueveYMaximizaLaVentana) {
    VentanaPrincipal& v = crear();
    v.show();
    v.move(100, 100);
    QWidget* barra = v.findChild<QWidget*>(QStringLiteral("BarraTitulo"));
    ASSERT_NE(barra, nullptr);
    const QPoint agarre(300, 25);
    const QPoint origen = v.pos();
    QTest::mousePress(barra, Qt::LeftButton, Qt::NoModifier, agarre);
    // Built by hand so that it looks like a drag: no button caused the event, but the left one is
    // listed as held down.
    QMouseEvent mover(QEvent::MouseMove, agarre + QPoint(40, 30),
                      barra->mapToGlobal(agarre + QPoint(40, 30)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(barra, &mover);
    QTest::mouseRelease(barra, Qt::LeftButton, Qt::NoModifier, agarre + QPoint(40, 30));
    // The window must follow the pointer exactly: a drag of (40, 30) moves it by (40, 30),
    // wherever on the bar it was grabbed.
    EXPECT_EQ(v.pos(), origen + QPoint(40, 30));

    // A press inside a tab does not move the window.
    const QPoint quieta = v.pos();
    QWidget* pagina = v.pestanas()->currentWidget();
    // Repeats the same press, move and release on a page, because the window has no system frame
    // and must treat only the title bar as its handle.
    QTest::mousePress(pagina, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QMouseEvent mover_pagina(QEvent::MouseMove, QPoint(450, 350),
                             pagina->mapToGlobal(QPoint(450, 350)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
    QApplication::sendEvent(pagina, &mover_pagina);
    QTest::mouseRelease(pagina, Qt::LeftButton, Qt::NoModifier, QPoint(450, 350));
    EXPECT_EQ(v.pos(), quieta);

    QTest::mouseDClick(barra, Qt::LeftButton, Qt::NoModifier, agarre);
    EXPECT_TRUE(v.isMaximized());
    // The button works as a toggle: on a window maximised by the double click it restores the
    // normal size.
    v.findChild<QPushButton*>(QStringLiteral("BotonMaximizar"))->click();
    EXPECT_FALSE(v.isMaximized());
}

TEST_F(Ventana, LaSalidaDetieneLosHilosDentroDelLimite) {
    VentanaPrincipal& v = crear();
    std::atomic<bool> parar{false};
    // The thread reads parar by reference, so it must have ended before this test returns; the
    // shutdown below is what ensures that.
    QThread* cooperativo = QThread::create([&parar] {
        while (!parar.load()) {
            QThread::yieldCurrentThread();
        }
    });
    // The second argument is how the registry asks this thread to stop. Without that call the loop
    // above would not end.
    v.registro_hilos()->adoptar(cooperativo, [&parar] { parar = true; });
    cooperativo->start();
    // The registry may delete a thread it has adopted, which would leave a raw pointer dangling.
    // QPointer turns null instead, and the check below accepts either outcome.
    QPointer<QThread> vigilado(cooperativo);

    v.salir_aplicacion();
    // True means that every thread stopped in time.
    EXPECT_TRUE(v.finalizar_hilos());
    EXPECT_TRUE(vigilado.isNull() || vigilado->isFinished());
    EXPECT_EQ(v.registro_hilos()->en_ejecucion(), 0);
    EXPECT_FALSE(timer("timer_tema_so")->isActive());
    EXPECT_FALSE(timer("timer_actualizaciones")->isActive());
    // After the exit nothing is shown any more.
    v.mostrar_toast(QStringLiteral("tarde"));
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);
}

TEST_F(Ventana, UnHiloQueNoSeDetieneNoBloqueaLaSalidaNiSeDestruyeEnMarcha) {
    VentanaPrincipal& v = crear();
    // Shortens both waits so that the test does not sit through the normal ones for a thread that
    // cannot stop.
    v.establecer_esperas_salida(20, 20);
    std::mutex cerrojo;
    // Locked before the thread starts, so the thread blocks on its first statement for as long as
    // the test wants.
    cerrojo.lock();
    QThread* terco = QThread::create([&cerrojo] {
        // Ignores every request to stop until the test lets it go.
        cerrojo.lock();
        cerrojo.unlock();
    });
    // The stop request is empty on purpose: the registry can ask, but nothing reaches the thread.
    v.registro_hilos()->adoptar(terco, [] {});
    terco->start();

    EXPECT_FALSE(v.finalizar_hilos());
    EXPECT_TRUE(terco->isRunning());
    // A QObject deletes its children, and destroying a running QThread aborts the program. The
    // thread must therefore have no parent by the time the window goes.
    EXPECT_EQ(terco->parent(), nullptr);
    // Given up on, not waited for a second time when the window goes.
    EXPECT_EQ(v.registro_hilos()->en_ejecucion(), 0);
    // The window may now go without taking the running thread with it.
    ventana_.reset();
    // The unlock happens on the same thread that locked, as std::mutex requires.
    cerrojo.unlock();
    EXPECT_TRUE(terco->wait(10000));
    // A thread the registry has given up on belongs to nobody, so the test deletes it, and only
    // after wait() has confirmed that it ended.
    delete terco;
}

TEST_F(Ventana, CerrarLaVentanaDelSistemaSaleEnOrden) {
    VentanaPrincipal& v = crear();
    v.show();
    // A close request from the system, unlike the frame's button, means leaving: the timers stop,
    // where the button leaves them running.
    v.close();
    EXPECT_FALSE(timer("timer_tema_so")->isActive());
    EXPECT_TRUE(v.finalizar_hilos());
}

TEST_F(Ventana, ElRegistroLlegaALaConsolaDesdeCualquierHilo) {
    VentanaPrincipal& v = crear();
    std::thread otro([&v] { v.log(QStringLiteral("[Prueba] desde otro hilo")); });
    otro.join();
    // join() only shows that log() has returned. The line may still be queued for the interface
    // thread, so the check keeps the event loop running until it appears.
    QTRY_VERIFY(consola().contains(QStringLiteral("[Prueba] desde otro hilo")));
}

// The requests are sent as signals, not as direct calls to the window, so the connections made at
// start-up are tested along with the handlers.
TEST_F(Ventana, LasPeticionesDeAjustesEjecutanSuManejadorUnaVez) {
    VentanaPrincipal& v = crear();
    Q_EMIT v.pestana_ajustes()->abrir_logs_solicitado();
    EXPECT_EQ(v.pestanas()->currentIndex(), 4);
    EXPECT_EQ(toast_activo(), QStringLiteral("Mostrando registros de consola de diagnóstico."));
    Q_EMIT v.pestana_ajustes()->idioma_cambiado(QStringLiteral("en"));
    EXPECT_EQ(consola().count(QStringLiteral("[i18n] Language changed to: en")), 1);
}

TEST_F(Ventana, LaConsolaMuestraCadaLineaLiteralConSuHora) {
    VentanaPrincipal& v = crear();
    TabLogs* logs = v.pestana_logs();
    // Removes the lines written at start-up, so that exactly the two added below remain.
    logs->limpiar_logs();
    logs->agregar_log(QStringLiteral("[Sync] <b>a & b</b>  dos espacios"));
    logs->agregar_log(QStringLiteral("segunda"));
    const QStringList lineas = logs->texto().split(QLatin1Char('\n'));
    ASSERT_EQ(lineas.size(), 2);
    // Accepts hours 00 to 23 and minutes and seconds 00 to 59. The prefix "[hh:mm:ss] " is 11
    // characters long, which is why the text is read from position 11.
    const QRegularExpression hora(QStringLiteral("^\\[([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d\\] "));
    EXPECT_TRUE(hora.match(lineas[0]).hasMatch()) << lineas[0].toStdString();
    // The tags, the ampersand and the double space must come back unchanged, which shows that the
    // line is treated as plain text and not as HTML.
    EXPECT_EQ(lineas[0].mid(11), QStringLiteral("[Sync] <b>a & b</b>  dos espacios"));
    EXPECT_EQ(lineas[1].mid(11), QStringLiteral("segunda"));

    // Copy gives one line per entry; clear empties at once, without a toast.
    logs->btn_copiar->click();
    EXPECT_EQ(QApplication::clipboard()->text(), logs->texto());
    EXPECT_EQ(toast_activo(), QStringLiteral("Registros copiados al portapapeles"));
    // The notice from the copy has to be gone first; otherwise the null check after clearing would
    // find that one.
    NotificacionFlotante::instancia_activa()->animar_cierre();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    logs->btn_limpiar->click();
    EXPECT_TRUE(logs->consola->toPlainText().isEmpty());
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);
    logs->btn_copiar->click();
    // Copying an empty console replaces the earlier clipboard text with nothing and still shows
    // the notice.
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(toast_activo(), QStringLiteral("Registros copiados al portapapeles"));
}

TEST_F(Ventana, LaConsolaSigueLaUltimaLineaYGuardaSoloLasMasRecientes) {
    VentanaPrincipal& v = crear();
    v.show();
    // The console must be visible and laid out for its scroll bar to have a real range at the end
    // of this test.
    v.pestanas()->setCurrentIndex(4);
    TabLogs* logs = v.pestana_logs();
    EXPECT_EQ(logs->maximo_lineas(), 10000);
    // The same trimming on a smaller scale.
    logs->establecer_maximo_lineas(200);
    logs->limpiar_logs();
    QTextDocument* documento = logs->consola->document();
    // Highest line count seen at any step, because the limit has to hold after every edit and not
    // just at the end.
    int mayor = 0;
    // Each line on its own, as lines a quiet program writes now and then.
    for (int i = 0; i < 701; ++i) {
        logs->agregar_log(QStringLiteral("línea %1").arg(i));
        // Forces each line out as its own edit; otherwise the lines would be gathered and trimmed
        // together.
        logs->volcar_pendientes();
        mayor = std::max(mayor, documento->blockCount());
    }
    EXPECT_EQ(mayor, 200);
    EXPECT_EQ(documento->blockCount(), 200);
    EXPECT_TRUE(documento->firstBlock().text().endsWith(QStringLiteral("línea 501")));
    EXPECT_TRUE(documento->lastBlock().text().endsWith(QStringLiteral("línea 700")));
    // A message of several lines counts as several.
    logs->agregar_log(QStringLiteral("uno\ndos"));
    logs->volcar_pendientes();
    EXPECT_EQ(documento->blockCount(), 200);
    // The two new lines push out the two oldest, so the count stays at 200. Only the first carries
    // the time, since the last block is exactly "dos".
    EXPECT_TRUE(documento->lastBlock().previous().text().endsWith(QStringLiteral("uno")));
    EXPECT_EQ(documento->lastBlock().text(), QStringLiteral("dos"));

    // Scrolled up by the user, a new line still brings the view down.
    QScrollBar* barra = logs->consola->verticalScrollBar();
    // Without something to scroll, value and maximum would both be zero and the final check would
    // prove nothing.
    ASSERT_GT(barra->maximum(), 0);
    barra->setValue(0);
    logs->agregar_log(QStringLiteral("nueva"));
    logs->volcar_pendientes();
    EXPECT_EQ(barra->value(), barra->maximum());
}

// A run writes a line per file: a burst reaches the console as one edit a
// few times a second, in order, each line with its own time, and a burst
// larger than the console keeps only its newest lines.
TEST_F(Ventana, UnaRafagaDeLineasLlegaJuntaYEnOrden) {
    VentanaPrincipal& v = crear();
    TabLogs* logs = v.pestana_logs();
    logs->establecer_maximo_lineas(300);
    logs->limpiar_logs();
    logs->volcar_pendientes();
    for (int i = 0; i < 1000; ++i) {
        logs->agregar_log(QStringLiteral("archivo %1").arg(i));
    }
    // Only the start of the burst is laid out before the next interval.
    EXPECT_LE(logs->consola->document()->blockCount(), 1);
    QElapsedTimer espera;
    espera.start();
    // Lets the event loop run until the gathered lines have been written, and gives up after five
    // seconds so that a missing flush fails below instead of hanging.
    while (logs->consola->document()->blockCount() < 300 && espera.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QStringList lineas = logs->consola->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lineas.size(), 300);
    EXPECT_TRUE(lineas.front().endsWith(QStringLiteral("archivo 700")));
    EXPECT_TRUE(lineas.back().endsWith(QStringLiteral("archivo 999")));
}

TEST_F(Ventana, LaConsolaCambiaDeColorSinPerderSuContenido) {
    VentanaPrincipal& v = crear();
    TabLogs* logs = v.pestana_logs();
    logs->agregar_log(QStringLiteral("se queda"));
    const QString texto = logs->consola->toPlainText();
    const QString hoja_clara = logs->consola->styleSheet();
    EXPECT_TRUE(hoja_clara.contains(QStringLiteral("#ffffff")));
    v.cambiar_tema(QStringLiteral("oscuro"));
    EXPECT_TRUE(logs->consola->styleSheet().contains(QStringLiteral("#18181b")));
    // Checked with startsWith because the theme change logs a line of its own after the text saved
    // above.
    EXPECT_TRUE(logs->consola->toPlainText().startsWith(texto));
    EXPECT_EQ(logs->lbl_titulo->text(), QStringLiteral("Consola de Operaciones"));
    v.cambiar_idioma(QStringLiteral("en"));
    EXPECT_EQ(logs->lbl_titulo->text(), QStringLiteral("Operations Console"));
    // The leading space is part of the caption, here and on the clear button, and the comparison
    // is exact, so a translation has to keep it.
    EXPECT_EQ(logs->btn_copiar->text(), QStringLiteral(" Copy Log"));
    EXPECT_EQ(logs->btn_limpiar->text(), QStringLiteral(" Clear Console"));
}
