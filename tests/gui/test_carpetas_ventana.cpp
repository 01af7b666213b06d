#include <gtest/gtest.h>
#include <algorithm>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cache.h"
#include "entorno_carpetas.h"
#include "services/flujo_oauth.h"
#include "ui/components/dialogo_selector_drive.h"
#include "ui/instancia_unica.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"

namespace {

struct Fila {
    std::string local, drive, id_drive, id_padre_drive, ruta_drive_visual, proveedor;
    bool operator==(const Fila& o) const {
        return local == o.local && drive == o.drive && id_drive == o.id_drive &&
               id_padre_drive == o.id_padre_drive && ruta_drive_visual == o.ruta_drive_visual &&
               proveedor == o.proveedor;
    }
};

std::ostream& operator<<(std::ostream& os, const Fila& f) {
    return os << "{" << f.local << ", " << f.drive << ", " << f.id_drive << ", " << f.id_padre_drive
              << ", " << f.ruta_drive_visual << ", " << f.proveedor << "}";
}

class CarpetasVentana : public ::testing::Test {
  protected:
    void SetUp() override { entorno_.iniciar_sesion(); }

    std::unique_ptr<VentanaPrincipal> ventana() {
        auto v = std::make_unique<VentanaPrincipal>();
        v->retardo_sync_entrega_ms = 0;
        return v;
    }

    // The local folders the tests pair, below the home folder.
    std::string local(const std::string& nombre) {
        return entorno_.carpeta("home/" + nombre).toStdString();
    }

    static std::vector<Fila> filas(const VentanaPrincipal& v) {
        std::vector<Fila> r;
        for (const CarpetaSincronizada& c : v.carpetas()) {
            r.push_back(
                {c.local, c.drive, c.id_drive, c.id_padre_drive, c.ruta_drive_visual, c.proveedor});
        }
        return r;
    }

    // Entries a run would have left for a synced folder: its own id, a
    // subfolder's and two files.
    static void sembrar_cache(GestorCache& cache, const std::string& raiz) {
        cache.actualizar_carpeta(raiz, "id-" + raiz);
        cache.actualizar_carpeta(raiz + "/sub", "id-sub-" + raiz);
        cache.actualizar_archivo(raiz + "/a.txt", {1.0, 1, std::string("f1"), std::nullopt});
        cache.actualizar_archivo(raiz + "/sub/b.txt", {2.0, 2, std::string("f2"), std::nullopt});
        cache.guardar_todo();
    }
    // How many of those entries are still known, in memory and on disk.
    static int entradas_de(GestorCache& cache, const std::string& raiz) {
        int n = 0;
        n += cache.obtener_id_carpeta(raiz) ? 1 : 0;
        n += cache.obtener_id_carpeta(raiz + "/sub") ? 1 : 0;
        n += cache.obtener_archivo(raiz + "/a.txt") ? 1 : 0;
        n += cache.obtener_archivo(raiz + "/sub/b.txt") ? 1 : 0;
        const MapaArchivos archivos = cargar_mapa_archivos(cache.ruta_cache_archivos());
        const MapaCarpetas carpetas = cargar_mapa_carpetas(cache.ruta_cache_carpetas());
        n +=
            static_cast<int>(carpetas.count(raiz) + carpetas.count(raiz + "/sub") +
                             archivos.count(raiz + "/a.txt") + archivos.count(raiz + "/sub/b.txt"));
        return n;
    }

    // A drop as Qt delivers one: the drag enters first, and only a target
    // that accepted it receives the drop. The source offers copy, move and
    // link and proposes move, as file managers do for a plain drag.
    static bool soltar(QWidget* destino, const QStringList& rutas,
                       Qt::DropAction* accion = nullptr) {
        QMimeData datos;
        QList<QUrl> urls;
        for (const QString& ruta : rutas) {
            urls << (ruta.startsWith(QStringLiteral("http")) ? QUrl(ruta)
                                                             : QUrl::fromLocalFile(ruta));
        }
        datos.setUrls(urls);
        const Qt::DropActions acciones = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent entrada(QPoint(10, 10), acciones, &datos, Qt::LeftButton, Qt::NoModifier);
        entrada.setDropAction(Qt::MoveAction);
        entrada.ignore();
        QCoreApplication::sendEvent(destino, &entrada);
        if (!entrada.isAccepted()) {
            return false;
        }
        QDropEvent evento(QPointF(10, 10), acciones, &datos, Qt::LeftButton, Qt::NoModifier);
        evento.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(destino, &evento);
        if (accion != nullptr) {
            *accion = evento.dropAction();
        }
        return evento.isAccepted();
    }

