// The real-time path through the main window, end to end: a file written in a
// sync folder, reported by the watcher, queued by the window, dispatched as a
// surgical run and uploaded to the Drive emulator. The quiet time is left out
// (the window's timer is set out of reach and fired by hand once the write's
// reports have arrived). Then the CPU the idle window uses while it watches
// the tree.
//
//   velmolark-bench tiempo-real [--escrituras N] [--segundos S]
//                               [--superiores N] [--subcarpetas N]
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "entorno_ventana_bench.h"
#include "registro_bench.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

using Reloj = std::chrono::steady_clock;

constexpr int FUERA_DE_ALCANCE_MS = 3600 * 1000;

double ms_desde(Reloj::time_point inicio, Reloj::time_point fin = Reloj::now()) {
    return std::chrono::duration<double, std::milli>(fin - inicio).count();
}

// CPU seconds of this process (`RUSAGE_SELF`) or of the helper processes it
// started and waited for (`RUSAGE_CHILDREN`: theme probes, folder marks).
double cpu_segundos(int quien = RUSAGE_SELF) {
    rusage uso{};
    getrusage(quien, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) * 1e-6;
}

void fila(const char* nombre, const Cifras& c) {
    std::printf("| %-44s | %8.2f ms | %8.2f ms | %8.2f ms |\n", nombre, c.mediana, c.p95, c.maximo);
}

