// Runs started from the window against the Drive emulator: the run control,
// the Progress tab it feeds, the real-time queue and the automatic scan. The
// queue's and schedule's timers are set out of reach and fired by the test,
// so no test waits through a quiet time or an interval.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <unistd.h>

#include "core/bloqueo_datos.h"
#include "core/cache.h"
#include "core/causa_fallo.h"
#include "core/engine.h"
#include "support/entorno_drive.h"
#include "support/entorno_prueba.h"
#include "ui/components/circular_progress.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/components/tarjeta_metrica.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_logs.h"
#include "ui/tabs/tab_programacion.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/rutas.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

constexpr int UNA_HORA_MS = 3600 * 1000;
constexpr int LIMITE_MS = 60000;

void escribir(const std::string& ruta, const std::string& contenido) {
    fs::create_directories(fs::path(ruta).parent_path());
    std::ofstream(ruta, std::ios::binary) << contenido;
}

// The window of a user signed in to the emulated Drive, with a throw-away
// data directory. Every run it starts goes through `preparar`: pause steps
// are counted instead of slept through.
class VentanaConDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = normalizar_ruta(tmp_.path().toStdString());
        datos_ = unir_ruta(base_, "datos");
        fs::create_directories(datos_);
        entorno_.poner("VELMOLARK_DATA_DIR", datos_);
        entorno_.poner("LOCALAPPDATA", unir_ruta(base_, "usuario"));
        entorno_.poner("XDG_CONFIG_HOME", unir_ruta(base_, "config"));
        entorno_.poner("XDG_DATA_HOME", unir_ruta(base_, "compartido"));
        // Nothing listens there: an update check fails at once.
        entorno_.poner("VELMOLARK_UPDATE_URL", "http://127.0.0.1:9/version.json");
        drive_ = std::make_unique<EntornoDriveEmulado>();
        ASSERT_TRUE(
            guardar_archivo_protegido(unir_ruta(datos_, "token.pickle"),
                                      drive_->credenciales()->instantanea().a_json().dump()));

        crear_ventana();
    }

    void crear_ventana() {
        ventana_ = std::make_unique<VentanaPrincipal>();
        // Shown, so that clicks reach the buttons as a user's do.
        ventana_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ventana_.get()));
        ventana_->establecer_tiempos_cola(UNA_HORA_MS, 2 * UNA_HORA_MS);
        ventana_->establecer_preparacion_ejecucion([this](WorkerThread& w) {
            ++ejecuciones_;
            w.establecer_dormir([this](double) {
                ++pasos_de_espera_;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            if (preparar_) {
                preparar_(w);
            }
        });
    }

    void TearDown() override {
        abrir_puerta();
        ventana_.reset();
    }

    // The next run waits at its very start until `abrir_puerta`, so the test
    // can act before the run does anything.
    void cerrar_puerta() {
        puerta_ = std::promise<void>();
        puerta_abierta_ = false;
        std::shared_future<void> abierta = puerta_.get_future().share();
        preparar_ = [abierta](WorkerThread& w) {
            QObject::connect(
                &w, &WorkerThread::estado_general, &w,
                [abierta](const QString& estado) {
                    if (estado.startsWith(QStringLiteral("Conectando"))) {
                        abierta.wait();
                    }
                },
                Qt::DirectConnection);
        };
    }

    void abrir_puerta() {
        if (!puerta_abierta_) {
            puerta_abierta_ = true;
            puerta_.set_value();
        }
    }

    // A local folder with `archivos` files, paired with a new Drive folder of
    // the same name; the id of that Drive folder.
    std::string conectar(const std::string& nombre, int archivos) {
        const std::string local = unir_ruta(base_, nombre);
        fs::create_directories(local);
        for (int i = 0; i < archivos; ++i) {
            escribir(unir_ruta(local, "f" + std::to_string(i) + ".txt"),
                     nombre + " contenido " + std::to_string(i));
        }
        const std::string id = drive_->almacen().crear_carpeta(nombre);
        ventana_->agregar_carpeta_config_completa(
            QString::fromStdString(local), QString::fromStdString(nombre),
            QString::fromStdString(id), QStringLiteral("root"),
            QString::fromStdString("Mi unidad / " + nombre));
        // The folder marks are written by a thread of their own, whose helper
        // processes inherit whatever file the test holds open at that moment
        // and close it later: a late close the test would read as a change.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return ventana_->registro_hilos()->en_ejecucion() == 0; }, LIMITE_MS));
        return id;
    }

    std::string local(const std::string& relativa) const { return unir_ruta(base_, relativa); }

    std::set<std::string> nombres_en(const std::string& id) {
        std::set<std::string> nombres;
        for (const auto& e : drive_->almacen().hijos(id)) {
            if (!e.papelera) {
                nombres.insert(e.nombre);
            }
        }
        return nombres;
    }

    bool esperar_fin() {
        return QTest::qWaitFor([this] { return !ventana_->sincronizacion_activa(); }, LIMITE_MS);
    }

    bool esperar_en_cola(const QString& ruta) {
        return QTest::qWaitFor([&] { return ventana_->cola_tiempo_real().contains(ruta); },
                               LIMITE_MS);
    }

    // What the quiet-time timer does when it fires.
    void disparar_cola() {
        ASSERT_TRUE(ventana_->temporizador_debounce()->isActive());
        ventana_->temporizador_debounce()->stop();
        ventana_->procesar_cola_quirurgica();
    }

    QString consola() const { return ventana_->pestana_logs()->texto(); }

    TabInicio& inicio() { return *ventana_->pestana_inicio(); }
    TabProgreso& progreso() { return *ventana_->pestana_progreso(); }

    QTemporaryDir tmp_;
    EntornoPrueba entorno_;
    std::string base_;
    std::string datos_;
    std::unique_ptr<EntornoDriveEmulado> drive_;
    std::unique_ptr<VentanaPrincipal> ventana_;
    std::promise<void> puerta_;
    bool puerta_abierta_ = true;
    std::function<void(WorkerThread&)> preparar_;
    std::atomic<int> ejecuciones_{0};
    std::atomic<int> pasos_de_espera_{0};
};

}  // namespace

