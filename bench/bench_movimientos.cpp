// A renamed folder of many files, synchronised again: what reaches Drive.
// The emulator runs in this process; every request it served is counted by
// kind, and the bytes of the upload requests are summed.
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/cache.h"
#include "core/engine.h"
#include "emulador_drive.h"
#include "registro_bench.h"

namespace {

namespace fs = std::filesystem;
using emulador::TipoPeticion;

// Figures of a single run. The request counts and bytes come from the emulator's log, while
// completado, segundos and md5 are taken on the worker's side.
struct Medida {
    bool completado = false;
    double segundos = 0;
    std::size_t escrituras = 0;
    std::size_t copias = 0;
    std::size_t peticiones_subida = 0;
    std::size_t bytes_subidos = 0;
    int md5 = 0;
};

// Runs one synchronisation to its end on a new worker and turns the log into a Medida. The caller
// keeps the drive, the folder and the cache between calls, so a second call meets the state left
// by the first.
Medida sincronizar(emulador::EmuladorDrive& drive, const CarpetaSincronizada& carpeta,
                   GestorCache& cache, bool espejo) {
    // Without this, the second run's figures would also include the requests of the initial
    // upload.
    drive.registro().limpiar();
    WorkerThread worker({carpeta}, "", espejo, 5, {}, &cache, nullptr);
    DatosCredencial datos;
    datos.token = drive.emitir_token_acceso(24 * 3600);
    auto credenciales = std::make_shared<Credenciales>(datos);
    // The lambda holds its own shared_ptr, so the credentials live as long as the callback does.
    worker.establecer_fuente_credenciales([credenciales] { return credenciales; });
    // A thousand items go to the trash in the first case's own run; the
    // guard against mass deletion is not what is measured here.
    worker.establecer_limite_papelera(std::nullopt);
    bool completado = false;
    // The direct connection runs the lambda in the emitting thread. This thread blocks in wait()
    // and runs no event loop, so a queued call would not arrive before completado is read. If the
    // signal never comes, the value stays false.
    QObject::connect(
        &worker, &WorkerThread::completado, &worker,
        [&completado](bool exito) { completado = exito; }, Qt::DirectConnection);
    const auto inicio = std::chrono::steady_clock::now();
    worker.start();
    worker.wait();
    Medida medida;
    medida.segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    medida.completado = completado;
    medida.md5 = worker.md5_calculados();
    // tipos is a set of bits, so one request can carry several kinds. It adds one to escrituras
    // however many bits match, and may also count under copias or peticiones_subida; the columns
    // overlap and must not be added together.
    const unsigned escrituras = TipoPeticion::CREAR | TipoPeticion::ACTUALIZAR |
                                TipoPeticion::BORRAR | TipoPeticion::COPIAR | TipoPeticion::SUBIDA;
    for (const auto& peticion : drive.registro().todas()) {
        medida.escrituras += (peticion.tipos & escrituras) ? 1 : 0;
        medida.copias += (peticion.tipos & TipoPeticion::COPIAR) ? 1 : 0;
        if (peticion.tipos & TipoPeticion::SUBIDA) {
            ++medida.peticiones_subida;
            medida.bytes_subidos += peticion.tamano_cuerpo;
        }
    }
    return medida;
}

// `velmolark-bench renombrado [archivos]`: a folder of N files (4 KiB each,
// all different) is synchronised, renamed locally and synchronised again,
// with and without mirror mode.
int bench_renombrado(int argc, char** argv) {
    // Text that is not a number gives 0 through atoi: no photos are written and the rows still
    // print.
    const int archivos = argc > 1 ? std::atoi(argv[1]) : 1000;
    // Qt keeps a reference to this variable, so it is declared before app and outlives it. The
    // value 1 shows Qt just the program name, not the file count.
    int argc_qt = 1;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc_qt, argv);
    }
    const fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_renombrado_" + std::to_string(::getpid()));
    emulador::EmuladorDrive drive;
    drive.iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive.url_base().c_str(), 1);

    std::printf(
        "| mode | files | write requests | copies | upload requests | bytes uploaded | "
        "files hashed | time |\n|---|---|---|---|---|---|---|---|\n");
    // Both modes share one emulator, so each gets its own Drive folder, besides an emptied local
    // tree and new cache files.
    for (const bool espejo : {true, false}) {
        fs::remove_all(base);
        const fs::path local = base / "local";
        const fs::path datos = base / "datos";
        fs::create_directories(local / "Fotos");
        fs::create_directories(datos);
        std::string contenido(4096, 'x');
        for (int i = 0; i < archivos; ++i) {
            const std::string numero = std::to_string(i);
            // Replaces as many characters as it inserts, so the size stays 4096. For i = 10, "10-"
            // covers the "9-" left by the previous file, and the number at the front makes each
            // content different.
            contenido.replace(0, numero.size() + 1, numero + "-");
            std::ofstream(local / "Fotos" / ("foto" + numero + ".jpg"), std::ios::binary)
                << contenido;
        }
        GestorCache cache((datos / "sync_cache.json").string(),
                          (datos / "sync_folders.json").string());
        CarpetaSincronizada carpeta = CarpetaSincronizada::nueva(local.string(), "Respaldo");
        carpeta.id_drive = drive.almacen().crear_carpeta(espejo ? "Respaldo espejo" : "Respaldo");
        // Just the completado of this run is used; its uploads are preparation and stay out of the
        // table.
        const Medida primera = sincronizar(drive, carpeta, cache, espejo);
        // Every file gets a new path while its bytes and modification time stay as they were.
        fs::rename(local / "Fotos", local / "Fotos de 2026");
        const Medida medida = sincronizar(drive, carpeta, cache, espejo);
        // The note appears if either run failed, because an incomplete first upload would leave
        // the second run with more to do than the rename.
        std::printf("| %s | %d | %zu | %zu | %zu | %zu | %d | %.2f s%s |\n",
                    espejo ? "mirror" : "no mirror", archivos, medida.escrituras, medida.copias,
                    medida.peticiones_subida, medida.bytes_subidos, medida.md5, medida.segundos,
                    primera.completado && medida.completado ? "" : " (did not complete)");
        std::fflush(stdout);
    }
    drive.detener();
    fs::remove_all(base);
    return 0;
}

// Its constructor hands over the name and the function during static initialisation, so nothing
// here calls bench_renombrado directly.
RegistroBench registro_renombrado("renombrado", bench_renombrado);

}  // namespace