int bench_tiempo_real(int argc, char** argv) {
    const int escrituras = opcion_entera(argc, argv, "--escrituras", 100);
    const int segundos = opcion_entera(argc, argv, "--segundos", 60);
    const int superiores = opcion_entera(argc, argv, "--superiores", 100);
    const int subcarpetas = opcion_entera(argc, argv, "--subcarpetas", 50);

    EntornoVentanaBench entorno("tiempo_real");
    if (!entorno.listo()) {
        return 1;
    }
    emulador::EmuladorDrive& drive = entorno.drive();
    const std::string raiz = unir_ruta(entorno.base(), "Respaldo");

    std::vector<std::string> carpetas;
    for (int i = 0; i < superiores; ++i) {
        const std::string nivel = unir_ruta(raiz, "carpeta_" + std::to_string(i));
        carpetas.push_back(nivel);
        for (int j = 0; j < subcarpetas; ++j) {
            carpetas.push_back(unir_ruta(nivel, "sub_" + std::to_string(j)));
        }
    }
    for (const std::string& carpeta : carpetas) {
        fs::create_directories(carpeta);
        std::ofstream(unir_ruta(carpeta, "inicial.txt")) << carpeta;
    }

    int argc_qt = 1;
    QApplication app(argc_qt, argv);
    int resultado = 0;
    {
        VentanaPrincipal ventana;
        ventana.establecer_tiempos_cola(FUERA_DE_ALCANCE_MS, FUERA_DE_ALCANCE_MS);
        std::atomic<long long> subida_ns{0};
        std::atomic<int> ejecuciones{0};
        ventana.establecer_preparacion_ejecucion([&](WorkerThread& w) {
            ++ejecuciones;
            QObject::connect(
                &w, &WorkerThread::archivo_actual, &w,
                [&](const QString&) {
                    subida_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    Reloj::now().time_since_epoch())
                                    .count();
                },
                Qt::DirectConnection);
        });
        const std::string destino = drive.almacen().crear_carpeta("Respaldo");

        auto inicio = Reloj::now();
        ventana.agregar_carpeta_config_completa(
            QString::fromStdString(raiz), QStringLiteral("Respaldo"),
            QString::fromStdString(destino), QStringLiteral("root"),
            QStringLiteral("Mi unidad / Respaldo"));
        const double configurar_ms = ms_desde(inicio);
        procesar_hasta([&] { return ventana.registro_hilos()->en_ejecucion() == 0; });

        // A first full run records every folder, as after any day of use.
        inicio = Reloj::now();
        ventana.iniciar_sincronizacion(false);
        if (!procesar_hasta([&] { return !ventana.sincronizacion_activa(); }, 600000)) {
            std::cerr << "la ejecución completa no terminó\n";
            return 1;
        }
        const double completa_s = ms_desde(inicio) / 1000.0;
        procesar_durante(200);
        ventana.temporizador_debounce()->stop();
        // What the full run itself left in the queue (nothing, if it changed
        // nothing on disk).
        const int tras_completa = ventana.cola_tiempo_real().size();
        ventana.procesar_cola_quirurgica();
        procesar_hasta([&] { return !ventana.sincronizacion_activa(); });
        const int base_ejecuciones = ejecuciones.load();

        std::vector<double> a_cola;
        std::vector<double> a_subida;
        std::vector<double> a_fin;
        for (int i = 0; i < escrituras; ++i) {
            const std::string ruta =
                unir_ruta(carpetas[(static_cast<std::size_t>(i) * 37) % carpetas.size()],
                          "tiempo_real_" + std::to_string(i) + ".txt");
            const QString ruta_q = QString::fromStdString(ruta);
            const auto escrito = Reloj::now();
            std::ofstream(ruta, std::ios::binary) << "cambio " << i;
            if (!procesar_hasta([&] { return ventana.cola_tiempo_real().contains(ruta_q); })) {
                std::cerr << "una escritura nunca llegó a la cola\n";
                resultado = 1;
                break;
            }
            a_cola.push_back(ms_desde(escrito));
            // The write's later reports (modify, close) arrive meanwhile; the
            // window's quiet time stands for this wait and is not measured.
            procesar_durante(20);

            ventana.temporizador_debounce()->stop();
            subida_ns = 0;
            const auto disparo = Reloj::now();
            ventana.procesar_cola_quirurgica();
            if (!procesar_hasta([&] { return !ventana.sincronizacion_activa(); })) {
                std::cerr << "una ejecución quirúrgica no terminó\n";
                resultado = 1;
                break;
            }
            const auto fin = Reloj::now();
            if (subida_ns.load() == 0) {
                std::cerr << "la ejecución no subió " << ruta << "\n";
                resultado = 1;
                break;
            }
            const Reloj::time_point subida{std::chrono::duration_cast<Reloj::duration>(
                std::chrono::nanoseconds(subida_ns.load()))};
            a_subida.push_back(ms_desde(disparo, subida) + a_cola.back());
            a_fin.push_back(ms_desde(disparo, fin) + a_cola.back());
        }
        const int ejecuciones_tiempo_real = ejecuciones.load() - base_ejecuciones;
        procesar_durante(200);
        const int pendientes = ventana.cola_tiempo_real().size();

        std::printf(
            "\nÁrbol: %zu carpetas vigiladas bajo una carpeta sincronizada, %d escrituras\n",
            carpetas.size() + 1, escrituras);
        std::printf("configurar_monitoreo_tiempo_real en el hilo de la ventana: %.1f ms\n",
                    configurar_ms);
        std::printf("Primera ejecución completa (%zu archivos): %.2f s; en cola después: %d\n",
                    carpetas.size(), completa_s, tras_completa);
        std::printf(
            "Ejecuciones quirúrgicas: %d para %d escrituras; en cola tras la última: %d\n\n",
            ejecuciones_tiempo_real, escrituras, pendientes);
        std::printf("| %-44s | %11s | %11s | %11s |\n", "tramo (sin la espera de silencio)",
                    "mediana", "p95", "máximo");
        std::printf("|---|---|---|---|\n");
        fila("escritura → en la cola de la ventana", cifras(a_cola));
        fila("escritura → subida respondida por Drive", cifras(a_subida));
        fila("escritura → fin de la ejecución (controles)", cifras(a_fin));

        // The idle window: nothing written, the watcher holding its watches,
        // first with the schedule off, then on (a one-second countdown).
        procesar_hasta([&] { return ventana.registro_hilos()->en_ejecucion() == 0; });
        std::printf(
            "\nCPU de la ventana en reposo durante %d s (proceso entero, emulador incluido):\n",
            segundos);
        for (const bool programada : {false, true}) {
            if (programada) {
                ventana.activar_auto_sync(60);
            }
            const double cpu_inicio = cpu_segundos();
            const double hijos_inicio = cpu_segundos(RUSAGE_CHILDREN);
            const auto reposo = Reloj::now();
            procesar_durante(segundos * 1000);
            const double cpu = cpu_segundos() - cpu_inicio;
            const double hijos = cpu_segundos(RUSAGE_CHILDREN) - hijos_inicio;
            const double pared = ms_desde(reposo) / 1000.0;
            std::printf(
                "  programación %-9s %.3f s de CPU en %.1f s (%.3f %% de un núcleo); "
                "procesos auxiliares: %.3f s (%.3f %%)\n",
                programada ? "activa:" : "apagada:", cpu, pared, 100.0 * cpu / pared, hijos,
                100.0 * hijos / pared);
        }
        ventana.desactivar_auto_sync();
        if (ejecuciones_tiempo_real != escrituras) {
            resultado = 1;
        }
    }
    return resultado;
}

RegistroBench registro("tiempo-real", bench_tiempo_real);

}  // namespace