TEST_F(VentanaConDrive, EjecucionCompletaDesdeInicioLlenaProgresoYRestauraControles) {
    const std::string destino = conectar("Documentos", 12);
    ventana_->pestanas()->setCurrentIndex(0);
    QTest::mouseClick(inicio().btn_sincronizar, Qt::LeftButton);

    ASSERT_TRUE(ventana_->sincronizacion_activa());
    EXPECT_EQ(ventana_->pestanas()->currentIndex(), 3);
    EXPECT_FALSE(inicio().btn_sincronizar->isEnabled());
    EXPECT_TRUE(inicio().btn_pausar->isEnabled());
    EXPECT_TRUE(inicio().btn_detener->isEnabled());
    EXPECT_FALSE(progreso().btn_sync_ahora->isEnabled());

    // A second start while one runs is refused: nothing new starts, the
    // Progress tab is shown.
    WorkerThread* primera = ventana_->ejecucion_actual();
    ventana_->pestanas()->setCurrentIndex(0);
    ventana_->iniciar_sincronizacion(true);
    ventana_->iniciar_sincronizacion(false);
    EXPECT_EQ(ventana_->ejecucion_actual(), primera);
    EXPECT_EQ(ventana_->pestanas()->currentIndex(), 3);

    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ejecuciones_.load(), 1);
    EXPECT_EQ(nombres_en(destino).size(), 12u);
    EXPECT_EQ(progreso().card_elementos->valor(), QStringLiteral("12 / 12"));
    EXPECT_EQ(progreso().progress_ring->valor_objetivo(), 100);
    EXPECT_EQ(progreso().lbl_archivo->text(),
              QStringLiteral("¡Estructura 100% sincronizada y al día!"));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#7085DE"));
    EXPECT_TRUE(inicio().btn_sincronizar->isEnabled());
    EXPECT_FALSE(inicio().btn_pausar->isEnabled());
    EXPECT_FALSE(inicio().btn_detener->isEnabled());
    EXPECT_TRUE(progreso().btn_sync_ahora->isEnabled());
    // The finished thread is deleted, never while it runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ventana_->ejecucion_actual() == nullptr; }, 5000));

    // The Progress tab's own button starts a full run and stays there.
    ventana_->pestanas()->setCurrentIndex(1);
    QTest::mouseClick(progreso().btn_sync_ahora, Qt::LeftButton);
    EXPECT_EQ(ventana_->pestanas()->currentIndex(), 1);
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ejecuciones_.load(), 2);
    EXPECT_EQ(nombres_en(destino).size(), 12u);
}

