// listar_elementos_directorio of one big folder against the in-process Drive
// emulator: the engine's listing of a folder, end to end over HTTP.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "emulador_drive.h"
#include "registro_bench.h"
#include "services/drive_service.h"

namespace {

using Reloj = std::chrono::steady_clock;

double ms_desde(Reloj::time_point inicio) {
    return std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
}

int bench_listado_drive(int argc, char** argv) {
    const int cantidad = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int repeticiones = argc > 2 ? std::atoi(argv[2]) : 5;
    // atoi gives 0 for text that is not a number, so that is refused here too. The median at the
    // end also needs at least one repetition.
    if (cantidad <= 0 || repeticiones <= 0) {
        std::cerr << "uso: velmolark-bench drive-listado [elementos] [repeticiones]\n";
        return 1;
    }

    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    // Set once the emulator has its address and before the client and the service are built, so
    // that their requests go to it.
    setenv("VELMOLARK_GOOGLE_API_URL", drive.url_base().c_str(), 1);

    auto inicio = Reloj::now();
    const std::string carpeta = drive.almacen().crear_carpeta("grande");
    for (int i = 0; i < cantidad; ++i) {
        char nombre[40];
        // The widest int has ten digits, which makes 22 characters and the terminator, well within
        // 40.
        std::snprintf(nombre, sizeof(nombre), "archivo_%07d.dat", i);
        drive.almacen().crear_archivo(nombre, carpeta, std::to_string(i));
    }
    const double siembra_ms = ms_desde(inicio);

    DatosCredencial datos;
    datos.token = drive.emitir_token_acceso(24 * 3600);
    ClienteDrive cliente(std::make_shared<Credenciales>(datos), [](double) {});
    ServicioGoogleDrive servicio("", "");
    // Rounded up for pages of 1000: 10000 items need 10 requests, 10001 need 11.
    const std::size_t esperadas = static_cast<std::size_t>((cantidad + 999) / 1000);

    std::cout << "drive-listado: " << cantidad << " elementos en una carpeta, sembrados en "
              << static_cast<long>(siembra_ms) << " ms\n";
    std::printf("%-8s %12s %10s %14s\n", "vuelta", "tiempo (ms)", "peticiones", "elementos/s");
    std::vector<double> tiempos;
    int resultado = 0;
    for (int r = 0; r < repeticiones; ++r) {
        // The log is emptied before each listing, so the count below belongs to this one and
        // leaves out earlier rounds.
        drive.registro().limpiar();
        auto t0 = Reloj::now();
        auto items = servicio.listar_elementos_directorio(cliente, carpeta);
        double ms = ms_desde(t0);
        std::size_t peticiones = drive.registro().contar(emulador::LISTAR);
        tiempos.push_back(ms);
        std::printf("%-8d %12.1f %10zu %14.0f\n", r + 1, ms, peticiones,
                    static_cast<double>(items.size()) / (ms / 1000.0));
        // A wrong count marks the whole benchmark as failed but lets the remaining rounds run.
        if (items.size() != static_cast<std::size_t>(cantidad) || peticiones != esperadas) {
            std::cerr << "[Bench] resultado inesperado: " << items.size() << " elementos en "
                      << peticiones << " peticiones (se esperaban " << cantidad << " en "
                      << esperadas << ")\n";
            resultado = 1;
        }
    }
    // Sorting puts the best time first and the median in the middle, index 2 of five.
    std::sort(tiempos.begin(), tiempos.end());
    // The request count printed is the expected one; a round that differed was reported above.
    std::printf("mediana: %.1f ms, mejor: %.1f ms, %zu peticiones por listado\n",
                tiempos[tiempos.size() / 2], tiempos.front(), esperadas);
    return resultado;
}

RegistroBench registro_listado("drive-listado", bench_listado_drive);

}  // namespace
