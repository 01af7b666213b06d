#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

// End-to-end benchmarks are plain functions run by name
// (`velmolark-bench cache`); micro benchmarks use Google Benchmark.
using FuncionBench = std::function<int(int argc, char** argv)>;

std::map<std::string, FuncionBench>& benches_registrados();

struct RegistroBench {
    RegistroBench(const std::string& nombre, FuncionBench funcion) {
        benches_registrados()[nombre] = std::move(funcion);
    }
};

// Seconds of the steady clock since `inicio`.
double segundos_desde(std::chrono::steady_clock::time_point inicio);

// `texto` between single quotes, for a shell command line.
std::string comillas(const std::string& texto);

// The number after `nombre` on a benchmark's command line ("--archivos 2000"),
// or the default.
int opcion_entera(int argc, char** argv, const std::string& nombre, int predeterminado);

// Resident memory of this process now and at its peak, in MiB (Linux /proc).
double memoria_residente_mib();
double memoria_pico_mib();

// The machine's one-minute load average, as /proc/loadavg gives it.
std::string carga_media();