// The preview plans against Drive as a run does, shows the plan in the
// active language and writes nothing; the run after it does what it said.
TEST_F(VentanaConDrive, VistaPreviaMuestraElPlanSinEscribirNada) {
    const std::string destino = conectar("Recibos", 3);
    drive_->emulador().registro().limpiar();
    ventana_->pestanas()->setCurrentIndex(0);
    ASSERT_TRUE(inicio().btn_vista_previa->isEnabled());
    QTest::mouseClick(inicio().btn_vista_previa, Qt::LeftButton);
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ventana_->pestanas()->currentIndex(), 0);

    QDialog* dialogo = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialogo = ventana_->findChild<QDialog*>(QStringLiteral("dialogo_vista_previa"));
            return dialogo != nullptr && dialogo->isVisible();
        },
        LIMITE_MS));
    const auto* texto = dialogo->findChild<QPlainTextEdit*>(QStringLiteral("texto_vista_previa"));
    ASSERT_NE(texto, nullptr);
    const QString plan = texto->toPlainText();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            plan.contains(QStringLiteral("subir (nuevo): ") +
                          QString::fromStdString(local("Recibos/f" + std::to_string(i) + ".txt"))))
            << plan.toStdString();
    }
    EXPECT_TRUE(plan.contains(QStringLiteral("3 subidas"))) << plan.toStdString();
    EXPECT_TRUE(nombres_en(destino).empty());
    EXPECT_EQ(drive_->emulador().registro().contar(TipoPeticion::SUBIDA), 0u);
    EXPECT_TRUE(inicio().btn_sincronizar->isEnabled());
    dialogo->close();

    ventana_->iniciar_sincronizacion(false);
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(nombres_en(destino).size(), 3u);
}

TEST_F(VentanaConDrive, PausaRetieneLasSubidasYReanudarLasTermina) {
    const std::string destino = conectar("Fotos", 8);
    drive_->emulador().registro().limpiar();
    cerrar_puerta();
    ventana_->iniciar_sincronizacion(false);
    QTest::mouseClick(inicio().btn_pausar, Qt::LeftButton);
    abrir_puerta();

    EXPECT_EQ(inicio().btn_pausar->text(), QStringLiteral(" Reanudar"));
    EXPECT_EQ(progreso().lbl_archivo->text(), QStringLiteral("Sincronización en pausa..."));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#f59e0b"));
    // Held: many pause steps pass and nothing is uploaded. The engine's
    // phase announcements do not overwrite the paused status meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasos_de_espera_.load() >= 30; }, LIMITE_MS));
    QTest::qWait(0);
    EXPECT_EQ(drive_->emulador().registro().contar(TipoPeticion::SUBIDA), 0u);
    EXPECT_TRUE(ventana_->sincronizacion_activa());
    EXPECT_EQ(progreso().lbl_archivo->text(), QStringLiteral("Sincronización en pausa..."));

    QTest::mouseClick(inicio().btn_pausar, Qt::LeftButton);
    EXPECT_EQ(inicio().btn_pausar->text(), QStringLiteral(" Pausar"));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#7085DE"));
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(nombres_en(destino).size(), 8u);
    EXPECT_EQ(progreso().progress_ring->valor_objetivo(), 100);
}

