// The Progress tab with its ring and metric cards, and the Schedule tab, as
// the window shows them. Animations are moved by hand, never waited for.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/causa_fallo.h"
#include "core/engine.h"
#include "support/entorno_prueba.h"
#include "ui/components/circular_progress.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/components/tarjeta_metrica.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/styles.h"
#include "ui/tabs/tab_programacion.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/i18n.h"

namespace {

// Sets the shown value directly, with no animation, and renders the ring into an image of its own
// size, so pixel coordinates in a test are widget coordinates. The fill matters: a new QImage
// holds undefined pixels until something writes them.
QImage pintar(CircularProgress& anillo, double valor) {
    anillo.set_valor_animado(valor);
    QImage imagen(anillo.size(), QImage::Format_ARGB32);
    imagen.fill(Qt::white);
    anillo.render(&imagen);
    return imagen;
}

// Joins the text of every label inside the active notification with "|". With no notification the
// result is an empty string, so a contains() check fails in the test instead of dereferencing
// null.
QString texto_toast() {
    NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
    QStringList textos;
    if (toast != nullptr) {
        for (QLabel* etiqueta : toast->findChildren<QLabel*>()) {
            textos << etiqueta->text();
        }
    }
    return textos.join(QLatin1Char('|'));
}

// A window with a throw-away data directory and no account.
class PestanasVentana : public ::testing::Test {
  protected:
    // The variables have to be in place before the window is built, so that its construction
    // already sees the temporary folders. The update address points back at this machine. If the
    // temporary directory is not valid, the ASSERT leaves before any window exists.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        const std::string base = tmp_.path().toStdString();
        entorno_.poner("VELMOLARK_DATA_DIR", base + "/datos");
        entorno_.poner("LOCALAPPDATA", base + "/usuario");
        entorno_.poner("XDG_CONFIG_HOME", base + "/config");
        entorno_.poner("XDG_DATA_HOME", base + "/compartido");
        entorno_.poner("VELMOLARK_UPDATE_URL", "http://127.0.0.1:9/version.json");
        ventana_ = std::make_unique<VentanaPrincipal>();
        // No account is stored here, so the window starts locked; these tests
        // look at the tabs as a signed-in user sees them unless they lock them.
        ventana_->pestana_progreso()->establecer_bloqueado(false);
        ventana_->pestana_programacion()->establecer_bloqueado(false);
    }

    // The window goes first, while the environment and the temporary directory it was built on
    // still exist. The language is global to the process, so it is put back to Spanish for the
    // tests that compare Spanish texts.
    void TearDown() override {
        ventana_.reset();
        establecer_idioma_global("es");
    }

    TabProgreso& progreso() { return *ventana_->pestana_progreso(); }
    TabProgramacion& programacion() { return *ventana_->pestana_programacion(); }

    // Members are destroyed in reverse order, so this directory outlives the environment and the
    // window. Keep it declared first.
    QTemporaryDir tmp_;
    EntornoPrueba entorno_;
    std::unique_ptr<VentanaPrincipal> ventana_;
};

}  // namespace

// Covers the clamping of requested values and the rule that a new target starts from the value on
// screen. The animation clock is set with setCurrentTime(), so no result depends on real time.
TEST(AnilloProgreso, LimitaElValorYAnimaDesdeLoQueSeVe) {
    CircularProgress anillo;
    EXPECT_EQ(anillo.size(), QSize(220, 220));
    EXPECT_EQ(anillo.grosor_barra(), 14);
    EXPECT_EQ(anillo.valor_animado(), 0.0);
    EXPECT_EQ(anillo.animacion()->duration(), 450);
    EXPECT_EQ(anillo.animacion()->easingCurve().type(), QEasingCurve::OutCubic);

    // Pairs of requested and expected value: 150 is cut to 100, -5 is raised to 0 and 37 passes
    // through. Both the stored target and the end of the animation must carry the clamped figure.
    const std::pair<int, int> limites[] = {{150, 100}, {-5, 0}, {37, 37}};
    for (const auto& [pedido, esperado] : limites) {
        anillo.set_value(pedido);
        EXPECT_EQ(anillo.valor_objetivo(), esperado) << pedido;
        EXPECT_EQ(anillo.animacion()->endValue().toDouble(), esperado) << pedido;
    }

    // Half-way to 80 a new value arrives: the ring goes on from where it is.
    anillo.set_value(80);
    // Read instead of assumed to be zero, because the loop above has already started animations on
    // this same ring.
    const double inicio = anillo.valor_animado();
    // 225 ms is half of the 450 ms duration. OutCubic has covered 1 - 0.5³ = 0.875 of the way by
    // then, so a run from 0 to 80 would stand at 70. The checks ask only for a value strictly
    // between the two ends.
    anillo.animacion()->setCurrentTime(225);
    const double a_medio_camino = anillo.valor_animado();
    EXPECT_GT(a_medio_camino, inicio);
    EXPECT_LT(a_medio_camino, 80.0);
    anillo.set_value(20);
    // If the new animation began at the old start or the old target, the ring would jump the
    // moment a second value came in.
    EXPECT_DOUBLE_EQ(anillo.animacion()->startValue().toDouble(), a_medio_camino);
    EXPECT_DOUBLE_EQ(anillo.valor_animado(), a_medio_camino);
    anillo.animacion()->setCurrentTime(450);
    EXPECT_DOUBLE_EQ(anillo.valor_animado(), 20.0);
}

