// `velmolark-cli sync` killed with SIGKILL at random instants, first runs
// and incremental ones, while Drive loses answers and fails requests; each
// killed run is followed by a run to completion without faults, and Drive,
// the tree and the caches are then compared. Every count must be 0.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
using emulador::TipoPeticion;

// Text drawn from 38 characters; sizeof counts the terminator, hence the minus one. It takes one
// draw per byte, so the length asked for shifts the later draws from azar.
std::string contenido_azar(std::mt19937& azar, std::size_t tamano) {
    static const char letras[] = "abcdefghijklmnopqrstuvwxyz0123456789 \n";
    std::string texto(tamano, ' ');
    for (char& c : texto) {
        c = letras[azar() % (sizeof(letras) - 1)];
    }
    return texto;
}

// Both ends are included: 50 to 20000 gives 19951 values. maximo must not be below minimo.
std::size_t entre(std::mt19937& azar, std::size_t minimo, std::size_t maximo) {
    return minimo + azar() % (maximo - minimo + 1);
}

// Sorted because directory iteration has no fixed order and uno_de picks by index: the same draw
// must reach the same file.
std::vector<fs::path> archivos_de(const fs::path& raiz) {
    std::vector<fs::path> archivos;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        if (e.is_regular_file()) {
            archivos.push_back(e.path());
        }
    }
    std::sort(archivos.begin(), archivos.end());
    return archivos;
}

std::vector<fs::path> carpetas_de(const fs::path& raiz) {
    // The root is still first after sorting, since a path sorts before the paths below it;
    // cambiar_arbol relies on that.
    std::vector<fs::path> carpetas = {raiz};
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        if (e.is_directory()) {
            carpetas.push_back(e.path());
        }
    }
    std::sort(carpetas.begin(), carpetas.end());
    return carpetas;
}

template <typename T>
const T& uno_de(std::mt19937& azar, const std::vector<T>& v) {
    // v must not be empty. The reference points into v and is no longer valid once v is assigned
    // again.
    return v[azar() % v.size()];
}

void arbol_inicial(std::mt19937& azar, const fs::path& raiz, int archivos, bool con_grande) {
    // At least one, as it is a divisor below; 150 files give 7 folders.
    const int carpetas = std::max(1, archivos / 20);
    for (int i = 0; i < archivos; ++i) {
        // Some files at the top, the rest one or two levels down.
        fs::path dir = raiz;
        if (i % 5 != 0) {
            dir /= "c" + std::to_string(i % carpetas);
            // With 7 folders, i = 9 goes to c2/s1/f9.txt, while i = 10 stays at the top.
            if (i % 3 == 0) {
                dir /= "s" + std::to_string(i % 2);
            }
        }
        escribir_archivo((dir / ("f" + std::to_string(i) + ".txt")).string(),
                         contenido_azar(azar, entre(azar, 50, 20000)));
    }
    if (con_grande) {
        // Larger than one resumable chunk: a kill can land between chunks.
        escribir_archivo((raiz / "grande.bin").string(), contenido_azar(azar, 9 * 1024 * 1024));
    }
}

