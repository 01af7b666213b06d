// The window under a big run: a first run of many small files through the
// main window, against the Drive emulator, while a 10 ms timer on the GUI
// thread records how late each of its ticks comes, and how much CPU the GUI
// thread itself used in between. A late tick is time the event loop spent on
// something else (laying out console lines, updating the ring and the
// counters, handling queued signals) or time the thread waited for a core
// while the workers and the in-process emulator had them: the second row
// tells the two apart. Reports both distributions, the console's size and
// the process's memory.
//
//   velmolark-bench ventana [--archivos N] [--carpetas N]
//
// The run uses the window's default settings (five workers).
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "entorno_ventana_bench.h"
#include "registro_bench.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_logs.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

constexpr int TICK_MS = 10;

double cpu_hilo_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int bench_ventana(int argc, char** argv) {
    const int archivos = opcion_entera(argc, argv, "--archivos", 100000);
    const int carpetas = opcion_entera(argc, argv, "--carpetas", 100);

    EntornoVentanaBench entorno("ventana");
    if (!entorno.listo()) {
        return 1;
    }
    const std::string raiz = unir_ruta(entorno.base(), "Respaldo");
    for (int c = 0; c < carpetas; ++c) {
        const std::string carpeta = unir_ruta(raiz, "carpeta_" + std::to_string(c));
        fs::create_directories(carpeta);
        for (int a = c; a < archivos; a += carpetas) {
            std::ofstream(unir_ruta(carpeta, "archivo_" + std::to_string(a) + ".txt"))
                << "contenido " << a;
        }
    }

    int argc_qt = 1;
    QApplication app(argc_qt, argv);
    int resultado = 0;
    {
        VentanaPrincipal ventana;
        ventana.show();
        const std::string destino = entorno.drive().almacen().crear_carpeta("Respaldo");
        ventana.agregar_carpeta_config_completa(
            QString::fromStdString(raiz), QStringLiteral("Respaldo"),
            QString::fromStdString(destino), QStringLiteral("root"),
            QStringLiteral("Mi unidad / Respaldo"));
        procesar_hasta([&] { return ventana.registro_hilos()->en_ejecucion() == 0; });
        // The Progress tab in view, as a user watching the run would have it.
        ventana.pestanas()->setCurrentWidget(ventana.pestana_progreso());

        std::vector<double> retrasos;
        std::vector<double> trabajo;
        retrasos.reserve(1 << 20);
        trabajo.reserve(1 << 20);
        double cpu_anterior = cpu_hilo_ms();
        QElapsedTimer reloj;
        QTimer tic;
        tic.setTimerType(Qt::PreciseTimer);
        qint64 anterior = 0;
        QObject::connect(&tic, &QTimer::timeout, [&] {
            const qint64 ahora = reloj.nsecsElapsed();
            const double intervalo_ms = static_cast<double>(ahora - anterior) / 1e6;
            retrasos.push_back(std::max(0.0, intervalo_ms - TICK_MS));
            anterior = ahora;
            const double cpu = cpu_hilo_ms();
            trabajo.push_back(cpu - cpu_anterior);
            cpu_anterior = cpu;
        });

        const double memoria_antes = memoria_residente_mib();
        reloj.start();
        tic.start(TICK_MS);
        ventana.iniciar_sincronizacion(false);
        if (!procesar_hasta([&] { return !ventana.sincronizacion_activa(); }, 3600 * 1000)) {
            std::fprintf(stderr, "la ejecución no terminó\n");
            resultado = 1;
        }
        tic.stop();
        const double segundos = static_cast<double>(reloj.elapsed()) / 1000.0;
        TabLogs* logs = ventana.pestana_logs();
        logs->volcar_pendientes();
        const QTextDocument* consola = logs->consola->document();
        auto sobre_50 = [](const std::vector<double>& valores) {
            int n = 0;
            for (double v : valores) {
                n += v > 50.0 ? 1 : 0;
            }
            return n;
        };
        std::printf("\n%d archivos en %d carpetas: %.1f s, %zu tics de %d ms\n", archivos, carpetas,
                    segundos, retrasos.size(), TICK_MS);
        std::printf("| hilo de la ventana, por tic | mediana | p95 | p99 | máximo | > 50 ms |\n");
        std::printf("|---|---|---|---|---|---|\n");
        for (const auto& [nombre, valores] :
             {std::pair<const char*, const std::vector<double>*>{"retraso del tic", &retrasos},
              {"CPU propia entre tics", &trabajo}}) {
            const Cifras c = cifras(*valores);
            std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.1f ms | %d |\n", nombre, c.mediana,
                        c.p95, c.p99, c.maximo, sobre_50(*valores));
        }
        std::printf(
            "Consola: %d líneas, %d caracteres; memoria residente %.0f → %.0f MiB "
            "(pico %.0f MiB)\n",
            consola->blockCount(), consola->characterCount(), memoria_antes,
            memoria_residente_mib(), memoria_pico_mib());
        // Every file and folder, and the destination itself.
        const auto esperados = static_cast<std::size_t>(archivos + carpetas + 1);
        if (entorno.drive().almacen().cantidad() < esperados) {
            std::fprintf(stderr, "Drive no recibió todos los archivos\n");
            resultado = 1;
        }
    }
    return resultado;
}

RegistroBench registro("ventana", bench_ventana);

}  // namespace