    // Answers the next picker that opens modally: waits for its first
    // listing, then lets `elegir` set it up and confirms (or cancels).
    void responder_selector(std::function<void(DialogoSelectorCarpetaDrive*)> elegir,
                            bool aceptar = true) {
        al_aparecer_modal<DialogoSelectorCarpetaDrive>([elegir, aceptar](
                                                           DialogoSelectorCarpetaDrive* dialogo) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogo->barra_carga->isVisible(); }, 10000));
            if (elegir) {
                elegir(dialogo);
            }
            if (aceptar) {
                dialogo->btn_seleccionar->click();
            } else {
                dialogo->btn_cancelar->click();
            }
        });
    }

    EntornoCarpetas entorno_;
};

struct Operacion {
    enum Tipo { Agregar, AgregarCompleta, Cambiar, Quitar, SembrarCache } tipo;
    std::string carpeta;  // relative to home; "" for none
    int indice = -1;
    Fila destino{};
};

struct Secuencia {
    const char* nombre;
    std::vector<Operacion> operaciones;
    std::vector<Fila> esperadas;                // `local` relative to home
    std::map<std::string, int> entradas_cache;  // folder → entries left of the 8 seeded
};

}  // namespace

// Sequences of adds, re-adds, changes and removals: the list, and which
// folders' cache entries (folder map and file cache, memory and disk) are
// left afterwards.
TEST_F(CarpetasVentana, SecuenciasDeAltaCambioYBaja) {
    using O = Operacion;
    const Secuencia secuencias[] = {
        {"alta sin destino",
         {{O::Agregar, "A"}},
         {{"A", "A", "", "", "Mi unidad / A", "google_drive"}},
         {}},
        {"una segunda alta sin destino no toca la primera",
         {{O::AgregarCompleta, "A", -1, {"", "Fotos", "", "idP", "Mi unidad / X / Fotos", ""}},
          {O::SembrarCache, ""},
          {O::Agregar, "A"},
          {O::Agregar, "A/."}},
         {{"A", "Fotos", "", "idP", "Mi unidad / X / Fotos", "google_drive"}},
         {{"A", 8}}},
        {"re-alta con destino: en su sitio y sin la cache del destino anterior",
         {{O::Agregar, "A"},
          {O::Agregar, "B"},
          {O::SembrarCache, ""},
          {O::AgregarCompleta, "A/", -1, {"", "Fotos", "id1", "", "Mi unidad / Fotos", ""}}},
         {{"A", "Fotos", "id1", "", "Mi unidad / Fotos", "google_drive"},
          {"B", "B", "", "", "Mi unidad / B", "google_drive"}},
         {{"A", 0}, {"B", 8}}},
        {"cambio de destino",
         {{O::Agregar, "A"},
          {O::Agregar, "B"},
          {O::SembrarCache, ""},
          {O::Cambiar, "", 1, {"", "Nube", "id9", "", "Mi unidad / Nube", ""}}},
         {{"A", "A", "", "", "Mi unidad / A", "google_drive"},
          {"B", "Nube", "id9", "", "Mi unidad / Nube", "google_drive"}},
         {{"A", 8}, {"B", 0}}},
        {"el mismo destino elegido otra vez conserva la cache",
         {{O::AgregarCompleta, "A", -1, {"", "A", "idA", "", "Mi unidad / A", ""}},
          {O::SembrarCache, ""},
          {O::Cambiar, "", 0, {"", "A", "idA", "", "Mi unidad / Otra / A", ""}}},
         {{"A", "A", "idA", "", "Mi unidad / Otra / A", "google_drive"}},
         {{"A", 8}}},
        {"baja",
         {{O::Agregar, "A"}, {O::Agregar, "B"}, {O::SembrarCache, ""}, {O::Quitar, "", 0}},
         {{"B", "B", "", "", "Mi unidad / B", "google_drive"}},
         {{"A", 0}, {"B", 8}}},
        {"posiciones que no existen no cambian nada",
         {{O::Agregar, "A"},
          {O::SembrarCache, ""},
          {O::Quitar, "", 3},
          {O::Quitar, "", -1},
          {O::Cambiar, "", 1, {"", "X", "idX", "", "", ""}}},
         {{"A", "A", "", "", "Mi unidad / A", "google_drive"}},
         {{"A", 8}}},
        {"anidadas, la carpeta personal y la raíz se rechazan",
         {{O::Agregar, "A"}, {O::Agregar, "A/sub"}, {O::Agregar, "."}, {O::Agregar, "/"}},
         {{"A", "A", "", "", "Mi unidad / A", "google_drive"}},
         {}},
        {"un proveedor guardado de otro servicio se conserva",
         {{O::AgregarCompleta, "A", -1, {"", "A", "idX", "", "OneDrive / A", "onedrive"}},
          {O::Agregar, "A"},
          {O::Cambiar, "", 0, {"", "", "idY", "", "", ""}}},
         {{"A", "A", "idY", "", "", "onedrive"}},
         {}},
        {"quitar y volver a añadir empieza sin cache",
         {{O::Agregar, "A"},
          {O::SembrarCache, ""},
          {O::Quitar, "", 0},
          {O::SembrarCache, ""},
          {O::Agregar, "A"}},
         {{"A", "A", "", "", "Mi unidad / A", "google_drive"}},
         {{"A", 0}}},
    };

    int numero = 0;
    for (const Secuencia& secuencia : secuencias) {
        SCOPED_TRACE(secuencia.nombre);
        // Each sequence starts from its own data directory.
        EntornoPrueba datos;
        const std::string dir = entorno_.ruta("datos-" + std::to_string(++numero));
        QDir().mkpath(QString::fromStdString(dir));
        datos.poner("VELMOLARK_DATA_DIR", dir);
        std::filesystem::copy_file(entorno_.ruta_token(), dir + "/token.pickle");
        auto v = ventana();
        ASSERT_EQ(v->directorio_datos().toStdString(), dir);

        for (const Operacion& op : secuencia.operaciones) {
            const QString ruta = op.carpeta == "/" ? QStringLiteral("/")
                                 : op.carpeta.empty()
                                     ? QString()
                                     : QString::fromStdString(entorno_.ruta("home/" + op.carpeta));
            if (!ruta.isEmpty() && op.carpeta != "/") {
                QDir().mkpath(ruta);
            }
            const Fila& d = op.destino;
            switch (op.tipo) {
                case Operacion::Agregar:
                    v->agregar_carpeta_config(ruta, QFileInfo(ruta).fileName());
                    break;
                case Operacion::AgregarCompleta:
                    v->agregar_carpeta_config_completa(ruta, QString::fromStdString(d.drive),
                                                       QString::fromStdString(d.id_drive),
                                                       QString::fromStdString(d.id_padre_drive),
                                                       QString::fromStdString(d.ruta_drive_visual),
                                                       QString::fromStdString(d.proveedor));
                    break;
                case Operacion::Cambiar: {
                    QVariantMap resultado;
                    const std::pair<const char*, std::string> claves[] = {
                        {"nombre_drive", d.drive},
                        {"id_drive", d.id_drive},
                        {"id_padre_drive", d.id_padre_drive},
                        {"ruta_drive_visual", d.ruta_drive_visual},
                        {"proveedor", d.proveedor}};
                    for (const auto& [clave, valor] : claves) {
                        if (!valor.empty()) {
                            resultado.insert(QString::fromLatin1(clave),
                                             QString::fromStdString(valor));
                        }
                    }
                    v->actualizar_destino_carpeta(op.indice, resultado);
                    break;
                }
                case Operacion::Quitar:
                    v->eliminar_carpeta(op.indice);
                    break;
                case Operacion::SembrarCache:
                    for (const char* nombre : {"A", "B"}) {
                        sembrar_cache(*v->cache(), local(nombre));
                    }
                    break;
            }
        }

        std::vector<Fila> esperadas = secuencia.esperadas;
        for (Fila& f : esperadas) {
            f.local = local(f.local);
        }
        EXPECT_EQ(filas(*v), esperadas);
        // The configuration on disk says the same, with empty ids as null.
        std::ifstream archivo(dir + "/config_sync.json");
        const auto config = nlohmann::ordered_json::parse(archivo, nullptr, false);
        ASSERT_TRUE(config.is_object());
        std::vector<Fila> guardadas;
        for (const auto& c : config.value("carpetas", nlohmann::ordered_json::array())) {
            auto texto = [&c](const char* clave) {
                return c.contains(clave) && c[clave].is_string() ? c[clave].get<std::string>()
                                                                 : std::string();
            };
            EXPECT_TRUE(c["id_drive"].is_null() || !texto("id_drive").empty());
            guardadas.push_back({texto("local"), texto("drive"), texto("id_drive"),
                                 texto("id_padre_drive"), texto("ruta_drive_visual"),
                                 texto("proveedor")});
        }
        EXPECT_EQ(guardadas, esperadas);
        for (const auto& [carpeta, cuantas] : secuencia.entradas_cache) {
            EXPECT_EQ(entradas_de(*v->cache(), local(carpeta)), cuantas) << carpeta;
        }
        // The Home tab shows exactly the list.
        EXPECT_EQ(
            v->pestana_inicio()
                ->scroll_content
                ->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^Card_Carpeta_\\d+$")))
                .size(),
            static_cast<int>(esperadas.size()));
    }
}

