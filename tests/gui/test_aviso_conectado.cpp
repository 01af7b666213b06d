/*
 * Tests the notice shown once a Google Drive account is linked, along with its round emblem. Some
 * tests read the notice's public widgets directly, others render it to an image and inspect the
 * pixels. The countdown is checked both by calling its tick method by hand with the timer stopped
 * and by letting the real timer run. Theme and asset directory are global settings that a test
 * must change before building the widget it examines, and the fixture puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <set>

#include "ui/assets.h"
#include "ui/components/aviso_conectado.h"
#include "ui/icons.h"
#include "ui/styles.h"

namespace {

// Distinct colours of a rendering: an empty or blank widget has one or two.
std::size_t colores_distintos(const QImage& imagen) {
    std::set<QRgb> colores;
    // Samples every second pixel in both directions, so a 460 by 500 image costs 57,500 lookups
    // instead of 230,000. Values include alpha, so one colour at two opacities counts twice.
    for (int y = 0; y < imagen.height(); y += 2) {
        for (int x = 0; x < imagen.width(); x += 2) {
            colores.insert(imagen.pixel(x, y));
        }
    }
    return colores.size();
}

// Both bounds are inclusive because QRect::bottom() and right() name the last row and column:
// QRect(34, 38, 5, 5) covers x 34 to 38 and y 38 to 42. The area must lie inside the image.
bool hay_color_cerca(const QImage& imagen, const QRect& zona, const QColor& buscado) {
    for (int y = zona.top(); y <= zona.bottom(); ++y) {
        for (int x = zona.left(); x <= zona.right(); ++x) {
            const QColor c = imagen.pixelColor(x, y);
            // The tolerance absorbs antialiasing. For #10b981, which is (16, 185, 129), it accepts
            // red up to 55, green 146 to 224 and blue 90 to 168; the alpha limit discards faint
            // edge pixels.
            if (std::abs(c.red() - buscado.red()) < 40 &&
                std::abs(c.green() - buscado.green()) < 40 &&
                std::abs(c.blue() - buscado.blue()) < 40 && c.alpha() > 100) {
                return true;
            }
        }
    }
    return false;
}

class AvisoConectado : public ::testing::Test {
  protected:
    // Runs even when a test stops at a failed ASSERT, so a changed theme or an empty asset
    // directory does not leak into the next test.
    void TearDown() override {
        Iconos::establecer_directorio_assets(localizar_directorio_assets());
        establecer_tema(QStringLiteral("claro"));
    }
};

}  // namespace

TEST_F(AvisoConectado, VentanaYTextos) {
    VentanaAvisoConectado aviso(nullptr, QStringLiteral("ana@example.com"));
    EXPECT_EQ(aviso.size(), QSize(460, 500));
    EXPECT_TRUE(aviso.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(aviso.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(aviso.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(aviso.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(aviso.isModal());
    EXPECT_EQ(aviso.duracion_total_ms, 2500);
    EXPECT_EQ(aviso.tiempo_restante_ms, 2500);
    EXPECT_EQ(aviso.card->objectName(), QStringLiteral("TarjetaConectado"));
    EXPECT_EQ(aviso.lbl_insignia->text(), QStringLiteral("  ● Google Drive Conectado  "));
    EXPECT_EQ(aviso.lbl_titulo->text(), QStringLiteral("¡Conectado!"));
    EXPECT_TRUE(aviso.lbl_descripcion->text().contains(
        QStringLiteral("Tu cuenta <b>ana@example.com</b> se ha vinculado exitosamente.<br>Ya "
                       "puedes sincronizar tus carpetas con Google Drive.")));
    EXPECT_EQ(aviso.lbl_contador->text(),
              QStringLiteral("Cerrando aviso automáticamente en 2s..."));
    EXPECT_EQ(aviso.btn_cerrar->text(), QStringLiteral("✕  Cerrar aviso ahora"));
    EXPECT_EQ(aviso.barra_progreso->value(), 100);
    EXPECT_FALSE(aviso.barra_progreso->isTextVisible());
    // Fatal, since the lines below dereference the timer.
    ASSERT_NE(aviso.timer, nullptr);
    EXPECT_EQ(aviso.timer->interval(), 40);
    EXPECT_TRUE(aviso.timer->isActive()) << "the countdown starts at construction";
}

TEST_F(AvisoConectado, DescripcionConYSinDireccion) {
    struct Caso {
        const char* nombre;
        QString correo;
        QString esperado;
    };
    const Caso casos[] = {
        {"sin direccion", QString(),
         QStringLiteral("Tu cuenta se ha vinculado exitosamente.<br>Ya puedes sincronizar tus "
                        "carpetas con Google Drive.")},
        {"direccion normal", QStringLiteral("luis@example.org"),
         QStringLiteral("Tu cuenta <b>luis@example.org</b> se ha vinculado exitosamente.<br>Ya "
                        "puedes sincronizar tus carpetas con Google Drive.")},
        // A display name with markup stays text.
        {"con marcas", QStringLiteral("<img src=x>&\"Eva\""),
         QStringLiteral("Tu cuenta <b>&lt;img src=x&gt;&amp;&quot;Eva&quot;</b> se ha vinculado "
                        "exitosamente.<br>Ya puedes sincronizar tus carpetas con Google Drive.")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Called on the class, so the wording can be checked without creating a window or starting
        // a countdown.
        EXPECT_EQ(VentanaAvisoConectado::texto_descripcion(caso.correo), caso.esperado);
    }
    // The label has to be rich text for its own <b> and <br> tags, which is why the address must
    // be escaped before it is inserted. This confirms that the escaped form is what reaches the
    // label.
    VentanaAvisoConectado aviso(nullptr, QStringLiteral("<i>x</i>"));
    EXPECT_EQ(aviso.lbl_descripcion->textFormat(), Qt::RichText);
    EXPECT_FALSE(aviso.lbl_descripcion->text().contains(QStringLiteral("<i>")));
}

TEST_F(AvisoConectado, CuentaAtrasPasoAPaso) {
    VentanaAvisoConectado aviso(nullptr, QStringLiteral("a@b.c"));
    aviso.timer->stop();  // the test drives the ticks itself
    aviso.show();
    auto segundos = [&] {
        const QString t = aviso.lbl_contador->text();
        // Skips the four characters of " en " and keeps what stands before the next "s", so "en
        // 2s..." gives 2. If the wording changes, toInt() most likely yields 0 and the comparisons
        // fail.
        return t.mid(t.indexOf(QStringLiteral(" en ")) + 4).section(QLatin1Char('s'), 0, 0).toInt();
    };
    aviso._actualizar_cuenta_regresiva();
    // One tick takes 40 ms off 2500, leaving 2460, which is 98.4 percent and is shown as 98.
    EXPECT_EQ(aviso.barra_progreso->value(), 98);
    EXPECT_EQ(segundos(), 3);
    int tick = 1;
    // Stops while one more tick is still needed to close: after tick 62 there are 2500 - 2480 = 20
    // ms left.
    while (aviso.tiempo_restante_ms > 40) {
        aviso._actualizar_cuenta_regresiva();
        ++tick;
        const int quedan = aviso.tiempo_restante_ms;
        // The label changes at fixed points rather than on whole seconds: at 2100 ms (tick 10) it
        // still reads 3 and at 2060 it reads 2; at 1100 ms (tick 35) it still reads 2 and at 1060
        // it reads 1.
        const int esperado = quedan >= 2100 ? 3 : (quedan >= 1100 ? 2 : 1);
        ASSERT_EQ(segundos(), esperado) << "con " << quedan << " ms";
        ASSERT_TRUE(aviso.isVisible());
    }
    EXPECT_EQ(tick, 62);
    // 20 of 2500 ms is 0.8 percent, which is cut down to 0 while the notice is still open.
    EXPECT_EQ(aviso.barra_progreso->value(), 0) << "the last tick before closing";
    aviso._actualizar_cuenta_regresiva();
    EXPECT_EQ(tick + 1, 63);
    EXPECT_FALSE(aviso.isVisible()) << "closed on the 63rd tick";
    EXPECT_FALSE(aviso.timer->isActive());
}

TEST_F(AvisoConectado, SeCierraSoloConSuTemporizador) {
    // A short duration so the real timer runs its course within the test.
    VentanaAvisoConectado aviso(nullptr, QStringLiteral("a@b.c"), 120);
    aviso.show();
    // The wait ends as soon as the notice hides; 5000 ms only leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !aviso.isVisible(); }, 5000));
    EXPECT_FALSE(aviso.timer->isActive());
}

TEST_F(AvisoConectado, BotonYEscapeCierranSinDestruir) {
    {
        // QPointer turns null when its object is destroyed, which lets the test tell a closed
        // notice from a deleted one.
        QPointer<VentanaAvisoConectado> aviso = new VentanaAvisoConectado(nullptr, "x@y.z");
        aviso->show();
        QTest::mouseClick(aviso->btn_cerrar, Qt::LeftButton);
        EXPECT_FALSE(aviso->isVisible());
        EXPECT_FALSE(aviso->timer->isActive()) << "nothing left to count";
        // Carries out any deletion that closing might have scheduled. Without this the isNull()
        // check would pass even if the notice had asked to be deleted later.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(aviso.isNull()) << "closing does not destroy the notice";
        // The notice has no parent, so the test owns it and must free it.
        delete aviso;
    }
    VentanaAvisoConectado aviso(nullptr, "x@y.z");
    aviso.show();
    QTest::keyClick(&aviso, Qt::Key_Escape);
    EXPECT_FALSE(aviso.isVisible());
}

TEST_F(AvisoConectado, EmblemaDelArchivoOIncorporado) {
    {
        WidgetEmblemaCircular emblema;
        EXPECT_EQ(emblema.size(), QSize(76, 76));
        EXPECT_TRUE(emblema.usa_archivo()) << "found through the program's asset lookup";
    }
    QTemporaryDir vacia;
    ASSERT_TRUE(vacia.isValid());
    // Must come before the second emblem is built, so that its lookup finds an empty directory and
    // falls back to the built-in drawing.
    Iconos::establecer_directorio_assets(vacia.path());
    WidgetEmblemaCircular emblema;
    EXPECT_FALSE(emblema.usa_archivo());
    // grab() renders the widget without showing it. The coordinates searched below match image
    // pixels only at a device pixel ratio of 1.
    const QImage imagen = emblema.grab().toImage();
    // The built-in check mark through (31, 37), (36, 42), (46, 31) in green,
    // the cloud outline in blue.
    EXPECT_TRUE(hay_color_cerca(imagen, QRect(34, 38, 5, 5), QColor(QStringLiteral("#10b981"))));
    EXPECT_TRUE(hay_color_cerca(imagen, QRect(20, 34, 5, 5), QColor(QStringLiteral("#60a5fa"))));
}

// The notice is drawn in the theme of the moment, with every text filled in.
TEST_F(AvisoConectado, SigueElTemaYNadaVacio) {
    // Stays null until the first round stores its picture, which the second round then compares
    // against.
    QImage claro;
    for (const char* tema : {"claro", "oscuro"}) {
        SCOPED_TRACE(tema);
        // Set before the notice is constructed, so that it is built under the theme being tested.
        establecer_tema(QString::fromLatin1(tema));
        VentanaAvisoConectado aviso(nullptr, QStringLiteral("usuario@example.com"));
        // Keeps the countdown at its starting state, so a difference between the two pictures
        // comes from the theme and not from the progress bar.
        aviso.timer->stop();
        for (QLabel* lbl : aviso.findChildren<QLabel*>()) {
            EXPECT_FALSE(lbl->text().trimmed().isEmpty()) << lbl->objectName().toStdString();
        }
        const QImage imagen = aviso.grab().toImage();
        // A blank rendering would have one or two colours, so more than 20 shows that text and
        // shapes were really drawn.
        EXPECT_GT(colores_distintos(imagen), 20u);
        // Inside the card, clear of its border and of any text.
        EXPECT_EQ(QColor(imagen.pixel(40, 40)).name(),
                  QColor(color_tema(QStringLiteral("superficie_tarjeta"))).name());
        if (claro.isNull()) {
            claro = imagen;
        } else {
            // QImage compares contents, so this asks only for some difference between the
            // pictures; the colour check above ties each one to its own theme.
            EXPECT_NE(imagen, claro) << "the notice does not follow the theme";
        }
    }
}
