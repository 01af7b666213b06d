/*
 * Entry point of the benchmark program and the helpers its benchmarks share. End-to-end benchmarks
 * sit in a registry keyed by name, and main looks the first argument up there, runs the whole
 * registry for "all", or hands over to Google Benchmark for "micro". The remaining functions read
 * options, elapsed time and Linux process figures.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "registro_bench.h"

std::map<std::string, FuncionBench>& benches_registrados() {
    // Built on the first call, so RegistroBench objects in other source files can register during
    // static initialisation in whatever order they are built.
    static std::map<std::string, FuncionBench> registro;
    return registro;
}

double segundos_desde(std::chrono::steady_clock::time_point inicio) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

std::string comillas(const std::string& texto) {
    return "'" + texto + "'";
}

int opcion_entera(int argc, char** argv, const std::string& nombre, int predeterminado) {
    // Starts at 1 because argv[0] is the benchmark's own name. A name in last place has no value
    // and yields the default.
    for (int i = 1; i + 1 < argc; ++i) {
        if (nombre == argv[i]) {
            return std::atoi(argv[i + 1]);
        }
    }
    return predeterminado;
}

namespace {

double leer_status_kib(const char* campo) {
    std::ifstream status("/proc/self/status");
    std::string linea;
    while (std::getline(status, linea)) {
        if (linea.rfind(campo, 0) == 0) {
            // stod skips the padding and stops at the unit: "VmRSS:   20480 kB" gives 20480, which
            // is 20 MiB for the caller.
            return std::stod(linea.substr(std::strlen(campo)));
        }
    }
    return 0.0;
}

void mostrar_uso() {
    std::cout << "Uso: velmolark-bench <nombre> [opciones]   (end-to-end)\n"
                 "     velmolark-bench all                    (all end-to-end)\n"
                 "     velmolark-bench micro [--benchmark_...] (micro benchmarks)\n"
                 "End-to-end benchmarks:\n";
    for (const auto& [nombre, funcion] : benches_registrados()) {
        std::cout << "  " << nombre << "\n";
    }
}

}  // namespace

std::string carga_media() {
    std::ifstream entrada("/proc/loadavg");
    std::string uno;
    entrada >> uno;
    return uno;
}

double memoria_residente_mib() {
    return leer_status_kib("VmRSS:") / 1024.0;
}
double memoria_pico_mib() {
    return leer_status_kib("VmHWM:") / 1024.0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        mostrar_uso();
        return 1;
    }
    std::string nombre = argv[1];
    if (nombre == "micro") {
        int resto = argc - 1;
        char** args = argv + 1;
        // The program name overwrites "micro", so the library sees an ordinary command line with
        // its flags from index 1.
        args[0] = argv[0];
        benchmark::Initialize(&resto, args);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    if (nombre == "all") {
        int resultado = 0;
        for (const auto& [n, funcion] : benches_registrados()) {
            std::cout << "== " << n << "\n";
            // Combining with OR lets the later benchmarks run after a failure and still returns
            // non-zero.
            resultado |= funcion(argc - 1, argv + 1);
        }
        return resultado;
    }
    auto it = benches_registrados().find(nombre);
    if (it == benches_registrados().end()) {
        mostrar_uso();
        return 1;
    }
    return it->second(argc - 1, argv + 1);
}