TEST_F(CarpetasVentana, SoltarCarpetasYArchivosSobreLaVentanaYLaPestana) {
    auto v = ventana();
    const QString a = QString::fromStdString(local("Uno"));
    const QString b = QString::fromStdString(local("Dos"));
    const QString c = QString::fromStdString(local("Tres"));
    const QString archivo = QString::fromStdString(entorno_.ruta("home/nota.txt"));
    std::ofstream(archivo.toStdString()) << "x";

    // Only a file: nothing is paired.
    soltar(v.get(), {archivo});
    EXPECT_TRUE(v->carpetas().empty());

    // Three folders, a file and a web address, on the window: the three
    // folders in drop order, each under its own name; the drop is answered
    // as a copy, never as a move the source could act on.
    Qt::DropAction accion = Qt::IgnoreAction;
    EXPECT_TRUE(
        soltar(v.get(), {a, archivo, b, QStringLiteral("https://example.com/x"), c}, &accion));
    EXPECT_EQ(accion, Qt::CopyAction);
    ASSERT_EQ(v->carpetas().size(), 3u);
    EXPECT_EQ(v->carpetas()[0].local, a.toStdString());
    EXPECT_EQ(v->carpetas()[1].local, b.toStdString());
    EXPECT_EQ(v->carpetas()[2].local, c.toStdString());
    EXPECT_EQ(v->carpetas()[1].drive, "Dos");
    EXPECT_EQ(v->carpetas()[1].ruta_drive_visual, "Mi unidad / Dos");

    // On the Home tab: a second drop of a listed folder changes nothing, a
    // new one is appended.
    const QString d = QString::fromStdString(local("Cuatro"));
    auto* tab = v->pestana_inicio();
    EXPECT_TRUE(soltar(tab, {b, d}, &accion));
    EXPECT_EQ(accion, Qt::CopyAction);
    ASSERT_EQ(v->carpetas().size(), 4u);
    EXPECT_EQ(v->carpetas()[1].local, b.toStdString());
    EXPECT_EQ(v->carpetas()[3].local, d.toStdString());

    // Signed out (the tab is then locked): neither the tab nor the window
    // takes the drag, so there is no drop cursor and nothing is added.
    entorno_.cerrar_sesion();
    tab->establecer_bloqueado(true);
    EXPECT_FALSE(soltar(tab, {QString::fromStdString(local("Cinco"))}));
    EXPECT_FALSE(soltar(v.get(), {QString::fromStdString(local("Seis"))}));
    EXPECT_EQ(v->carpetas().size(), 4u);
}

