// The language a user picks is the language of every text the program shows:
// the window, its tabs, the tray menu, every dialog and the message boxes they
// raise, after a switch at run time.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/lista_carpetas.h"
#include "entorno_ventana.h"
#include "ui/components/aviso_conectado.h"
#include "ui/components/dialogo_actualizacion.h"
#include "ui/components/dialogo_codigo_onedrive.h"
#include "ui/components/dialogo_cuentas.h"
#include "ui/components/dialogo_dropbox.h"
#include "ui/components/dialogo_selector_drive.h"
#include "ui/components/dialogo_webdav.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/opciones_traducidas.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/traducciones_qt.h"
#include "utils/i18n.h"
#include "utils/i18n_linea_ordenes.h"
#include "utils/i18n_ventana.h"

namespace {

// Names that read the same in both languages or are not the program's words.
const char* const NOMBRES_PROPIOS[] = {"Español (ES)"};

QStringList palabras(const QString& texto) {
    return texto.toLower().split(QRegularExpression(QStringLiteral("[^\\p{L}]+")),
                                 Qt::SkipEmptyParts);
}

// Words of the program's Spanish texts that no English text uses ("carpeta",
// "sincronizar", "nube"), from the catalogue itself, so a literal added later
// is judged by the same words.
const std::set<QString>& palabras_solo_espanol() {
    static const std::set<QString> resultado = [] {
        std::vector<EntradaCatalogo> filas = catalogo_ventana();
        const std::vector<EntradaCatalogo>& cli = catalogo_linea_ordenes();
        filas.insert(filas.end(), cli.begin(), cli.end());
        std::set<QString> es;
        std::set<QString> en;
        auto anadir = [&](const QString& texto_es, const QString& texto_en) {
            for (const QString& p : palabras(texto_es)) {
                es.insert(p);
            }
            for (const QString& p : palabras(texto_en)) {
                en.insert(p);
            }
        };
        for (const EntradaCatalogo& f : filas) {
            anadir(QString::fromUtf8(f.es), QString::fromUtf8(f.en));
        }
        for (const std::string& clave : claves_catalogo("es")) {
            anadir(texto_catalogo("es", clave).value_or(QString()),
                   texto_catalogo("en", clave).value_or(QString()));
        }
        std::set<QString> solo;
        for (const QString& p : es) {
            // Short words ("a", "de", "en") are too often shared to judge by.
            if (p.size() >= 4 && en.count(p) == 0) {
                solo.insert(p);
            }
        }
        return solo;
    }();
    return resultado;
}

bool es_espanol(const QString& texto_bruto) {
    QString texto = texto_bruto;
    if (Qt::mightBeRichText(texto)) {
        QTextDocument documento;
        documento.setHtml(texto);
        texto = documento.toPlainText();
    }
    texto = texto.trimmed();
    if (texto.isEmpty()) {
        return false;
    }
    for (const char* nombre : NOMBRES_PROPIOS) {
        if (texto == QString::fromUtf8(nombre)) {
            return false;
        }
    }
    static const QRegularExpression letras_espanolas(QStringLiteral("[áéíóúñÁÉÍÓÚÑ¿¡]"));
    if (letras_espanolas.match(texto).hasMatch()) {
        return true;
    }
    for (const QString& p : palabras(texto)) {
        if (palabras_solo_espanol().count(p) != 0) {
            return true;
        }
    }
    return false;
}

// Every text a user can read on `raiz` and below: widget texts, tooltips,
// placeholders, accessible names, list and table entries, menu entries,
// window titles. The console's log lines and what a user typed are not the
// interface's texts.
std::vector<std::string> textos_en_espanol(QWidget* raiz) {
    std::vector<std::string> hallados;
    auto revisar = [&hallados](const QObject* dueno, const char* que, const QString& texto) {
        if (es_espanol(texto)) {
            hallados.push_back(dueno->metaObject()->className() + std::string(" ") +
                               dueno->objectName().toStdString() + " " + que + ": \"" +
                               texto.toStdString() + "\"");
        }
    };
    QList<QWidget*> widgets = raiz->findChildren<QWidget*>();
    widgets.prepend(raiz);
    for (QWidget* w : widgets) {
        if (qobject_cast<QPlainTextEdit*>(w) != nullptr || qobject_cast<QTextEdit*>(w) != nullptr) {
            continue;
        }
        revisar(w, "tooltip", w->toolTip());
        revisar(w, "accessible name", w->accessibleName());
        if (w->isWindow()) {
            revisar(w, "title", w->windowTitle());
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            revisar(w, "text", l->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            revisar(w, "text", b->text());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            revisar(w, "placeholder", e->placeholderText());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) {
                revisar(w, "item", c->itemText(i));
            }
        } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
            for (int col = 0; col < t->columnCount(); ++col) {
                if (QTableWidgetItem* cabecera = t->horizontalHeaderItem(col)) {
                    revisar(w, "header", cabecera->text());
                }
                for (int fila = 0; fila < t->rowCount(); ++fila) {
                    if (QTableWidgetItem* item = t->item(fila, col)) {
                        revisar(w, "cell", item->text());
                    }
                }
            }
        } else if (auto* m = qobject_cast<QMenu*>(w)) {
            for (QAction* a : m->actions()) {
                revisar(w, "action", a->text());
            }
        } else if (auto* pestanas = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < pestanas->count(); ++i) {
                revisar(w, "tab", pestanas->tabText(i));
            }
        }
    }
    return hallados;
}

