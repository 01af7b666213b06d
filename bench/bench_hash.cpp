// A full scan whose cache was lost: every file is hashed against Drive's MD5
// and nothing is sent. Measured beside one `openssl md5` over the same files,
// in the same run, with the page cache warm for both.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "emulador_drive.h"
#include "registro_bench.h"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using emulador::TipoPeticion;

// `archivos` files of distinct content spread over `carpetas` folders, sizes
// from 1 KiB to twice the mean, so that small and large files mix as in a
// real tree. Returns the bytes written.
std::int64_t generar(const std::string& raiz, int archivos, int carpetas, int media_kib) {
    std::int64_t total = 0;
    // A fixed nonzero start: xorshift maps zero to zero, and a constant gives the same bytes in
    // each run. The state runs on from file to file, which is what makes their contents differ.
    std::uint64_t estado = 0x9E3779B97F4A7C15ull;
    std::vector<char> bloque;
    for (int i = 0; i < archivos; ++i) {
        const std::string dir = raiz + "/c" + std::to_string(i % carpetas);
        // Indexes go round the folders, so the first `carpetas` files meet each folder once and
        // create it.
        if (i < carpetas) {
            fs::create_directories(dir);
        }
        // Sizes step through the range by 7919. With a mean of 150 KiB the modulus is 307200, so i
        // = 1 gives 8943 bytes and i = 39 wraps to 2665.
        const std::size_t tamano =
            1024 + (static_cast<std::size_t>(i) * 7919u) % (2u * 1024u * media_kib);
        bloque.resize(tamano);
        // Whole 8-byte words only; up to seven last bytes keep what the buffer held.
        for (std::size_t k = 0; k + 8 <= bloque.size(); k += 8) {
            estado ^= estado << 13;
            estado ^= estado >> 7;
            estado ^= estado << 17;
            std::memcpy(&bloque[k], &estado, 8);
        }
        const std::string ruta = dir + "/f" + std::to_string(i) + ".bin";
        const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A short write counts as a failure too, since the total and the later rates rest on the
        // full size.
        if (fd < 0 || ::write(fd, bloque.data(), bloque.size()) != static_cast<ssize_t>(tamano)) {
            throw std::runtime_error("no se pudo escribir " + ruta);
        }
        ::close(fd);
        total += static_cast<std::int64_t>(tamano);
    }
    return total;
}