TEST_F(CarpetasVentana, TarjetasBloqueoEIdioma) {
    auto v = ventana();
    auto* tab = v->pestana_inicio();
    auto mensaje = tab->scroll_content->findChild<QLabel*>(QStringLiteral("MensajeSinCarpetas"));
    ASSERT_NE(mensaje, nullptr);
    EXPECT_EQ(mensaje->text(), _t("msg_no_carpetas"));
    EXPECT_FALSE(tab->btn_sincronizar->isEnabled());

    v->agregar_carpeta_config_completa(
        QString::fromStdString(local("Docs")), QStringLiteral("Docs"), QStringLiteral("id1"),
        QString(), QStringLiteral("<b>Mi unidad</b> / Docs"), QStringLiteral("onedrive"));
    v->agregar_carpeta_config(QString::fromStdString(local("Fotos")), QStringLiteral("Fotos"));
    v->actualizar_destino_carpeta(1, {{QStringLiteral("id_drive"), QStringLiteral("id2")}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->btn_sincronizar->isEnabled());

    auto tarjeta = [&](int i) {
        return tab->scroll_content->findChild<QFrame*>(QStringLiteral("Card_Carpeta_%1").arg(i));
    };
    auto texto = [&](int i, const char* nombre) {
        auto* etiqueta = tarjeta(i)->findChild<QLabel*>(QString::fromLatin1(nombre));
        return etiqueta ? etiqueta->text() : QStringLiteral("<ninguna>");
    };
    ASSERT_NE(tarjeta(0), nullptr);
    ASSERT_NE(tarjeta(1), nullptr);
    EXPECT_EQ(texto(0, "EtiquetaServicio"), QStringLiteral("OneDrive:"));
    EXPECT_EQ(texto(0, "EtiquetaDestino"), QStringLiteral("<b>Mi unidad</b> / Docs"));
    EXPECT_EQ(tarjeta(0)->findChild<QLabel*>(QStringLiteral("EtiquetaDestino"))->textFormat(),
              Qt::PlainText);
    EXPECT_EQ(texto(0, "EtiquetaLocal"),
              QStringLiteral("Local: ") + QString::fromStdString(local("Docs")));
    // No display path: the default one; the provider stays Google Drive.
    EXPECT_EQ(texto(1, "EtiquetaServicio"), QStringLiteral("Google Drive:"));
    EXPECT_EQ(texto(1, "EtiquetaDestino"), QStringLiteral("Mi unidad / Fotos"));

    // Locking: banner, buttons; Pause and Stop stay off after unlocking.
    v->show();
    tab->btn_pausar->setEnabled(true);
    tab->btn_detener->setEnabled(true);
    tab->establecer_bloqueado(true);
    EXPECT_TRUE(tab->banner_conexion->isVisible());
    EXPECT_FALSE(tab->btn_add->isEnabled());
    EXPECT_FALSE(tab->btn_drive->isEnabled());
    EXPECT_FALSE(tab->btn_sincronizar->isEnabled());
    EXPECT_FALSE(tab->btn_pausar->isEnabled());
    EXPECT_FALSE(tab->btn_detener->isEnabled());
    EXPECT_TRUE(tab->btn_cuentas_cloud->isEnabled());
    // Locked, a card can still open its local folder: that needs no account.
    auto abre_local = [](QPushButton* boton) {
        return boton->objectName() == QLatin1String("BotonAbrirLocal");
    };
    for (auto* boton : tarjeta(0)->findChildren<QPushButton*>()) {
        EXPECT_EQ(boton->isEnabled(), abre_local(boton)) << boton->objectName().toStdString();
    }
    // Cards rebuilt while locked stay locked.
    v->agregar_carpeta_config(QString::fromStdString(local("Más")), QStringLiteral("Más"));
    for (auto* boton : tarjeta(2)->findChildren<QPushButton*>()) {
        EXPECT_EQ(boton->isEnabled(), abre_local(boton)) << boton->objectName().toStdString();
    }
    tab->establecer_bloqueado(false);
    EXPECT_FALSE(tab->banner_conexion->isVisible());
    EXPECT_TRUE(tab->btn_add->isEnabled());
    EXPECT_TRUE(tab->btn_sincronizar->isEnabled());
    EXPECT_FALSE(tab->btn_pausar->isEnabled());
    EXPECT_FALSE(tab->btn_detener->isEnabled());
    // Unlocked, all of it; the Drive folder opens once the card has one.
    for (auto* boton : tarjeta(2)->findChildren<QPushButton*>()) {
        const bool ver_destino = boton->objectName() == QLatin1String("BotonVerDestino");
        EXPECT_EQ(boton->isEnabled(),
                  !ver_destino || TabInicio::direccion_destino(v->carpetas()[2]).isValid())
            << boton->objectName().toStdString();
    }

    // Another language rebuilds the cards and re-texts the accounts button.
    establecer_idioma_global("en");
    tab->refrescar_textos_idioma();
    QCoreApplication::processEvents();
    EXPECT_EQ(tarjeta(0)->findChild<QPushButton*>(QStringLiteral("BotonQuitar"))->text(),
              QStringLiteral(" Remove"));
    EXPECT_EQ(tab->btn_add->text(), QStringLiteral(" ") + _t("btn_add_carpeta"));
    EXPECT_EQ(tab->btn_cuentas_cloud->text(), QStringLiteral(" Manage Cloud Accounts"));
    establecer_idioma_global("es");
    tab->refrescar_textos_idioma();

    // Removing through a card's button takes effect at once.
    tarjeta(0)->findChild<QPushButton*>(QStringLiteral("BotonQuitar"))->click();
    ASSERT_EQ(v->carpetas().size(), 2u);
    EXPECT_EQ(v->carpetas()[0].drive, "Fotos");
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->scroll_content
                  ->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^Card_Carpeta_\\d+$")))
                  .size(),
              2);
}