// Reads single pixels on the stroke to learn how far the arc reaches and in which colour. The
// light theme is set first because the expected colours, such as the grey of the empty track, are
// compared exactly.
TEST(AnilloProgreso, ArcoVerdeDesde995YTextoTruncado) {
    establecer_tema("claro");
    CircularProgress anillo;
    // The ring is 220 wide with a 14 pixel stroke, so the middle of the stroke lies 7 pixels from
    // each edge: x = 213 on the right and x = 7 on the left.
    const QPoint derecha(213, 110);  // the middle of the stroke at three o'clock
    const QPoint izquierda(7, 110);  // and at nine o'clock

    // At 50 the arc covers the right half only, so three o'clock has the bar colour and nine
    // o'clock still has the track colour.
    QImage mitad = pintar(anillo, 50.0);
    EXPECT_EQ(mitad.pixelColor(derecha), QColor("#7085DE"));
    EXPECT_EQ(mitad.pixelColor(izquierda), QColor("#e2e8f0"));

    // Both values are well past nine o'clock, so the same pixel shows the bar in each. What
    // differs is the colour: 99.4 keeps the normal one and 99.9 has turned green.
    QImage casi = pintar(anillo, 99.4);
    EXPECT_EQ(casi.pixelColor(izquierda), QColor("#7085DE"));
    QImage completo = pintar(anillo, 99.9);
    EXPECT_EQ(completo.pixelColor(izquierda), QColor("#10b981"));

    // 99.0 and 99.9 both read "99%"; 98.0 does not.
    const QRect centro(40, 80, 140, 60);
    // Only the rectangle around the text is compared. Whole images would differ through the length
    // and colour of the arc even when the text is the same.
    EXPECT_EQ(pintar(anillo, 99.0).copy(centro), completo.copy(centro));
    EXPECT_NE(pintar(anillo, 98.0).copy(centro), completo.copy(centro));

    // Qt measures arcs in sixteenths of a degree, and a negative span runs clockwise. 50% is 180 ×
    // 16 = 2880; 99.9% is 359.64 × 16 = 5754.24, which becomes 5754.
    EXPECT_EQ(CircularProgress::span_arco(50.0), -2880);
    EXPECT_EQ(CircularProgress::span_arco(99.9), -5754);
}

