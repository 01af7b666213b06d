// How long a stop takes to end a run while it waits: Drive answering 503 to
// everything (the run sits in its retry waits), Google limiting the rate of
// writes (the pacer holds the uploads), and an upload held by the speed
// limit. The waits are the real ones; the emulator runs in this process.
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/cache.h"
#include "core/engine.h"
#include "emulador_drive.h"
#include "registro_bench.h"

namespace {

namespace fs = std::filesystem;
using emulador::TipoPeticion;

// Times how long WorkerThread takes to end after a stop request, once per scenario. A scenario
// names its folder, sets faults on the emulator through armar, may adjust the worker through
// preparar, and gives the number and size of the files. medir builds a fresh emulator, cache and
// worker for it, lets the run go on for a while, then times the stop. bench_parada prints one row
// per scenario and fails if a stop was too slow.
struct Escenario {
    const char* nombre;
    std::function<void(emulador::EmuladorDrive&)> armar;
    std::function<void(WorkerThread&)> preparar;
    int archivos;
    std::size_t tamano;
};

double medir(const Escenario& escenario, const fs::path& base, double espera_antes) {
    const fs::path local = base / escenario.nombre;
    fs::create_directories(local);
    const std::string contenido(escenario.tamano, 'x');
    for (int i = 0; i < escenario.archivos; ++i) {
        std::ofstream(local / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << contenido;
    }
    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive.url_base().c_str(), 1);
    // The cache files carry the scenario's name, so no run finds what an earlier one recorded.
    GestorCache cache((base / (std::string(escenario.nombre) + "_cache.json")).string(),
                      (base / (std::string(escenario.nombre) + "_carpetas.json")).string());
    CarpetaSincronizada carpeta = CarpetaSincronizada::nueva(local.string(), escenario.nombre);
    carpeta.id_drive = drive.almacen().crear_carpeta(escenario.nombre);
    // The destination folder already exists in the emulator's store by now, so the faults only
    // meet what the run itself asks for.
    escenario.armar(drive);

    WorkerThread worker({carpeta}, "", false, 4, {}, &cache);
    DatosCredencial datos;
    datos.token = drive.emitir_token_acceso(24 * 3600);
    auto credenciales = std::make_shared<Credenciales>(datos);
    worker.establecer_fuente_credenciales([credenciales] { return credenciales; });
    // An empty std::function would throw if called; the first two scenarios leave preparar empty.
    if (escenario.preparar) {
        escenario.preparar(worker);
    }
    worker.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(espera_antes));
    // The clock covers the stop request and the thread's end. A run that had already finished
    // would show almost no time, so the files and faults must keep it busy beyond espera_antes.
    const auto inicio = std::chrono::steady_clock::now();
    worker.detener_sincronizacion();
    worker.wait();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// `velmolark-bench parada [SECONDS_BEFORE_THE_STOP]`: 2 s unless given.
int bench_parada(int argc, char** argv) {
    // atof gives 0 for text that is not a number, and the stop then follows the start at once.
    const double antes = argc > 1 ? std::atof(argv[1]) : 2.0;
    // QCoreApplication keeps a reference to this count, so it must outlive app. The value 1 keeps
    // the benchmark's own argument away from Qt.
    int argc_qt = 1;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc_qt, argv);
    }
    const fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_parada_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);

    const Escenario escenarios[] = {
        {"drive_503",
         [](emulador::EmuladorDrive& drive) {
             drive.fallos().fallar_siguientes(TipoPeticion::CUALQUIERA, 503, 1000000);
         },
         {},
         20,
         1024},
        {"ritmo_429",
         [](emulador::EmuladorDrive& drive) {
             // Only these two kinds of request are limited; the others are left to be answered
             // normally.
             drive.fallos().fallar_siguientes(TipoPeticion::CREAR | TipoPeticion::SUBIDA, 429,
                                              1000000, "rateLimitExceeded");
         },
         {},
         20,
         1024},
        {"limite_subida", [](emulador::EmuladorDrive&) {},
         [](WorkerThread& worker) { worker.establecer_limite_subida(64 * 1024); }, 2,
         4 * 1024 * 1024},
    };
    std::printf("| while the run | stop after | run ended after the stop |\n|---|---|---|\n");
    int resultado = 0;
    for (const Escenario& escenario : escenarios) {
        const double segundos = medir(escenario, base, antes);
        std::printf("| %s | %.1f s | %.2f s |\n", escenario.nombre, antes, segundos);
        // One stop over 2 s makes the whole benchmark return 1, but the remaining scenarios still
        // run. Exactly 2.0 s passes.
        resultado |= segundos <= 2.0 ? 0 : 1;
    }
    fs::remove_all(base);
    return resultado;
}

RegistroBench registro_parada("parada", bench_parada);

}  // namespace
