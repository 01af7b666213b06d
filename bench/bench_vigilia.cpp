// A long stretch of `velmolark-cli watch` over a large tree that keeps
// changing, with Drive failing a few percent of its requests: at the end
// Drive must hold the tree, and the process's memory, descriptors and
// inotify watches must not have grown with time.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_bench.h"
#include "core/configuracion.h"
#include "registro_bench.h"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// The modulus leaves out the terminating null that sizeof counts, so 38 characters can come up.
// Text depends only on the generator's state, and the same draws give the same bytes.
std::string texto_azar(std::mt19937& azar, std::size_t tamano) {
    static const char letras[] = "abcdefghijklmnopqrstuvwxyz0123456789 \n";
    std::string texto(tamano, ' ');
    for (char& c : texto) {
        c = letras[azar() % (sizeof(letras) - 1)];
    }
    return texto;
}

// One reading of the watched process together with the tree's size at that moment, so that watches
// can be set against the folders that existed then.
struct Muestra {
    // Seconds since the process was started, on the steady clock.
    double segundo = 0;
    MuestraProceso proceso;
    std::size_t carpetas = 0;  // folders of the tree, its root included
    std::size_t archivos = 0;
};

// The tree as the churn knows it: files and folders below the root.
struct Arbol {
    fs::path raiz;
    std::vector<fs::path> archivos;
    std::vector<fs::path> carpetas;

    // Rebuilds both lists from disk. Needed after changes made behind the lists' back, such as the
    // burst and the two folder moves. The root goes in first, so carpetas is never empty and a
    // random index modulo its size stays valid.
    void releer() {
        archivos.clear();
        carpetas = {raiz};
        for (const auto& e : fs::recursive_directory_iterator(raiz)) {
            (e.is_directory() ? carpetas : archivos).push_back(e.path());
        }
    }
};

// Runs that watch ended, and the failed items they reported, from its lines
// "[Sync] Ejecución terminada: N elementos procesados, M con error."
std::pair<std::size_t, std::size_t> ejecuciones_y_fallos(const std::string& ruta) {
    std::ifstream entrada(ruta);
    std::string linea;
    // The marker is Spanish text, which the child prints because EntornoCliBench sets LANG to
    // es_ES.UTF-8. Under another language nothing would match and both totals would be 0.
    const std::string marca = "[Sync] Ejecución terminada: ";
    std::size_t ejecuciones = 0, fallidos = 0;
    while (std::getline(entrada, linea)) {
        const auto donde = linea.find(marca);
        if (donde == std::string::npos) {
            continue;
        }
        ++ejecuciones;
        // The search starts at the marker, so a comma earlier in the line is not taken. From
        // "terminada: 12 elementos procesados, 3 con error." strtoul reads 3 and stops at the
        // blank. A line without the comma still counts as a run, with no failures.
        const auto coma = linea.find(", ", donde);
        if (coma != std::string::npos) {
            fallidos += std::strtoul(linea.c_str() + coma + 2, nullptr, 10);
        }
    }
    return {ejecuciones, fallidos};
}