// The label count shows whether the icon box was built: title and value make two, and the icon
// adds a third. A card given no value reads "-".
TEST(TarjetaMetricaPrueba, TituloValorYCajaDeIconoSoloConIcono) {
    TarjetaMetrica con_icono(QStringLiteral("VELOCIDAD"), QStringLiteral("0.00 B/s"),
                             Iconos::speed(20, QStringLiteral("#7085DE")));
    TarjetaMetrica sin_icono(QStringLiteral("PROCESADOS"));
    EXPECT_EQ(con_icono.objectName(), QStringLiteral("TarjetaMetrica"));
    EXPECT_EQ(con_icono.findChildren<QLabel*>().size(), 3);
    EXPECT_EQ(sin_icono.findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(sin_icono.valor(), QStringLiteral("-"));
    con_icono.set_valor(QStringLiteral("1.50 KB/s"));
    con_icono.set_titulo(QStringLiteral("OTRO"));
    EXPECT_EQ(con_icono.valor(), QStringLiteral("1.50 KB/s"));
    EXPECT_EQ(con_icono.titulo(), QStringLiteral("OTRO"));
}

// Takes one tab through live figures, a finish with failures, a retry and the start of the next
// run. The order matters, since the last part checks that what the earlier parts left behind is
// gone.
TEST_F(PestanasVentana, ProgresoMuestraVelocidadRestanteYContadores) {
    struct Caso {
        double velocidad;
        double segundos;
        const char* velocidad_texto;
        const char* restante_texto;
    };
    // 1536 bytes are 1.50 KB, 125 s are 2 min 5 s and 3725 s are 1 h 2 min 5 s. With a speed of
    // zero or less the remaining time is hidden, even though a number of seconds is passed in.
    const Caso casos[] = {
        {1536.0, 125.0, "1.50 KB/s", "02m 05s"},
        {0.0, 120.0, "0.00 B/s", "--:--"},
        {-3.0, 10.0, "0.00 B/s", "--:--"},
        {5.0 * 1024 * 1024, 3725.0, "5.00 MB/s", "01h 02m 05s"},
    };
    for (const Caso& caso : casos) {
        progreso().actualizar_velocidad_y_eta(caso.velocidad, caso.segundos);
        EXPECT_EQ(progreso().card_velocidad->valor(), QString::fromUtf8(caso.velocidad_texto));
        EXPECT_EQ(progreso().card_eta->valor(), QString::fromUtf8(caso.restante_texto));
    }

    progreso().actualizar_estadisticas(3, 10, 12345);
    EXPECT_EQ(progreso().card_elementos->valor(), QStringLiteral("3 / 10"));
    // A total of 0 is ignored, so the card keeps "3 / 10" and never shows "5 / 0".
    progreso().actualizar_estadisticas(5, 0, 0);
    EXPECT_EQ(progreso().card_elementos->valor(), QStringLiteral("3 / 10"));

    // A finished run with failures lists each with its plain cause; only
    // local paths can be retried (a failed trash move names a Drive item).
    progreso().mostrar_inicio();
    // The run ends as complete, yet any failure is enough to turn the status red and mark the
    // ring. Each entry carries the path, the raw error and the classified cause.
    progreso().mostrar_final(
        TabProgreso::Final::Completa,
        {{"/home/ana/Fotos/a.jpg", "HTTP 403", CausaFallo::DriveLleno},
         {"/home/ana/Notas/b.md", "Permission denied", CausaFallo::ArchivoIlegible},
         {"Informe viejo.pdf", "HTTP 500", CausaFallo::Servidor}});
    EXPECT_TRUE(progreso().lbl_estadisticas->text().startsWith(QStringLiteral("3 elementos")));
    EXPECT_TRUE(progreso().lbl_estadisticas->styleSheet().contains(QStringLiteral("#ef4444")));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#ef4444"));
    EXPECT_TRUE(progreso().progress_ring->con_fallos());
    // An ASSERT, because the checks below dereference the rows by index.
    ASSERT_EQ(progreso().lista_fallos->topLevelItemCount(), 3);
    EXPECT_FALSE(progreso().lista_fallos->isHidden());
    // Column 1 shows the described cause and not the raw "HTTP 403". Comparing with
    // describir_causa() keeps this check independent of the exact wording.
    EXPECT_EQ(progreso().lista_fallos->topLevelItem(0)->text(1),
              describir_causa(CausaFallo::DriveLleno));
    EXPECT_EQ(progreso().lista_fallos->topLevelItem(1)->text(1),
              describir_causa(CausaFallo::ArchivoIlegible));
    EXPECT_EQ(progreso().rutas_para_reintentar(),
              (QStringList{QStringLiteral("/home/ana/Fotos/a.jpg"),
                           QStringLiteral("/home/ana/Notas/b.md")}));
    EXPECT_FALSE(progreso().btn_reintentar->isHidden());
    QStringList pedidas;
    // The slot runs inside click(), so the paths can be read on the line after it without turning
    // the event loop. It writes to a local variable, which therefore has to live until the last
    // emission.
    QObject::connect(&progreso(), &TabProgreso::reintentar_fallidos_pedido,
                     [&pedidas](const QStringList& rutas) { pedidas = rutas; });
    progreso().btn_reintentar->click();
    EXPECT_EQ(pedidas, progreso().rutas_para_reintentar());

    // The next run starts from nothing: figures, ring, list and colour.
    progreso().progress_ring->set_value(70);
    progreso().mostrar_inicio();
    // The target is checked, not the animated value, so the result does not depend on how far the
    // ring has moved.
    EXPECT_EQ(progreso().progress_ring->valor_objetivo(), 0);
    EXPECT_FALSE(progreso().progress_ring->con_fallos());
    EXPECT_TRUE(progreso().lista_fallos->isHidden());
    EXPECT_TRUE(progreso().btn_reintentar->isHidden());
    EXPECT_FALSE(progreso().btn_sync_ahora->isEnabled());
    EXPECT_EQ(progreso().card_velocidad->valor(), QStringLiteral("0.00 B/s"));
    EXPECT_EQ(progreso().card_eta->valor(), QStringLiteral("--:--"));
    EXPECT_EQ(progreso().card_elementos->valor(), QStringLiteral("0 / 0"));
    EXPECT_TRUE(progreso().lbl_estadisticas->text().startsWith(QStringLiteral("Filtro")));
}

// Setting the global language and rewriting the tab's texts are two steps, so each change is
// followed by refrescar_textos_idioma() before the labels are read. Locking and unlocking are then
// checked in English, with red for locked and the normal blue afterwards.
TEST_F(PestanasVentana, ProgresoEnAmbosIdiomasYBloqueado) {
    progreso().refrescar_textos_idioma();
    EXPECT_EQ(progreso().card_velocidad->titulo(), QStringLiteral("VELOCIDAD INSTANTÁNEA"));
    EXPECT_EQ(progreso().btn_sync_ahora->text(), QStringLiteral(" Sincronizar Ahora"));

    ASSERT_TRUE(establecer_idioma_global("en"));
    progreso().refrescar_textos_idioma();
    EXPECT_EQ(progreso().card_velocidad->titulo(), QStringLiteral("CURRENT TRANSFER SPEED"));
    EXPECT_EQ(progreso().card_eta->titulo(), QStringLiteral("ESTIMATED TIME REMAINING"));
    EXPECT_EQ(progreso().card_elementos->titulo(), QStringLiteral("PROCESSED FILES"));

    progreso().establecer_bloqueado(true);
    EXPECT_FALSE(progreso().btn_sync_ahora->isEnabled());
    EXPECT_EQ(progreso().lbl_archivo->text(),
              QStringLiteral("Access locked: Connect your Google Drive account to synchronize."));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#dc2626"));
    progreso().establecer_bloqueado(false);
    EXPECT_TRUE(progreso().btn_sync_ahora->isEnabled());
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#7085DE"));
}

// Follows the schedule from paused to running, through a change of interval, and back to paused.
// The tab is what the test operates; the window owns the timers and the countdown that react to
// it.
TEST_F(PestanasVentana, ProgramacionEncenderApagarYCambiarIntervalo) {
    TabProgramacion& tab = programacion();
    EXPECT_EQ(tab.combo_minutos->count(), 8);
    EXPECT_EQ(tab.combo_minutos->currentText(), QStringLiteral("1 hora"));
    EXPECT_FALSE(tab.panel_opciones->isEnabled());
    EXPECT_EQ(tab.lbl_proxima_sync->text(), QStringLiteral("Estado: Programación en pausa"));

    tab.combo_minutos->setCurrentText(QStringLiteral("6 horas"));
    EXPECT_EQ(ventana_->temporizador_auto(), nullptr);  // off: only saved
    // Switching on is what creates the timer, which was still null a line earlier. It takes the
    // interval chosen while off: 360 minutes, or 21,600,000 ms.
    tab.check_activar->setChecked(true);
    EXPECT_TRUE(tab.panel_opciones->isEnabled());
    EXPECT_EQ(ventana_->temporizador_auto()->interval(), 360 * 60 * 1000);
    EXPECT_TRUE(tab.lbl_proxima_sync->styleSheet().contains(QStringLiteral("#7085DE")));
    EXPECT_TRUE(tab.lbl_proxima_sync->styleSheet().contains(QStringLiteral("font-weight: 600")));
    EXPECT_TRUE(
        texto_toast().contains(QStringLiteral("Activar revisiones periódicas completas: 360 min")));
    // One tick made by hand: six hours are 21,600 s, and one second less reads 05:59:59.
    ventana_->actualizar_ui_timer();
    EXPECT_EQ(tab.lbl_proxima_sync->text(), QStringLiteral("Próximo escaneo en: 05:59:59"));

    // A label outside the table changes nothing.
    tab.combo_minutos->setCurrentText(QStringLiteral("3 horas"));
    EXPECT_EQ(tab.combo_minutos->currentText(), QStringLiteral("6 horas"));

    // A change while running takes effect at once: the timer gets 900,000 ms and the countdown
    // starts again at 900 s instead of keeping what was left of the six hours.
    tab.combo_minutos->setCurrentText(QStringLiteral("15 minutos"));
    EXPECT_EQ(ventana_->temporizador_auto()->interval(), 15 * 60 * 1000);
    EXPECT_EQ(ventana_->segundos_para_proximo_escaneo(), 900);

    tab.check_activar->setChecked(false);
    EXPECT_FALSE(tab.panel_opciones->isEnabled());
    // The timer is stopped but not destroyed, so the pointer can still be asked whether it is
    // active.
    EXPECT_FALSE(ventana_->temporizador_auto()->isActive());
    EXPECT_EQ(tab.lbl_proxima_sync->text(), QStringLiteral("Estado: Programación en pausa"));
    EXPECT_TRUE(tab.lbl_proxima_sync->styleSheet().contains(QStringLiteral("#64748b")));
    EXPECT_TRUE(texto_toast().contains(QStringLiteral("Programación en pausa")));
}

// Locking disables the controls but leaves the schedule switched on. The first tick after the lock
// replaces the locked text with the countdown, here 3600 - 1 s from the default hour.
TEST_F(PestanasVentana, ProgramacionBloqueadaSigueContandoEnRojo) {
    TabProgramacion& tab = programacion();
    tab.check_activar->setChecked(true);
    tab.establecer_bloqueado(true);
    EXPECT_FALSE(tab.check_activar->isEnabled());
    EXPECT_FALSE(tab.combo_minutos->isEnabled());
    EXPECT_EQ(tab.lbl_proxima_sync->text(),
              QStringLiteral("Estado: Bloqueado (Requiere cuenta de Google conectada)"));
    EXPECT_TRUE(tab.lbl_badge_estado->text().contains(QStringLiteral("○")));
    // The countdown keeps running and writing, in red, until the unlock.
    EXPECT_TRUE(ventana_->temporizador_ui()->isActive());
    ventana_->actualizar_ui_timer();
    EXPECT_EQ(tab.lbl_proxima_sync->text(), QStringLiteral("Próximo escaneo en: 00:59:59"));
    EXPECT_TRUE(tab.lbl_proxima_sync->styleSheet().contains(QStringLiteral("#dc2626")));

    // The checkbox stayed ticked during the lock, so unlocking brings the options panel back
    // enabled and the label back to its running colour.
    tab.establecer_bloqueado(false);
    EXPECT_TRUE(tab.check_activar->isEnabled());
    EXPECT_TRUE(tab.panel_opciones->isEnabled());
    EXPECT_TRUE(tab.lbl_proxima_sync->styleSheet().contains(QStringLiteral("#7085DE")));
    EXPECT_TRUE(tab.lbl_badge_estado->text().contains(QStringLiteral("●")));
}

TEST_F(PestanasVentana, ProgramacionEnInglesYElMonitorQueCorreAqui) {
    TabProgramacion& tab = programacion();
    ASSERT_TRUE(establecer_idioma_global("en"));
    tab.refrescar_textos_idioma();
    EXPECT_EQ(tab.lbl_proxima_sync->text(), QStringLiteral("Status: Schedule paused"));
    EXPECT_EQ(tab.lbl_badge_estado->text(), QStringLiteral("  ● Active Shield  "));
    EXPECT_EQ(tab.combo_minutos->itemText(0), QStringLiteral("5 minutes"));

    // Stops the test before the fixed indices below could read past the end of the list.
    ASSERT_EQ(tab.cards_metricas.size(), 3u);
    EXPECT_EQ(tab.cards_metricas[1].valor->text(), QStringLiteral("1,500 ms"));
    EXPECT_EQ(tab.cards_metricas[2].titulo->text(), QStringLiteral("INTEGRITY FILTER"));
#ifndef _WIN32
    // What watches the folders on this system is named, not the Windows API.
    EXPECT_TRUE(tab.cards_metricas[0].valor->text().contains(QStringLiteral("inotify")));
    EXPECT_FALSE(tab.cards_metricas[0].nota->text().contains(QStringLiteral("ReadDirectory")));
#endif
}
