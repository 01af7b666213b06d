// End-to-end benchmarks of the sync engine against the Drive emulator running
// in this process, each figure beside a peer measured in the same run.
#include <QCoreApplication>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/cache.h"
#include "core/engine.h"
#include "emulador_drive.h"
#include "registro_bench.h"
#include "utils/rutas.h"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using emulador::TipoPeticion;

// ---------------------------------------------------------------- the tree

struct Arbol {
    std::string raiz;
    int archivos = 0;
    int carpetas = 0;  // below the root
    // Sum of the file sizes, the base of the MB/s figures.
    std::int64_t bytes = 0;
};

// `carpetas_superiores` folders each holding `subcarpetas` folders; the files
// spread evenly over the lower folders.
Arbol generar_arbol(const std::string& raiz, int archivos, int carpetas_superiores, int subcarpetas,
                    int tamano) {
    // The same arguments give the same tree, bytes included. The counts go back in Arbol because
    // callers turn them into rates and floors.
    Arbol arbol;
    arbol.raiz = raiz;
    std::string bloque(static_cast<std::size_t>(tamano), '\0');
    std::uint64_t estado = 88172645463325252ull;
    // Lower folders, the ones that hold the files; 100 by 50 gives 5000.
    int hojas = carpetas_superiores * subcarpetas;
    for (int i = 0; i < archivos; ++i) {
        // Files go round the lower folders. With 50 to a top folder, leaf 123 is d2/s23, and files
        // 123, 5123 and 10123 of the default tree end up there.
        int hoja = i % hojas;
        std::string dir = raiz + "/d" + std::to_string(hoja / subcarpetas) + "/s" +
                          std::to_string(hoja % subcarpetas);
        // The first round creates the folders, one per file; later files find theirs in place and
        // skip the call.
        if (i < hojas) {
            fs::create_directories(dir);
        }
        // Distinct content per file, so every digest differs.
        for (std::size_t k = 0; k + 8 <= bloque.size(); k += 8) {
            estado ^= estado << 13;
            estado ^= estado >> 7;
            estado ^= estado << 17;
            std::memcpy(&bloque[k], &estado, 8);
        }
        std::string ruta = dir + "/f" + std::to_string(i) + ".bin";
        int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 ||
            ::write(fd, bloque.data(), bloque.size()) != static_cast<ssize_t>(bloque.size())) {
            throw std::runtime_error("no se pudo escribir " + ruta);
        }
        ::close(fd);
        arbol.bytes += tamano;
    }
    arbol.archivos = archivos;
    // Holds when there is at least one file for each lower folder, as a folder exists only once a
    // file has gone into it. The default gives 100 + 5000 = 5100.
    arbol.carpetas = carpetas_superiores + hojas;
    return arbol;
}

// ---------------------------------------------------------------- one engine run, in a child

struct ResultadoRun {
    // Stays -1 if the child gave no readable line; rates made from it then come out negative.
    double segundos = -1;
    bool completado = false;
    int md5 = 0;
    // Upload tasks left in the engine's plan, not requests seen by the emulator.
    int subidas = 0;
    int limpiezas = 0;
    double pico_mib = 0;
    double planificacion = 0;  // seconds until the transfer phase began
    int con_error = 0;         // items the run could not bring to Drive
};