void procesar(int milisegundos) {
    QDeadlineTimer limite(milisegundos);
    while (!limite.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

std::string unir(const std::vector<std::string>& lineas) {
    std::string salida;
    for (const std::string& l : lineas) {
        salida += "\n  " + l;
    }
    return salida;
}

// The message box a dialog raises: its texts, read while it is up, and then
// closed.
std::vector<std::string> textos_de_caja(const std::function<void()>& provocar) {
    std::vector<std::string> hallados;
    bool vista = false;
    QTimer sondeo;
    sondeo.setInterval(5);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        if (auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            sondeo.stop();
            vista = true;
            hallados = textos_en_espanol(caja);
            caja->done(QMessageBox::No);
        }
    });
    sondeo.start();
    provocar();
    EXPECT_TRUE(vista) << "no message box came up";
    return hallados;
}

class IdiomaVentana : public ::testing::Test {
  protected:
    void SetUp() override { entorno_ = std::make_unique<EntornoVentana>(); }
    void TearDown() override {
        instalar_traducciones_qt(QStringLiteral("en"));
        entorno_.reset();
    }

    VentanaPrincipal& ventana() { return entorno_->ventana(); }

    // Through the Settings tab's selector, as a user switches.
    void elegir_idioma(const char* codigo) {
        QComboBox* combo = ventana().pestana_ajustes()->combo_idioma;
        const int indice = combo->findData(QString::fromLatin1(codigo));
        ASSERT_GE(indice, 0);
        combo->setCurrentIndex(indice);
        procesar(50);
        ASSERT_EQ(obtener_idioma_global(), codigo);
    }

    std::unique_ptr<EntornoVentana> entorno_;
};

struct CasoDialogo {
    const char* nombre;
    std::function<QWidget*(VentanaPrincipal&)> crear;
};