TEST_F(CarpetasVentana, BotonAnadirYCambioDeDestinoConElSelector) {
    const std::string trabajo = entorno_.almacen().crear_carpeta("Trabajo");
    auto v = ventana();
    auto* tab = v->pestana_inicio();
    QString elegida;
    v->selector_carpeta_local = [&](QWidget*) { return elegida; };

    // Cancelled chooser: nothing.
    tab->btn_add->click();
    EXPECT_TRUE(v->carpetas().empty());

    // Chosen folder, picker cancelled: added under its own name.
    elegida = QString::fromStdString(local("Proyecto"));
    responder_selector(nullptr, false);
    tab->btn_add->click();
    ASSERT_EQ(v->carpetas().size(), 1u);
    EXPECT_EQ(v->carpetas()[0].ruta_drive_visual, "Mi unidad / Proyecto");
    EXPECT_FALSE(v->selector_drive_abierto());

    // The same folder again, picker cancelled again: still as it was.
    responder_selector(nullptr, false);
    tab->btn_add->click();
    ASSERT_EQ(v->carpetas().size(), 1u);
    EXPECT_EQ(v->carpetas()[0].ruta_drive_visual, "Mi unidad / Proyecto");

    // A folder inside it is refused before any picker opens.
    elegida = QString::fromStdString(local("Proyecto/dentro"));
    int abiertos = 0;
    auto vigente =
        al_aparecer_modal<DialogoSelectorCarpetaDrive>([&](DialogoSelectorCarpetaDrive* d) {
            ++abiertos;
            d->reject();
        });
    tab->btn_add->click();
    *vigente = false;
    EXPECT_EQ(abiertos, 0);
    EXPECT_EQ(v->carpetas().size(), 1u);

    // Another folder into a subfolder of Trabajo.
    elegida = QString::fromStdString(local("Informes"));
    responder_selector([](DialogoSelectorCarpetaDrive* d) {
        auto items = d->lista_carpetas->findItems(QStringLiteral("Trabajo"), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        d->lista_carpetas->setCurrentItem(items.first());
        d->input_nombre->setText(QStringLiteral("Informes 2024"));
    });
    tab->btn_add->click();
    ASSERT_EQ(v->carpetas().size(), 2u);
    EXPECT_EQ(v->carpetas()[1].drive, "Informes 2024");
    EXPECT_EQ(v->carpetas()[1].id_padre_drive, trabajo);
    EXPECT_EQ(v->carpetas()[1].ruta_drive_visual, "Mi unidad / Trabajo / Informes 2024");

    // Changing the first card's destination to Trabajo itself.
    sembrar_cache(*v->cache(), local("Proyecto"));
    responder_selector([](DialogoSelectorCarpetaDrive* d) {
        auto items = d->lista_carpetas->findItems(QStringLiteral("Trabajo"), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        d->lista_carpetas->setCurrentItem(items.first());
        d->radio_directo->setChecked(true);
    });
    tab->scroll_content->findChild<QFrame*>(QStringLiteral("Card_Carpeta_0"))
        ->findChild<QPushButton*>(QStringLiteral("BotonCambiarDestino"))
        ->click();
    ASSERT_EQ(v->carpetas().size(), 2u);
    EXPECT_EQ(v->carpetas()[0].local, local("Proyecto"));
    EXPECT_EQ(v->carpetas()[0].id_drive, trabajo);
    EXPECT_EQ(v->carpetas()[0].drive, "Trabajo");
    EXPECT_EQ(entradas_de(*v->cache(), local("Proyecto")), 0);

    // Signed out, the change button starts a sign-in instead of a picker.
    establecer_abridor_navegador([](const std::string&) { return true; });
    entorno_.cerrar_sesion();
    v->elegir_destino_carpeta(0);
    EXPECT_FALSE(v->selector_drive_abierto());
    EXPECT_EQ(v->carpetas()[0].id_drive, trabajo);
    v->registro_hilos()->detener_todos(5000);
    establecer_abridor_navegador({});
}

namespace {

// The real program started a second time with a folder: it finds the window
// of this test through the single-instance socket and hands the folder over.
class EntregaDesdeOtroProceso : public CarpetasVentana {
  protected:
    bool lanzar_segundo(const QString& carpeta) {
        QProcess proceso;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!env.contains(QStringLiteral("LSAN_OPTIONS"))) {
            env.insert(
                QStringLiteral("LSAN_OPTIONS"),
                QStringLiteral("suppressions=" VELMOLARK_SOURCE_DIR "/tests/support/lsan.supp"));
        }
        proceso.setProcessEnvironment(env);
        proceso.setProcessChannelMode(QProcess::ForwardedChannels);
        proceso.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark"), {carpeta});
        if (!proceso.waitForStarted(10000)) {
            return false;
        }
        // The window's event loop must turn for the instance to read it.
        const bool fin =
            QTest::qWaitFor([&] { return proceso.state() == QProcess::NotRunning; }, 20000);
        return fin && proceso.exitStatus() == QProcess::NormalExit && proceso.exitCode() == 0;
    }
};

}  // namespace

TEST_F(EntregaDesdeOtroProceso, CarpetaEntregadaSeEmparejaYLasSiguientesEsperanSuTurno) {
    const std::string copias = entorno_.almacen().crear_carpeta("Copias");
    auto v = ventana();
    InstanciaUnica instancia;
    ASSERT_TRUE(instancia.escuchar());
    QObject::connect(&instancia, &InstanciaUnica::ruta_recibida, v.get(),
                     &VentanaPrincipal::sincronizar_carpeta_con_destino);
    const QString primera = QString::fromStdString(local("Primera"));
    // A run over folders without a single file ends after the scan: the
    // first folder holds one, so its run has something to send.
    std::ofstream(primera.toStdString() + "/nota.txt") << "primera";
    const QString segunda = QString::fromStdString(local("Segunda 'con' comillas"));

    // While the first folder's picker is open, a second launch hands over
    // another folder: it waits, and its own picker opens after the first.
    int selectores = 0;
    bool segunda_lanzada = false;
    std::function<void(DialogoSelectorCarpetaDrive*)> primera_respuesta =
        [&](DialogoSelectorCarpetaDrive* d) {
            ++selectores;
            EXPECT_EQ(d->input_nombre->text(), QStringLiteral("Primera"));
            segunda_lanzada = lanzar_segundo(segunda);
            // Still one picker: the hand-over is queued behind this one.
            EXPECT_EQ(QApplication::activeModalWidget(), d);
            auto items = d->lista_carpetas->findItems(QStringLiteral("Copias"), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            d->lista_carpetas->setCurrentItem(items.first());
            responder_selector([&](DialogoSelectorCarpetaDrive* d2) {
                ++selectores;
                EXPECT_EQ(d2->input_nombre->text(), QStringLiteral("Segunda 'con' comillas"));
            });
        };
    responder_selector(primera_respuesta);
    ASSERT_TRUE(lanzar_segundo(primera));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->carpetas().size() == 2; }, 20000));
    EXPECT_TRUE(segunda_lanzada);
    EXPECT_EQ(selectores, 2);
    EXPECT_EQ(v->carpetas()[0].local, primera.toStdString());
    EXPECT_EQ(v->carpetas()[0].ruta_drive_visual, "Mi unidad / Copias / Primera");
    EXPECT_EQ(v->carpetas()[1].local, segunda.toStdString());
    EXPECT_EQ(v->carpetas()[1].drive, "Segunda 'con' comillas");
    EXPECT_EQ(v->carpetas()[1].ruta_drive_visual, "Mi unidad / Segunda 'con' comillas");
    EXPECT_FALSE(v->selector_drive_abierto());

    // An accepted hand-over starts a run on the Progress tab: the first
    // folder reaches its destination in Drive.
    auto primera_en_drive = [&] {
        for (const auto& hijo : entorno_.almacen().hijos(copias)) {
            if (hijo.nombre == "Primera" && hijo.es_carpeta() && !hijo.papelera) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(primera_en_drive, 20000));
    EXPECT_EQ(v->pestanas()->currentIndex(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !v->sincronizacion_activa(); }, 20000));
}

