// The watcher on a tree the size of the engine benchmark's (5,100 folders):
// time to start watching, kernel watches it holds, and the delay from a write
// to the callback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/watcher.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

// Measures ControladorObservador on one temporary folder tree that both benchmarks share through
// arbol(). BM_ObservadorInicio times iniciar_monitoreo alone, then counts the inotify watches
// through /proc. BM_ObservadorLatencia writes files one at a time and blocks on a condition
// variable until the callback reports the expected path. That path and the received flag are
// guarded by one mutex.
constexpr int CARPETAS_PRIMER_NIVEL = 100;
constexpr int SUBCARPETAS = 50;  // 100 + 100 x 50 = 5,100 folders below the root

struct Arbol {
    std::string raiz;
    std::vector<std::string> carpetas;

    Arbol() {
        raiz = (fs::temp_directory_path() /
                ("velmolark_bench_observador_" + std::to_string(::getpid())))
                   .string();
        for (int i = 0; i < CARPETAS_PRIMER_NIVEL; ++i) {
            const std::string nivel = unir_ruta(raiz, "carpeta_" + std::to_string(i));
            carpetas.push_back(nivel);
            for (int j = 0; j < SUBCARPETAS; ++j) {
                carpetas.push_back(unir_ruta(nivel, "sub_" + std::to_string(j)));
            }
        }
        for (const std::string& c : carpetas) {
            fs::create_directories(c);
        }
    }
    ~Arbol() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        fs::remove_all(raiz, ec);
    }
};

Arbol& arbol() {
    // Built on first use, outside the timed loops, and removed at process exit; files written by
    // the latency benchmark stay until then.
    static Arbol a;
    return a;
}

// Watches held by every inotify instance of the process, as the kernel counts them.
long vigilancias_del_kernel() {
    long total = 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec_enlace;
        // On an error the path comes back empty and does not match, so a descriptor closed in the
        // meantime is skipped.
        if (fs::read_symlink(fd.path(), ec_enlace).string() != "anon_inode:inotify") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string linea; std::getline(info, linea);) {
            // fdinfo has one such line per watch; rfind with position 0 tests only the start of
            // the line.
            if (linea.rfind("inotify wd:", 0) == 0) {
                ++total;
            }
        }
    }
    return total;
}

void BM_ObservadorInicio(benchmark::State& state) {
    Arbol& a = arbol();
    ControladorObservador controlador([](const std::string&) {}, [](const std::string&) {});
    long vigilancias = 0;
    for (auto _ : state) {
        controlador.iniciar_monitoreo({a.raiz});
        // The count must come before detener_monitoreo, while monitoring is still on; neither is
        // part of the measured time.
        state.PauseTiming();
        vigilancias = vigilancias_del_kernel();
        controlador.detener_monitoreo();
        state.ResumeTiming();
    }
    state.counters["carpetas"] = static_cast<double>(a.carpetas.size() + 1);
    state.counters["vigilancias"] = static_cast<double>(vigilancias);
}
BENCHMARK(BM_ObservadorInicio)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObservadorLatencia(benchmark::State& state) {
    Arbol& a = arbol();
    std::mutex mutex;
    std::condition_variable llegada;
    std::string esperada;
    bool recibida = false;
    // Declared after the state its callback captures, so it is destroyed first, also on the early
    // return below.
    ControladorObservador controlador(
        [&](const std::string& ruta) {
            std::lock_guard<std::mutex> lock(mutex);
            if (ruta == esperada) {
                recibida = true;
                llegada.notify_all();
            }
        },
        [](const std::string&) {});
    controlador.iniciar_monitoreo({a.raiz});

    constexpr int ESCRITURAS = 1000;
    std::vector<double> latencias;
    for (auto _ : state) {
        latencias.clear();
        for (int i = 0; i < ESCRITURAS; ++i) {
            // 37 shares no factor with 5,100, so the 1,000 writes land in 1,000 different folders:
            // i = 1 gives index 37 (carpeta_0/sub_36), i = 138 gives 5,106 mod 5,100 = 6
            // (carpeta_0/sub_5).
            const std::string ruta =
                unir_ruta(a.carpetas[(static_cast<std::size_t>(i) * 37) % a.carpetas.size()],
                          "archivo_" + std::to_string(i) + ".txt");
            {
                // Set before the write, because the report may come before the wait begins. Late
                // reports of the previous file no longer match.
                std::lock_guard<std::mutex> lock(mutex);
                esperada = ruta;
                recibida = false;
            }
            const auto inicio = std::chrono::steady_clock::now();
            std::ofstream(ruta) << "contenido " << i;
            std::unique_lock<std::mutex> lock(mutex);
            if (!llegada.wait_for(lock, std::chrono::seconds(5), [&] { return recibida; })) {
                state.SkipWithError("a write was never reported");
                return;
            }
            latencias.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - inicio)
                    .count());
        }
    }
    std::sort(latencias.begin(), latencias.end());
    state.counters["mediana_us"] = latencias[latencias.size() / 2];
    // With 1,000 sorted samples this is index 950, and the median above is index 500.
    state.counters["p95_us"] = latencias[latencias.size() * 95 / 100];
    state.counters["max_us"] = latencias.back();
    controlador.detener_monitoreo();
}
BENCHMARK(BM_ObservadorLatencia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