std::vector<CasoDialogo> dialogos() {
    return {
        {"WebDAV",
         [](VentanaPrincipal& v) {
             return new DialogoConfiguracionWebDAV(&v, v.registro_hilos());
         }},
        {"Dropbox",
         [](VentanaPrincipal& v) { return new DialogoConexionDropbox(&v, v.registro_hilos()); }},
        {"OneDrive code",
         [](VentanaPrincipal& v) {
             return new DialogoCodigoOneDrive(QStringLiteral("https://127.0.0.1/devicelogin"),
                                              QStringLiteral("ABCD-EFGH"), &v);
         }},
        {"accounts",
         [](VentanaPrincipal& v) { return new DialogoGestionCuentas(&v, v.registro_hilos()); }},
        {"Drive picker",
         [](VentanaPrincipal& v) {
             return new DialogoSelectorCarpetaDrive(v.drive(), QStringLiteral("Informes"), &v,
                                                    v.registro_hilos());
         }},
        {"update",
         [](VentanaPrincipal& v) {
             return new DialogoActualizacion(
                 QVariantMap{{QStringLiteral("version"), QStringLiteral("9.9.9")},
                             {QStringLiteral("build_date"), QStringLiteral("2030-01-01")},
                             {QStringLiteral("mandatory"), false},
                             {QStringLiteral("download_url"),
                              QStringLiteral("https://127.0.0.1/descarga")}},
                 &v);
         }},
        {"connected notice",
         [](VentanaPrincipal& v) {
             return new VentanaAvisoConectado(&v, QStringLiteral("ana@example.com"), 60000);
         }},
        {"toast",
         [](VentanaPrincipal& v) {
             return mostrar_notificacion_flotante(_t("toast_sesion_cerrada"), true, QString(), &v,
                                                  60000);
         }},
    };
}

}  // namespace

// The detector itself: in Spanish it finds the texts of the window and of
// every dialog, so an English run that finds nothing means something.
TEST_F(IdiomaVentana, EnEspanolElDetectorEncuentraLosTextosDeCadaPantalla) {
    elegir_idioma("es");
    EXPECT_FALSE(textos_en_espanol(&ventana()).empty());
    for (const CasoDialogo& caso : dialogos()) {
        QWidget* dialogo = caso.crear(ventana());
        dialogo->show();
        procesar(30);
        EXPECT_FALSE(textos_en_espanol(dialogo).empty()) << caso.nombre;
        dialogo->close();
        dialogo->deleteLater();
    }
    EXPECT_FALSE(es_espanol(QStringLiteral("Google Drive")));
    EXPECT_FALSE(es_espanol(QStringLiteral("x5 (Balanced)")));
    EXPECT_TRUE(es_espanol(QStringLiteral("Recargar listado")));
}

TEST_F(IdiomaVentana, EnInglesNingunTextoDeLaVentanaNiDeSusPestanasQuedaEnEspanol) {
    elegir_idioma("en");
    QTabWidget* pestanas = ventana().pestanas();
    for (int i = 0; i < pestanas->count(); ++i) {
        pestanas->setCurrentIndex(i);
        procesar(30);
        EXPECT_EQ(unir(textos_en_espanol(&ventana())), "") << "tab " << i;
    }
    auto* bandeja = ventana().findChild<QMenu*>(QStringLiteral("MenuBandeja"));
    ASSERT_NE(bandeja, nullptr);
    EXPECT_EQ(unir(textos_en_espanol(bandeja)), "");

    // A run's texts and the stored choices: the file keeps the Spanish value,
    // the screen shows English.
    TabAjustes* ajustes = ventana().pestana_ajustes();
    EXPECT_EQ(ajustes->combo_hilos->currentText(), QStringLiteral("x5 (Balanced)"));
    EXPECT_EQ(valor_guardado(ajustes->combo_hilos), QStringLiteral("x5 (Equilibrado)"));
    EXPECT_EQ(ruta_drive_para_mostrar(QStringLiteral("Mi unidad / Informes")),
              QStringLiteral("My Drive / Informes"));

    elegir_idioma("es");
    EXPECT_EQ(ajustes->combo_hilos->currentText(), QStringLiteral("x5 (Equilibrado)"));

    // A language set from outside the selector (the screenshots, a stored
    // configuration) is what the selector shows.
    ASSERT_TRUE(establecer_idioma_global("en"));
    ventana().refrescar_textos_idioma();
    EXPECT_EQ(ajustes->combo_idioma->currentData().toString(), QStringLiteral("en"));
    EXPECT_EQ(obtener_idioma_global(), "en") << "showing it does not switch it again";
}

TEST_F(IdiomaVentana, EnInglesNingunDialogoQuedaEnEspanol) {
    elegir_idioma("en");
    for (const CasoDialogo& caso : dialogos()) {
        QWidget* dialogo = caso.crear(ventana());
        dialogo->show();
        // The picker's listing answers (without an account: its refusal).
        procesar(caso.nombre == std::string("Drive picker") ? 300 : 30);
        EXPECT_EQ(unir(textos_en_espanol(dialogo)), "") << caso.nombre;
        dialogo->close();
        dialogo->deleteLater();
    }
}