TEST_F(EntregaDesdeOtroProceso, SinSesionNoSeAnadeNada) {
    establecer_abridor_navegador([](const std::string&) { return true; });
    entorno_.cerrar_sesion();
    auto v = ventana();
    InstanciaUnica instancia;
    ASSERT_TRUE(instancia.escuchar());
    QObject::connect(&instancia, &InstanciaUnica::ruta_recibida, v.get(),
                     &VentanaPrincipal::sincronizar_carpeta_con_destino);
    ASSERT_TRUE(lanzar_segundo(QString::fromStdString(local("Nueva"))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(v->carpetas().empty());
    EXPECT_FALSE(v->selector_drive_abierto());
    v->registro_hilos()->detener_todos(5000);
    establecer_abridor_navegador({});
}

// The data directory and the per-user folder (credential, key file, caches,
// configuration) inside a sync folder: a run from the Home tab uploads the
// user's files and none of the program's own.
TEST_F(CarpetasVentana, CarpetaQueContieneLosDatosDelProgramaNoSubeNingunoDeSusArchivos) {
    const std::string todo = local("Todo");
    EntornoPrueba dentro;
    dentro.poner("VELMOLARK_DATA_DIR", todo + "/datos");
    dentro.poner("LOCALAPPDATA", todo + "/local");
    std::filesystem::create_directories(todo + "/datos");
    // Saved anew: the key that protects it now lives in the sync folder too.
    ASSERT_TRUE(
        guardar_archivo_protegido(todo + "/datos/token.pickle",
                                  entorno_.drive().credenciales()->instantanea().a_json().dump()));
    ASSERT_TRUE(std::filesystem::exists(todo + "/local/VelmoLark Enterprise"));
    std::ofstream(todo + "/informe.txt") << "del usuario";
    std::ofstream(todo + "/datos/credentials.json") << "{}";

    auto v = ventana();
    ASSERT_EQ(v->directorio_datos().toStdString(), todo + "/datos");
    v->agregar_carpeta_config(QString::fromStdString(todo), QStringLiteral("Todo"));
    v->cache()->guardar_todo();  // the cache files exist before the run
    ASSERT_TRUE(std::filesystem::exists(todo + "/datos/sync_cache.json"));
    auto* tab = v->pestana_inicio();
    tab->establecer_bloqueado(false);
    ASSERT_TRUE(tab->btn_sincronizar->isEnabled());
    tab->btn_sincronizar->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->sincronizacion_activa(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->sincronizacion_activa(); }, 30000));

    // Everything below the Drive folder "Todo", by relative path.
    auto& almacen = entorno_.almacen();
    std::vector<std::string> subidos;
    std::function<void(const std::string&, const std::string&)> recorrer =
        [&](const std::string& id, const std::string& prefijo) {
            for (const auto& hijo : almacen.hijos(id)) {
                if (hijo.papelera) {
                    continue;
                }
                subidos.push_back(prefijo + hijo.nombre);
                if (hijo.es_carpeta()) {
                    recorrer(hijo.id, prefijo + hijo.nombre + "/");
                }
            }
        };
    std::string id_todo;
    for (const auto& hijo : almacen.hijos(almacen.id_raiz())) {
        if (hijo.nombre == "Todo" && hijo.es_carpeta()) {
            id_todo = hijo.id;
        }
    }
    ASSERT_FALSE(id_todo.empty());
    recorrer(id_todo, "");
    // "local" stands for the user's own folder that holds the per-user
    // folder: it is the user's, and goes up empty.
    std::sort(subidos.begin(), subidos.end());
    EXPECT_EQ(subidos, (std::vector<std::string>{"informe.txt", "local"}));
}