// Processor seconds used so far by the children this process waited for.
double cpu_hijos() {
    // These counters grow over the life of the process and include a child only once pclose or
    // system has waited for it, so callers subtract two readings. The emulator runs in this
    // process and is not counted.
    rusage uso{};
    ::getrusage(RUSAGE_CHILDREN, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

struct Corrida {
    // Stays -1 when the child could not be started or its output could not be read.
    double segundos = -1;
    bool completada = false;
    int md5 = 0;
    // Upload tasks the engine reports, as distinct from the requests the emulator counted.
    int subidas_planificadas = 0;
};

// One engine run in a fresh process (`motor-run`, the engine benchmark's child).
Corrida correr(const std::string& url, const std::string& token, const std::string& datos,
               const std::string& local, const std::string& destino) {
    std::error_code ec;
    const std::string programa = fs::read_symlink("/proc/self/exe", ec).string();
    // The closing 5 is the number of workers.
    const std::string orden = comillas(programa) + " motor-run " + comillas(url) + " " +
                              comillas(token) + " " + comillas(datos) + " " + comillas(local) +
                              " " + comillas(destino) + " 5";
    Corrida c;
    std::FILE* hijo = ::popen(orden.c_str(), "r");
    if (!hijo) {
        return c;
    }
    int completada = 0;
    int limpiezas = 0;
    // motor-run prints eight values; the first five are read here, in its order, and the rest are
    // ignored.
    if (std::fscanf(hijo, "%lf %d %d %d %d", &c.segundos, &completada, &c.md5,
                    &c.subidas_planificadas, &limpiezas) != 5) {
        c.segundos = -1;
    }
    c.completada = completada == 1;
    ::pclose(hijo);
    return c;
}

// Wall time of a shell command, the shell's start included. A failing command is reported but its
// time is still returned.
double tiempo_de(const std::string& orden) {
    const auto inicio = Reloj::now();
    if (std::system(orden.c_str()) != 0) {
        std::fprintf(stderr, "falló: %s\n", orden.c_str());
    }
    return segundos_desde(inicio);
}

int bench_hash(int argc, char** argv) {
    const int archivos = opcion_entera(argc, argv, "--archivos", 2000);
    const int carpetas = opcion_entera(argc, argv, "--carpetas", 20);
    const int media_kib = opcion_entera(argc, argv, "--media-kib", 150);
    const int rondas = opcion_entera(argc, argv, "--rondas", 5);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_hash_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const std::string local = (base / "local").string();
    const std::string datos = (base / "datos").string();
    fs::create_directories(datos);
    const std::int64_t bytes = generar(local, archivos, carpetas, media_kib);
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);

    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    opciones.limite_registro = 1000;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    const std::string url = drive.url_base();
    const std::string token = drive.emitir_token_acceso(24 * 3600);
    const std::string destino = drive.almacen().crear_carpeta("Hash");

    // Fills Drive, leaves a cache in datos and brings the files into the page cache, which is
    // where the rounds below start from.
    const Corrida primera = correr(url, token, datos, local, destino);
    std::printf("Tree: %d files, %.0f MiB in %d folders; first run %.2f s (%d uploads); %u cores\n",
                archivos, mib, carpetas, primera.segundos, primera.subidas_planificadas,
                std::thread::hardware_concurrency());
    std::printf(
        "| round | ours, cache lost | MD5 | uploads | CPU | openssl md5 | CPU | ratio |\n"
        "|---|---|---|---|---|---|---|---|\n");
    // Names are separated by NUL, and xargs runs one openssl process at a time, so the peer hashes
    // on one core.
    const std::string openssl =
        "find " + comillas(local) + " -type f -print0 | xargs -0 openssl md5 > /dev/null";
    bool bien = primera.completada;
    std::vector<double> ratios;
    for (int ronda = 1; ronda <= rondas; ++ronda) {
        // Only the file cache is lost; sync_folders.json, the folder map beside it, stays.
        fs::remove(fs::path(datos) / "sync_cache.json");
        drive.registro().limpiar();
        const double cpu_antes = cpu_hijos();
        const Corrida perdida = correr(url, token, datos, local, destino);
        const double cpu_nuestra = cpu_hijos() - cpu_antes;
        const std::size_t subidas = drive.registro().contar(TipoPeticion::SUBIDA);
        const double par = tiempo_de(openssl);
        // Derived from the same first reading: 10 s before, 14 s after the engine and 19 s after
        // openssl give 4 s and 5 s.
        const double cpu_par = cpu_hijos() - cpu_antes - cpu_nuestra;
        std::printf(
            "| %d | %.0f MiB/s (%.2f s) | %d | %zu | %.2f s | %.0f MiB/s (%.2f s) | %.2f s | "
            "%.2f |\n",
            ronda, mib / perdida.segundos, perdida.segundos, perdida.md5, subidas, cpu_nuestra,
            mib / par, par, cpu_par, par / perdida.segundos);
        std::fflush(stdout);
        ratios.push_back(par / perdida.segundos);
        // Correct means nothing sent and as many digests as files; a faster run that skipped some
        // would fail here.
        bien = bien && perdida.completada && subidas == 0 && perdida.md5 == archivos;
    }
    // What a run costs beside the hashing: the same run with its cache.
    const Corrida sin_cambios = correr(url, token, datos, local, destino);
    std::printf("no-change run with the cache (no hashing): %.2f s, %d MD5\n", sin_cambios.segundos,
                sin_cambios.md5);
    // Sorted for the median; an even count takes the upper of the two middle ones, index 2 of 4.
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "median ratio %.2f (target >= 1.0 on 2 cores, 0 uploads); all runs as expected: %s\n",
        ratios.empty() ? 0.0 : ratios[ratios.size() / 2], bien ? "yes" : "NO");
    drive.detener();
    fs::remove_all(base);
    return bien ? 0 : 1;
}

RegistroBench registro("hash", bench_hash);

}  // namespace