// What changes between two runs: edits, new files (some in new folders),
// renames and moves, deletions, now and then a folder renamed or deleted.
std::string cambiar_arbol(std::mt19937& azar, const fs::path& raiz, int paso) {
    int editados = 0, nuevos = 0, movidos = 0, borrados = 0;
    std::string carpetas_cambiadas;
    // The lists are read again after steps that add, move or remove paths, so that later picks
    // exist on disk. The counts are of operations: a file edited twice counts twice.
    auto archivos = archivos_de(raiz);
    for (std::size_t i = 0, n = entre(azar, 1, 6); i < n && !archivos.empty(); ++i) {
        const fs::path& a = uno_de(azar, archivos);
        // The large file stays at 9 MiB or more after an edit, so it still goes up in chunks.
        const std::size_t tamano = a.filename() == "grande.bin"
                                       ? 9 * 1024 * 1024 + entre(azar, 0, 99)
                                       : entre(azar, 50, 20000);
        escribir_archivo(a.string(), contenido_azar(azar, tamano));
        ++editados;
    }
    auto carpetas = carpetas_de(raiz);
    for (std::size_t i = 0, n = entre(azar, 1, 8); i < n; ++i) {
        fs::path dir = uno_de(azar, carpetas);
        // About one new file in four gets a folder of its own, named by step and index so that it
        // meets no earlier one.
        if (azar() % 4 == 0) {
            dir /= "n" + std::to_string(paso) + "_" + std::to_string(i);
        }
        escribir_archivo(
            (dir / ("p" + std::to_string(paso) + "_" + std::to_string(i) + ".txt")).string(),
            contenido_azar(azar, entre(azar, 50, 20000)));
        ++nuevos;
    }
    archivos = archivos_de(raiz);
    carpetas = carpetas_de(raiz);
    for (std::size_t i = 0, n = entre(azar, 0, 4); i < n && archivos.size() > 2; ++i) {
        const fs::path origen = uno_de(azar, archivos);
        const fs::path dir = azar() % 2 ? origen.parent_path() : uno_de(azar, carpetas);
        // rename replaces an existing target without asking, so the step and index in front make
        // the name new: p1_0.txt, moved second in step 3, becomes m3_1_p1_0.txt.
        const fs::path destino = dir / ("m" + std::to_string(paso) + "_" + std::to_string(i) + "_" +
                                        origen.filename().string());
        std::error_code ec;
        fs::rename(origen, destino, ec);
        movidos += ec ? 0 : 1;
        archivos = archivos_de(raiz);
    }
    // Stops at 10 files, so that repeated steps cannot empty the tree this way.
    for (std::size_t i = 0, n = entre(azar, 0, 4); i < n && archivos.size() > 10; ++i) {
        std::error_code ec;
        fs::remove(uno_de(azar, archivos), ec);
        borrados += ec ? 0 : 1;
        archivos = archivos_de(raiz);
    }
    carpetas = carpetas_de(raiz);
    if (carpetas.size() > 2) {
        // Index 0 is the root, which has to stay, so the draw starts at 1.
        const fs::path carpeta = carpetas[1 + azar() % (carpetas.size() - 1)];
        const unsigned suerte = azar() % 10;
        std::error_code ec;
        // Two draws in ten rename the folder with what it holds, one deletes it and seven leave it
        // alone.
        if (suerte < 2) {
            fs::rename(
                carpeta,
                carpeta.parent_path() / (carpeta.filename().string() + "_r" + std::to_string(paso)),
                ec);
            carpetas_cambiadas = ec ? "" : ", folder renamed";
        } else if (suerte == 2) {
            fs::remove_all(carpeta, ec);
            carpetas_cambiadas = ec ? "" : ", folder deleted";
        }
    }
    return std::to_string(editados) + " edited, " + std::to_string(nuevos) + " new, " +
           std::to_string(movidos) + " moved, " + std::to_string(borrados) + " deleted" +
           carpetas_cambiadas;
}