TEST_F(VentanaConDrive, DetenerTerminaConLaCacheGuardadaYSinMarcarloComoFallo) {
    const std::string destino = conectar("Proyectos", 30);
    ventana_->pestana_ajustes()->combo_hilos->setCurrentText(QStringLiteral("x1 (Conservador)"));
    // After its third recorded file the engine holds the transfers (its own
    // pause, so no further task starts) and waits until the user has pressed
    // stop: the stop lands in the middle of the transfers.
    std::promise<void> detenido;
    std::shared_future<void> liberar = detenido.get_future().share();
    std::atomic<int> grabados{0};
    preparar_ = [&](WorkerThread& w) {
        QObject::connect(
            &w, &WorkerThread::archivo_actual, &w,
            [&grabados, liberar, hilo = &w](const QString&) {
                if (++grabados == 3) {
                    hilo->pausar_reanudar();
                    liberar.wait();
                }
            },
            Qt::DirectConnection);
    };
    ventana_->iniciar_sincronizacion(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabados.load() >= 3; }, LIMITE_MS));

    QTest::mouseClick(inicio().btn_detener, Qt::LeftButton);
    EXPECT_FALSE(inicio().btn_detener->isEnabled());
    EXPECT_FALSE(inicio().btn_pausar->isEnabled());
    EXPECT_TRUE(ventana_->sincronizacion_activa());
    detenido.set_value();

    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(progreso().lbl_archivo->text(),
              QStringLiteral("Sincronización detenida por el usuario."));
    EXPECT_NE(progreso().color_estado(), QStringLiteral("#ef4444"));
    EXPECT_TRUE(inicio().btn_sincronizar->isEnabled());
    EXPECT_TRUE(progreso().btn_sync_ahora->isEnabled());
    EXPECT_TRUE(consola().contains(QStringLiteral("[Sync] Deteniendo sincronización...")));

    const std::size_t subidos = nombres_en(destino).size();
    EXPECT_GE(subidos, 3u);
    EXPECT_LT(subidos, 30u);
    // What was uploaded before the stop is on disk, so the next run does not
    // look at it again.
    GestorCache cache(unir_ruta(datos_, "sync_cache.json"), unir_ruta(datos_, "sync_folders.json"));
    int en_cache = 0;
    for (int i = 0; i < 30; ++i) {
        en_cache +=
            cache.obtener_archivo(unir_ruta(local("Proyectos"), "f" + std::to_string(i) + ".txt"))
                ? 1
                : 0;
    }
    EXPECT_GE(en_cache, 3);
}

TEST_F(VentanaConDrive, EjecucionConElementosFallidosNoSeMuestraComoExito) {
    const std::string destino = conectar("Facturas", 4);
    // One upload is refused for good (a 400 is not retried).
    drive_->emulador().fallos().fallar_siguientes(TipoPeticion::SUBIDA, 400, 1);
    ventana_->iniciar_sincronizacion(false);
    ASSERT_TRUE(esperar_fin());

    EXPECT_EQ(nombres_en(destino).size(), 3u);
    EXPECT_EQ(progreso().lbl_archivo->text(),
              QStringLiteral("Sincronización finalizada con 1 elementos con error."));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#ef4444"));
    EXPECT_LT(progreso().progress_ring->valor_objetivo(), 100);
    EXPECT_TRUE(progreso().lbl_estadisticas->text().startsWith(
        QStringLiteral("1 elemento no se pudo sincronizar.")));
    NotificacionFlotante* toast = NotificacionFlotante::instancia_activa();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->es_error);
    EXPECT_TRUE(inicio().btn_sincronizar->isEnabled());
    // The failed item is listed with its cause, and can be sent again.
    ASSERT_EQ(progreso().lista_fallos->topLevelItemCount(), 1);
    const QString fallido = progreso().lista_fallos->topLevelItem(0)->text(0);
    EXPECT_TRUE(fallido.startsWith(QString::fromStdString(local("Facturas"))));
    EXPECT_EQ(progreso().lista_fallos->topLevelItem(0)->text(1), describir_causa(CausaFallo::Otra));
    // The Home card says how the folder's last run went.
    const auto* ultima =
        inicio().scroll_content->findChild<QLabel*>(QStringLiteral("EtiquetaUltimaEjecucion"));
    ASSERT_NE(ultima, nullptr);
    EXPECT_TRUE(ultima->text().contains(QStringLiteral("1 elementos con error")));

    // "Reintentar fallidos" is a pass over just that file: it starts clean
    // and ends clean, and nothing else is listed or uploaded again.
    drive_->emulador().registro().limpiar();
    ASSERT_FALSE(progreso().btn_reintentar->isHidden());
    QTest::mouseClick(progreso().btn_reintentar, Qt::LeftButton);
    EXPECT_TRUE(progreso().lbl_estadisticas->text().startsWith(QStringLiteral("Filtro")));
    EXPECT_TRUE(progreso().lista_fallos->isHidden());
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(nombres_en(destino).size(), 4u);
    EXPECT_EQ(drive_->emulador().registro().contar(TipoPeticion::SUBIDA), 1u);
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#7085DE"));
    EXPECT_EQ(progreso().progress_ring->valor_objetivo(), 100);
    EXPECT_TRUE(progreso().btn_reintentar->isHidden());
    EXPECT_EQ(ejecuciones_.load(), 2);
}

