/*
 * Exercises a small notification window that appears in a screen corner, closes by itself or on a
 * click, and can bring a given window back. At most one toast is active, held behind
 * instancia_activa(), and this state is shared by the tests, so the fixture clears it after each
 * one. Closing happens in two steps: the toast is hidden and deregistered at once, but deleted
 * only when deferred deletions are delivered. The tests therefore hold toasts in QPointer, which
 * turns null on deletion, and check each step separately.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "ui/components/notificacion_flotante.h"
#include "ui/styles.h"

namespace {

class Toast : public ::testing::Test {
  protected:
    // Leaves no active toast and no changed theme for the next test. The deferred deletions are
    // sent explicitly because processEvents() does not deliver them by itself; the theme goes back
    // last, once the old toast is gone.
    void TearDown() override {
        if (NotificacionFlotante* activa = NotificacionFlotante::instancia_activa()) {
            activa->animar_cierre();
        }
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        establecer_tema(QStringLiteral("claro"));
    }

    // Does not wait despite its name: it delivers all pending deleteLater() requests at once, so a
    // QPointer to a closed toast is null on return.
    static void esperar_eliminacion() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Finds the label by object name. A missing label gives an empty string, so the comparison in
    // the test fails instead of dereferencing null.
    static QString texto(NotificacionFlotante* toast, const char* nombre) {
        auto* lbl = toast->findChild<QLabel*>(QLatin1String(nombre));
        return lbl ? lbl->text() : QString();
    }
};

}  // namespace

TEST_F(Toast, TamanoPosicionYVentana) {
    QPointer<NotificacionFlotante> toast = new NotificacionFlotante(QStringLiteral("Hola"), false);
    // Built and placed, not shown yet.
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(toast->size(), QSize(380, 94));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is x + width - 1, and bottom() works likewise. On an 800 x 800 area at the
    // origin both are 799, so the toast sits at (399, 685).
    EXPECT_EQ(toast->pos(), QPoint(area.right() - 380 - 20, area.bottom() - 94 - 20));
    EXPECT_EQ(toast->parentWidget(), nullptr);
    EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(toast->duracion_ms, 4500);
    EXPECT_EQ(texto(toast, "TituloToast"), QStringLiteral("VelmoLark Enterprise"));
    EXPECT_EQ(texto(toast, "MensajeToast"), QStringLiteral("Hola"));
    EXPECT_EQ(toast->marco->objectName(), QStringLiteral("MarcoToast"));
    // This toast was built directly and not shown, so the test deletes it itself instead of going
    // through the closing path.
    delete toast;

    // Through the main window's entry point every toast carries this title.
    QPointer<NotificacionFlotante> mostrado = mostrar_notificacion_flotante(QStringLiteral("Hola"));
    EXPECT_EQ(texto(mostrado, "TituloToast"), QStringLiteral("VelmoLark Enterprise"));
    EXPECT_TRUE(mostrado->isVisible());
    // An ASSERT, because the lines below dereference the timer.
    ASSERT_NE(mostrado->timer_autocierre, nullptr);
    EXPECT_TRUE(mostrado->timer_autocierre->isSingleShot());
    EXPECT_EQ(mostrado->timer_autocierre->interval(), 4500);
    EXPECT_TRUE(mostrado->timer_autocierre->isActive());
}

TEST_F(Toast, UnoNuevoReemplazaAlAnteriorYSuTemporizadorTardioNoLoToca) {
    QPointer<NotificacionFlotante> primero = mostrar_notificacion_flotante(QStringLiteral("uno"));
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), primero.data());
    // Showing a second toast closes the first at once: it is hidden and no longer the active one,
    // though the object still exists.
    QPointer<NotificacionFlotante> segundo = mostrar_notificacion_flotante(QStringLiteral("dos"));
    ASSERT_FALSE(segundo.isNull());
    EXPECT_TRUE(segundo->isVisible());
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), segundo.data());
    ASSERT_FALSE(primero.isNull());  // deleted only once control returns to the loop
    EXPECT_FALSE(primero->isVisible());

    // The replaced toast's timer firing late closes nothing visible.
    primero->animar_cierre();
    EXPECT_TRUE(segundo->isVisible());
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), segundo.data());
    // Delivering the deletions removes primero alone. The checks that follow make sure that
    // segundo stays visible with its own timer running, so the late close did not stop it.
    esperar_eliminacion();
    EXPECT_TRUE(primero.isNull());
    EXPECT_TRUE(segundo->isVisible());
    EXPECT_TRUE(segundo->timer_autocierre->isActive());
}

TEST_F(Toast, SeCierraSoloAlAcabarSuTiempo) {
    // The last argument is the lifetime in milliseconds, cut to 20 so that the real timer can run
    // out within the test.
    QPointer<NotificacionFlotante> breve = mostrar_notificacion_flotante(
        QStringLiteral("breve"), false, QStringLiteral("VelmoLark Enterprise"), nullptr, 20);
    EXPECT_TRUE(breve->isVisible());
    // Waits for the deletion itself, not just for the toast to hide. The 5000 ms is an upper
    // limit; the wait ends as soon as the pointer is null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return breve.isNull(); }, 5000));
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);
}

TEST_F(Toast, ClicEnLaTarjetaTraeLaVentanaYCierra) {
    QWidget ventana;
    ventana.resize(300, 200);
    ventana.hide();  // as when the main window sits in the tray

    QPointer<NotificacionFlotante> toast = mostrar_notificacion_flotante(
        QStringLiteral("mensaje"), false, QStringLiteral("VelmoLark Enterprise"), &ventana);
    // The click goes to a child label, so it shows that pressing the text counts as pressing the
    // card.
    QTest::mouseClick(toast->findChild<QLabel*>(QStringLiteral("TituloToast")), Qt::LeftButton);
    EXPECT_TRUE(ventana.isVisible());
    EXPECT_FALSE(toast->isVisible());
    // The active pointer is cleared at closing time, before the object is deleted, so no caller
    // can pick up a toast that is on its way out.
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);
    esperar_eliminacion();
    EXPECT_TRUE(toast.isNull());

    // The emblem and the card itself behave the same.
    ventana.hide();
    // The same QPointer can take the new toast because the old one is already deleted. This one is
    // an error toast, so the click is covered for both kinds.
    toast = mostrar_notificacion_flotante(QStringLiteral("otro"), true,
                                          QStringLiteral("VelmoLark Enterprise"), &ventana);
    QTest::mouseClick(toast->findChild<QLabel*>(QStringLiteral("EmblemaToast")), Qt::LeftButton);
    EXPECT_TRUE(ventana.isVisible());
    EXPECT_FALSE(toast->isVisible());
}

TEST_F(Toast, BotonCerrarNoTraeLaVentana) {
    QWidget ventana;
    ventana.hide();
    QPointer<NotificacionFlotante> toast = mostrar_notificacion_flotante(
        QStringLiteral("mensaje"), false, QStringLiteral("VelmoLark Enterprise"), &ventana);
    auto* cerrar = toast->findChild<QPushButton*>(QStringLiteral("CerrarToast"));
    // Stops here if the button is missing, since the next lines use the pointer.
    ASSERT_NE(cerrar, nullptr);
    EXPECT_EQ(cerrar->text(), QStringLiteral("✕"));
    EXPECT_EQ(cerrar->size(), QSize(22, 22));
    QTest::mouseClick(cerrar, Qt::LeftButton);
    EXPECT_FALSE(toast->isVisible());
    // The close button lies on the card, yet its click must not also count as a click on the card,
    // which would show the window.
    EXPECT_FALSE(ventana.isVisible());
    EXPECT_EQ(NotificacionFlotante::instancia_activa(), nullptr);
}

// With no window given, the click handler has nothing to bring forward and must cope with the null
// pointer.
TEST_F(Toast, SinVentanaElClicSoloCierra) {
    QPointer<NotificacionFlotante> toast = mostrar_notificacion_flotante(QStringLiteral("x"));
    QTest::mouseClick(toast->findChild<QLabel*>(QStringLiteral("MensajeToast")), Qt::LeftButton);
    EXPECT_FALSE(toast->isVisible());
}

TEST_F(Toast, SeMuestraSinActivarse) {
    // The offscreen platform activates every window it shows, so what can be
    // checked here is the request the desktop platforms honour.
    QPointer<NotificacionFlotante> toast = mostrar_notificacion_flotante(QStringLiteral("x"));
    // A widget has a window handle only once its native window exists, which showing the toast
    // brings about.
    ASSERT_NE(toast->windowHandle(), nullptr);
    // Qt copies WA_ShowWithoutActivating from the widget to this property on the native window,
    // where the platform code reads it.
    EXPECT_TRUE(toast->windowHandle()->property("_q_showWithoutActivating").toBool());
    EXPECT_TRUE(toast->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

// A long message is shown whole: the toast grows in height, never in width.
// Card, band and title follow the theme and say which kind of toast it is.
TEST_F(Toast, UnMensajeLargoSeMuestraEnteroYElAspectoSigueAlTema) {
    // 21 characters repeated 20 times give 420, far more than fits on one line of a toast 380
    // wide.
    const QString largo = QStringLiteral("Un mensaje muy largo ").repeated(20);
    // banda and titulo hold colour names, not colours. color_tema() looks them up in the current
    // theme, so the same name can stand for another colour in each theme.
    struct Caso {
        const char* tema;
        bool es_error;
        const char* banda;
        const char* titulo;
    };
    const Caso casos[] = {
        {"claro", false, "azul_accion", "texto_primario"},
        {"claro", true, "texto_error", "texto_error"},
        {"oscuro", false, "azul_accion", "texto_primario"},
        {"oscuro", true, "texto_error", "texto_error"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.tema) + (caso.es_error ? " error" : " normal"));
        // The theme is set before the toasts are created, so each case checks colours chosen at
        // construction rather than a later restyling.
        establecer_tema(QLatin1String(caso.tema));
        QPointer<NotificacionFlotante> corto =
            mostrar_notificacion_flotante(QStringLiteral("Listo."), caso.es_error);
        // Pending layout work is processed first, so the size that is checked is the final one.
        QApplication::processEvents();
        EXPECT_EQ(corto->size(), QSize(380, 94));
        corto->animar_cierre();

        QPointer<NotificacionFlotante> toast = mostrar_notificacion_flotante(largo, caso.es_error);
        QApplication::processEvents();
        EXPECT_EQ(toast->width(), 380);
        EXPECT_GT(toast->height(), 94);
        auto* mensaje = toast->findChild<QLabel*>(QStringLiteral("MensajeToast"));
        ASSERT_NE(mensaje, nullptr);
        // heightForWidth() is the height the wrapped text needs at this width. A smaller label
        // would cut off lines.
        EXPECT_GE(mensaje->height(), mensaje->heightForWidth(mensaje->width()));
        const QImage marco = toast->marco->grab().toImage();
        // Samples the middle of the top row, where the band is drawn. name() gives #rrggbb without
        // alpha, so only the colour itself is compared.
        EXPECT_EQ(QColor(marco.pixel(marco.width() / 2, 0)).name(),
                  QColor(color_tema(QLatin1String(caso.banda))).name());
        // Between the emblem and the text column: plain card.
        EXPECT_EQ(QColor(marco.pixel(62, marco.height() - 4)).name(),
                  QColor(color_tema(QStringLiteral("superficie_tarjeta"))).name());
        auto* emblema = toast->findChild<QLabel*>(QStringLiteral("EmblemaToast"));
        ASSERT_NE(emblema, nullptr);
        // ReturnByValue picks the overload that returns a pixmap copy instead of a pointer.
        EXPECT_EQ(emblema->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));
        const QString estilo_titulo =
            toast->findChild<QLabel*>(QStringLiteral("TituloToast"))->styleSheet();
        // The title colour is looked for in the style sheet text, because sampling pixels of
        // smoothed letters would give mixed colours.
        EXPECT_TRUE(estilo_titulo.contains(color_tema(QLatin1String(caso.titulo))));
        // Closed before the next round changes the theme, so no toast from the previous case is
        // still active.
        toast->animar_cierre();
    }
}
