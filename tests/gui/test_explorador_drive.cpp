/*
 * Drives the Drive explorer tab inside a full main window, against an emulated Drive that logs
 * requests and can delay or refuse them. A test acts on the tab's widgets or calls its methods,
 * waits with esperar_hilos until the background work has ended, and then checks the table, the
 * labels, the stored files or the request log. Where the order of answers matters, a request is
 * held in the emulator, the user's next step is taken, and the answer is released afterwards.
 * Modal dialogs are answered by a callback that has to be registered before the click that opens
 * them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "entorno_carpetas.h"
#include "services/flujo_oauth.h"
#include "support/navegador_prueba.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_explorador_drive.h"

namespace {

using emulador::CREAR;
using emulador::LISTAR;

// Gives each test a signed-in account and a small tree: Trabajo, which holds 2024 with
// informe.pptx inside, next to Fotos and three files in the root. The names and order expected in
// the tests come from this tree, so a new root item changes several of them.
class ExploradorDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        // The session and the files are set up before the window is built, so the window finds
        // them from the start.
        entorno_.iniciar_sesion();
        auto& almacen = entorno_.almacen();
        trabajo_ = almacen.crear_carpeta("Trabajo");
        almacen.crear_carpeta("Fotos");
        id_2024_ = almacen.crear_carpeta("2024", trabajo_);
        almacen.crear_archivo("informe.pptx", id_2024_, "diapositivas",
                              "application/vnd.openxmlformats-officedocument.presentationml."
                              "presentation");
        // 2048 bytes are exactly two units of 1024, which the table has to show as "2.00 KB".
        almacen.crear_archivo("tool.cpp", "root", std::string(2048, 'x'), "text/plain");
        // An upper-case extension and no MIME type: nothing but the name is left to tell its type,
        // and the type column is expected to say "Archivo".
        almacen.crear_archivo("FOTO.JPG", "root", "jpeg", "");
        almacen.crear_archivo("Acta", "root", "", "application/vnd.google-apps.document");
        ventana_ = std::make_unique<VentanaPrincipal>();
    }

    void TearDown() override {
        // A test that stopped halfway may have left a request held. It is released first, so that
        // the worker waiting for it can finish before the window goes away.
        entorno_.drive().emulador().fallos().soltar_retenidas();
        ventana_.reset();
        // Objects passed to deleteLater are freed by the event loop, which does not run between
        // tests. Delivering those events here destroys them while entorno_ still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TabExploradorDrive& tab() { return *ventana_->pestana_explorador(); }

    // qWaitFor keeps the event loop turning, which results coming from the workers need in order
    // to reach the tab. The last processEvents delivers what was posted just as the final thread
    // ended. The result is false if threads are still running after ten seconds.
    bool esperar_hilos() {
        const bool terminados =
            QTest::qWaitFor([&] { return ventana_->registro_hilos()->en_ejecucion() == 0; }, 10000);
        QCoreApplication::processEvents();
        return terminados;
    }
    // Returns once exactly n requests have reached the emulator and are waiting there. A test that
    // acted earlier could overtake the request it means to hold.
    bool esperar_retenidas(int n) {
        return QTest::qWaitFor(
            [&] { return entorno_.drive().emulador().fallos().retenidas_en_espera() == n; }, 10000);
    }

    // The names shown, rows hidden by the filter left out.
    QStringList nombres_visibles() {
        QStringList r;
        for (int fila = 0; fila < tab().tabla->rowCount(); ++fila) {
            if (!tab().tabla->isRowHidden(fila)) {
                r << tab().tabla->item(fila, 0)->text().trimmed();
            }
        }
        return r;
    }
    // Compares the exact name, letter case included, and also finds rows hidden by the filter;
    // null means no such row. The item belongs to the table and dies when the rows are rebuilt, so
    // it has to be looked up again after each listing.
    QTableWidgetItem* fila(const QString& nombre) {
        for (int i = 0; i < tab().tabla->rowCount(); ++i) {
            if (tab().tabla->item(i, 0)->text().trimmed() == nombre) {
                return tab().tabla->item(i, 0);
            }
        }
        return nullptr;
    }
    // A missing row gives an empty string, so a comparison with the expected text fails and the
    // test does not touch a null item.
    QString celda(const QString& nombre, int columna) {
        QTableWidgetItem* item = fila(nombre);
        return item ? tab().tabla->item(item->row(), columna)->text() : QString();
    }
    // A failed ASSERT leaves this helper and not the test that called it, so the checks after the
    // call still run. The same holds for cargar_raiz.
    void entrar(const QString& nombre) {
        QTableWidgetItem* item = fila(nombre);
        ASSERT_NE(item, nullptr) << nombre.toStdString();
        tab().on_item_doble_clic(item);
        ASSERT_TRUE(esperar_hilos());
    }
    // Lists the root and waits for it.
    void cargar_raiz() {
        // Bringing the explorer tab to the front is what starts the first listing; no load is
        // asked for directly.
        ventana_->pestanas()->setCurrentIndex(1);
        ASSERT_TRUE(esperar_hilos());
        ASSERT_FALSE(tab().elementos_actuales.empty());
    }

    // Declared before ventana_, so it is destroyed after it: the window never outlives the
    // emulator it talks to.
    EntornoCarpetas entorno_;
    std::unique_ptr<VentanaPrincipal> ventana_;
    std::string trabajo_;
    std::string id_2024_;
};

}  // namespace

TEST(ExploradorFormatos, TiposYFechas) {
    struct Caso {
        const char* nombre;
        const char* mime;
        const char* tipo;
    };
    // With no MIME type the extension decides, and its letter case counts: foto.jpg is an image
    // while FOTO.JPG falls through to plain "Archivo". The row for tool.cpp shows that text/plain
    // does not hide a source file extension.
    const Caso casos[] = {
        {"informe.pptx",
         "application/vnd.openxmlformats-officedocument.presentationml.presentation",
         "Presentación"},
        {"Acta", "application/vnd.google-apps.document", "Documento de Texto"},
        {"tool.cpp", "text/plain", "Código Fuente"},
        {"FOTO.JPG", "", "Archivo"},
        {"foto.jpg", "", "Imagen"},
        {"datos.csv", "text/csv", "Hoja de Cálculo"},
        {"a.pdf", "application/pdf", "Documento PDF"},
        {"copia.tar", "", "Archivo Comprimido"},
        // The first rule that matches wins: a PDF named .zip is a PDF.
        {"raro.zip", "application/pdf", "Documento PDF"},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(TabExploradorDrive::determinar_tipo_legible(QString::fromUtf8(caso.nombre),
                                                              QString::fromUtf8(caso.mime)),
                  QString::fromUtf8(caso.tipo))
            << caso.nombre;
    }

    // Text that is not a date is cut to its first ten characters, so "ayer por la tarde" becomes
    // "ayer por l". An empty date shows a dash.
    const std::pair<const char*, const char*> fechas[] = {
        {"2024-03-05T09:07:00.000Z", "05/03/2024 09:07"},
        // Shown in the offset it carries, not converted to local time.
        {"2024-12-31T23:59:59+05:30", "31/12/2024 23:59"},
        {"", "—"},
        {"ayer por la tarde", "ayer por l"},
    };
    for (const auto& [entrada, esperado] : fechas) {
        EXPECT_EQ(TabExploradorDrive::formatear_fecha(QString::fromUtf8(entrada)),
                  QString::fromUtf8(esperado))
            << entrada;
    }
}

TEST_F(ExploradorDrive, NavegaFiltraYMuestraCadaFila) {
    cargar_raiz();
    // Folders come before files, and each group is in order of name, not of creation: SetUp
    // created Trabajo before Fotos.
    EXPECT_EQ(nombres_visibles(),
              (QStringList{"Fotos", "Trabajo", "Acta", "FOTO.JPG", "tool.cpp"}));
    EXPECT_EQ(tab().lbl_estado_pie->text(), QStringLiteral("2 carpeta(s), 3 archivo(s)"));
    EXPECT_EQ(celda("Trabajo", 1), QStringLiteral("Carpeta de Google Drive"));
    EXPECT_EQ(celda("Trabajo", 3), QStringLiteral("—"));
    EXPECT_EQ(celda("tool.cpp", 1), QStringLiteral("Código Fuente"));
    EXPECT_EQ(celda("tool.cpp", 3), QStringLiteral("2.00 KB"));
    EXPECT_EQ(celda("Acta", 1), QStringLiteral("Documento de Texto"));
    EXPECT_EQ(celda("FOTO.JPG", 1), QStringLiteral("Archivo"));
    EXPECT_TRUE(tab().barra_carga->isHidden());
    // There is nothing above the root, so the button to go up stays disabled until a folder is
    // entered.
    EXPECT_FALSE(tab().btn_subir->isEnabled());

    // Typing filters at once, without asking Drive.
    const std::size_t listados = entorno_.drive().emulador().registro().contar(LISTAR);
    // The spaces around the text are ignored, and so is letter case, which is why Fotos stays
    // visible next to FOTO.JPG.
    tab().input_filtro->setText(QStringLiteral("  FOTO "));
    EXPECT_EQ(nombres_visibles(), (QStringList{"Fotos", "FOTO.JPG"}));
    EXPECT_EQ(entorno_.drive().emulador().registro().contar(LISTAR), listados);
    // Reload with the filter typed asks Drive for matching names only.
    QTest::mouseClick(tab().btn_recargar, Qt::LeftButton);
    ASSERT_TRUE(esperar_hilos());
    const auto peticiones = entorno_.drive().emulador().registro().de_tipo(LISTAR);
    ASSERT_GT(peticiones.size(), listados);
    // The last entry in the log is the listing that the reload sent. Its query has to carry the
    // text already trimmed.
    const auto q = peticiones.back().parametros.find("q");
    ASSERT_NE(q, peticiones.back().parametros.end());
    EXPECT_NE(q->second.find("name contains 'FOTO'"), std::string::npos) << q->second;
    // The last listing asked for matching names only, so clearing the box cannot bring the other
    // rows back by itself. It takes a second reload without the filter.
    tab().input_filtro->clear();
    QTest::mouseClick(tab().btn_recargar, Qt::LeftButton);
    ASSERT_TRUE(esperar_hilos());

    // Two levels down and back up; entering clears the filter.
    tab().input_filtro->setText(QStringLiteral("tra"));
    entrar(QStringLiteral("Trabajo"));
    EXPECT_TRUE(tab().input_filtro->text().isEmpty());
    EXPECT_TRUE(tab().btn_subir->isEnabled());
    entrar(QStringLiteral("2024"));
    EXPECT_EQ(tab().lbl_ruta->text(), QStringLiteral("Mi unidad > Trabajo > 2024"));
    EXPECT_EQ(nombres_visibles(), (QStringList{"informe.pptx"}));
    EXPECT_EQ(celda("informe.pptx", 1), QStringLiteral("Presentación"));
    QTest::mouseClick(tab().btn_subir, Qt::LeftButton);
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(tab().lbl_ruta->text(), QStringLiteral("Mi unidad > Trabajo"));
    // The path label and the folder id have to move together: the label is what the user sees, the
    // id decides which folder is listed.
    EXPECT_EQ(tab().id_carpeta_actual(), QString::fromStdString(trabajo_));
    EXPECT_EQ(nombres_visibles(), (QStringList{"2024"}));

    // A theme switch rebuilds the rows; signing out empties the table and a
    // theme switch then keeps it empty.
    ventana_->cambiar_tema(QStringLiteral("oscuro"), false);
    EXPECT_EQ(nombres_visibles(), (QStringList{"2024"}));
    ventana_->cerrar_sesion_google();
    EXPECT_EQ(tab().tabla->rowCount(), 0);
    ventana_->cambiar_tema(QStringLiteral("claro"), false);
    EXPECT_EQ(tab().tabla->rowCount(), 0);
    // The sign-out went back to the root.
    EXPECT_EQ(tab().lbl_ruta->text(), QStringLiteral("Mi unidad"));
    EXPECT_FALSE(tab().btn_nueva_carpeta->isEnabled());
}

TEST_F(ExploradorDrive, UnListadoSuperadoNoLlenaLaTabla) {
    cargar_raiz();
    // The user enters a folder whose listing is slow, then goes back up
    // before it answers: the late answer belongs to a folder left behind.
    entorno_.drive().emulador().fallos().retener_siguientes(LISTAR, 1);
    tab().on_item_doble_clic(fila(QStringLiteral("Trabajo")));
    // The request for Trabajo has to be in the emulator before going up. Otherwise the hold could
    // catch the listing of the root.
    ASSERT_TRUE(esperar_retenidas(1));
    EXPECT_FALSE(tab().barra_carga->isHidden());
    EXPECT_FALSE(tab().btn_recargar->isEnabled());
    // Going up remains possible during a listing, unlike reloading. The wait that follows looks
    // for a row and not for idle threads, because the held worker is still running and
    // esperar_hilos would run out of time.
    QTest::mouseClick(tab().btn_subir, Qt::LeftButton);
    // The root answers first...
    ASSERT_TRUE(QTest::qWaitFor([&] { return fila(QStringLiteral("Fotos")) != nullptr; }, 10000));
    EXPECT_EQ(tab().lbl_ruta->text(), QStringLiteral("Mi unidad"));
    // ...and the held listing of Trabajo arrives afterwards.
    entorno_.drive().emulador().fallos().soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(nombres_visibles(),
              (QStringList{"Fotos", "Trabajo", "Acta", "FOTO.JPG", "tool.cpp"}));
    // The discarded answer must not leave the tab in its loading state either: the progress bar
    // hides and the reload button works again.
    EXPECT_TRUE(tab().barra_carga->isHidden());
    EXPECT_TRUE(tab().btn_recargar->isEnabled());

    // Reload while the same listing runs starts nothing more.
    entorno_.drive().emulador().fallos().retener_siguientes(LISTAR, 1);
    const std::size_t antes = entorno_.drive().emulador().registro().contar(LISTAR);
    tab().cargar_contenido();
    ASSERT_TRUE(esperar_retenidas(1));
    // Called directly, because the reload button is disabled during a listing. The first request
    // is still held, so the two calls are sure to overlap, and one more request in the log means
    // that the second call sent nothing.
    tab().cargar_contenido();
    entorno_.drive().emulador().fallos().soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(entorno_.drive().emulador().registro().contar(LISTAR), antes + 1);
}

// The listing is held while the session is closed, so its answer arrives when there is no account
// left. It must not put rows back into the emptied table.
TEST_F(ExploradorDrive, CerrarSesionDuranteUnListado) {
    cargar_raiz();
    entorno_.drive().emulador().fallos().retener_siguientes(LISTAR, 1);
    tab().on_item_doble_clic(fila(QStringLiteral("Trabajo")));
    ASSERT_TRUE(esperar_retenidas(1));
    ventana_->cerrar_sesion_google();
    entorno_.drive().emulador().fallos().soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(tab().tabla->rowCount(), 0);
    EXPECT_TRUE(tab().elementos_actuales.empty());
    // The one entry left in the history is the root; the step into Trabajo has been undone along
    // with the session.
    EXPECT_EQ(tab().historial_ruta.size(), 1);
    EXPECT_EQ(tab().lbl_ruta->text(), QStringLiteral("Mi unidad"));
    EXPECT_TRUE(tab().barra_carga->isHidden());

    // Listing while signed out says so instead of asking Drive.
    tab().cargar_contenido();
    EXPECT_EQ(
        tab().lbl_estado_pie->text(),
        QStringLiteral("Sesión no iniciada. Conecta tu cuenta de Google en Inicio o Ajustes."));
    // Checked right after the call and without waiting: a load refused for lack of a session must
    // not start a worker at all.
    EXPECT_EQ(ventana_->registro_hilos()->en_ejecucion(), 0);
}

TEST_F(ExploradorDrive, CrearCarpetasConNombresHostiles) {
    cargar_raiz();
    entrar(QStringLiteral("Trabajo"));
    // The names hold characters with a meaning elsewhere: quotes and a backslash, which a Drive
    // query has to escape, markup that a label could render, and letters outside ASCII. Apart from
    // the spaces at the ends, they have to arrive unchanged.
    const QString hostiles[] = {
        QStringLiteral("  O'Brien \\ \"citas\" "),
        QStringLiteral("<b>negrita</b> & ' or name contains '"),
        QStringLiteral("Año 2025 ✓"),
    };
    for (const QString& nombre : hostiles) {
        // The dialog is modal and keeps the click below from returning until it is closed, so the
        // answer has to be arranged beforehand. The name is captured by value, as the callback
        // runs later from the event loop.
        al_aparecer_modal<QInputDialog>([nombre](QInputDialog* dialogo) {
            EXPECT_EQ(dialogo->windowTitle(), QStringLiteral("Nueva Carpeta en Google Drive"));
            dialogo->setTextValue(nombre);
            dialogo->accept();
        });
        tab().btn_nueva_carpeta->click();
        // The creation reports, then the folder is listed again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fila(nombre.trimmed()) != nullptr; }, 10000))
            << nombre.toStdString();
        ASSERT_TRUE(esperar_hilos());
    }
    // Each one landed, by its exact (trimmed) name, inside the folder shown.
    std::vector<std::string> creadas;
    // Reads the emulator's own store and not the table, so a name altered on its way to Drive is
    // noticed even if the table shows it well.
    for (const auto& hijo : entorno_.almacen().hijos(trabajo_)) {
        creadas.push_back(hijo.nombre);
    }
    for (const QString& nombre : hostiles) {
        EXPECT_NE(std::find(creadas.begin(), creadas.end(), nombre.trimmed().toStdString()),
                  creadas.end())
            << nombre.toStdString();
    }

    // A blank name creates nothing.
    const std::size_t antes = entorno_.drive().emulador().registro().contar(CREAR);
    al_aparecer_modal<QInputDialog>([](QInputDialog* dialogo) {
        dialogo->setTextValue(QStringLiteral("   "));
        dialogo->accept();
    });
    tab().btn_nueva_carpeta->click();
    EXPECT_EQ(ventana_->registro_hilos()->en_ejecucion(), 0);
    // The count before and after is compared because the earlier creations are still in the log; a
    // name made of spaces is empty once trimmed and must add nothing to it.
    EXPECT_EQ(entorno_.drive().emulador().registro().contar(CREAR), antes);

    // Drive refuses: a warning box, the table unchanged.
    const int filas = tab().tabla->rowCount();
    // Makes the next creation fail with status 404. The setting applies to creations, so listings
    // go on working.
    entorno_.drive().emulador().fallos().fallar_siguientes(CREAR, 404);
    QString aviso;
    al_aparecer_modal<QInputDialog>([&](QInputDialog* dialogo) {
        dialogo->setTextValue(QStringLiteral("Rechazada"));
        dialogo->accept();
        // Registered from inside the first callback, because the warning comes after the name
        // dialog has been accepted. Each callback then waits for its own kind of box, in the order
        // in which they open.
        al_aparecer_modal<QMessageBox>([&](QMessageBox* caja) {
            aviso = caja->windowTitle() + QStringLiteral("|") + caja->text();
            // Plain text keeps markup in a message from being rendered, which matters with folder
            // names like the ones above.
            EXPECT_EQ(caja->textFormat(), Qt::PlainText);
            caja->accept();
        });
    });
    tab().btn_nueva_carpeta->click();
    // The refusal comes back from a worker after click() has returned, so the test waits until the
    // second callback has filled aviso.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !aviso.isEmpty(); }, 10000));
    EXPECT_EQ(aviso, QStringLiteral("Error en Google Drive|No fue posible completar la "
                                    "operación:\nNo se pudo crear la carpeta."));
    EXPECT_EQ(tab().tabla->rowCount(), filas);
}

TEST_F(ExploradorDrive, VincularAbrirYCopiar) {
    NavegadorPrueba navegador;
    // The action does nothing, so opening an address just leaves it in the list that the checks
    // below read.
    navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
    cargar_raiz();
    // The same button is pressed at two levels: in the root it has to open the general Drive page,
    // inside a folder the page of that folder's id.
    tab().btn_abrir_web->click();
    entrar(QStringLiteral("Trabajo"));
    tab().btn_abrir_web->click();
    EXPECT_EQ(navegador.direcciones_abiertas(),
              (std::vector<std::string>{"https://drive.google.com/drive/my-drive",
                                        "https://drive.google.com/drive/folders/" + trabajo_}));

    // Linking "2024" while browsing Mi unidad > Trabajo.
    const QString local = entorno_.carpeta("home/Informes");
    // Replaces the window's folder chooser, so linking does not open a dialog that the test would
    // have to answer.
    ventana_->selector_carpeta_local = [&](QWidget*) { return local; };
    QTableWidgetItem* item = fila(QStringLiteral("2024"));
    ASSERT_NE(item, nullptr);
    // A copy and not a reference, so it stays valid whatever linking does to the list of elements.
    const nlohmann::json registro = tab().elementos_actuales.at(0);
    ASSERT_EQ(registro.value("name", ""), "2024");
    tab().vincular_carpeta_local_aqui(registro);
    ASSERT_EQ(ventana_->carpetas().size(), 1u);
    const CarpetaSincronizada& carpeta = ventana_->carpetas().front();
    EXPECT_EQ(carpeta.local, local.toStdString());
    EXPECT_EQ(carpeta.drive, "2024");
    EXPECT_EQ(carpeta.id_drive, id_2024_);
    EXPECT_EQ(carpeta.id_padre_drive, "");
    // The visual path joins the levels being browsed with the name of the linked folder: "Mi
    // unidad" and "Trabajo" from the route, "2024" from the record. It uses slashes where the
    // label of the tab uses ">".
    EXPECT_EQ(carpeta.ruta_drive_visual, "Mi unidad / Trabajo / 2024");
    // Linking brings the first tab to the front, so the test goes back to the explorer before it
    // uses the menu.
    EXPECT_EQ(ventana_->pestanas()->currentIndex(), 0);

    ventana_->pestanas()->setCurrentIndex(1);

    // The context menu: folder entries for a folder, the id to the
    // clipboard with a toast that ends with it.
    std::unique_ptr<QMenu> menu = tab().menu_de_fila(item->row());
    ASSERT_TRUE(menu);
    QStringList entradas;
    QAction* copiar = nullptr;
    for (QAction* accion : menu->actions()) {
        if (!accion->isSeparator()) {
            entradas << accion->text();
        }
        if (accion->text() == QStringLiteral("Copiar ID de Drive")) {
            copiar = accion;
        }
    }
    EXPECT_EQ(entradas, (QStringList{"Entrar a esta carpeta", "Sincronizar carpeta local aquí...",
                                     "Abrir en navegador", "Copiar ID de Drive"}));
    ASSERT_NE(copiar, nullptr);
    // trigger() runs what a click on the entry would run, so the clipboard and the toast are
    // reached through the real handler.
    copiar->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(id_2024_));
    NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
    ASSERT_NE(toast, nullptr);
    auto* mensaje = toast->findChild<QLabel*>(QStringLiteral("MensajeToast"));
    ASSERT_NE(mensaje, nullptr);
    EXPECT_TRUE(mensaje->text().endsWith(QString::fromStdString(id_2024_)))
        << mensaje->text().toStdString();
    tab().establecer_bloqueado(true);
    // A locked tab gives no menu even though the row still exists, so none of its entries can be
    // reached.
    EXPECT_FALSE(tab().menu_de_fila(0));
    tab().establecer_bloqueado(false);

    // Open buttons: a file's own http(s) address opens; anything else the
    // server might send (another scheme) leaves the button disabled and the
    // double-click silent.
    ElementosDrive elementos = {
        {{"id", "a1"},
         {"name", "bueno.txt"},
         {"mimeType", "text/plain"},
         {"webViewLink", "https://drive.google.com/file/d/a1/view"}},
        {{"id", "a2"},
         {"name", "malo.txt"},
         {"mimeType", "text/plain"},
         {"webViewLink", "file:///etc/passwd"}},
        {{"id", "a3"}, {"name", "sin enlace.txt"}, {"mimeType", "text/plain"}},
    };
    // Hands the rows to the tab as a finished listing would, with no request involved, which lets
    // the test choose addresses that the emulator's files do not have.
    tab().on_datos_cargados(elementos);
    // Column 4 holds a button as a cell widget and not as a text item. The result is null if the
    // cell has no button, which is checked once before the first use.
    auto boton = [&](int fila_n) {
        return qobject_cast<QPushButton*>(tab().tabla->cellWidget(fila_n, 4));
    };
    ASSERT_NE(boton(0), nullptr);
    EXPECT_TRUE(boton(0)->isEnabled());
    EXPECT_FALSE(boton(1)->isEnabled());
    EXPECT_FALSE(boton(2)->isEnabled());
    // A file without a size shows "0 B".
    EXPECT_EQ(tab().tabla->item(2, 3)->text(), QStringLiteral("0 B"));
    QTest::mouseClick(boton(0), Qt::LeftButton);
    // The double-clicks land on two different columns, as it is the row that decides what opens.
    tab().on_item_doble_clic(tab().tabla->item(1, 0));
    tab().on_item_doble_clic(tab().tabla->item(2, 1));
    const std::vector<std::string> abiertas = navegador.direcciones_abiertas();
    // Two addresses come from the toolbar button at the start and the third from the first row's
    // button. The double-clicks on malo.txt and on the file without a link have added none.
    ASSERT_EQ(abiertas.size(), 3u);
    EXPECT_EQ(abiertas.back(), "https://drive.google.com/file/d/a1/view");
}

TEST_F(ExploradorDrive, BloqueoYSesionNueva) {
    cargar_raiz();
    ventana_->cerrar_sesion_google();
    EXPECT_EQ(tab().lbl_estado_pie->text(),
              QStringLiteral("Sesión cerrada. Inicia sesión para ver tus archivos."));
    // Signing out and locking are separate steps with separate messages: the text about the closed
    // session is replaced by the one about locked access, and the filter and the table stop taking
    // input.
    tab().establecer_bloqueado(true);
    EXPECT_EQ(tab().lbl_estado_pie->text(),
              QStringLiteral("Acceso bloqueado: Conecta tu cuenta de Google Drive para explorar y "
                             "administrar tus archivos."));
    EXPECT_FALSE(tab().input_filtro->isEnabled());
    EXPECT_FALSE(tab().tabla->isEnabled());

    // Signing in again lists the root at once.
    entorno_.iniciar_sesion();
    ventana_->actualizar_interfaz_estado_cuenta();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_TRUE(tab().input_filtro->isEnabled());
    EXPECT_EQ(nombres_visibles(),
              (QStringList{"Fotos", "Trabajo", "Acta", "FOTO.JPG", "tool.cpp"}));
}
