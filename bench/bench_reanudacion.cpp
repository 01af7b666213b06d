// A large upload interrupted after half of it was confirmed, then run again:
// how many bytes the second run sends. The emulator runs in this process and
// holds back one chunk while the first run is stopped, so the interruption
// lands at a known offset.
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/cache.h"
#include "core/engine.h"
#include "emulador_drive.h"
#include "registro_bench.h"
#include "services/subida_drive.h"
#include "utils/md5_archivo.h"

namespace {

namespace fs = std::filesystem;
using emulador::TipoPeticion;

// Uploads one file in two runs against the emulator and compares what each one sent. Both runs get
// the same folder, cache and emulator but a new WorkerThread from preparar, so whatever lets the
// second continue must come from what the first left there or at the server. The first is stopped
// while one chunk is held, and contar_envio reads the request log after each run. The log is
// cleared in between, and the result depends on completion and on matching MD5s.
struct Envio {
    std::int64_t bytes = 0;  // file content received by the emulator
    std::size_t sesiones = 0;
};

Envio contar_envio(emulador::EmuladorDrive& drive) {
    Envio envio;
    for (const auto& peticion : drive.registro().de_tipo(TipoPeticion::SUBIDA)) {
        // A request without an upload_id opens a session if it is resumable and otherwise counts
        // for nothing. One with an upload_id belongs to an open session, and its body is added as
        // content.
        if (peticion.parametro("upload_id").empty()) {
            envio.sesiones += peticion.parametro("uploadType") == "resumable" ? 1 : 0;
        } else {
            envio.bytes += static_cast<std::int64_t>(peticion.tamano_cuerpo);
        }
    }
    return envio;
}

std::unique_ptr<WorkerThread> preparar(emulador::EmuladorDrive& drive,
                                       const CarpetaSincronizada& carpeta, GestorCache& cache) {
    auto worker = std::make_unique<WorkerThread>(std::vector<CarpetaSincronizada>{carpeta}, "",
                                                 false, 1, std::vector<std::string>{}, &cache);
    DatosCredencial datos;
    datos.token = drive.emitir_token_acceso(24 * 3600);
    auto credenciales = std::make_shared<Credenciales>(datos);
    // The lambda holds its own shared_ptr, so the credentials outlive this function. The cache is
    // passed by pointer and must outlive the worker.
    worker->establecer_fuente_credenciales([credenciales] { return credenciales; });
    return worker;
}

// `velmolark-bench reanudacion [MiB]`: one file (256 MiB unless given),
// stopped while its chunk after the first half is at the server.
int bench_reanudacion(int argc, char** argv) {
    const std::int64_t mib = argc > 1 ? std::atoi(argv[1]) : 256;
    const std::int64_t tamano = mib * 1024 * 1024;
    int argc_qt = 1;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc_qt, argv);
    }
    const fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_reanudacion_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "local");
    fs::create_directories(base / "datos");
    const std::string archivo = (base / "local" / "video.bin").string();
    {
        const int fd = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string bloque(1 << 20, '\0');
        for (std::int64_t i = 0; i < mib; ++i) {
            // The number makes each block different, so a block lost or put in the wrong place
            // changes the MD5. The rest of the block stays zero.
            std::snprintf(bloque.data(), bloque.size(), "bloque %lld", static_cast<long long>(i));
            // A short write counts as a failure too, since the file must have exactly the size
            // computed above.
            if (fd < 0 ||
                ::write(fd, bloque.data(), bloque.size()) != static_cast<ssize_t>(bloque.size())) {
                std::fprintf(stderr, "no se pudo escribir %s\n", archivo.c_str());
                return 1;
            }
        }
        ::close(fd);
    }

    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive.url_base().c_str(), 1);
    GestorCache cache((base / "datos" / "sync_cache.json").string(),
                      (base / "datos" / "sync_folders.json").string());
    CarpetaSincronizada carpeta = CarpetaSincronizada::nueva((base / "local").string(), "Videos");
    carpeta.id_drive = drive.almacen().crear_carpeta("Videos");

    // The opening and the first half's chunks get through; the next chunk is
    // held while the run is stopped, then taken by the server.
    const std::int64_t mitad = tamano / 2 / TAMANO_FRAGMENTO_REANUDABLE;
    // With those 16 chunks, 1 + 16 = 17 requests pass and the 18th is held.
    drive.fallos().retener_siguientes(TipoPeticion::SUBIDA, 1, static_cast<int>(1 + mitad));
    auto primera = preparar(drive, carpeta, cache);
    primera->start();
    // isRunning ends the wait if the run finishes without reaching the held chunk.
    while (drive.fallos().retenidas_en_espera() < 1 && primera->isRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The stop has to be requested before the chunk is released, or the worker could go on to send
    // the next one. Waiting comes last, because the worker may be blocked on the held request.
    primera->detener_sincronizacion();
    drive.fallos().soltar_retenidas();
    primera->wait();
    // The held chunk is counted once the server has taken it.
    while (drive.registro().contar(TipoPeticion::SUBIDA) < static_cast<std::size_t>(mitad + 2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must be read before the log is cleared; after that, the log holds only the second run's
    // requests.
    const Envio antes = contar_envio(drive);

    drive.registro().limpiar();
    auto segunda = preparar(drive, carpeta, cache);
    bool completado = false;
    // This thread blocks in wait() and runs no event loop, so a queued slot would not run in time.
    // The direct connection sets the flag in the emitting thread, and it is read only after wait()
    // returns.
    QObject::connect(
        segunda.get(), &WorkerThread::completado, segunda.get(),
        [&completado](bool exito) { completado = exito; }, Qt::DirectConnection);
    const auto inicio = std::chrono::steady_clock::now();
    segunda->start();
    segunda->wait();
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    const Envio despues = contar_envio(drive);
    const auto subidos = drive.almacen().buscar_por_nombre("video.bin");
    // If the local file cannot be hashed, "-" stands in and matches no MD5, so the check fails.
    const bool md5_igual =
        !subidos.empty() && subidos.back().md5 == calcular_md5_archivo(archivo).value_or("-");

    const double m = 1024.0 * 1024.0;
    std::printf(
        "| file | confirmed before the stop | sent by the first run | sent by the next run | "
        "limit (rest + one chunk) | new sessions | MD5 in Drive | time |\n"
        "|---|---|---|---|---|---|---|---|\n");
    // The limit column is the size minus the confirmed part plus one chunk: 256 - 128 + 8 = 136
    // MiB in the 8 MiB example. It is printed for comparison and does not affect the return value.
    std::printf("| %lld MiB | %.0f MiB | %.0f MiB | %.0f MiB | %.0f MiB | %zu | %s | %.2f s%s |\n",
                static_cast<long long>(mib),
                static_cast<double>(mitad * TAMANO_FRAGMENTO_REANUDABLE) / m,
                static_cast<double>(antes.bytes) / m, static_cast<double>(despues.bytes) / m,
                static_cast<double>(tamano - mitad * TAMANO_FRAGMENTO_REANUDABLE +
                                    TAMANO_FRAGMENTO_REANUDABLE) /
                    m,
                despues.sesiones, md5_igual ? "equal" : "DIFFERENT", segundos,
                completado ? "" : " (did not complete)");
    drive.detener();
    fs::remove_all(base);
    return completado && md5_igual ? 0 : 1;
}

RegistroBench registro_reanudacion("reanudacion", bench_reanudacion);

}  // namespace