// Counts a line once however many of the parts it holds; a log that cannot be opened gives 0.
std::size_t lineas_con(const std::string& ruta, const std::vector<std::string>& partes) {
    std::ifstream entrada(ruta);
    std::string linea;
    std::size_t n = 0;
    while (std::getline(entrada, linea)) {
        for (const auto& parte : partes) {
            if (linea.find(parte) != std::string::npos) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// `velmolark-bench matanzas [--matanzas 50] [--series 10] [--archivos 150]
//  [--semilla 29] [--latencia-ms 2] [--fallos-pct 5] [--cortes-pct 3]`
int bench_matanzas(int argc, char** argv) {
    const int matanzas = opcion_entera(argc, argv, "--matanzas", 50);
    const int series = std::max(1, opcion_entera(argc, argv, "--series", 10));
    const int archivos = opcion_entera(argc, argv, "--archivos", 150);
    const int semilla = opcion_entera(argc, argv, "--semilla", 29);
    const int latencia_ms = opcion_entera(argc, argv, "--latencia-ms", 2);
    const double fallos = opcion_entera(argc, argv, "--fallos-pct", 5) / 100.0;
    const double cortes = opcion_entera(argc, argv, "--cortes-pct", 3) / 100.0;
    // Rounded up, so that the series together reach the number asked. 50 kills over 8 series make
    // 7 for each, and the check on the total ends the last series after one.
    const int por_serie = (matanzas + series - 1) / series;

    const fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_matanzas_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    EntornoCliBench entorno(base.string());
    auto& drive = entorno.drive();
    // One generator feeds the trees, the changes, the fault seeds and the kill instants; a draw
    // added anywhere changes what follows it.
    std::mt19937 azar(static_cast<std::uint32_t>(semilla));

    std::printf(
        "Kills at random instants: seed %d, %d kills over %d series of %d files "
        "(odd series in mirror mode), %d ms per request, %.0f %% of requests failed "
        "(500, 503) and %.0f %% of writes applied with the answer lost (connection "
        "closed without a byte) during the killed runs; every rerun without faults.\n"
        "Repeat with: velmolark-bench matanzas --semilla %d --matanzas %d --series %d "
        "--archivos %d\n\n",
        semilla, matanzas, series, archivos, latencia_ms, fallos * 100, cortes * 100, semilla,
        matanzas, series, archivos);
    std::printf(
        "| series | mode | step | change before the run | killed after | items written "
        "before the kill | rerun exit | result |\n|---|---|---|---|---|---|---|---|\n");

    // Where in a run the kills fall: the bound follows the runs that ended
    // before their kill, so the instants spread over whole runs.
    double estimado[2] = {3.0, 1.5};  // first runs, incremental runs
    // hechas counts kills that landed, fallidas runs that ended before theirs. Both are checked,
    // but only the first count towards the number asked.
    int hechas = 0, fallidas = 0, antes_de_escribir = 0, reejecuciones_no_limpias = 0;
    Comparacion total;
    bool todo_limpio = true;
    // A series has its own tree, data directory and Drive folder, so leftovers of one cannot show
    // up in the comparison of another.
    for (int s = 0; s < series && hechas < matanzas; ++s) {
        const bool espejo = s % 2 == 1;
        const fs::path dir = base / ("s" + std::to_string(s));
        const fs::path local = dir / "arbol";
        const std::string datos = (dir / "datos").string();
        const std::string nombre = "Matanzas " + std::to_string(s);
        fs::create_directories(local);
        // Every third series, from the first on, has the large file.
        arbol_inicial(azar, local, archivos, s % 3 == 0);
        nlohmann::json ajustes = {{"exclusiones", ""},
                                  {"modo_espejo", espejo},
                                  {"hilos_velocidad", "x5"},
                                  {"limite_papelera", SIN_LIMITE_PAPELERA}};
        if (!entorno.preparar_datos(datos, local.string(), nombre, ajustes)) {
            std::fprintf(stderr, "no se pudo guardar la credencial\n");
            return 1;
        }
        int de_la_serie = 0;
        // Steps go on until enough kills have landed: a run that ends first uses up a step but not
        // a kill.
        for (int paso = 0; de_la_serie < por_serie && hechas < matanzas; ++paso) {
            const int tipo = paso == 0 ? 0 : 1;
            // Step 0 sends the untouched tree for the first time; later steps change a tree that
            // the previous rerun has already brought to Drive.
            const std::string cambio = paso == 0 ? "first run" : cambiar_arbol(azar, local, paso);
            drive.fallos().limpiar();
            drive.fallos().establecer_retardo(std::chrono::milliseconds(latencia_ms));
            drive.fallos().fallar_al_azar(fallos, static_cast<std::uint32_t>(azar()), {500, 503});
            // Unlike a failed request, a cut one has taken effect: the write is applied and its
            // answer hidden. Sending it again blindly would make a duplicate, which the comparison
            // looks for.
            drive.fallos().cortar_al_azar(
                TipoPeticion::CREAR | TipoPeticion::ACTUALIZAR | TipoPeticion::SUBIDA, cortes,
                static_cast<std::uint32_t>(azar()), emulador::FormaCorte::SIN_RESPUESTA);
            // Uniform from the start up to the current bound for this kind of run: at first 3 s
            // for a first run and 1.5 s for an incremental one, until the bounds move.
            const double retraso =
                std::uniform_real_distribution<double>(0.0, estimado[tipo])(azar);
            const std::string registro = (dir / ("paso" + std::to_string(paso) + ".log")).string();
            const auto inicio = Reloj::now();
            const pid_t pid = lanzar_cli({"sync", "-v", "--data-dir", datos}, registro);
            if (pid < 0) {
                std::fprintf(stderr, "no se pudo lanzar %s\n", ruta_cli().c_str());
                return 1;
            }
            int estado = 0;
            bool terminado = false;
            // Polled about once a millisecond. The child is checked before the clock, so terminado
            // is false only if it was still running at the last check.
            while (!(terminado = hijo_terminado(pid, estado)) &&
                   std::chrono::duration<double>(Reloj::now() - inicio).count() < retraso) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const double transcurrido =
                std::chrono::duration<double>(Reloj::now() - inicio).count();
            // The bound follows what happens: a run that ended at 1.0 s sets it to 0.9 s, and two
            // kills landed after that raise it to 1.089 s. The floor of 0.05 s keeps very short
            // runs from closing the range.
            if (!terminado) {
                ::kill(pid, SIGKILL);
                // Waited for before going on, so that the killed process is gone when the rerun
                // opens the same data directory.
                esperar_hijo(pid, 30);
                // Longer runs than the last one that ended early stay reachable.
                estimado[tipo] *= 1.1;
            } else {
                // It ended first: later kills of this kind aim inside its length.
                estimado[tipo] = std::max(0.05, transcurrido * 0.9);
            }
            // Counted before the rerun, which is given the same log path. Zero means that the kill
            // came before any logged write.
            const std::size_t escritos = lineas_con(
                registro, {"created", "uploaded", "updated", "trashed", "[Movido", "[Copiado"});

            // The latency goes too. The rerun has to repair what the kill left, and with no faults
            // of its own a remaining difference cannot be blamed on them.
            drive.fallos().limpiar();
            const pid_t otra = lanzar_cli({"sync", "--data-dir", datos}, registro);
            const int salida = esperar_hijo(otra, 600);
            const Comparacion c =
                comparar_con_drive(drive.almacen(), local.string(), nombre, datos);
            // Both are needed: a comparison that finds nothing wrong for this mode, and a rerun
            // that exits with 0.
            const bool limpia = c.limpia(espejo) && salida == 0;
            todo_limpio = todo_limpio && limpia;
            reejecuciones_no_limpias += salida == 0 ? 0 : 1;
            total.duplicados += c.duplicados;
            total.faltan += c.faltan;
            total.contenido_distinto += c.contenido_distinto;
            // In backup mode items deleted locally may stay in Drive, so extras count only in
            // mirror mode.
            total.sobran += espejo ? c.sobran : 0;
            total.cache_sin_elemento += c.cache_sin_elemento;
            total.cache_md5_distinto += c.cache_md5_distinto;
            total.carpetas_cache_rotas += c.carpetas_cache_rotas;
            if (terminado) {
                ++fallidas;
            } else {
                ++hechas;
                ++de_la_serie;
                antes_de_escribir += escritos == 0 ? 1 : 0;
            }
            // The temporary strings behind c_str live until printf returns; substr cuts 1.234567
            // to 1.234.
            std::printf(
                "| %d | %s | %d | %s | %s | %zu | %d | %s |\n", s, espejo ? "mirror" : "backup",
                paso, cambio.c_str(),
                terminado
                    ? ("(ended first, " + std::to_string(transcurrido).substr(0, 5) + " s)").c_str()
                    : (std::to_string(transcurrido).substr(0, 5) + " s").c_str(),
                escritos, salida, limpia ? "clean" : c.resumen().c_str());
            std::fflush(stdout);
        }
    }
    std::printf(
        "\n%d kills (%d before the run wrote anything to Drive, %d during its writes); "
        "%d runs ended before their kill instant and were checked the same way.\n",
        hechas, antes_de_escribir, hechas - antes_de_escribir, fallidas);
    std::printf(
        "| count | total |\n|---|---|\n"
        "| duplicate Drive items (same parent and name) | %zu |\n"
        "| local files or folders missing in Drive | %zu |\n"
        "| Drive content differing from local (MD5) | %zu |\n"
        "| extra Drive items in mirror mode | %zu |\n"
        "| cache entries whose Drive id is gone or trashed | %zu |\n"
        "| cache entries whose MD5 is not Drive's | %zu |\n"
        "| folder map entries of existing folders not pointing to a Drive folder | %zu |\n"
        "| reruns that did not exit 0 | %d |\n",
        total.duplicados, total.faltan, total.contenido_distinto, total.sobran,
        total.cache_sin_elemento, total.cache_md5_distinto, total.carpetas_cache_rotas,
        reejecuciones_no_limpias);
    std::printf("(machine load average at the end: %s)\n", carga_media().c_str());
    // After a failure the trees, caches and logs are what there is to study, so they are removed
    // only when no step failed.
    if (todo_limpio) {
        fs::remove_all(base);
    } else {
        std::printf("Trees, data directories and logs kept in %s\n", base.c_str());
    }
    return todo_limpio ? 0 : 1;
}

RegistroBench registro_matanzas("matanzas", bench_matanzas);

}  // namespace