TEST_F(VentanaConDrive, SinCuentaNoHayEjecucionYUnFalloDeInicioSeMuestraInterrumpido) {
    conectar("Escritorio", 2);
    // The stored credential is unusable when the run asks for it.
    preparar_ = [](WorkerThread& w) { w.establecer_fuente_credenciales([] { return nullptr; }); };
    ventana_->iniciar_sincronizacion(false);
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(progreso().lbl_archivo->text(), QStringLiteral("Sincronización interrumpida"));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#ef4444"));
    EXPECT_TRUE(inicio().btn_sincronizar->isEnabled());

    fs::remove(unir_ruta(datos_, "token.pickle"));
    ventana_->iniciar_sincronizacion(true);
    EXPECT_FALSE(ventana_->sincronizacion_activa());
    EXPECT_EQ(ejecuciones_.load(), 1);
}

TEST_F(VentanaConDrive, UnaActualizacionDeCuentaDuranteLaEjecucionNoTocaSusControles) {
    conectar("Musica", 4);
    cerrar_puerta();
    ventana_->iniciar_sincronizacion(false);
    QTest::mouseClick(inicio().btn_pausar, Qt::LeftButton);

    // A profile refresh lands, and the language is switched, mid-run.
    ventana_->actualizar_interfaz_estado_cuenta();
    inicio().refrescar_textos_idioma();
    progreso().refrescar_textos_idioma();
    EXPECT_FALSE(inicio().btn_sincronizar->isEnabled());
    EXPECT_TRUE(inicio().btn_pausar->isEnabled());
    EXPECT_EQ(inicio().btn_pausar->text(), QStringLiteral(" Reanudar"));
    EXPECT_FALSE(progreso().btn_sync_ahora->isEnabled());
    EXPECT_EQ(progreso().lbl_archivo->text(), QStringLiteral("Sincronización en pausa..."));
    EXPECT_EQ(progreso().color_estado(), QStringLiteral("#f59e0b"));

    // Signed out meanwhile: the run can still be stopped, and once it has
    // ended nothing offers to start another.
    fs::remove(unir_ruta(datos_, "token.pickle"));
    ventana_->actualizar_interfaz_estado_cuenta();
    EXPECT_TRUE(inicio().btn_detener->isEnabled());
    QTest::mouseClick(inicio().btn_detener, Qt::LeftButton);
    abrir_puerta();
    ASSERT_TRUE(esperar_fin());
    EXPECT_FALSE(inicio().btn_sincronizar->isEnabled());
    EXPECT_FALSE(progreso().btn_sync_ahora->isEnabled());
}

// Real-time path.