TEST_F(IdiomaVentana, EnInglesLasCajasDeLosDialogosTampoco) {
    elegir_idioma("en");
    DialogoConfiguracionWebDAV webdav(&ventana(), ventana().registro_hilos());
    webdav.show();
    EXPECT_EQ(unir(textos_de_caja([&] { webdav.btn_guardar->click(); })), "") << "WebDAV";
    DialogoConexionDropbox dropbox(&ventana(), ventana().registro_hilos());
    dropbox.show();
    EXPECT_EQ(unir(textos_de_caja([&] { dropbox.btn_vincular->click(); })), "") << "Dropbox";
}

namespace {

// The controls under `raiz` a screen reader could not name: a button with no
// text, a field, a list or a table with no accessible name. Qt's own inner
// parts (scroll bars, viewports) are not the program's.
std::vector<std::string> controles_sin_nombre(QWidget* raiz) {
    std::vector<std::string> hallados;
    for (QWidget* w : raiz->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(raiz) || w->objectName().startsWith(QLatin1String("qt_")) ||
            qobject_cast<QScrollBar*>(w) != nullptr || qobject_cast<QHeaderView*>(w) != nullptr) {
            continue;
        }
        bool sin_nombre = false;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            sin_nombre = b->text().trimmed().isEmpty() && b->accessibleName().isEmpty();
        } else if (qobject_cast<QLineEdit*>(w) != nullptr ||
                   qobject_cast<QAbstractItemView*>(w) != nullptr) {
            // A combo box's own line edit and popup list speak for the combo.
            sin_nombre = w->accessibleName().isEmpty() &&
                         qobject_cast<QComboBox*>(w->parentWidget()) == nullptr &&
                         !w->inherits("QComboBoxPrivateContainer");
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            sin_nombre = c->currentText().isEmpty() && c->accessibleName().isEmpty();
        }
        if (sin_nombre) {
            hallados.push_back(w->metaObject()->className() + std::string(" ") +
                               w->objectName().toStdString() + " (tooltip \"" +
                               w->toolTip().toStdString() + "\")");
        }
    }
    return hallados;
}

}  // namespace

// Every control of every tab and dialog can be named by a screen reader: an
// icon-only button, a field or a list says what it is.
TEST_F(IdiomaVentana, CadaControlTieneUnNombre) {
    elegir_idioma("en");
    QTabWidget* pestanas = ventana().pestanas();
    for (int i = 0; i < pestanas->count(); ++i) {
        pestanas->setCurrentIndex(i);
        procesar(30);
        EXPECT_EQ(unir(controles_sin_nombre(pestanas->widget(i))), "") << "tab " << i;
    }
    for (const CasoDialogo& caso : dialogos()) {
        QWidget* dialogo = caso.crear(ventana());
        dialogo->show();
        procesar(30);
        EXPECT_EQ(unir(controles_sin_nombre(dialogo)), "") << caso.nombre;
        dialogo->close();
        dialogo->deleteLater();
    }
}

// Qt's own dialogs follow the language when its catalogue is there; a missing
// or broken file leaves them English and is no failure of the program.
TEST(TraduccionesQt, UnArchivoQueFaltaOEstaRotoNoCambiaNada) {
    QTemporaryDir carpeta;
    const QString antes = QCoreApplication::translate("QPlatformTheme", "Cancel");
    EXPECT_FALSE(instalar_traducciones_qt(QStringLiteral("es"), carpeta.path()));
    QFile roto(carpeta.filePath(QStringLiteral("qtbase_es.qm")));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("no es un catalogo");
    roto.close();
    EXPECT_FALSE(instalar_traducciones_qt(QStringLiteral("es"), carpeta.path()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), antes);
    EXPECT_TRUE(instalar_traducciones_qt(QStringLiteral("en"), carpeta.path()));
}