// `velmolark-bench motor-run URL TOKEN DATOS LOCAL ID_DESTINO HILOS`: one full
// run in a fresh process, so its peak memory is the engine's alone.
int bench_motor_run(int argc, char** argv) {
    if (argc < 7) {
        return 2;
    }
    // QCoreApplication keeps a reference to the count, so it needs a variable that lives as long
    // as app. The value 1 shows Qt only the first argument and hides the benchmark's own.
    int argc_qt = 1;
    QCoreApplication app(argc_qt, argv);
    ::setenv("VELMOLARK_GOOGLE_API_URL", argv[1], 1);
    const std::string token = argv[2];
    const std::string datos = argv[3];
    CarpetaSincronizada carpeta = CarpetaSincronizada::nueva(argv[4], "Bench");
    // Ties the local folder to the Drive folder the caller has already created.
    carpeta.id_drive = argv[5];
    const int hilos = std::atoi(argv[6]);

    auto inicio = Reloj::now();
    // Loaded after the clock starts, so reading the cache is part of the run. The directory
    // outlives the process: a second run on the same one finds the cache of the first, and callers
    // that delete sync_cache.json get the lost-cache case.
    GestorCache cache(datos + "/sync_cache.json", datos + "/sync_folders.json");
    WorkerThread worker({carpeta}, "", false, hilos, {}, &cache, nullptr);
    DatosCredencial credencial;
    credencial.token = token;
    auto credenciales = std::make_shared<Credenciales>(credencial);
    // The lambda holds a copy of the shared pointer, so the credentials live as long as the worker
    // can ask for them.
    worker.establecer_fuente_credenciales([credenciales] { return credenciales; });
    // Planning's Drive requests in flight and their combining, to compare settings.
    if (const char* listados = std::getenv("VELMOLARK_BENCH_LISTADOS")) {
        // Settings of this kind come through the environment, which popen passes on, so they can
        // be given to the parent benchmark. They are made before start(), while the worker's
        // thread does not exist yet.
        worker.establecer_listados_simultaneos(std::atoi(listados));
    }
    if (const char* combinados = std::getenv("VELMOLARK_BENCH_COMBINADOS")) {
        // Only "0" turns it off; any other text turns it on.
        worker.establecer_listados_combinados(std::string(combinados) != "0");
    }
    // 0: the whole tree is planned before the first upload leaves.
    if (const char* durante = std::getenv("VELMOLARK_BENCH_SUBIDAS_DURANTE")) {
        worker.establecer_subidas_durante_planificacion(std::string(durante) != "0");
    }
    // The run's upload limit, in bytes per second.
    if (const char* limite = std::getenv("VELMOLARK_BENCH_LIMITE_SUBIDA")) {
        worker.establecer_limite_subida(std::atoll(limite));
    }
    bool completado = false;
    double planificacion = -1;
    // Direct connections run the slots in the emitting thread. This thread sits in wait() without
    // an event loop, so queued ones would not be delivered. The variables are read only after
    // wait(), when the worker's thread can no longer write them.
    QObject::connect(
        &worker, &WorkerThread::completado, &worker, [&](bool v) { completado = v; },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::estado_general, &worker,
        [&](const QString& estado) {
            // The engine's status text marks the end of planning. Without a match planificacion
            // stays at -1, and the total time is printed in its place.
            if (estado.startsWith("Sincronizando:")) {
                planificacion = segundos_desde(inicio);
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::mensaje, &worker,
        [](const QString& m) {
            // Goes to stderr because the parent parses stdout: a stray line there would spoil its
            // fscanf.
            if (m.startsWith("[Fallo]") || m.startsWith("[Error")) {
                std::fprintf(stderr, "%s\n", m.toStdString().c_str());
            }
        },
        Qt::DirectConnection);
    worker.start();
    worker.wait();
    double segundos = segundos_desde(inicio);
    // One line, read by position: ejecutar_en_hijo takes the eight values, correr in the hash
    // benchmark the first five. Order and types must stay in step with both, and a new value
    // belongs at the end.
    std::printf("%.6f %d %d %zu %zu %.1f %.6f %d\n", segundos, completado ? 1 : 0,
                worker.md5_calculados(), worker.tareas_pendientes().size(),
                worker.tareas_eliminar().size(), memoria_pico_mib(),
                planificacion < 0 ? segundos : planificacion, worker.elementos_con_error());
    return completado ? 0 : 1;
}

// Runs motor-run and turns its line into a ResultadoRun, blocking until the child has ended. popen
// captures only stdout, so the engine's failure messages still reach the terminal.
ResultadoRun ejecutar_en_hijo(const std::string& url, const std::string& token,
                              const std::string& datos, const std::string& local,
                              const std::string& destino, int hilos) {
    std::error_code ec;
    std::string programa = fs::read_symlink("/proc/self/exe", ec).string();
    // A profiler can be put in front of each run: VELMOLARK_BENCH_PREFIJO="perf record -g".
    const char* prefijo = std::getenv("VELMOLARK_BENCH_PREFIJO");
    // The prefix stays unquoted so that the shell splits it into words, while paths, URL and token
    // are quoted one by one. Without a prefix the command starts with a blank, which the shell
    // ignores.
    std::string orden = std::string(prefijo ? prefijo : "") + " " + comillas(programa) +
                        " motor-run " + comillas(url) + " " + comillas(token) + " " +
                        comillas(datos) + " " + comillas(local) + " " + comillas(destino) + " " +
                        std::to_string(hilos);
    ResultadoRun r;
    std::FILE* hijo = ::popen(orden.c_str(), "r");
    if (!hijo) {
        return r;
    }
    int completado = 0;
    // Fewer than eight values means that the child died or refused its arguments. The fields read
    // up to that point keep their values.
    if (std::fscanf(hijo, "%lf %d %d %d %d %lf %lf %d", &r.segundos, &completado, &r.md5,
                    &r.subidas, &r.limpiezas, &r.pico_mib, &r.planificacion, &r.con_error) != 8) {
        r.segundos = -1;
    }
    // Completion comes from the printed flag; the exit status that pclose returns is not used.
    r.completado = completado == 1;
    ::pclose(hijo);
    return r;
}

// ---------------------------------------------------------------- plain peers

std::size_t descartar(char*, std::size_t tam, std::size_t n, void*) {
    // libcurl takes any count other than the one it offered as a write error, so the whole size is
    // reported back.
    return tam * n;
}

// Owns a handle and the header list that the handle only points to. The list has to live through
// the transfers, so both are released together at the end. A copy of this object would free them
// twice.
struct ClienteCurl {
    CURL* curl = curl_easy_init();
    curl_slist* cabeceras = nullptr;
    ~ClienteCurl() {
        curl_slist_free_all(cabeceras);
        curl_easy_cleanup(curl);
    }
};

// The same multipart uploads the engine sends, from `hilos` threads, each
// with one handle kept for its whole life.
double subir_con_curl(const std::string& url, const std::string& token,
                      const std::vector<std::string>& archivos, const std::string& destino,
                      int hilos) {
    // Shared work counter: the atomic increment hands an index to one thread only, so no file goes
    // up twice and faster threads take more of them.
    std::atomic<std::size_t> siguiente{0};
    std::atomic<int> fallos{0};
    auto inicio = Reloj::now();
    std::vector<std::thread> grupo;
    for (int h = 0; h < hilos; ++h) {
        grupo.emplace_back([&] {
            ClienteCurl c;
            c.cabeceras =
                curl_slist_append(c.cabeceras, ("Authorization: Bearer " + token).c_str());
            c.cabeceras = curl_slist_append(
                c.cabeceras, "Content-Type: multipart/related; boundary=limite_bench");
            // An empty Expect header stops libcurl from asking for a 100 Continue first, which
            // could cost a wait on an upload.
            c.cabeceras = curl_slist_append(c.cabeceras, "Expect:");
            const std::string destino_url =
                url + "/upload/drive/v3/files?uploadType=multipart&fields=id%2Cname%2Cmd5Checksum";
            for (;;) {
                std::size_t i = siguiente++;
                if (i >= archivos.size()) {
                    break;
                }
                std::ifstream entrada(archivos[i], std::ios::binary);
                std::string contenido((std::istreambuf_iterator<char>(entrada)), {});
                // Put together without JSON escaping, which fits the generated names such as
                // f12.bin: they hold no quotes or backslashes.
                std::string cuerpo =
                    "--limite_bench\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                    "{\"name\":\"" +
                    fs::path(archivos[i]).filename().string() + "\",\"parents\":[\"" + destino +
                    "\"]}\r\n--limite_bench\r\nContent-Type: application/octet-stream\r\n\r\n" +
                    contenido + "\r\n--limite_bench--\r\n";
                curl_easy_setopt(c.curl, CURLOPT_URL, destino_url.c_str());
                curl_easy_setopt(c.curl, CURLOPT_HTTPHEADER, c.cabeceras);
                // POSTFIELDS keeps the pointer and does not copy, so cuerpo has to live until
                // curl_easy_perform returns. The size is given explicitly because the generated
                // content can hold zero bytes, where a strlen would stop.
                curl_easy_setopt(c.curl, CURLOPT_POSTFIELDS, cuerpo.data());
                curl_easy_setopt(c.curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(cuerpo.size()));
                curl_easy_setopt(c.curl, CURLOPT_WRITEFUNCTION, descartar);
                long estado = 0;
                if (curl_easy_perform(c.curl) != CURLE_OK ||
                    curl_easy_getinfo(c.curl, CURLINFO_RESPONSE_CODE, &estado) != CURLE_OK ||
                    estado != 200) {
                    ++fallos;
                }
            }
        });
    }
    // The threads use these locals by reference, so they are joined before the time is taken and
    // before the function can return.
    for (auto& t : grupo) {
        t.join();
    }
    double segundos = segundos_desde(inicio);
    if (fallos > 0) {
        std::fprintf(stderr, "curl: %d subidas fallidas\n", fallos.load());
    }
    return segundos;
}

// The listings a no-change run needs, one files.list per folder, sequential.
double listar_con_curl(const std::string& url, const std::string& token,
                       const std::vector<std::string>& carpetas) {
    ClienteCurl c;
    c.cabeceras = curl_slist_append(c.cabeceras, ("Authorization: Bearer " + token).c_str());
    auto inicio = Reloj::now();
    for (const auto& id : carpetas) {
        // Length 0 lets libcurl measure the string. The result belongs to the caller: it is copied
        // into direccion and then released with curl_free.
        char* q =
            curl_easy_escape(c.curl, ("'" + id + "' in parents and trashed=false").c_str(), 0);
        std::string direccion =
            url + "/drive/v3/files?q=" + q +
            "&spaces=drive&pageSize=1000&fields=nextPageToken%2C%20files(id%2C%"
            "20name%2C%20mimeType%2C%20md5Checksum%2C%20size%2C%20modifiedTime)";
        curl_free(q);
        // One handle serves the folders in turn, so its connection can be reused and the figure is
        // not mostly the cost of connecting.
        curl_easy_setopt(c.curl, CURLOPT_URL, direccion.c_str());
        curl_easy_setopt(c.curl, CURLOPT_HTTPHEADER, c.cabeceras);
        curl_easy_setopt(c.curl, CURLOPT_WRITEFUNCTION, descartar);
        curl_easy_perform(c.curl);
    }
    return segundos_desde(inicio);
}

double tiempo_de_orden(const std::string& orden) {
    auto inicio = Reloj::now();
    int estado = std::system(orden.c_str());
    double segundos = segundos_desde(inicio);
    if (estado != 0) {
        std::fprintf(stderr, "falló: %s\n", orden.c_str());
    }
    return segundos;
}

std::vector<std::string> archivos_de(const std::string& raiz) {
    std::vector<std::string> archivos;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        if (e.is_regular_file()) {
            archivos.push_back(e.path().string());
        }
    }
    return archivos;
}

std::vector<std::string> carpetas_drive(emulador::AlmacenDrive& almacen, const std::string& raiz) {
    // Breadth first over a list that grows while it is read: folders found are appended and
    // visited later. An index is used because push_back can invalidate iterators. The result
    // starts with raiz itself and leaves out trashed folders with what is below them.
    std::vector<std::string> ids{raiz};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (const auto& hijo : almacen.hijos(ids[i])) {
            if (hijo.es_carpeta() && !hijo.papelera) {
                ids.push_back(hijo.id);
            }
        }
    }
    return ids;
}

// ---------------------------------------------------------------- the benchmark

int bench_motor(int argc, char** argv) {
    const int archivos = opcion_entera(argc, argv, "--archivos", 100000);
    const int superiores = opcion_entera(argc, argv, "--superiores", 100);
    const int subcarpetas = opcion_entera(argc, argv, "--subcarpetas", 50);
    const int grande_mib = opcion_entera(argc, argv, "--grande-mib", 1024);
    const int hilos = 5;
    const double par_qt = 24.0;  // small files/s of a well-known Qt sync client on loopback
    curl_global_init(CURL_GLOBAL_DEFAULT);

    fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_motor_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const std::string local = (base / "local").string();
    const std::string datos = (base / "datos").string();
    fs::create_directories(datos);

    std::printf("Generating %d files of 2 KiB in %d folders...\n", archivos,
                superiores * (subcarpetas + 1));
    std::fflush(stdout);
    Arbol arbol = generar_arbol(local, archivos, superiores, subcarpetas, 2048);

    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    opciones.limite_registro = 1000;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    const std::string url = drive.url_base();
    const std::string token = drive.emitir_token_acceso(24 * 3600);
    // The three tree runs share this destination, which is why the second and third find the files
    // of the first.
    const std::string destino = drive.almacen().crear_carpeta("Bench");

    // 1. Everything new.
    drive.registro().limpiar();
    // datos is still empty, so the engine starts without a cache. This run writes the one that the
    // next run reads, so the order of the three cannot be changed.
    ResultadoRun inicial = ejecutar_en_hijo(url, token, datos, local, destino, hilos);
    // Read before the peer starts, as its uploads go to the same emulator and log.
    std::size_t subidas_inicial = drive.registro().contar(TipoPeticion::SUBIDA);
    std::vector<std::string> lista = archivos_de(local);
    // A folder apart, so that the peer's copies do not appear in the listings of the engine's
    // later runs.
    const std::string destino_curl = drive.almacen().crear_carpeta("Bench curl");
    double curl_subida = subir_con_curl(url, token, lista, destino_curl, hilos);
    double ours_fps = arbol.archivos / inicial.segundos;
    double curl_fps = arbol.archivos / curl_subida;

    // 2. Nothing changed, warm cache.
    drive.registro().limpiar();
    ResultadoRun sin_cambios = ejecutar_en_hijo(url, token, datos, local, destino, hilos);
    // Taken before listar_con_curl adds requests of its own.
    std::size_t peticiones = drive.registro().total();
    std::size_t listados = drive.registro().contar(TipoPeticion::LISTAR);
    std::size_t subidas_sin_cambios = drive.registro().contar(TipoPeticion::SUBIDA);
    // Reads the size and modification time of the paths in the tree, the local half of what a
    // no-change run has to find out.
    double find = tiempo_de_orden("find " + comillas(local) + " -printf '%s %T@\\n' > /dev/null");
    // carpetas_drive walks the store before the call begins, so only the HTTP listings are timed.
    // The peer is the sum of both halves: 0.5 s of find and 1.5 s of listings against an engine
    // run of 3 s give a ratio of 1.50.
    double curl_listados = listar_con_curl(url, token, carpetas_drive(drive.almacen(), destino));

    // 3. Cache lost, tree unchanged.
    fs::remove(fs::path(datos) / "sync_cache.json");
    drive.registro().limpiar();
    // Without the cache but with the same files on Drive, the engine has to compare digests to
    // find that nothing needs sending.
    ResultadoRun perdida = ejecutar_en_hijo(url, token, datos, local, destino, hilos);
    std::size_t subidas_perdida = drive.registro().contar(TipoPeticion::SUBIDA);
    double openssl = tiempo_de_orden("find " + comillas(local) +
                                     " -type f -print0 | xargs -0 openssl md5 > /dev/null");
    double mb = static_cast<double>(arbol.bytes) / (1024.0 * 1024.0);

    std::printf(
        "\nEngine against the in-process emulator, %d files of 2 KiB in %d folders, %d workers\n",
        arbol.archivos, arbol.carpetas, hilos);
    std::printf("| run | ours | peer | ratio | target |\n|---|---|---|---|---|\n");
    std::printf(
        "| first full run (all new) | %.0f files/s (%.1f s, %zu uploads) | Qt client %.0f files/s "
        "| %.1fx | >= 10x |\n",
        ours_fps, inicial.segundos, subidas_inicial, par_qt, ours_fps / par_qt);
    std::printf("| first full run: planning (walk, %d folders made, listings) | %.1f s | | | |\n",
                arbol.carpetas, inicial.planificacion);
    std::printf(
        "| first full run vs plain libcurl, 5 threads | %.0f files/s | %.0f files/s (%.1f s) | "
        "%.2f | >= 0.7 |\n",
        ours_fps, curl_fps, curl_subida, ours_fps / curl_fps);
    // Here the ratio is the engine's time over the peer's, so lower is better; in the throughput
    // rows higher is better.
    std::printf(
        "| no-change run, warm cache | %.2f s, %zu requests (%zu listings), %d MD5, %zu uploads, "
        "peak %.0f MiB | find %.2f s + curl listings %.2f s = %.2f s | %.2f | <= 2, < 150 MiB |\n",
        sin_cambios.segundos, peticiones, listados, sin_cambios.md5, subidas_sin_cambios,
        sin_cambios.pico_mib, find, curl_listados, find + curl_listados,
        sin_cambios.segundos / (find + curl_listados));
    std::printf(
        "| cache lost, tree unchanged | %.1f MB/s (%.2f s, %d MD5, %zu uploads) | openssl md5 %.1f "
        "MB/s (%.2f s) | %.2f | >= 0.8, 0 uploads |\n",
        mb / perdida.segundos, perdida.segundos, perdida.md5, subidas_perdida, mb / openssl,
        openssl, openssl / perdida.segundos);

    // 4. One large file.
    if (grande_mib > 0) {
        const std::string local_grande = (base / "grande").string();
        const std::string datos_grande = (base / "datos_grande").string();
        fs::create_directories(local_grande);
        fs::create_directories(datos_grande);
        const std::string archivo = local_grande + "/grande.bin";
        {
            std::vector<char> bloque(8 * 1024 * 1024);
            std::uint64_t estado = 1;
            for (std::size_t k = 0; k + 8 <= bloque.size(); k += 8) {
                estado = estado * 6364136223846793005ull + 1442695040888963407ull;
                std::memcpy(&bloque[k], &estado, 8);
            }
            std::ofstream salida(archivo, std::ios::binary);
            // Whole blocks of 8 MiB: 1024 writes 128 of them, 20 writes 2.
            for (int i = 0; i < grande_mib / 8; ++i) {
                // One byte changes per block, so that neighbouring blocks are not identical.
                bloque[0] = static_cast<char>(i);
                salida.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
            }
        }
        const double tamano_mb = static_cast<double>(fs::file_size(archivo)) / (1024.0 * 1024.0);
        const std::string destino_grande = drive.almacen().crear_carpeta("Bench grande");
        // Its own data directory and destination keep the tree's cache out of it. One worker, as
        // there is one file and the peer sends it in one transfer.
        ResultadoRun grande =
            ejecutar_en_hijo(url, token, datos_grande, local_grande, destino_grande, 1);

        // The peer: one PUT of the whole file to a resumable session.
        std::string sesion_orden =
            "curl -s -D - -o /dev/null -X POST -H 'Authorization: Bearer " + token +
            "' -H 'Content-Type: application/json' -H 'X-Upload-Content-Length: " +
            std::to_string(fs::file_size(archivo)) + "' -d '{\"name\":\"grande-curl.bin\"}' '" +
            url +
            "/upload/drive/v3/files?uploadType=resumable' | grep -i '^location:' | tr -d '\\r' | "
            "cut -d' ' -f2";
        // The shell pipeline leaves only the session's address, cut from the Location header; this
        // stays empty if the POST gave none.
        std::string sesion;
        if (std::FILE* p = ::popen(sesion_orden.c_str(), "r")) {
            char linea[2048];
            if (std::fgets(linea, sizeof(linea), p)) {
                sesion = linea;
                // The line end would otherwise land inside the quoted address of the next command.
                while (!sesion.empty() && (sesion.back() == '\n' || sesion.back() == '\r')) {
                    sesion.pop_back();
                }
            }
            ::pclose(p);
        }
        // Sends the file in one request where the engine sends chunks, so the ratio includes what
        // the chunking costs.
        double curl_put =
            tiempo_de_orden("curl -s -o /dev/null -H 'Authorization: Bearer " + token + "' -T " +
                            comillas(archivo) + " " + comillas(sesion));
        std::printf(
            "| one %.0f MiB file, resumable in 8 MiB chunks | %.0f MB/s (%.2f s), peak %.0f MiB | "
            "curl -T %.0f MB/s (%.2f s) | %.2f | >= 0.7, flat memory |\n",
            tamano_mb, tamano_mb / grande.segundos, grande.segundos, grande.pico_mib,
            tamano_mb / curl_put, curl_put, curl_put / grande.segundos);
    }
    std::printf("\nAll runs completed: %s\n",
                inicial.completado && sin_cambios.completado && perdida.completado ? "yes" : "NO");
    drive.detener();
    fs::remove_all(base);
    return 0;
}

// ---------------------------------------------------------------- real-world latency and quota

// Each figure is a ratio to a floor computed in the same run: the time the
// same requests would take one after another at the emulator's latency, or
// the writes divided by the quota.
int bench_latencia(int argc, char** argv) {
    const int latencia_ms = opcion_entera(argc, argv, "--latencia-ms", 50);
    const int archivos = opcion_entera(argc, argv, "--archivos", 2000);
    const int superiores = opcion_entera(argc, argv, "--superiores", 10);
    const int subcarpetas = opcion_entera(argc, argv, "--subcarpetas", 20);
    const int hilos = opcion_entera(argc, argv, "--hilos", 5);
    const int cuota = opcion_entera(argc, argv, "--cuota", 3);
    const int archivos_cuota = opcion_entera(argc, argv, "--archivos-cuota", 200);
    const int carpetas_cuota = opcion_entera(argc, argv, "--carpetas-cuota", 5);
    const int hilos_cuota = opcion_entera(argc, argv, "--hilos-cuota", 10);
    const double latencia = latencia_ms / 1000.0;

    fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_latencia_" + std::to_string(::getpid()));
    fs::remove_all(base);
    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    opciones.limite_registro = 1000;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    const std::string url = drive.url_base();
    const std::string token = drive.emitir_token_acceso(24 * 3600);
    std::printf("| case | ours | floor | ratio | target |\n|---|---|---|---|---|\n");

    if (archivos > 0) {
        const std::string local = (base / "local").string();
        const std::string datos = (base / "datos").string();
        fs::create_directories(datos);
        Arbol arbol = generar_arbol(local, archivos, superiores, subcarpetas, 2048);
        const int carpetas = arbol.carpetas + 1;  // the destination is listed too
        const std::string destino = drive.almacen().crear_carpeta("Latencia");
        // Latency is switched on after the destination is made and off again after the second run,
        // so that the quota case below starts without it.
        drive.fallos().establecer_retardo(std::chrono::milliseconds(latencia_ms));

        drive.registro().limpiar();
        ResultadoRun inicial = ejecutar_en_hijo(url, token, datos, local, destino, hilos);
        const std::size_t peticiones_inicial = drive.registro().total();
        // Three requests for each folder in sequence, then the files shared among the workers.
        // With the defaults, 210 folders at 50 ms make 31.5 s and 2000 files over 5 workers 20 s:
        // a floor of 51.5 s, of which the target allows half.
        const double suelo_inicial =
            3.0 * arbol.carpetas * latencia + arbol.archivos * latencia / hilos;
        drive.registro().limpiar();
        ResultadoRun sin_cambios = ejecutar_en_hijo(url, token, datos, local, destino, hilos);
        const std::size_t listados = drive.registro().contar(TipoPeticion::LISTAR);
        // One listing per folder, one after another: 211 * 0.05 = 10.55 s, so the target of 0.125
        // asks for about 1.3 s.
        const double suelo_sin_cambios = carpetas * latencia;
        drive.fallos().establecer_retardo(std::chrono::milliseconds(0));

        std::printf(
            "| %d ms, %d folders / %d files: first run, %d workers | %.2f s (planning %.2f s, "
            "%zu requests, %d failed) | %.2f s | %.3f | <= 0.5 |\n",
            latencia_ms, carpetas, arbol.archivos, hilos, inicial.segundos, inicial.planificacion,
            peticiones_inicial, inicial.con_error, suelo_inicial, inicial.segundos / suelo_inicial);
        std::printf(
            "| %d ms, %d folders / %d files: no-change run | %.2f s (%zu listings, %d uploads) | "
            "%.2f s | %.3f | <= 0.125 |\n",
            latencia_ms, carpetas, arbol.archivos, sin_cambios.segundos, listados,
            sin_cambios.subidas, suelo_sin_cambios, sin_cambios.segundos / suelo_sin_cambios);
        std::fflush(stdout);
        if (!inicial.completado || !sin_cambios.completado) {
            std::printf("A latency run did not complete\n");
        }
    }

    if (archivos_cuota > 0 && cuota > 0) {
        const std::string local = (base / "cuota").string();
        const std::string datos = (base / "datos_cuota").string();
        fs::create_directories(datos);
        std::string bloque(2048, 'q');
        for (int i = 0; i < archivos_cuota; ++i) {
            const fs::path dir = fs::path(local) / ("c" + std::to_string(i % carpetas_cuota));
            fs::create_directories(dir);
            // The two low bytes of the index, which keep the contents different for up to 65536
            // files; 300 gives 44 and 1.
            bloque[0] = static_cast<char>(i);
            bloque[1] = static_cast<char>(i >> 8);
            std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << bloque;
        }
        const std::string destino = drive.almacen().crear_carpeta("Cuota");
        // A token of its own: a fresh bucket, as for a user who starts a run.
        const std::string token_cuota = drive.emitir_token_acceso(24 * 3600);
        // Set after the destination has been created, so that this write falls outside the limit.
        drive.cuota().establecer(cuota);
        drive.registro().limpiar();
        ResultadoRun r = ejecutar_en_hijo(url, token_cuota, datos, local, destino, hilos_cuota);
        std::size_t rechazadas = 0;
        // No faults are set in this benchmark, so a 403 in the log stands for a write that the
        // quota refused.
        for (const auto& peticion : drive.registro().todas()) {
            rechazadas += peticion.estado == 403 ? 1 : 0;
        }
        drive.cuota().establecer(0);
        // Creating a folder is a write too: 200 files and 5 folders at 3 per second make a floor
        // of 68.3 s, and the target allows 1.3 times that, 88.8 s.
        const int escrituras = archivos_cuota + carpetas_cuota;
        const double suelo = static_cast<double>(escrituras) / cuota;
        std::printf(
            "| write quota %d/s, %d workers, %d files in %d folders | %.2f s, %d failed, %zu "
            "writes refused | %.2f s (%d writes / %d per s) | %.3f | <= 1.3, 0 failed |\n",
            cuota, hilos_cuota, archivos_cuota, carpetas_cuota, r.segundos, r.con_error, rechazadas,
            suelo, escrituras, cuota, r.segundos / suelo);
    }
    std::printf("(machine load average at the end: %s)\n", carga_media().c_str());
    drive.detener();
    fs::remove_all(base);
    return 0;
}

RegistroBench registro_latencia("latencia", bench_latencia);

// ---------------------------------------------------------------- scattered refusals

// Drive refuses a few requests at random well below any quota. The same small
// tree is uploaded without faults, then with a share of rate-limit answers,
// then with a mix of server errors and rate-limit answers; each figure is a
// ratio to the run without faults, at the same latency.
int bench_fallos(int argc, char** argv) {
    const int latencia_ms = opcion_entera(argc, argv, "--latencia-ms", 50);
    const int archivos = opcion_entera(argc, argv, "--archivos", 300);
    const int carpetas = opcion_entera(argc, argv, "--carpetas", 10);
    const int hilos = opcion_entera(argc, argv, "--hilos", 5);
    const int semilla = opcion_entera(argc, argv, "--semilla", 7);

    fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_fallos_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const std::string local = (base / "local").string();
    std::string bloque(2048, 'f');
    for (int i = 0; i < archivos; ++i) {
        const fs::path dir = fs::path(local) / ("c" + std::to_string(i % carpetas));
        fs::create_directories(dir);
        bloque[0] = static_cast<char>(i);
        bloque[1] = static_cast<char>(i >> 8);
        std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << bloque;
    }
    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    // Refusals are counted from the log's entries after a run, so the limit is set far above the
    // 310 writes of the default tree.
    opciones.limite_registro = 100000;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    // Stays on for the three cases, since they are compared with one another.
    drive.fallos().establecer_retardo(std::chrono::milliseconds(latencia_ms));
    const std::string url = drive.url_base();
    const std::string token = drive.emitir_token_acceso(24 * 3600);

    // One row of the table: the share of requests to refuse, the statuses to answer with, and the
    // highest ratio aimed at, where 0 means no target.
    struct Caso {
        const char* nombre;
        double probabilidad;
        std::vector<int> estados;
        double objetivo;
    };
    // The case without faults has to come first, as the others divide by its time.
    const Caso casos[] = {
        {"no faults", 0.0, {}, 0},
        {"2 % rate-limit answers (429, 403)", 0.02, {429, 403}, 1.3},
        {"10 % mixed (503, 500, 429, 403)", 0.10, {503, 500, 429, 403}, 2.0},
    };
    std::printf(
        "\nScattered refusals: %d files of 2 KiB in %d folders, %d workers, %d ms per "
        "request\n",
        archivos, carpetas, hilos, latencia_ms);
    std::printf(
        "| case | time | requests refused | failed items | ratio | target |\n"
        "|---|---|---|---|---|---|\n");
    double sin_fallos = 0;
    int numero = 0;
    for (const Caso& caso : casos) {
        // A new data directory and a new destination make each case a first full run; otherwise
        // the second would find its files already on Drive.
        const std::string datos = (base / ("datos" + std::to_string(++numero))).string();
        fs::create_directories(datos);
        const std::string destino =
            drive.almacen().crear_carpeta("Fallos " + std::to_string(numero));
        drive.fallos().fallar_al_azar(caso.probabilidad, static_cast<std::uint32_t>(semilla),
                                      caso.estados);
        drive.registro().limpiar();
        ResultadoRun r = ejecutar_en_hijo(url, token, datos, local, destino, hilos);
        drive.fallos().fallar_al_azar(0.0, 0);
        std::size_t rechazadas = 0;
        for (const auto& peticion : drive.registro().todas()) {
            rechazadas += peticion.estado >= 400 ? 1 : 0;
        }
        if (caso.probabilidad == 0) {
            sin_fallos = r.segundos;
        }
        // The case without faults gives 1.00. If it failed, its time is -1 and the ratio is
        // printed as 0 instead of a meaningless number.
        const double ratio = sin_fallos > 0 ? r.segundos / sin_fallos : 0;
        // std::to_string writes 1.300000, of which three characters keep 1.3; the temporary string
        // lives until printf returns.
        std::printf(
            "| %s | %.2f s%s | %zu | %d | %.2f | %s |\n", caso.nombre, r.segundos,
            r.completado ? "" : " (did not complete)", rechazadas, r.con_error, ratio,
            caso.objetivo > 0 ? ("<= " + std::to_string(caso.objetivo).substr(0, 3)).c_str() : "");
        std::fflush(stdout);
    }
    std::printf("(machine load average at the end: %s)\n", carga_media().c_str());
    drive.detener();
    fs::remove_all(base);
    return 0;
}

RegistroBench registro_fallos("fallos", bench_fallos);

// ---------------------------------------------------------------- upload limit

// One file of `--mib` MiB (resumable, in chunks) and the same bytes as 2 MiB
// files over 4 workers (single requests), each under the run's upload limit:
// the time against bytes ÷ limit.
int bench_limite(int argc, char** argv) {
    const int kib_s = opcion_entera(argc, argv, "--kib-s", 512);
    const int mib = opcion_entera(argc, argv, "--mib", 4);
    fs::path base =
        fs::temp_directory_path() / ("velmolark_bench_limite_" + std::to_string(::getpid()));
    fs::remove_all(base);
    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    emulador::EmuladorDrive drive(opciones);
    drive.iniciar();
    const std::string url = drive.url_base();
    const std::string token = drive.emitir_token_acceso(24 * 3600);
    ::setenv("VELMOLARK_BENCH_LIMITE_SUBIDA", std::to_string(kib_s * 1024).c_str(), 1);
    std::printf("| case | time | bytes / limit | ratio | target |\n|---|---|---|---|---|\n");
    // Widened before multiplying, as 2048 MiB would already exceed an int.
    const std::int64_t total = static_cast<std::int64_t>(mib) * 1024 * 1024;
    struct Caso {
        const char* nombre;
        // Files that share the total between them, so both cases send the same amount.
        int archivos;
        int hilos;
    };
    // With 4 MiB the second case has four files of 1 MiB, one for each worker. The limit is the
    // run's, so it has to hold for the parallel uploads together and not for each worker.
    const Caso casos[] = {{"one file, resumable chunks, 1 worker", 1, 1},
                          {"files of 1 MiB or less, 4 workers", std::max(1, mib), 4}};
    int numero = 0;
    for (const Caso& caso : casos) {
        const std::string local = (base / ("local" + std::to_string(++numero))).string();
        const std::string datos = (base / ("datos" + std::to_string(numero))).string();
        fs::create_directories(local);
        fs::create_directories(datos);
        std::string contenido(static_cast<std::size_t>(total / caso.archivos), 'x');
        for (int i = 0; i < caso.archivos; ++i) {
            contenido[0] = static_cast<char>(i);
            std::ofstream(fs::path(local) / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
                << contenido;
        }
        const std::string destino =
            drive.almacen().crear_carpeta("Limite " + std::to_string(numero));
        ResultadoRun r = ejecutar_en_hijo(url, token, datos, local, destino, caso.hilos);
        // 4 MiB at 512 KiB/s is 8 s. A ratio under 1 means that the run went faster than the
        // limit, one over 1.3 that it left too much of it unused.
        const double ideal = static_cast<double>(total) / (kib_s * 1024.0);
        std::printf("| %d MiB at %d KiB/s: %s | %.2f s%s | %.2f s | %.2f | 1 - 1.3 |\n", mib, kib_s,
                    caso.nombre, r.segundos, r.completado ? "" : " (did not complete)", ideal,
                    r.segundos / ideal);
        std::fflush(stdout);
    }
    ::unsetenv("VELMOLARK_BENCH_LIMITE_SUBIDA");
    drive.detener();
    fs::remove_all(base);
    return 0;
}

RegistroBench registro_limite("limite", bench_limite);

RegistroBench registro("motor", bench_motor);
// ejecutar_en_hijo and correr in the hash benchmark both start their children by this name, so a
// change here has to be made in their commands too.
RegistroBench registro_run("motor-run", bench_motor_run);

}  // namespace
