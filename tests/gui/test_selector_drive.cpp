/*
 * Tests the dialog that lets a user browse Google Drive and pick a destination folder, against an
 * emulated Drive that can hold back or fail chosen requests. Listings and creations run on threads
 * kept in a registry shared with the dialog, so a test waits for the registry to empty before it
 * reads the list. To fix the order of late answers, a test holds a request, acts on the dialog and
 * then releases it. Confirming leaves a map of ids, name and visible path in the dialog, and that
 * map is what most checks compare.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

#include "entorno_carpetas.h"
#include "services/drive_service.h"
#include "ui/components/dialogo_selector_drive.h"
#include "ui/registro_hilos.h"

namespace {

using emulador::LISTAR;

// Gives each test a signed-in account, a service and an empty registry. Tests put folders into the
// emulated store first and open the dialog afterwards, because opening it already starts a
// listing.
class SelectorDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        entorno_.iniciar_sesion();
        servicio_ = std::make_unique<ServicioGoogleDrive>(entorno_.ruta("datos/credentials.json"),
                                                          entorno_.ruta_token());
    }
    void TearDown() override {
        // Held requests are released before the threads are stopped. A thread still waiting for
        // its answer could not finish, and the stop would have to wait for it. The threads must be
        // done before the service they use is destroyed.
        entorno_.drive().emulador().fallos().soltar_retenidas();
        registro_.detener_todos(10000);
    }

    // Uses show() and not exec(), so the call returns at once with the first listing still on its
    // way. The dialog has no parent and belongs to the caller; `sugerido` becomes the proposed
    // subfolder name.
    std::unique_ptr<DialogoSelectorCarpetaDrive> abrir(const QString& sugerido = QString()) {
        auto dialogo = std::make_unique<DialogoSelectorCarpetaDrive>(servicio_.get(), sugerido,
                                                                     nullptr, &registro_);
        dialogo->show();
        return dialogo;
    }

    // Until no listing or creation runs and what they reported was delivered.
    bool esperar_hilos() {
        const bool terminados =
            QTest::qWaitFor([&] { return registro_.en_ejecucion() == 0; }, 10000);
        // A thread may stop counting as running while its last signals still sit in this thread's
        // event queue. This pass delivers them. A delivered result can start another thread, which
        // this call does not wait for.
        QCoreApplication::processEvents();
        return terminados;
    }

    // Returns once exactly `n` requests are stopped inside the emulator. Without this step a test
    // could act before the listing had even been sent.
    bool esperar_retenidas(int n) {
        return QTest::qWaitFor(
            [&] { return entorno_.drive().emulador().fallos().retenidas_en_espera() == n; }, 10000);
    }

    // Returns every row as shown, so the current-folder row or an error row is part of the result.
    static QStringList textos(const DialogoSelectorCarpetaDrive& dialogo) {
        QStringList r;
        for (int i = 0; i < dialogo.lista_carpetas->count(); ++i) {
            r << dialogo.lista_carpetas->item(i)->text();
        }
        return r;
    }

    // Returns the first row with exactly this text, or null. The list owns the item and rebuilding
    // the list deletes it, so look it up again after each reload.
    static QListWidgetItem* item_llamado(const DialogoSelectorCarpetaDrive& dialogo,
                                         const QString& nombre) {
        const auto encontrados = dialogo.lista_carpetas->findItems(nombre, Qt::MatchExactly);
        return encontrados.isEmpty() ? nullptr : encontrados.first();
    }

    // Double-clicks a child and waits for the new level.
    void entrar(DialogoSelectorCarpetaDrive& dialogo, const QString& nombre) {
        // The double-click signal is emitted directly, with no mouse position involved. A failed
        // ASSERT in here leaves only this helper; the calling test carries on.
        QListWidgetItem* item = item_llamado(dialogo, nombre);
        ASSERT_NE(item, nullptr) << nombre.toStdString();
        Q_EMIT dialogo.lista_carpetas->itemDoubleClicked(item);
        ASSERT_TRUE(esperar_hilos());
    }

    // Declared first so that it is destroyed last: the registry goes before the service, and both
    // go before the emulated Drive.
    EntornoCarpetas entorno_;
    std::unique_ptr<ServicioGoogleDrive> servicio_;
    RegistroHilos registro_;
};

// Stands for a key that is present without a value. The maps are compared whole, so a missing key
// would not match it.
QVariant nulo() {
    return QVariant();
}

}  // namespace

// Walks the normal use of the dialog: first listing, filter, three levels down and two up, and the
// result of each mode. In subfolder mode the result names a folder inside the browsed one; in
// direct mode it is the chosen folder itself.
TEST_F(SelectorDrive, TresNivelesFiltroYLosDosModosDelResultado) {
    auto& almacen = entorno_.almacen();
    const std::string trabajo = almacen.crear_carpeta("Trabajo");
    almacen.crear_carpeta("Fotos");
    almacen.crear_carpeta("fotos viejas");
    almacen.crear_carpeta("Año 2023");
    // A plain file at the root; the list below must show folders only.
    almacen.crear_archivo("nota.txt", "root", "no es carpeta");
    const std::string id_2024 = almacen.crear_carpeta("2024", trabajo);
    almacen.crear_carpeta("2025", trabajo);
    const std::string enero = almacen.crear_carpeta("Enero", id_2024);
    almacen.crear_carpeta("Semana 1", enero);

    // Until the root arrives the summary names the root.
    entorno_.drive().emulador().fallos().retener_siguientes(LISTAR);
    auto dialogo = abrir(QStringLiteral("Fotos"));
    ASSERT_TRUE(esperar_retenidas(1));
    EXPECT_EQ(dialogo->lbl_resumen->text(), QStringLiteral("Destino seleccionado: Mi unidad"));
    // While the listing is held the dialog shows its progress bar and blocks reloading. Going up
    // is blocked for another reason: the root has no parent.
    EXPECT_FALSE(dialogo->barra_carga->isHidden());
    EXPECT_FALSE(dialogo->btn_recargar->isEnabled());
    EXPECT_FALSE(dialogo->btn_subir->isEnabled());
    entorno_.drive().emulador().fallos().soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());

    EXPECT_TRUE(dialogo->barra_carga->isHidden());
    EXPECT_TRUE(dialogo->btn_recargar->isEnabled());
    // The order ignores case: "fotos viejas" comes before "Trabajo", although a plain byte
    // comparison would put lowercase letters last.
    EXPECT_EQ(textos(*dialogo),
              (QStringList{QStringLiteral("[Ubicación actual: Mi unidad]"),
                           QStringLiteral("Año 2023"), QStringLiteral("Fotos"),
                           QStringLiteral("fotos viejas"), QStringLiteral("Trabajo")}));
    EXPECT_EQ(dialogo->lbl_resumen->text(), QStringLiteral("Destino en Drive: Mi unidad / Fotos"));

    // The filter ignores case and keeps the current-folder row on top,
    // selected.
    dialogo->input_filtro->setText(QStringLiteral("  FOTOS "));
    // The blanks around the filter are dropped before matching; with them kept, neither folder
    // would be found.
    EXPECT_EQ(textos(*dialogo),
              (QStringList{QStringLiteral("[Ubicación actual: Mi unidad]"), QStringLiteral("Fotos"),
                           QStringLiteral("fotos viejas")}));
    EXPECT_EQ(dialogo->lista_carpetas->currentRow(), 0);
    dialogo->input_filtro->setText(QStringLiteral("ñ"));
    EXPECT_EQ(textos(*dialogo), (QStringList{QStringLiteral("[Ubicación actual: Mi unidad]"),
                                             QStringLiteral("Año 2023")}));
    // Case is also ignored outside ASCII: "Ñ" finds "Año 2023", which makes two rows with the
    // current-folder one.
    dialogo->input_filtro->setText(QStringLiteral("Ñ"));
    EXPECT_EQ(dialogo->lista_carpetas->count(), 2);

    // Subfolder mode on the first row: a new subfolder at the top of Drive.
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    ASSERT_TRUE(dialogo->resultado_seleccion);
    // At the top of Drive the parent id is null. The folder's own id is null too, even though a
    // "Fotos" is already listed there: this mode returns the name without looking up an id.
    EXPECT_EQ(
        *dialogo->resultado_seleccion,
        (QVariantMap{{QStringLiteral("id_padre_drive"), nulo()},
                     {QStringLiteral("id_drive"), nulo()},
                     {QStringLiteral("nombre_drive"), QStringLiteral("Fotos")},
                     {QStringLiteral("ruta_drive_visual"), QStringLiteral("Mi unidad / Fotos")},
                     {QStringLiteral("proveedor"), QStringLiteral("google_drive")}}));

    // Three levels down and back up one.
    dialogo = abrir(QStringLiteral("Fotos"));
    ASSERT_TRUE(esperar_hilos());
    entrar(*dialogo, QStringLiteral("Trabajo"));
    EXPECT_TRUE(dialogo->input_filtro->text().isEmpty());
    EXPECT_TRUE(dialogo->btn_subir->isEnabled());
    entrar(*dialogo, QStringLiteral("2024"));
    entrar(*dialogo, QStringLiteral("Enero"));
    EXPECT_EQ(dialogo->lbl_ruta->text(), QStringLiteral("Mi unidad / Trabajo / 2024 / Enero"));
    EXPECT_EQ(dialogo->obtener_id_actual(), QString::fromStdString(enero));
    EXPECT_EQ(textos(*dialogo), (QStringList{QStringLiteral("[Ubicación actual: Enero]"),
                                             QStringLiteral("Semana 1")}));
    // The current-folder row leads nowhere.
    Q_EMIT dialogo->lista_carpetas->itemDoubleClicked(dialogo->lista_carpetas->item(0));
    // The path holds the root, Trabajo, 2024 and Enero. Had the double click on the first row been
    // followed, there would be five entries.
    EXPECT_EQ(dialogo->historial_ruta.size(), 4);
    // From Enero the first click leads to 2024 and the second to Trabajo. The wait between them
    // lets each level load before the next step.
    QTest::mouseClick(dialogo->btn_subir, Qt::LeftButton);
    ASSERT_TRUE(esperar_hilos());
    QTest::mouseClick(dialogo->btn_subir, Qt::LeftButton);
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(dialogo->lbl_ruta->text(), QStringLiteral("Mi unidad / Trabajo"));

    // Direct mode on a selected child.
    dialogo->lista_carpetas->setCurrentItem(item_llamado(*dialogo, QStringLiteral("2024")));
    dialogo->radio_directo->setChecked(true);
    EXPECT_FALSE(dialogo->input_nombre->isEnabled());
    EXPECT_EQ(dialogo->lbl_resumen->text(),
              QStringLiteral("Destino en Drive: Mi unidad / Trabajo / 2024"));
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    ASSERT_TRUE(dialogo->resultado_seleccion);
    EXPECT_EQ(*dialogo->resultado_seleccion,
              (QVariantMap{{QStringLiteral("id_padre_drive"), nulo()},
                           {QStringLiteral("id_drive"), QString::fromStdString(id_2024)},
                           {QStringLiteral("nombre_drive"), QStringLiteral("2024")},
                           {QStringLiteral("ruta_drive_visual"),
                            QStringLiteral("Mi unidad / Trabajo / 2024")},
                           {QStringLiteral("proveedor"), QStringLiteral("google_drive")}}));

    // Subfolder mode inside a browsed folder names that folder as the parent.
    dialogo = abrir(QStringLiteral("Copias"));
    ASSERT_TRUE(esperar_hilos());
    entrar(*dialogo, QStringLiteral("Trabajo"));
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    ASSERT_TRUE(dialogo->resultado_seleccion);
    // The counterpart of the case at the root: inside Trabajo the parent id is filled in.
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("id_padre_drive")),
              QVariant(QString::fromStdString(trabajo)));
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("ruta_drive_visual")),
              QVariant(QStringLiteral("Mi unidad / Trabajo / Copias")));
}

// Goes through the answers that must not close the dialog, then the ones that do. Each refusal is
// followed by a check that no result was stored.
TEST_F(SelectorDrive, ConfirmacionesQueDejanElDialogoAbierto) {
    auto dialogo = abrir(QStringLiteral("Fotos"));
    ASSERT_TRUE(esperar_hilos());

    // A blank subfolder name.
    dialogo->input_nombre->setText(QStringLiteral("   "));
    QString aviso;
    // The reply is prepared before the click. A modal box runs its own event loop inside the
    // click, so the click does not return until something closes the box.
    al_aparecer_modal<QMessageBox>([&](QMessageBox* caja) {
        aviso = caja->windowTitle() + QStringLiteral("|") + caja->text();
        caja->accept();
    });
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    EXPECT_EQ(aviso,
              QStringLiteral("Nombre requerido|Ingresa un nombre para la subcarpeta de destino."));
    EXPECT_FALSE(dialogo->resultado_seleccion);
    EXPECT_TRUE(dialogo->isVisible());

    // The root in direct mode: No keeps the dialog open, Yes gives the root.
    dialogo->radio_directo->setChecked(true);
    QString pregunta;
    al_aparecer_modal<QMessageBox>([&](QMessageBox* caja) {
        pregunta = caja->windowTitle();
        // "No" is the default button, so pressing Enter by habit does not choose the whole of
        // Drive.
        EXPECT_EQ(caja->defaultButton(), caja->button(QMessageBox::No));
        caja->button(QMessageBox::No)->click();
    });
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    EXPECT_EQ(pregunta, QStringLiteral("Confirmar Sincronización en la Raíz"));
    EXPECT_FALSE(dialogo->resultado_seleccion);

    al_aparecer_modal<QMessageBox>(
        [](QMessageBox* caja) { caja->button(QMessageBox::Yes)->click(); });
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    ASSERT_TRUE(dialogo->resultado_seleccion);
    // Direct mode names the root by the id "root", whereas subfolder mode at the same place leaves
    // both ids null.
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("id_drive")),
              QVariant(QStringLiteral("root")));
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("nombre_drive")),
              QVariant(QStringLiteral("Mi unidad")));
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("ruta_drive_visual")),
              QVariant(QStringLiteral("Mi unidad")));
    EXPECT_TRUE(dialogo->resultado_seleccion->value(QStringLiteral("id_padre_drive")).isNull());
    EXPECT_EQ(dialogo->result(), QDialog::Accepted);

    // Cancel leaves no result.
    dialogo = abrir();
    // Cancel is pressed without waiting for the first listing, which may still be running. Its
    // thread belongs to the registry, so the dialog can go away first.
    QTest::mouseClick(dialogo->btn_cancelar, Qt::LeftButton);
    EXPECT_EQ(dialogo->result(), QDialog::Rejected);
    EXPECT_FALSE(dialogo->resultado_seleccion);
}

// The other services are listed but cannot be chosen, and each has a tooltip. The model is cast
// because the enabled state of a row belongs to its QStandardItem.
TEST_F(SelectorDrive, SoloGoogleDriveSeOfreceComoDestino) {
    auto dialogo = abrir();
    auto* modelo = qobject_cast<QStandardItemModel*>(dialogo->combo_servicio->model());
    ASSERT_NE(modelo, nullptr);
    ASSERT_EQ(modelo->rowCount(), 4);
    EXPECT_EQ(dialogo->combo_servicio->currentData().toString(), QStringLiteral("google_drive"));
    EXPECT_TRUE(modelo->item(0)->isEnabled());
    for (int fila = 1; fila < 4; ++fila) {
        EXPECT_FALSE(modelo->item(fila)->isEnabled());
        EXPECT_FALSE(modelo->item(fila)->toolTip().isEmpty());
    }
}

TEST_F(SelectorDrive, CrearCarpetasConNombresHostilesEnLaCarpetaQueSeRecorre) {
    auto& almacen = entorno_.almacen();
    const std::string trabajo = almacen.crear_carpeta("Trabajo");
    almacen.crear_carpeta("Hija", trabajo);
    auto dialogo = abrir();
    ASSERT_TRUE(esperar_hilos());
    entrar(*dialogo, QStringLiteral("Trabajo"));

    // Quotes and backslashes have a meaning inside a Drive search query, and tags have one in rich
    // text. Each name must reach the store and come back unchanged.
    const QString nombres[] = {
        QStringLiteral("Año 'Fotos' de Peña"),
        QStringLiteral(R"(C:\copias\"final")"),
        QStringLiteral(R"(a\' or name contains 'x)"),
        QStringLiteral("<b>negrita</b> & ñ"),
    };
    for (const QString& nombre : nombres) {
        SCOPED_TRACE(nombre.toStdString());
        // A child is selected: the folder is still made where the user is.
        dialogo->lista_carpetas->setCurrentItem(item_llamado(*dialogo, QStringLiteral("Hija")));
        al_aparecer_modal<QInputDialog>([&](QInputDialog* entrada) {
            EXPECT_EQ(entrada->windowTitle(), QStringLiteral("Nueva Carpeta en Drive"));
            // Blanks are added around the name on purpose; the stored name has to match without
            // them.
            entrada->setTextValue(QStringLiteral("  ") + nombre + QStringLiteral(" "));
            entrada->accept();
        });
        QTest::mouseClick(dialogo->btn_nueva_carpeta, Qt::LeftButton);
        // The first wait ends with the creation, whose delivered result starts a new listing. Only
        // after the second wait does the list contain the new folder.
        ASSERT_TRUE(esperar_hilos());
        ASSERT_TRUE(esperar_hilos());  // the listing that follows the creation

        const auto hijos = almacen.hijos(trabajo);
        int iguales = 0;
        for (const auto& hijo : hijos) {
            // Adds one for each folder with exactly this name, so a total of 1 rules out both an
            // altered name and a second copy.
            iguales += hijo.nombre == nombre.toStdString() && hijo.es_carpeta() ? 1 : 0;
        }
        EXPECT_EQ(iguales, 1);
        EXPECT_NE(item_llamado(*dialogo, nombre), nullptr);
        EXPECT_EQ(dialogo->lista_carpetas->currentRow(), 0);
    }
    // "Hija" and the four new folders.
    EXPECT_EQ(almacen.hijos(trabajo).size(), 5u);

    // Picking one of them gives its exact name and path, shown as text.
    dialogo->lista_carpetas->setCurrentItem(item_llamado(*dialogo, nombres[3]));
    dialogo->radio_directo->setChecked(true);
    // As rich text the label would show "<b>negrita</b>" in bold and lose the tags.
    EXPECT_EQ(dialogo->lbl_resumen->textFormat(), Qt::PlainText);
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    ASSERT_TRUE(dialogo->resultado_seleccion);
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("nombre_drive")).toString(),
              nombres[3]);
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("ruta_drive_visual")).toString(),
              QStringLiteral("Mi unidad / Trabajo / ") + nombres[3]);
}

TEST_F(SelectorDrive, NombreEnBlancoOCanceladoNoCreaNadaYUnFalloSeAvisa) {
    auto dialogo = abrir();
    ASSERT_TRUE(esperar_hilos());
    const auto antes = entorno_.almacen().cantidad();
    // Accepting a blank name and cancelling must end alike: no thread started and the same number
    // of items in the store.
    for (bool aceptar : {true, false}) {
        al_aparecer_modal<QInputDialog>([aceptar](QInputDialog* entrada) {
            entrada->setTextValue(QStringLiteral("   "));
            aceptar ? entrada->accept() : entrada->reject();
        });
        QTest::mouseClick(dialogo->btn_nueva_carpeta, Qt::LeftButton);
    }
    EXPECT_EQ(registro_.en_ejecucion(), 0);
    EXPECT_EQ(entorno_.almacen().cantidad(), antes);

    // The next creation is answered with status 400, so the request is made but nothing is stored.
    entorno_.drive().emulador().fallos().fallar_siguientes(emulador::CREAR, 400);
    al_aparecer_modal<QInputDialog>([](QInputDialog* entrada) {
        entrada->setTextValue(QStringLiteral("Nueva"));
        entrada->accept();
    });
    QTest::mouseClick(dialogo->btn_nueva_carpeta, Qt::LeftButton);
    QString aviso;
    // This reply can be prepared after the click: the click returns once the name dialog closes,
    // and the error box appears only when the failed answer is delivered by the event loop. The
    // wait below turns that loop until the text has been captured.
    al_aparecer_modal<QMessageBox>([&](QMessageBox* caja) {
        aviso = caja->windowTitle() + QStringLiteral("|") + caja->text();
        caja->accept();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !aviso.isEmpty(); }, 10000));
    EXPECT_TRUE(aviso.startsWith(
        QStringLiteral("Error al crear carpeta|No fue posible crear la carpeta:\n")))
        << aviso.toStdString();
    EXPECT_EQ(entorno_.almacen().cantidad(), antes);
    EXPECT_TRUE(dialogo->barra_carga->isHidden());
}

// A listing the user has moved on from never fills the list.
TEST_F(SelectorDrive, ListadoLentoSuperadoPorLaNavegacion) {
    auto& almacen = entorno_.almacen();
    const std::string trabajo = almacen.crear_carpeta("Trabajo");
    almacen.crear_carpeta("Personal");
    almacen.crear_carpeta("Dentro de Trabajo", trabajo);
    auto dialogo = abrir();
    ASSERT_TRUE(esperar_hilos());
    const QStringList raiz = textos(*dialogo);

    // Into Trabajo, slowly; the user goes back up before it answers.
    auto& fallos = entorno_.drive().emulador().fallos();
    // Holds one listing only. The root listing started by going up is answered normally and
    // overtakes it.
    fallos.retener_siguientes(LISTAR);
    Q_EMIT dialogo->lista_carpetas->itemDoubleClicked(
        item_llamado(*dialogo, QStringLiteral("Trabajo")));
    ASSERT_TRUE(esperar_retenidas(1));
    // The path has already moved to Trabajo although its listing has not arrived, so the user can
    // leave again at once.
    ASSERT_TRUE(dialogo->btn_subir->isEnabled());
    QTest::mouseClick(dialogo->btn_subir, Qt::LeftButton);
    // Waits for the rows and not for the threads, because the held listing still counts as
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textos(*dialogo) == raiz; }, 10000));
    EXPECT_EQ(fallos.retenidas_en_espera(), 1);  // the slow one, still in flight

    fallos.soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(textos(*dialogo), raiz);
    EXPECT_EQ(dialogo->lbl_ruta->text(), QStringLiteral("Mi unidad"));
    EXPECT_EQ(dialogo->carpetas_actuales.size(), 2);
    EXPECT_TRUE(dialogo->barra_carga->isHidden());

    // Reload twice while the first is held: only the second is shown.
    almacen.crear_carpeta("Nueva en la raíz");
    fallos.retener_siguientes(LISTAR);
    dialogo->cargar_carpetas_actuales();
    ASSERT_TRUE(esperar_retenidas(1));
    almacen.crear_carpeta("Después");
    dialogo->cargar_carpetas_actuales();
    // Trabajo, Personal, "Nueva en la raíz" and "Después" make four. A fifth entry at the end
    // would mean that the overtaken listing had been shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogo->carpetas_actuales.size() == 4; }, 10000));
    // The held listing now reads one folder more, so showing it would show.
    almacen.crear_carpeta("Tardía");
    fallos.soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(dialogo->carpetas_actuales.size(), 4);
}

// Signing out while a listing is in flight must keep its folders off the screen. "Privada" exists
// in the store, yet only the error row may appear, and reloading stays possible.
TEST_F(SelectorDrive, ListadoQueLlegaTrasCerrarSesionNoSeMuestra) {
    entorno_.almacen().crear_carpeta("Privada");
    auto& fallos = entorno_.drive().emulador().fallos();
    fallos.retener_siguientes(LISTAR);
    auto dialogo = abrir(QStringLiteral("X"));
    ASSERT_TRUE(esperar_retenidas(1));
    entorno_.cerrar_sesion();
    fallos.soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(textos(*dialogo),
              QStringList{QStringLiteral(
                  "Error al conectar con Google Drive: No se pudo autenticar con Google Drive.")});
    EXPECT_TRUE(dialogo->carpetas_actuales.isEmpty());
    EXPECT_TRUE(dialogo->btn_recargar->isEnabled());

    // Without a credential the listing itself says so.
    dialogo->cargar_carpetas_actuales();
    ASSERT_TRUE(esperar_hilos());
    EXPECT_EQ(dialogo->lista_carpetas->count(), 1);
    // The error row carries no folder data, so it cannot be taken for a destination.
    EXPECT_TRUE(dialogo->lista_carpetas->item(0)->data(Qt::UserRole).isNull());
    // Confirming then uses the current folder.
    QTest::mouseClick(dialogo->btn_seleccionar, Qt::LeftButton);
    ASSERT_TRUE(dialogo->resultado_seleccion);
    EXPECT_EQ(dialogo->resultado_seleccion->value(QStringLiteral("ruta_drive_visual")),
              QVariant(QStringLiteral("Mi unidad / X")));
}

// Closing the picker while its listing runs: the thread belongs to the
// registry, finishes there and reports to nobody.
TEST_F(SelectorDrive, CerrarDuranteUnListado) {
    entorno_.almacen().crear_carpeta("Algo");
    auto& fallos = entorno_.drive().emulador().fallos();
    fallos.retener_siguientes(LISTAR);
    auto dialogo = abrir();
    ASSERT_TRUE(esperar_retenidas(1));
    // A QPointer turns null when the thread object is deleted, so the test can follow the thread
    // after the dialog is gone.
    QPointer<HiloCargarCarpetasDrive> hilo = dialogo->hilo_carga;
    ASSERT_TRUE(hilo);
    // With the registry as parent, destroying the dialog does not destroy a thread that is still
    // running.
    EXPECT_EQ(hilo->parent(), &registro_);
    dialogo->reject();
    dialogo.reset();
    EXPECT_EQ(registro_.en_ejecucion(), 1);

    fallos.soltar_retenidas();
    ASSERT_TRUE(esperar_hilos());
    // The thread object may be deleted some time after the thread has ended, so this needs a wait
    // of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hilo.isNull(); }, 5000));
}