// `velmolark-bench vigilia [--minutos 30 | --segundos S] [--archivos 10000]
//  [--rafaga 5000] [--ops-s 4] [--fallos-pct 3] [--espejo 1] [--semilla 29]
//  [--asentar-s 900]`
int bench_vigilia(int argc, char** argv) {
    const int segundos_opcion = opcion_entera(argc, argv, "--segundos", 0);
    // A positive --segundos wins over --minutos; the default of 30 minutes gives 1800 s.
    const double duracion =
        segundos_opcion > 0 ? segundos_opcion : 60.0 * opcion_entera(argc, argv, "--minutos", 30);
    const int archivos = opcion_entera(argc, argv, "--archivos", 10000);
    const int rafaga = opcion_entera(argc, argv, "--rafaga", 5000);
    // At least 1, because the pause between changes divides by it.
    const int ops_s = std::max(1, opcion_entera(argc, argv, "--ops-s", 4));
    const double fallos = opcion_entera(argc, argv, "--fallos-pct", 3) / 100.0;
    const bool espejo = opcion_entera(argc, argv, "--espejo", 1) != 0;
    const int semilla = opcion_entera(argc, argv, "--semilla", 29);
    const double asentar = opcion_entera(argc, argv, "--asentar-s", 900);
    // Memory is compared with what the process held once it had settled in.
    const double base_memoria = std::min(300.0, duracion / 6);

    // The process id keeps simultaneous runs apart. The tree, the data directory and the log are
    // siblings under this folder, so writing the log causes no change inside the watched tree.
    const fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_vigilia_" + std::to_string(::getpid()));
    fs::remove_all(base);
    // Fixes the sequence of draws. Which turn the burst and the moves fall on still depends on the
    // clock, so two runs with one seed need not make identical changes.
    std::mt19937 azar(static_cast<std::uint32_t>(semilla));
    Arbol arbol;
    arbol.raiz = base / "arbol";
    for (int i = 0; i < archivos; ++i) {
        // File 137 goes to d7/s3. With 10000 files that makes 10 folders of 10 subfolders with 100
        // files each, so 111 folders with the root. The moves of d3 and into d7 further down need
        // both to exist, hence at least 8 files.
        const fs::path dir =
            arbol.raiz / ("d" + std::to_string(i % 10)) / ("s" + std::to_string((i / 10) % 10));
        escribir_archivo((dir / ("f" + std::to_string(i) + ".txt")).string(),
                         texto_azar(azar, 64 + azar() % 2000));
    }
    arbol.releer();

    // Must exist before lanzar_cli, since the child inherits the environment set here, and must
    // outlive the child, since its destructor stops the emulator.
    EntornoCliBench entorno(base.string());
    auto& drive = entorno.drive();
    const std::string datos = (base / "datos").string();
    const std::string nombre = "Vigilia";
    if (!entorno.preparar_datos(datos, arbol.raiz.string(), nombre,
                                {{"exclusiones", ""},
                                 {"modo_espejo", espejo},
                                 {"hilos_velocidad", "x5"},
                                 {"limite_papelera", SIN_LIMITE_PAPELERA}})) {
        std::fprintf(stderr, "no se pudo guardar la credencial\n");
        return 1;
    }
    // Turned on after the credential has been issued and before the child starts, so the child
    // meets refusals from its first request. The share is a fraction: 3 % is passed as 0.03.
    drive.fallos().fallar_al_azar(fallos, static_cast<std::uint32_t>(semilla),
                                  {500, 502, 503, 429, 403});

    std::printf(
        "A day of watching: seed %d, %d files in %zu folders, %.0f s of churn at %d "
        "changes per second (a burst of %d files at 30 %%, a folder moved out at 50 %% and "
        "back in 10 %% later), %.0f %% of Drive requests refused (500, 502, 503, 429, 403 "
        "rate limit), %s mode.\n"
        "Repeat with: velmolark-bench vigilia --segundos %.0f --semilla %d\n\n",
        semilla, archivos, arbol.carpetas.size(), duracion, ops_s, rafaga, fallos * 100,
        espejo ? "mirror" : "backup", duracion, semilla);
    std::fflush(stdout);

    const std::string registro = (base / "watch.log").string();
    const pid_t pid = lanzar_cli({"watch", "--data-dir", datos, "--interval", "0"}, registro);
    if (pid < 0) {
        std::fprintf(stderr, "no se pudo lanzar %s\n", ruta_cli().c_str());
        return 1;
    }
    const auto inicio = Reloj::now();
    auto segundo = [&] { return std::chrono::duration<double>(Reloj::now() - inicio).count(); };

    std::vector<Muestra> muestras;
    double proxima_muestra = 0;
    // Takes a sample when one is due and does nothing otherwise, so the loops can call it on every
    // turn. The due time advances by a fixed 10 s; after a long burst the overdue samples are made
    // up one per call.
    auto muestrear = [&] {
        if (segundo() >= proxima_muestra) {
            muestras.push_back(
                {segundo(), muestrear_proceso(pid), arbol.carpetas.size(), arbol.archivos.size()});
            proxima_muestra += 10;
        }
    };

    std::size_t operaciones = 0, creados = 0, editados = 0, renombrados = 0, borrados = 0;
    bool con_rafaga = false, fuera = false, dentro = false;
    const fs::path carpeta_movida = arbol.raiz / "d3";
    const fs::path afuera = base / "fuera" / "d3";
    const fs::path de_vuelta = arbol.raiz / "d7" / "d3 de vuelta";
    int estado = 0;
    bool murio = false;
    while (segundo() < duracion) {
        // hijo_terminado reaps the child, and a reaped child is never reported again. murio
        // remembers it, which skips the settling loop and keeps the later kill from going to a
        // process id that is no longer ours.
        if ((murio = hijo_terminado(pid, estado))) {
            break;
        }
        muestrear();
        const double t = segundo();
        // With the default 5000 files each of the 50 folders gets 100. These files are left out of
        // the change counters, and the continue goes on without the usual pause.
        if (!con_rafaga && t >= duracion * 0.3) {
            con_rafaga = true;
            for (int i = 0; i < rafaga; ++i) {
                escribir_archivo((arbol.raiz / "rafaga" / ("r" + std::to_string(i % 50)) /
                                  ("b" + std::to_string(i) + ".txt"))
                                     .string(),
                                 texto_azar(azar, 64 + azar() % 512));
            }
            arbol.releer();
            std::printf("[%6.0f s] burst of %d files written\n", segundo(), rafaga);
            std::fflush(stdout);
            continue;
        }
        // Both places lie under the same base folder, so this is a plain rename and the files
        // under d3 raise no events of their own.
        if (!fuera && t >= duracion * 0.5) {
            fuera = true;
            fs::create_directories(afuera.parent_path());
            fs::rename(carpeta_movida, afuera);
            // Drops the paths under d3 from the lists. Otherwise an edit could pick one, and
            // escribir_archivo would create d3 again inside the tree.
            arbol.releer();
            std::printf("[%6.0f s] folder d3 moved out of the tree\n", segundo());
            std::fflush(stdout);
            continue;
        }
        if (fuera && !dentro && t >= duracion * 0.6) {
            dentro = true;
            fs::rename(afuera, de_vuelta);
            arbol.releer();
            std::printf("[%6.0f s] folder d3 moved back in as d7/d3 de vuelta\n", segundo());
            std::fflush(stdout);
            continue;
        }
        // Out of 100: below 30 edits, 30 to 59 creates, 60 to 79 renames, 80 and up deletes. With
        // no files left an edit falls through to a creation, while a rename does nothing.
        const unsigned suerte = azar() % 100;
        std::error_code ec;
        if (suerte < 30 && !arbol.archivos.empty()) {
            const fs::path& a = arbol.archivos[azar() % arbol.archivos.size()];
            escribir_archivo(a.string(), texto_azar(azar, 64 + azar() % 4000));
            ++editados;
        } else if (suerte < 60) {
            // A copy and not a reference: the next lines extend it, and push_back may move the
            // vector's elements. One creation in ten opens a new folder.
            fs::path dir = arbol.carpetas[azar() % arbol.carpetas.size()];
            if (azar() % 10 == 0) {
                dir /= "nueva" + std::to_string(operaciones);
                arbol.carpetas.push_back(dir);
            }
            const fs::path a = dir / ("n" + std::to_string(operaciones) + ".txt");
            escribir_archivo(a.string(), texto_azar(azar, 64 + azar() % 4000));
            arbol.archivos.push_back(a);
            ++creados;
        } else if (suerte < 80 && !arbol.archivos.empty()) {
            const std::size_t i = azar() % arbol.archivos.size();
            // Half the time the file is renamed where it is, otherwise it goes to a random folder,
            // which may be the same one.
            const fs::path dir = azar() % 2 ? arbol.archivos[i].parent_path()
                                            : arbol.carpetas[azar() % arbol.carpetas.size()];
            // The turn number makes the name new. This matters because rename silently replaces an
            // existing file, which would leave two entries in the list for one path.
            const fs::path nuevo = dir / ("m" + std::to_string(operaciones) + "_" +
                                          arbol.archivos[i].filename().string());
            // A refused rename, for example when repeated prefixes have made the name too long,
            // leaves the list as it was and is not counted.
            fs::rename(arbol.archivos[i], nuevo, ec);
            if (!ec) {
                arbol.archivos[i] = nuevo;
                ++renombrados;
            }
        } else if (arbol.archivos.size() > 100) {
            const std::size_t i = azar() % arbol.archivos.size();
            fs::remove(arbol.archivos[i], ec);
            // Filling the gap with the last entry avoids shifting the rest; the order of the list
            // has no meaning.
            arbol.archivos[i] = arbol.archivos.back();
            arbol.archivos.pop_back();
            ++borrados;
        }
        // Counts turns, including those where nothing could be renamed or deleted, and so keeps
        // the generated names unique.
        ++operaciones;
        // Four changes per second means a pause of 250 ms. The time of the change itself comes on
        // top, so the real rate is slightly lower.
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / ops_s));
    }
    const double fin_cambios = segundo();
    std::printf(
        "[%6.0f s] churn stopped: %zu changes (%zu created, %zu edited, %zu renamed or "
        "moved, %zu deleted)\n",
        fin_cambios, operaciones, creados, editados, renombrados, borrados);
    std::fflush(stdout);

    // Drive settles once the last changes' runs are through; faults stay on.
    Comparacion c;
    // Stays negative until a comparison comes out clean. A child that ended early never gets past
    // this, so such a run cannot pass.
    double asentado = -1;
    double proximo_informe = segundo() + 60;
    arbol.releer();
    while (!murio && segundo() - fin_cambios < asentar) {
        if ((murio = hijo_terminado(pid, estado))) {
            break;
        }
        muestrear();
        // Kept outside the loop so that the last comparison can explain a time-out in the final
        // table.
        c = comparar_con_drive(drive.almacen(), arbol.raiz.string(), nombre, datos);
        if (c.limpia(espejo)) {
            asentado = segundo() - fin_cambios;
            break;
        }
        if (segundo() >= proximo_informe) {
            std::printf("[%6.0f s] Drive not settled yet: %s\n", segundo(), c.resumen().c_str());
            std::fflush(stdout);
            proximo_informe += 60;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    // Makes a sample due at once. The one taken here is the end state for all the checks, and it
    // guarantees that muestras is not empty when back() is used.
    proxima_muestra = 0;
    muestrear();
    int salida = estado;
    if (!murio) {
        ::kill(pid, SIGTERM);
        // A time-out gives -1, which fails the exit check like any other status but 0.
        salida = esperar_hijo(pid, 60);
    }

    std::printf(
        "\n| minute | RSS MiB | descriptors | inotify watches | folders in tree | "
        "files in tree |\n|---|---|---|---|---|---|\n");
    double siguiente = 0;
    for (const Muestra& m : muestras) {
        // Thins the table to one row per minute, or per thirtieth of longer runs: 7200 s gives a
        // row every 240 s. The last sample is always shown.
        if (m.segundo >= siguiente || &m == &muestras.back()) {
            std::printf("| %.1f | %.1f | %zu | %zu | %zu | %zu |\n", m.segundo / 60,
                        m.proceso.rss_mib, m.proceso.descriptores, m.proceso.vigilancias_inotify,
                        m.carpetas, m.archivos);
            siguiente = m.segundo + std::max(60.0, duracion / 30);
        }
    }
    // Points into muestras, which no longer grows from here on. It stays null when the run ended
    // before base_memoria, and then the three growth checks fail.
    const Muestra* referencia = nullptr;
    double rss_max = 0;
    std::size_t fd_min = SIZE_MAX, fd_max = 0;
    for (const Muestra& m : muestras) {
        if (!referencia && m.segundo >= base_memoria) {
            referencia = &m;
        }
        if (referencia) {
            rss_max = std::max(rss_max, m.proceso.rss_mib);
            fd_min = std::min(fd_min, m.proceso.descriptores);
            fd_max = std::max(fd_max, m.proceso.descriptores);
        }
    }
    const Muestra& ultima = muestras.back();
    // From 50 MiB, an end at 54 is +8 % and passes; 55 is +10 % and does not.
    const double crecimiento = referencia ? (ultima.proceso.rss_mib - referencia->proceso.rss_mib) /
                                                referencia->proceso.rss_mib * 100
                                          : 0;
    const double crecimiento_max =
        referencia ? (rss_max - referencia->proceso.rss_mib) / referencia->proceso.rss_mib * 100
                   : 0;
    // Growth is what stays: a run's own peak comes and goes.
    const bool memoria_ok = referencia && crecimiento < 10;
    // Connections open while a run works come and go; what stays must not grow.
    const bool descriptores_ok =
        referencia && ultima.proceso.descriptores <= referencia->proceso.descriptores;
    // One watch per folder of the tree, and the same few besides (watch's
    // own on the data directory's configuration) from start to end.
    const auto sobrantes = [](const Muestra& m) {
        return static_cast<long>(m.proceso.vigilancias_inotify) - static_cast<long>(m.carpetas);
    };
    // 113 watches for 111 folders and later 163 for 161 both leave 2 over. A watch kept for a
    // folder that left the tree, or one never set on a new folder, changes the difference.
    const bool vigilancias_ok = referencia && sobrantes(*referencia) == sobrantes(ultima);
    const bool drive_ok = asentado >= 0;
    std::printf("\n| measure | result | target |\n|---|---|---|\n");
    if (referencia) {
        std::printf(
            "| RSS at %.0f s / at the end / highest after %.0f s | %.1f / %.1f / %.1f MiB "
            "(%+.1f %% at the end, %+.1f %% at most) | < +10 %% |\n",
            referencia->segundo, base_memoria, referencia->proceso.rss_mib, ultima.proceso.rss_mib,
            rss_max, crecimiento, crecimiento_max);
        std::printf(
            "| open descriptors at %.0f s / at the end (lowest and highest after, while "
            "runs held connections) | %zu / %zu (%zu to %zu) | flat |\n",
            referencia->segundo, referencia->proceso.descriptores, ultima.proceso.descriptores,
            fd_min, fd_max);
    }
    if (referencia) {
        std::printf(
            "| inotify watches − folders in the tree, at %.0f s / at the end | %ld / %ld "
            "(%zu watches for %zu folders at the end) | equal |\n",
            referencia->segundo, sobrantes(*referencia), sobrantes(ultima),
            ultima.proceso.vigilancias_inotify, ultima.carpetas);
    }
    // The temporary strings behind c_str() live until the whole printf call ends, so the pointers
    // are valid while it prints.
    std::printf(
        "| Drive equal to the tree (%s) | %s | yes |\n",
        espejo ? "mirror: nothing missing, extra, duplicated or different"
               : "backup: every file once, same content",
        drive_ok
            ? ("yes, " + std::to_string(static_cast<int>(asentado)) + " s after the churn stopped")
                  .c_str()
            : ("no after " + std::to_string(static_cast<int>(asentar)) + " s: " + c.resumen())
                  .c_str());
    const auto [ejecuciones, fallidos] = ejecuciones_y_fallos(registro);
    std::printf("| runs of watch / items they reported failed | %zu / %zu | |\n", ejecuciones,
                fallidos);
    std::printf("| watch after SIGTERM | exit %d%s | 0 |\n", salida,
                murio ? " (it had ended by itself)" : "");
    std::printf("(machine load average at the end: %s)\n", carga_media().c_str());
    const bool bien = memoria_ok && descriptores_ok && vigilancias_ok && drive_ok && salida == 0;
    // The folder is removed only after a full pass; otherwise the tree and watch.log remain for
    // study.
    if (bien) {
        fs::remove_all(base);
    } else {
        std::printf("Tree, data directory and log kept in %s\n", base.c_str());
    }
    return bien ? 0 : 1;
}

RegistroBench registro_vigilia("vigilia", bench_vigilia);

}  // namespace
