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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/engine.h"
#include "emulador_drive.h"
#include "registro_bench.h"
#include "services/credenciales.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "utils/rutas.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

using Reloj = std::chrono::steady_clock;

constexpr int FUERA_DE_ALCANCE_MS = 3600 * 1000;

int opcion(int argc, char** argv, const std::string& nombre, int predeterminado) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (nombre == argv[i]) {
            return std::atoi(argv[i + 1]);
        }
    }
    return predeterminado;
}

double ms_desde(Reloj::time_point inicio, Reloj::time_point fin = Reloj::now()) {
    return std::chrono::duration<double, std::milli>(fin - inicio).count();
}

// Runs the event loop until the condition holds; false after `limite_ms`.
bool procesar_hasta(const std::function<bool()>& condicion, int limite_ms = 60000) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        if (reloj.elapsed() > limite_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void procesar_durante(int ms) {
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

// CPU seconds of this process (`RUSAGE_SELF`) or of the helper processes it
// started and waited for (`RUSAGE_CHILDREN`: theme probes, folder marks).
double cpu_segundos(int quien = RUSAGE_SELF) {
    rusage uso{};
    getrusage(quien, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) * 1e-6;
}

struct Cifras {
    double mediana = 0;
    double p95 = 0;
    double maximo = 0;
};

Cifras cifras(std::vector<double> valores) {
    Cifras c;
    if (valores.empty()) {
        return c;
    }
    std::sort(valores.begin(), valores.end());
    c.mediana = valores[valores.size() / 2];
    c.p95 = valores[std::min(valores.size() - 1, valores.size() * 95 / 100)];
    c.maximo = valores.back();
    return c;
}

void fila(const char* nombre, const Cifras& c) {
    std::printf("| %-44s | %8.2f ms | %8.2f ms | %8.2f ms |\n", nombre, c.mediana, c.p95, c.maximo);
}

int bench_tiempo_real(int argc, char** argv) {
    const int escrituras = opcion(argc, argv, "--escrituras", 100);
    const int segundos = opcion(argc, argv, "--segundos", 60);
    const int superiores = opcion(argc, argv, "--superiores", 100);
    const int subcarpetas = opcion(argc, argv, "--subcarpetas", 50);

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VELMOLARK_ALMACEN_CLAVE", "archivo", 0);
    const std::string base = normalizar_ruta(
        (fs::temp_directory_path() / ("velmolark_bench_tiempo_real_" + std::to_string(::getpid())))
            .string());
    const std::string datos = unir_ruta(base, "datos");
    const std::string raiz = unir_ruta(base, "Respaldo");
    fs::create_directories(datos);
    ::setenv("VELMOLARK_DATA_DIR", datos.c_str(), 1);
    ::setenv("LOCALAPPDATA", unir_ruta(base, "usuario").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", unir_ruta(base, "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", unir_ruta(base, "compartido").c_str(), 1);
    ::setenv("VELMOLARK_UPDATE_URL", "http://127.0.0.1:9/version.json", 1);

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

    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive.url_base().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_AUTH_URL", drive.url_autorizacion().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_TOKEN_URL", drive.url_token().c_str(), 1);
    DatosCredencial credencial;
    credencial.token = drive.emitir_token_acceso(24 * 3600);
    credencial.refresh_token = drive.oauth().agregar_token_refresco();
    credencial.token_uri = drive.url_token();
    credencial.client_id = "cliente-bench";
    credencial.client_secret = "secreto-bench";
    credencial.scopes = {emulador::ALCANCE_DRIVE};
    credencial.expiry = reloj_real() + 24 * 3600;
    if (!guardar_archivo_protegido(unir_ruta(datos, "token.pickle"),
                                   Credenciales(credencial).instantanea().a_json().dump())) {
        std::cerr << "no se pudo guardar la credencial\n";
        return 1;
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
    drive.detener();
    std::error_code ec;
    fs::remove_all(base, ec);
    return resultado;
}

RegistroBench registro("tiempo-real", bench_tiempo_real);

}  // namespace
