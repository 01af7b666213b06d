/*
 * Tests the icon factory by its rendered pixels, its cache keys and the sizes it reports. The
 * fixture tests point the shared assets directory at an empty temporary folder and add files step
 * by step, which shows when a file is used, when a drawing replaces it and which file wins. The
 * plain tests use the drawings directly or the artwork in the source tree. Equal cache keys mean
 * that two calls handed out the same icon; where keys may differ, the images are compared instead.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>

#include "ui/assets.h"
#include "ui/icons.h"

namespace {

// The macro has to expand to a string literal, because it is joined to the path at compile time.
const QString ASSETS_FUENTE = QStringLiteral(VELMOLARK_SOURCE_DIR "/assets/icons");

// One common format lets two images be compared with ==. QIcon does not enlarge a stored pixmap,
// so the result can be smaller than tamano.
QImage imagen(const QIcon& icono, int tamano) {
    return icono.pixmap(tamano, tamano).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Faint antialiased edges count as painted too. A null image has no rows, so it gives 0.
int pixeles_pintados(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return n;
}

// Every clearly painted pixel has the colour's RGB.
void todo_del_color(const QImage& img, const QColor& color) {
    // Without this check a blank image would pass, since the loops would find no pixel to judge. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_GT(pixeles_pintados(img), 0);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // Fainter pixels are skipped because premultiplied 8-bit storage loses colour
            // precision as alpha drops. At alpha 128 the error is about one level: 185 is stored
            // as 93 and comes back as 185 or so, well within the tolerance of 2.
            if (qAlpha(p) >= 128) {
                ASSERT_NEAR(qRed(p), color.red(), 2) << x << "," << y;
                ASSERT_NEAR(qGreen(p), color.green(), 2) << x << "," << y;
                ASSERT_NEAR(qBlue(p), color.blue(), 2) << x << "," << y;
            }
        }
    }
}

// Each test gets an assets folder of its own with only the files it puts in.
class IconosConCarpeta : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(carpeta.isValid());
        // The icons sit two levels below app, so RutaDelIco can put a second app_icon.ico in app
        // itself and still stay inside the temporary folder.
        assets = carpeta.filePath(QStringLiteral("app/assets/icons"));
        ASSERT_TRUE(QDir().mkpath(assets));
        Iconos::establecer_directorio_assets(assets);
    }
    // The assets directory is static state that outlives the fixture. Left alone, it would point
    // later tests at a folder that is deleted with this object; ArteEntregado checks that the
    // normal directory is back.
    void TearDown() override {
        Iconos::establecer_directorio_assets(localizar_directorio_assets());
    }

    // QFile::copy refuses to overwrite, so a name already present in the folder must be removed
    // before it is copied again.
    void copiar(const QString& nombre) {
        ASSERT_TRUE(
            QFile::copy(QDir(ASSETS_FUENTE).filePath(nombre), QDir(assets).filePath(nombre)))
            << nombre.toStdString();
    }
    // WriteOnly truncates an existing file. The QFile closes when it goes out of scope, so the
    // content is on disk by the time the caller asks for an icon.
    void escribir(const QString& nombre, const QByteArray& contenido) {
        QFile archivo(QDir(assets).filePath(nombre));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
        archivo.write(contenido);
    }

    // GoogleTest builds a new fixture object for each test, so the folder starts empty and is
    // deleted with the object.
    QTemporaryDir carpeta;
    QString assets;
};

}  // namespace

TEST_F(IconosConCarpeta, NavegacionActivaInactivaYColorExplicito) {
    copiar(QStringLiteral("nav_home.svg"));
    // Called without arguments, home is inactive and takes the grey; the active flag on the next
    // line switches it to the accent colour.
    todo_del_color(imagen(Iconos::home(), 20), QColor("#94a3b8"));
    todo_del_color(imagen(Iconos::home(20, true), 20), QColor("#7085DE"));
    todo_del_color(imagen(Iconos::home(20, true, QStringLiteral("#ff8800")), 20),
                   QColor("#ff8800"));
    // An explicit colour overrides the active flag, so both states must resolve to one cached
    // icon.
    EXPECT_EQ(Iconos::home(20, true, QStringLiteral("#ff8800")).cacheKey(),
              Iconos::home(20, false, QStringLiteral("#ff8800")).cacheKey());
    // The active colour belongs to the icon: sync turns green where home takes the accent colour.
    // Only nav_home.svg is in the folder, so this also checks the colour on a drawing.
    todo_del_color(imagen(Iconos::sync(20, true), 20), QColor("#10b981"));
    // A real asset, not the drawing.
    EXPECT_NE(
        imagen(Iconos::home(), 20),
        imagen(Iconos::crear_icono_vectorial(QStringLiteral("home"), 20, QStringLiteral("#94a3b8")),
               20));
}

// With the folder empty, home must return the very icon the drawing factory gives for the same
// type, size and colour, not merely one that looks like it. Asking again must return that icon
// once more.
TEST_F(IconosConCarpeta, ArchivoAusenteDaElDibujoDelMismoColorYSeCachea) {
    const QIcon primero = Iconos::home();
    const QIcon dibujo =
        Iconos::crear_icono_vectorial(QStringLiteral("home"), 20, QStringLiteral("#94a3b8"));
    EXPECT_EQ(primero.cacheKey(), dibujo.cacheKey());
    EXPECT_EQ(Iconos::home().cacheKey(), primero.cacheKey());
    todo_del_color(imagen(primero, 20), QColor("#94a3b8"));
    // The fallback holds a single 20 x 20 pixmap, with no further sizes for QIcon to choose from.
    EXPECT_EQ(primero.availableSizes(), QList<QSize>{QSize(20, 20)});

    // Fallbacks that go through another named icon or drawing.
    struct Caso {
        // Used only to label a failure, so it need not match the factory called: the "palette" row
        // calls brush.
        const char* nombre;
        std::function<QIcon()> icono;
        std::function<QIcon()> esperado;
    };
    // Each row pins the default size and colour along with the fallback type, because the
    // factories are called without them. For example, clean() must equal the trash drawing at 16
    // px in #475569, while user() defaults to 24 px.
    const Caso casos[] = {
        {"clean", [] { return Iconos::clean(); },
         [] { return Iconos::crear_icono_vectorial("trash", 16, "#475569"); }},
        {"eta", [] { return Iconos::eta(); },
         [] { return Iconos::crear_icono_vectorial("schedule", 20, "#7085DE"); }},
        {"processed", [] { return Iconos::processed(); },
         [] { return Iconos::crear_icono_vectorial("check", 20, "#10b981"); }},
        {"description", [] { return Iconos::console(); },
         [] { return Iconos::crear_icono_vectorial("console", 20, "#94a3b8"); }},
        {"refresh", [] { return Iconos::refresh(); },
         [] { return Iconos::crear_icono_vectorial("sync", 20, "#cbd5e1"); }},
        {"copy", [] { return Iconos::copy(); },
         [] { return Iconos::crear_icono_vectorial("file", 16, "#60a5fa"); }},
        {"new_folder", [] { return Iconos::new_folder(); },
         [] { return Iconos::crear_icono_vectorial("folder", 20, "#f59e0b"); }},
        {"shield", [] { return Iconos::shield(); },
         [] { return Iconos::crear_icono_vectorial("settings", 20, "#f87171"); }},
        {"google", [] { return Iconos::google(20, "#123456"); },
         [] { return Iconos::crear_icono_vectorial("cloud", 20, "#123456"); }},
        {"user", [] { return Iconos::user(); },
         [] { return Iconos::crear_icono_vectorial("user", 24, "#94a3b8"); }},
        {"key", [] { return Iconos::key(); },
         [] { return Iconos::crear_icono_vectorial("key", 16, "#7085DE"); }},
        {"alert", [] { return Iconos::alert(); },
         [] { return Iconos::crear_icono_vectorial("alert", 16, "#dc2626"); }},
        {"chevron_right", [] { return Iconos::chevron_right(); },
         [] { return Iconos::crear_icono_vectorial("arrow_right", 20, "#64748b"); }},
        // Types without a drawing of their own: the plain circle.
        {"speed", [] { return Iconos::speed(); },
         [] { return Iconos::crear_icono_vectorial("speed", 20, "#7085DE"); }},
        {"palette", [] { return Iconos::brush(); },
         [] { return Iconos::crear_icono_vectorial("edit", 16, "#7085DE"); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(caso.icono().cacheKey(), caso.esperado().cacheKey());
    }
    // An unknown type name must paint the same circle as speed. Comparing images keeps the check
    // valid whether or not the two names share a cache entry.
    const QImage circulo = imagen(Iconos::speed(), 20);
    EXPECT_EQ(circulo, imagen(Iconos::crear_icono_vectorial(QStringLiteral("cualquier_otro"), 20,
                                                            QStringLiteral("#7085DE")),
                              20));
}

TEST_F(IconosConCarpeta, EtaSinSuArchivoUsaElRelojActivo) {
    copiar(QStringLiteral("nav_schedule.svg"));
    EXPECT_EQ(Iconos::eta().cacheKey(), Iconos::schedule(20, true).cacheKey());
    // The earlier eta() call already fell back; the next one must notice the new file rather than
    // repeat that answer.
    copiar(QStringLiteral("stat_eta.svg"));
    EXPECT_NE(Iconos::eta().cacheKey(), Iconos::schedule(20, true).cacheKey());
}

TEST_F(IconosConCarpeta, ArchivoQueApareceOSeReparaSeUsaDespues) {
    // The file exists but cannot be parsed, which must count the same as a missing file: home
    // gives the drawing, and renderizar_svg gives a null icon.
    escribir(QStringLiteral("nav_home.svg"), "<svg esto no es svg");
    const QIcon roto = Iconos::home();
    EXPECT_EQ(roto.cacheKey(),
              Iconos::crear_icono_vectorial("home", 20, QStringLiteral("#94a3b8")).cacheKey());
    EXPECT_TRUE(Iconos::renderizar_svg(QStringLiteral("nav_home.svg")).isNull());

    QFile::remove(QDir(assets).filePath(QStringLiteral("nav_home.svg")));
    copiar(QStringLiteral("nav_home.svg"));
    // Same arguments as the first call, yet a different key: the fallback must not be remembered
    // as the result for nav_home.svg. Once the file renders, the next line expects that result to
    // be cached.
    const QIcon reparado = Iconos::home();
    EXPECT_NE(reparado.cacheKey(), roto.cacheKey());
    EXPECT_EQ(Iconos::home().cacheKey(), reparado.cacheKey());
}

TEST_F(IconosConCarpeta, TinteConservaElAlfaDeCadaPixel) {
    // Left half solid red, right half blue at half opacity.
    escribir(QStringLiteral("prueba.svg"),
             "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
             "<rect x='0' y='0' width='12' height='24' fill='#ff0000'/>"
             "<rect x='12' y='0' width='12' height='24' fill='#0000ff' fill-opacity='0.5'/>"
             "</svg>");
    // At 24 px one viewBox unit is one pixel, so x = 4 lies in the red half and x = 20 in the blue
    // half, both well away from the seam at x = 12.
    const QImage tenida = imagen(
        Iconos::renderizar_svg(QStringLiteral("prueba.svg"), 24, QStringLiteral("#10b981")), 24);
    const QRgb solido = tenida.pixel(4, 12);
    const QRgb medio = tenida.pixel(20, 12);
    EXPECT_EQ(qAlpha(solido), 255);
    EXPECT_EQ(QColor(solido).name(), QStringLiteral("#10b981"));
    // Half opacity is 0.5 * 255 = 127.5, hence about 128. The tint replaces the colour but must
    // not make the pixel opaque; the channels get a tolerance of 3 for rounding at half alpha.
    EXPECT_NEAR(qAlpha(medio), 128, 2);
    EXPECT_NEAR(qGreen(medio), 0xb9, 3);
    EXPECT_NEAR(qRed(medio), 0x10, 3);

    // Same file and size, now without a colour and after the tinted call. The red must come back,
    // so a cached tinted icon must not be returned for an untinted request.
    const QImage original = imagen(Iconos::renderizar_svg(QStringLiteral("prueba.svg"), 24), 24);
    EXPECT_EQ(QColor(original.pixel(4, 12)).name(), QStringLiteral("#ff0000"));
    EXPECT_NEAR(qAlpha(original.pixel(20, 12)), 128, 2);

    // A non-square drawing is stretched to the square.
    escribir(QStringLiteral("ancho.svg"),
             "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='24' viewBox='0 0 48 24'>"
             "<rect x='0' y='0' width='48' height='24' fill='#000000'/></svg>");
    // Keeping the 2:1 ratio would give a 24 x 12 picture, which centred covers rows 6 to 17.
    // Opaque pixels in rows 1 and 22 show that it fills the whole height.
    const QImage estirada = imagen(Iconos::renderizar_svg(QStringLiteral("ancho.svg"), 24), 24);
    EXPECT_EQ(qAlpha(estirada.pixel(12, 1)), 255);
    EXPECT_EQ(qAlpha(estirada.pixel(12, 22)), 255);

    EXPECT_TRUE(Iconos::renderizar_svg(QStringLiteral("no_existe.svg")).isNull());
}

TEST_F(IconosConCarpeta, IconosAColorPropioIgnoranElColor) {
    // The artwork has to be present: without it these icons fall back to drawings, and those do
    // take the requested colour.
    for (const char* archivo : {"user_avatar.svg", "icon_shield.svg", "icon_google_drive.svg"}) {
        copiar(QLatin1String(archivo));
    }
    struct Caso {
        const char* nombre;
        std::function<QIcon(const QString&)> icono;
        const char* archivo;
        int tamano;
    };
    const Caso casos[] = {
        {"user", [](const QString& c) { return Iconos::user(24, c); }, "user_avatar.svg", 24},
        {"shield", [](const QString& c) { return Iconos::shield(20, c); }, "icon_shield.svg", 20},
        {"google", [](const QString& c) { return Iconos::google(20, c); }, "icon_google_drive.svg",
         20},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const QIcon rojo = caso.icono(QStringLiteral("#ff0000"));
        // A requested red and an empty colour must give one and the same icon, which is also the
        // untinted rendering of the file.
        EXPECT_EQ(rojo.cacheKey(), caso.icono(QString()).cacheKey());
        EXPECT_EQ(rojo.cacheKey(),
                  Iconos::renderizar_svg(QLatin1String(caso.archivo), caso.tamano).cacheKey());
        const QImage img = imagen(rojo, caso.tamano);
        int no_rojos = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                // Adds 1 for each nearly opaque pixel that is not pure red. The alpha limit keeps
                // blended edges out, so more than ten hits mean that solid areas kept their own
                // colours.
                no_rojos += (qAlpha(p) > 200 && QColor(p).name() != QStringLiteral("#ff0000"));
            }
        }
        EXPECT_GT(no_rojos, 10);
    }
}

TEST(Iconos, DibujoA48EsElMismoAlDobleDeEscala) {
    // A row across the vertical bar of "plus": the painted alpha adds up to
    // the stroke width in pixels.
    const auto ancho_trazo = [](int tamano) {
        const QImage img = imagen(Iconos::crear_icono_vectorial(QStringLiteral("plus"), tamano,
                                                                QStringLiteral("#000000")),
                                  tamano);
        // Row 8 of 24, or 16 of 48, lies above the middle and so clear of the horizontal bar,
        // whose whole length would otherwise be added to the sum.
        const int fila = tamano / 3;
        double suma = 0;
        for (int x = 0; x < img.width(); ++x) {
            // Partly covered pixels add their share, which recovers fractional widths: one full
            // pixel with 0.375 on either side gives 1.75.
            suma += qAlpha(img.pixel(x, fila)) / 255.0;
        }
        return suma;
    };
    EXPECT_NEAR(ancho_trazo(24), 1.75, 0.25);
    // The stroke must grow with the icon. A pen of constant width would still measure about 1.75
    // here and fail.
    EXPECT_NEAR(ancho_trazo(48), 3.5, 0.25);

    // Same drawing, twice the scale: the 48 px image halved is the 24 px one.
    const QImage grande = imagen(
        Iconos::crear_icono_vectorial(QStringLiteral("home"), 48, QStringLiteral("#000000")), 48);
    const QImage pequena = imagen(
        Iconos::crear_icono_vectorial(QStringLiteral("home"), 24, QStringLiteral("#000000")), 24);
    const QImage reducida = grande.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int diferentes = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            // Halving a large image and drawing a small one antialias edges differently, so a
            // pixel counts only when its alpha differs by more than 90, and fewer than 12 of the
            // 576 may do so.
            diferentes += std::abs(qAlpha(reducida.pixel(x, y)) - qAlpha(pequena.pixel(x, y))) > 90;
        }
    }
    EXPECT_LT(diferentes, 12);
}

// A type with no drawing of its own gives the plain circle and passes as well; what this catches
// is a type whose drawing comes out blank or nearly so.
TEST(Iconos, CadaDibujoPintaAlgo) {
    for (const char* tipo :
         {"home",          "schedule", "clock",    "sync",        "description",   "console",
          "settings",      "folder",   "cloud",    "rocket",      "upload",        "pause",
          "stop",          "trash",    "user",     "windows",     "logout",        "file",
          "external_link", "search",   "arrow_up", "arrow_right", "chevron_right", "info",
          "check",         "plus",     "onedrive", "dropbox",     "webdav",        "brush",
          "clean",         "key",      "alert",    "warning",     "sparkles",      "edit"}) {
        const QImage img = imagen(
            Iconos::crear_icono_vectorial(QLatin1String(tipo), 24, QStringLiteral("#334155")), 24);
        EXPECT_GT(pixeles_pintados(img), 20) << tipo;
    }
}

TEST(Iconos, MarcoDeSalidaConEsquinasRedondeadas) {
    // The door frame of "logout" runs straight down its left edge (x = 3);
    // nothing crosses the inside of the frame.
    const QImage img = imagen(
        Iconos::crear_icono_vectorial(QStringLiteral("logout"), 48, QStringLiteral("#000000")), 48);
    // Positions are on the 24-unit grid and doubled for the 48 px image, so x = 3 becomes pixel 6.
    // A 3.5 px stroke centred there covers 4.25 to 7.75, which makes pixel 6 fully opaque and
    // leaves 11 and 14 empty.
    for (int y_grid : {8, 12, 16}) {
        EXPECT_EQ(qAlpha(img.pixel(6, y_grid * 2)), 255) << y_grid;
        EXPECT_EQ(qAlpha(img.pixel(11, y_grid * 2)), 0) << y_grid;
        EXPECT_EQ(qAlpha(img.pixel(14, y_grid * 2)), 0) << y_grid;
    }
    EXPECT_EQ(qAlpha(img.pixel(14, 42)), 255);  // bottom edge
    EXPECT_EQ(qAlpha(img.pixel(14, 6)), 255);   // top edge
}

TEST_F(IconosConCarpeta, IconoDeBandejaConOchoTamanos) {
    // The list comparisons below are ordered, so the sizes must also be reported from smallest to
    // largest.
    const QList<QSize> ocho = {QSize(16, 16), QSize(20, 20), QSize(24, 24), QSize(32, 32),
                               QSize(40, 40), QSize(48, 48), QSize(64, 64), QSize(128, 128)};
    // Nothing at all: the drawn cloud, never an empty icon.
    QIcon bandeja = Iconos::tray_icon();
    EXPECT_FALSE(bandeja.isNull());
    EXPECT_GT(pixeles_pintados(imagen(bandeja, 32)), 0);

    copiar(QStringLiteral("app_icon.ico"));
    bandeja = Iconos::tray_icon();
    // The shipped .ico holds seven images, as ArteEntregado checks, so fewer sizes would mean that
    // some were dropped.
    EXPECT_GE(bandeja.availableSizes().size(), 7);

    copiar(QStringLiteral("app_icon_claro.svg"));
    bandeja = Iconos::tray_icon();
    EXPECT_EQ(bandeja.availableSizes(), ocho);
    // Unlike the named icons, two calls in a row give different keys, so callers cannot rely on
    // the key to recognise the tray icon.
    EXPECT_NE(bandeja.cacheKey(), Iconos::tray_icon().cacheKey());  // built afresh

    // The .ico and the light drawing are still in the folder, so a changed image shows that the
    // master drawing takes precedence over both.
    copiar(QStringLiteral("app_icon_master.svg"));
    const QImage maestro = imagen(Iconos::tray_icon(), 64);
    EXPECT_NE(maestro, imagen(bandeja, 64));
    EXPECT_EQ(Iconos::tray_icon().availableSizes(), ocho);
}

TEST_F(IconosConCarpeta, EmblemaYLogoDeRespaldo) {
    // No asset: the active cloud in the accent colour.
    EXPECT_EQ(Iconos::logo(32).cacheKey(),
              Iconos::crear_icono_vectorial("cloud", 32, QStringLiteral("#7085DE")).cacheKey());
    // With no artwork at all, emblem ends at the same fallback icon as logo.
    EXPECT_EQ(Iconos::emblem(32).cacheKey(), Iconos::logo(32).cacheKey());

    // A wide PNG keeps its aspect ratio inside the square.
    QImage ancho(200, 100, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it must be filled before it is saved.
    ancho.fill(QColor("#7085DE"));
    ASSERT_TRUE(ancho.save(QDir(assets).filePath(QStringLiteral("app_logo.png"))));
    // Fitting 200 x 100 into 64 scales by 0.32 and gives 64 x 32. The pixmap keeps that size and
    // is not padded to a square.
    EXPECT_EQ(Iconos::logo(64).availableSizes().value(0), QSize(64, 32));

    // app_logo.png stays in place, so this shows that the emblem SVG is preferred to it.
    copiar(QStringLiteral("app_emblem.svg"));
    EXPECT_EQ(Iconos::logo(64).cacheKey(),
              Iconos::renderizar_svg(QStringLiteral("app_emblem.svg"), 64).cacheKey());
    // Now both SVG files are present, and emblem must choose the master drawing over
    // app_emblem.svg.
    copiar(QStringLiteral("app_icon_master.svg"));
    EXPECT_EQ(Iconos::emblem(26).cacheKey(),
              Iconos::renderizar_svg(QStringLiteral("app_icon_master.svg"), 26).cacheKey());
}

TEST_F(IconosConCarpeta, RutaDelIco) {
    const QString en_assets = QDir(assets).filePath(QStringLiteral("app_icon.ico"));
    // The path is returned although nothing is there, so a caller cannot take it as proof that the
    // file exists.
    EXPECT_EQ(Iconos::ruta_icono_ico(), en_assets);  // even when missing

    // This folder is two levels above the icons. Its copy is used only while the assets folder has
    // none: once both exist, the last check expects the assets path again.
    const QString en_base = carpeta.filePath(QStringLiteral("app/app_icon.ico"));
    ASSERT_TRUE(QFile::copy(QDir(ASSETS_FUENTE).filePath(QStringLiteral("app_icon.ico")), en_base));
    // Both sides are normalised so that a path written with ".." still compares equal.
    EXPECT_EQ(QDir::cleanPath(Iconos::ruta_icono_ico()), QDir::cleanPath(en_base));

    copiar(QStringLiteral("app_icon.ico"));
    EXPECT_EQ(Iconos::ruta_icono_ico(), en_assets);
}

// The artwork we ship: every file the engine opens is there and renders, and
// every named icon paints something at every size.
TEST(Iconos, ArteEntregado) {
    // Holds only if the fixture tests that ran earlier restored the directory, since the setting
    // is shared by the whole test program.
    EXPECT_EQ(QDir::cleanPath(Iconos::directorio_assets()), QDir::cleanPath(ASSETS_FUENTE));
    for (const char* archivo :
         {"nav_home.svg",          "nav_schedule.svg",     "nav_sync.svg",
          "nav_console.svg",       "nav_settings.svg",     "nav_cloud.svg",
          "btn_windows.svg",       "btn_folder_add.svg",   "btn_pause.svg",
          "btn_stop.svg",          "btn_logout.svg",       "btn_refresh.svg",
          "icon_folder.svg",       "icon_file.svg",        "icon_copy.svg",
          "icon_check.svg",        "icon_info.svg",        "icon_rocket.svg",
          "icon_google_drive.svg", "icon_onedrive.svg",    "icon_dropbox.svg",
          "icon_webdav.svg",       "icon_plus.svg",        "icon_search.svg",
          "icon_arrow_up.svg",     "icon_arrow_right.svg", "icon_external_link.svg",
          "icon_clean.svg",        "icon_palette.svg",     "icon_log.svg",
          "icon_clock.svg",        "icon_shield.svg",      "stat_speed.svg",
          "stat_eta.svg",          "stat_processed.svg",   "user_avatar.svg",
          "app_icon_master.svg",   "app_icon_claro.svg",   "app_emblem.svg",
          "combobox_chevron.svg"}) {
        SCOPED_TRACE(archivo);
        for (int tamano : {16, 48}) {
            const QIcon icono = Iconos::renderizar_svg(QLatin1String(archivo), tamano);
            ASSERT_FALSE(icono.isNull());
            // The minimum grows with the size: more than 8 painted pixels at 16 px and more than
            // 24 at 48 px.
            EXPECT_GT(pixeles_pintados(imagen(icono, tamano)), tamano / 2);
        }
    }
    QImageReader logo(QDir(ASSETS_FUENTE).filePath(QStringLiteral("app_logo.png")));
    EXPECT_EQ(logo.size(), QSize(256, 256));

    QImageReader ico(QDir(ASSETS_FUENTE).filePath(QStringLiteral("app_icon.ico")), "ico");
    ASSERT_TRUE(ico.canRead());
    QList<int> lados;
    for (int i = 0; i < ico.imageCount(); ++i) {
        // An .ico holds several images, and each has to be selected before it is read; decoding
        // only the first would let a damaged later one through.
        ASSERT_TRUE(ico.jumpToImage(i));
        const QImage img = ico.read();
        ASSERT_FALSE(img.isNull());
        EXPECT_GT(pixeles_pintados(img), 0);
        lados << img.width();
    }
    // The order of images inside the file does not matter, only that these seven widths occur once
    // each.
    std::sort(lados.begin(), lados.end());
    EXPECT_EQ(lados, (QList<int>{16, 24, 32, 48, 64, 128, 256}));

    using Fabrica = QIcon (*)(int, const QString&);
    using FabricaNav = QIcon (*)(int, bool, const QString&);
    // Default arguments are lost through a function pointer, so size, state and colour must all be
    // passed.
    for (FabricaNav f : {&Iconos::home, &Iconos::schedule, &Iconos::sync, &Iconos::description,
                         &Iconos::console, &Iconos::settings, &Iconos::cloud}) {
        for (int tamano : {16, 24, 48}) {
            for (bool activo : {false, true}) {
                EXPECT_GT(pixeles_pintados(imagen(f(tamano, activo, QString()), tamano)), 0);
            }
        }
    }
    // Function pointers carry no name to print, so a failure reports the position in the list,
    // counted from 0 for windows. Inserting an entry shifts the numbers after it.
    int indice = 0;
    for (Fabrica f :
         {&Iconos::windows,     &Iconos::folder_add,    &Iconos::new_folder,    &Iconos::folder,
          &Iconos::file,        &Iconos::copy,          &Iconos::log,           &Iconos::pause,
          &Iconos::stop,        &Iconos::logout,        &Iconos::refresh,       &Iconos::trash,
          &Iconos::clean,       &Iconos::speed,         &Iconos::eta,           &Iconos::processed,
          &Iconos::check,       &Iconos::info,          &Iconos::user,          &Iconos::shield,
          &Iconos::google,      &Iconos::onedrive,      &Iconos::dropbox,       &Iconos::webdav,
          &Iconos::rocket,      &Iconos::plus,          &Iconos::search,        &Iconos::arrow_up,
          &Iconos::arrow_right, &Iconos::chevron_right, &Iconos::external_link, &Iconos::palette,
          &Iconos::brush,       &Iconos::clock,         &Iconos::key,           &Iconos::alert,
          &Iconos::sparkles}) {
        for (int tamano : {16, 24, 48}) {
            EXPECT_GT(pixeles_pintados(imagen(f(tamano, QString()), tamano)), 0)
                << "icono " << indice << " a " << tamano;
        }
        ++indice;
    }
}
