/*
 * Times saving and loading the cache file against nlohmann::json on the same generated entries,
 * then checks that what was loaded equals what was saved. generar_mapa builds the data, como_json
 * turns it into the DOM that the peer writes and parses, and both sides use files in one temporary
 * directory. Memory is measured apart: bench_cache runs this program again as cache-carga, which
 * loads the saved file and prints two numbers for memoria_de_carga to read. The saved file must
 * therefore stay in place until that child has ended.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/cache.h"
#include "registro_bench.h"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// Paths shaped like a real tree: a few levels of folders, long-ish names.
MapaArchivos generar_mapa(int cantidad) {
    MapaArchivos mapa;
    mapa.reserve(static_cast<std::size_t>(cantidad));
    char md5[33];
    for (int i = 0; i < cantidad; ++i) {
        EntradaCache e;
        e.mtime = 1700000000.0 + i * 0.123456789;
        e.size = 1000 + (i * 7919) % 5000000;
        e.id = "1a2B3c4D5e6F7g8H9i0JkLmNoPqRsT" + std::to_string(i % 1000);
        // The unsigned product wraps modulo 2^32, and the odd factor keeps it distinct for
        // distinct i. i = 1 gives 9e3779b1 after 24 zeros: 32 digits, plus the terminator that
        // makes md5 33 long.
        std::snprintf(md5, sizeof(md5), "%032x", i * 2654435761u);
        e.md5 = std::string(md5);
        // i = 123456 lands in proyecto_12/carpeta_34: 100 files to a folder, 100 folders to a
        // project. The index in the name keeps the keys unique.
        mapa["/home/usuario/Documentos/proyecto_" + std::to_string(i / 10000) + "/carpeta_" +
             std::to_string((i / 100) % 100) + "/archivo_número_" + std::to_string(i) + ".dat"] = e;
    }
    return mapa;
}

nlohmann::json como_json(const MapaArchivos& mapa) {
    // Made an object up front, so that an empty map dumps as {} and not as null.
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [ruta, almacenada] : mapa) {
        EntradaCache e = almacenada.a_entrada();
        j[ruta] = {{"mtime", e.mtime},
                   {"size", e.size},
                   {"id", e.id ? nlohmann::json(*e.id) : nlohmann::json(nullptr)},
                   {"md5", e.md5 ? nlohmann::json(*e.md5) : nlohmann::json(nullptr)}};
    }
    return j;
}

// Memory of a loaded cache, measured in a fresh process (this program run
// again as `cache-carga`) so the generator's allocations do not count.
void memoria_de_carga(const std::string& ruta, double& residente, double& pico) {
    residente = pico = -1;
    std::error_code ec;
    std::string programa = fs::read_symlink("/proc/self/exe", ec).string();
    std::string orden = "'" + programa + "' cache-carga '" + ruta + "'";
    std::FILE* hijo = ::popen(orden.c_str(), "r");
    if (!hijo) {
        return;
    }
    // A child that failed prints too little. Both values go back to -1, since the first may
    // already have been read.
    if (std::fscanf(hijo, "%lf %lf", &residente, &pico) != 2) {
        residente = pico = -1;
    }
    ::pclose(hijo);
}

int bench_cache_carga(int argc, char** argv) {
    if (argc < 2) {
        return 1;
    }
    // Taken before the cache exists, so the differences printed below leave out what the process
    // already held.
    double base = memoria_residente_mib();
    GestorCache cache(argv[1], std::string(argv[1]) + ".carpetas");
    std::printf("%.1f %.1f\n", memoria_residente_mib() - base, memoria_pico_mib() - base);
    return cache.cantidad_archivos() > 0 ? 0 : 1;
}

int bench_cache(int argc, char** argv) {
    int cantidad = argc > 1 ? std::atoi(argv[1]) : 1000000;
    fs::path dir =
        fs::temp_directory_path() / ("velmolark_bench_cache_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string ruta = (dir / "sync_cache.json").string();
    const std::string ruta_json = (dir / "plain.json").string();

    MapaArchivos mapa = generar_mapa(cantidad);

    auto t = Reloj::now();
    guardar_mapa_archivos(ruta, mapa);
    double guardar = segundos_desde(t);

    t = Reloj::now();
    MapaArchivos cargado = cargar_mapa_archivos(ruta);
    double cargar = segundos_desde(t);
    bool igual = cargado == mapa;
    cargado.clear();

    // Built outside the timed part: the peer's save is dump and write alone.
    nlohmann::json documento = como_json(mapa);
    t = Reloj::now();
    {
        // The inner block closes the stream, so the last flush to the file counts in the time.
        std::ofstream salida(ruta_json, std::ios::binary);
        salida << documento.dump();
    }
    double guardar_json = segundos_desde(t);
    documento = nullptr;

    t = Reloj::now();
    {
        std::ifstream entrada(ruta_json, std::ios::binary);
        documento = nlohmann::json::parse(entrada);
    }
    double cargar_json = segundos_desde(t);
    documento = nullptr;

    double residente = 0;
    double pico = 0;
    memoria_de_carga(ruta, residente, pico);
    std::printf("GestorCache, %d entries, file %.1f MiB\n", cantidad,
                static_cast<double>(fs::file_size(ruta)) / (1024.0 * 1024.0));
    std::printf("  %-34s %10s %14s %8s\n", "operation", "ours (s)", "nlohmann (s)", "ratio");
    std::printf("  %-34s %10.3f %14.3f %8.2f\n", "save (atomic, fsync) / dump+write", guardar,
                guardar_json, guardar / guardar_json);
    std::printf("  %-34s %10.3f %14.3f %8.2f\n", "load (SAX into map) / parse DOM", cargar,
                cargar_json, cargar / cargar_json);
    std::printf("  resident memory of the loaded cache: %.1f MiB (peak while loading %.1f MiB)\n",
                residente, pico);
    std::printf("  round trip identical: %s\n", igual ? "yes" : "NO");
    fs::remove_all(dir);
    return igual ? 0 : 1;
}

RegistroBench registro("cache", bench_cache);
// The name must match the one in memoria_de_carga's command.
RegistroBench registro_carga("cache-carga", bench_cache_carga);

}  // namespace