TEST_F(VentanaConDrive, RafagaDeEscriturasEsUnaSolaEjecucionQuirurgicaQueNoSeDisparaASiMisma) {
    const std::string destino = conectar("Notas", 0);
    ASSERT_EQ(ventana_->temporizador_debounce()->interval(), UNA_HORA_MS);

    for (int i = 0; i < 100; ++i) {
        escribir(local("Notas/nota" + std::to_string(i) + ".md"), "nota " + std::to_string(i));
    }
    // Events arrive in order: once a file written after the burst is queued,
    // every report of the burst is there too.
    const QString fin_rafaga = QString::fromStdString(local("Notas/nota100.md"));
    escribir(fin_rafaga.toStdString(), "nota 100");
    ASSERT_TRUE(esperar_en_cola(fin_rafaga));
    EXPECT_EQ(ventana_->cola_tiempo_real().size(), 101);
    EXPECT_FALSE(ventana_->sincronizacion_activa());

    disparar_cola();
    EXPECT_TRUE(ventana_->sincronizacion_activa());
    EXPECT_TRUE(ventana_->cola_tiempo_real().isEmpty());
    EXPECT_TRUE(consola().contains(
        QStringLiteral("[Sync] Disparando actualización quirúrgica para 101 evento(s)...")));
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ejecuciones_.load(), 1);
    EXPECT_EQ(nombres_en(destino).size(), 101u);
    EXPECT_EQ(progreso().lbl_archivo->text(),
              QStringLiteral("Actualización quirúrgica finalizada instantáneamente."));

    // The run read, hashed and checked every file: none of that is a change.
    const QString marca = QString::fromStdString(local("Notas/marca.txt"));
    escribir(marca.toStdString(), "despues");
    ASSERT_TRUE(esperar_en_cola(marca));
    EXPECT_EQ(ventana_->cola_tiempo_real().values().join(QLatin1Char('\n')).toStdString(),
              marca.toStdString());
}

TEST_F(VentanaConDrive, CambioDuranteUnaEjecucionSeReintentaCuandoTermina) {
    const std::string destino = conectar("Trabajo", 5);
    cerrar_puerta();
    ventana_->iniciar_sincronizacion(false);
    ventana_->pausar_reanudar();
    abrir_puerta();
    // Planning has listed the folder once the pause holds it: what is written
    // now is not in this run's plan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasos_de_espera_.load() >= 5; }, LIMITE_MS));
    const QString nuevo = QString::fromStdString(local("Trabajo/informe.txt"));
    escribir(nuevo.toStdString(), "escrito durante la ejecución");
    ASSERT_TRUE(esperar_en_cola(nuevo));

    WorkerThread* en_curso = ventana_->ejecucion_actual();
    disparar_cola();
    EXPECT_EQ(ventana_->ejecucion_actual(), en_curso);
    EXPECT_TRUE(ventana_->cola_tiempo_real().contains(nuevo));
    EXPECT_TRUE(ventana_->temporizador_debounce()->isActive());
    EXPECT_EQ(ventana_->temporizador_debounce()->interval(), 2 * UNA_HORA_MS);

    ventana_->pausar_reanudar();
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(nombres_en(destino).size(), 5u);

    disparar_cola();
    EXPECT_TRUE(ventana_->sincronizacion_activa());
    EXPECT_EQ(ventana_->temporizador_debounce()->interval(), UNA_HORA_MS);
    EXPECT_TRUE(ventana_->cola_tiempo_real().isEmpty());
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ejecuciones_.load(), 2);
    EXPECT_EQ(nombres_en(destino).count("informe.txt"), 1u);
}

