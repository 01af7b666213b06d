#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "support/entorno_sync.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

CarpetaSincronizada con_archivos(EntornoSync& e, int cantidad, std::string& destino) {
    for (int i = 0; i < cantidad; ++i) {
        e.escribir("local/f" + std::to_string(1000 + i) + ".txt", "contenido " + std::to_string(i));
    }
    destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    return carpeta;
}

}  // namespace

TEST(MotorControl, PausaImpideEmpezarTareasYDetenerEnPausaTermina) {
    // Paused before any upload can leave: when the transfer phase is announced
    // if the whole tree is planned first, when the comparison starts if uploads
    // leave while planning goes on.
    const struct {
        bool subidas_durante_planificacion;
        const char* pausa_al_estado;
    } casos[] = {{false, "Sincronizando:"}, {true, "Comparando estructura"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.pausa_al_estado);
        EntornoSync e;
        std::string destino;
        CarpetaSincronizada carpeta = con_archivos(e, 20, destino);
        std::atomic<int> pasos_de_pausa{0};
        OpcionesSync opciones;
        opciones.preparar = [&](WorkerThread& w) {
            w.establecer_subidas_durante_planificacion(caso.subidas_durante_planificacion);
            QObject::connect(
                &w, &WorkerThread::estado_general, &w,
                [&w, &caso](const QString& estado) {
                    if (estado.startsWith(QString::fromUtf8(caso.pausa_al_estado))) {
                        w.pausar_reanudar();
                    }
                },
                Qt::DirectConnection);
            // Every pause step is one call of the wait: after a good number of
            // them with nothing sent, the user stops the paused run.
            w.establecer_dormir([&](double segundos) {
                EXPECT_DOUBLE_EQ(segundos, 0.1);
                if (++pasos_de_pausa == 50) {
                    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), 0u);
                    w.detener_sincronizacion();
                }
            });
        };
        e.drive().registro().limpiar();
        EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);

        EXPECT_GE(pasos_de_pausa.load(), 50);
        EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), 0u);
        EXPECT_TRUE(ejecucion.archivos.empty());
        EXPECT_EQ(ejecucion.veces_completado, 1);
        EXPECT_FALSE(ejecucion.completado);
        EXPECT_EQ(ejecucion.estados.back(), "Sincronización detenida por el usuario.");
        EXPECT_EQ(ejecucion.senales.back(), "completado: false");
        EXPECT_TRUE(ejecucion.notificaciones.empty());
        // Stopped runs still save the cache.
        EXPECT_TRUE(fs::exists(fs::path(e.dir_datos()) / "sync_cache.json"));
    }
}

TEST(MotorControl, ReanudarEmiteElEstadoYLaEjecucionTermina) {
    EntornoSync e;
    std::string destino;
    CarpetaSincronizada carpeta = con_archivos(e, 5, destino);
    std::atomic<int> pasos{0};
    OpcionesSync opciones;
    opciones.preparar = [&](WorkerThread& w) {
        QObject::connect(
            &w, &WorkerThread::estado_general, &w,
            [&w](const QString& estado) {
                if (estado.startsWith("Sincronizando:")) {
                    w.pausar_reanudar();
                }
            },
            Qt::DirectConnection);
        // Resumed from the engine thread, which alone may emit.
        w.establecer_dormir([&](double) {
            if (QThread::currentThread() == &w && ++pasos == 10) {
                EXPECT_FALSE(w.pausar_reanudar());
            }
        });
    };
    EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(ejecucion.completado);
    EXPECT_EQ(ejecucion.archivos.size(), 5u);
    EXPECT_NE(std::find(ejecucion.estados.begin(), ejecucion.estados.end(),
                        "Sincronizando archivos a máxima velocidad..."),
              ejecucion.estados.end());
    EXPECT_EQ(e.arbol_drive(destino).size(), 5u);
}

TEST(MotorControl, DetenerDuranteLasTransferenciasGuardaLaCacheYTermina) {
    EntornoSync e;
    std::string destino;
    CarpetaSincronizada carpeta = con_archivos(e, 40, destino);
    OpcionesSync opciones;
    opciones.hilos = 1;
    opciones.preparar = [](WorkerThread& w) {
        // The user stops after the third file was recorded.
        auto vistos = std::make_shared<int>(0);
        QObject::connect(
            &w, &WorkerThread::archivo_actual, &w,
            [&w, vistos](const QString&) {
                if (++*vistos == 3) {
                    w.detener_sincronizacion();
                }
            },
            Qt::DirectConnection);
    };
    EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);
    EXPECT_EQ(ejecucion.archivos.size(), 3u);
    EXPECT_EQ(ejecucion.veces_completado, 1);
    EXPECT_EQ(ejecucion.senales.back(), "completado: false");
    // What was taken is on disk; what was not taken is not, though the
    // worker may have finished a few more uploads while the engine recorded
    // the third (how many depends on the machine's load, so only "far from
    // all 40" is asserted; the stop's promptness is measured by a benchmark).
    e.recargar_cache();
    EXPECT_EQ(e.cache().cantidad_archivos(), 3u);
    EXPECT_LT(e.drive().registro().contar(TipoPeticion::SUBIDA), 20u);
    EXPECT_LT(e.arbol_drive(destino).size(), 20u);
}

// A stop while the surgical pass is still looking at the reported paths: the
// run says it was stopped, never that everything is up to date, and sends
// nothing.
TEST(MotorControl, PaseQuirurgicoDetenidoNoDiceQueTodoEstaAlDia) {
    EntornoSync e;
    std::string destino;
    CarpetaSincronizada carpeta = con_archivos(e, 3, destino);
    OpcionesSync opciones("", false, 1, {e.ruta("local/f1000.txt"), e.ruta("local/f1001.txt")});
    opciones.preparar = [](WorkerThread& w) {
        QObject::connect(
            &w, &WorkerThread::estado_general, &w,
            [&w](const QString& estado) {
                if (estado == QStringLiteral("Analizando cambios recientes en tiempo real...")) {
                    w.detener_sincronizacion();
                }
            },
            Qt::DirectConnection);
    };
    EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);

    EXPECT_FALSE(ejecucion.hay_mensaje("[Al Día] Todos los archivos están sincronizados."))
        << ::testing::PrintToString(ejecucion.mensajes);
    EXPECT_FALSE(ejecucion.completado);
    EXPECT_EQ(ejecucion.estados.back(), "Sincronización detenida por el usuario.");
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), 0u);
    EXPECT_TRUE(e.arbol_drive(destino).empty());
}