TEST_F(VentanaConDrive, RaizReportadaEsUnEscaneoCompletoDeEsaCarpeta) {
    // The watcher reports a sync folder's root when it lost its changes. Here
    // nothing of A was reported file by file, and B has one reported change.
    const std::string destino_a = conectar("A", 6);
    const std::string destino_b = conectar("B", 3);
    const QString raiz_a = QString::fromStdString(local("A"));
    const QString cambio_b = QString::fromStdString(local("B/f1.txt"));
    ventana_->encolar_cambio_tiempo_real(raiz_a);
    ventana_->encolar_cambio_tiempo_real(cambio_b);

    disparar_cola();
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(nombres_en(destino_a).size(), 6u);
    EXPECT_TRUE(nombres_en(destino_b).empty());
    // B's change waits for the next dispatch, after the full run of A.
    EXPECT_EQ(ventana_->cola_tiempo_real(), QSet<QString>{cambio_b});
    EXPECT_EQ(ventana_->temporizador_debounce()->interval(), 2 * UNA_HORA_MS);

    disparar_cola();
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(nombres_en(destino_b), std::set<std::string>{"f1.txt"});
    EXPECT_EQ(ejecuciones_.load(), 2);
}

// A dispatch the window cannot start (no account yet, or the data directory
// held by `velmolark-cli`) keeps its paths and runs them once it can: the
// changes must not wait for the next full scan.
TEST_F(VentanaConDrive, UnRepartoRechazadoConservaLosCambiosYLosSubeDespues) {
    const std::string destino = conectar("Descargas", 1);
    const QString cambio = QString::fromStdString(local("Descargas/f0.txt"));
    struct Caso {
        const char* nombre;
        std::function<std::function<void()>()> impedir;  // gives what lifts it
    };
    const Caso casos[] = {
        {"sin sesión",
         [this]() -> std::function<void()> {
             fs::remove(unir_ruta(datos_, "token.pickle"));
             return [this] {
                 ASSERT_TRUE(guardar_archivo_protegido(
                     unir_ruta(datos_, "token.pickle"),
                     drive_->credenciales()->instantanea().a_json().dump()));
             };
         }},
        {"directorio de datos ocupado",
         [this]() -> std::function<void()> {
             // The window keeps the directory once it has it: a new window
             // that finds it held stands for `velmolark-cli` holding it.
             ventana_.reset();
             auto otro = std::make_shared<BloqueoDirectorioDatos>(datos_);
             EXPECT_TRUE(otro->adquirir(std::chrono::milliseconds(0)));
             crear_ventana();
             return [otro] { otro->liberar(); };
         }},
    };
    int vuelta = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::function<void()> levantar = caso.impedir();
        const int antes = ejecuciones_.load();
        escribir(cambio.toStdString(), "versión " + std::to_string(++vuelta));
        ventana_->encolar_cambio_tiempo_real(cambio);
        disparar_cola();
        EXPECT_FALSE(ventana_->sincronizacion_activa());
        EXPECT_EQ(ejecuciones_.load(), antes);
        EXPECT_TRUE(ventana_->cola_tiempo_real().contains(cambio));
        EXPECT_TRUE(ventana_->temporizador_debounce()->isActive()) << "tried again later";

        levantar();
        disparar_cola();
        ASSERT_TRUE(esperar_fin());
        EXPECT_EQ(ejecuciones_.load(), antes + 1);
        // At most the watcher's own report of the write, arriving late.
        EXPECT_TRUE(ventana_->cola_tiempo_real().isEmpty() ||
                    ventana_->cola_tiempo_real() == QSet<QString>{cambio});
        ASSERT_EQ(nombres_en(destino), std::set<std::string>{"f0.txt"});
        const auto copias = drive_->almacen().hijos(destino);
        ASSERT_EQ(copias.size(), 1u);
        EXPECT_EQ(drive_->almacen().contenido(copias[0].id).value_or(""),
                  "versión " + std::to_string(vuelta));
    }
}

// Automatic scan.

TEST_F(VentanaConDrive, EscaneoProgramadoCuentaAtrasYSeSaltaDuranteUnaEjecucion) {
    const std::string destino = conectar("Respaldo", 3);
    TabProgramacion& programacion = *ventana_->pestana_programacion();
    programacion.combo_minutos->setCurrentText(QStringLiteral("5 minutos"));
    programacion.check_activar->setChecked(true);

    ASSERT_NE(ventana_->temporizador_auto(), nullptr);
    EXPECT_TRUE(ventana_->temporizador_auto()->isActive());
    EXPECT_EQ(ventana_->temporizador_auto()->interval(), 300 * 1000);
    EXPECT_TRUE(ventana_->temporizador_ui()->isActive());
    EXPECT_EQ(ventana_->temporizador_ui()->interval(), 1000);
    ventana_->actualizar_ui_timer();
    EXPECT_EQ(programacion.lbl_proxima_sync->text(),
              QStringLiteral("Próximo escaneo en: 00:04:59"));

    // The interval fires: a full run, and the countdown starts again.
    ventana_->ejecutar_sync_automatica();
    EXPECT_TRUE(ventana_->sincronizacion_activa());
    EXPECT_EQ(ventana_->segundos_para_proximo_escaneo(), 300);
    // A tick that falls during a run is skipped, not retried.
    ventana_->actualizar_ui_timer();
    ventana_->ejecutar_sync_automatica();
    EXPECT_EQ(ventana_->segundos_para_proximo_escaneo(), 300);
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ejecuciones_.load(), 1);
    EXPECT_EQ(nombres_en(destino).size(), 3u);

    // A new interval while on restarts both timers from the full interval.
    programacion.combo_minutos->setCurrentText(QStringLiteral("24 horas"));
    EXPECT_EQ(ventana_->temporizador_auto()->interval(), 1440 * 60 * 1000);
    ventana_->actualizar_ui_timer();
    EXPECT_EQ(programacion.lbl_proxima_sync->text(),
              QStringLiteral("Próximo escaneo en: 23:59:59"));

    programacion.check_activar->setChecked(false);
    EXPECT_FALSE(ventana_->temporizador_auto()->isActive());
    EXPECT_FALSE(ventana_->temporizador_ui()->isActive());
    EXPECT_EQ(ventana_->segundos_para_proximo_escaneo(), 86399);
    // Off, a new interval only changes the selection.
    programacion.combo_minutos->setCurrentText(QStringLiteral("30 minutos"));
    EXPECT_FALSE(ventana_->temporizador_auto()->isActive());
}

// Another process holds the data directory when the window starts (here a
// lock the test takes first): the window refuses its run naming the holder,
// and once the directory is free it reads the cache that process saved
// before it runs, and keeps the directory from then on.
TEST_F(VentanaConDrive, DirectorioOcupadoNoEmpiezaYLuegoLeeLaCacheDelOtro) {
    ventana_.reset();
    auto otro = std::make_unique<BloqueoDirectorioDatos>(datos_);
    ASSERT_TRUE(otro->adquirir(std::chrono::milliseconds(0)));
    crear_ventana();
    conectar("Escritorio", 2);

    ventana_->iniciar_sincronizacion(false);
    EXPECT_FALSE(ventana_->sincronizacion_activa());
    EXPECT_EQ(ejecuciones_.load(), 0);
    EXPECT_TRUE(consola().contains(QStringLiteral("(pid %1)").arg(getpid())))
        << consola().toStdString();

    {
        GestorCache suya(unir_ruta(datos_, "sync_cache.json"),
                         unir_ruta(datos_, "sync_folders.json"));
        suya.actualizar_archivo("/otro/proceso.txt",
                                EntradaCache{1.5, 3, std::string("id-otro"), {}});
        ASSERT_TRUE(suya.guardar_todo());
    }
    otro.reset();
    ventana_->iniciar_sincronizacion(false);
    ASSERT_TRUE(esperar_fin());
    EXPECT_EQ(ejecuciones_.load(), 1);
    EXPECT_TRUE(ventana_->cache()->obtener_archivo("/otro/proceso.txt").has_value());
    EXPECT_TRUE(ventana_->cache()->obtener_archivo(local("Escritorio/f0.txt")).has_value());

    BloqueoDirectorioDatos despues(datos_);
    EXPECT_FALSE(despues.adquirir(std::chrono::milliseconds(0)));
}
