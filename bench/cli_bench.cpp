/*
 * Runs the command-line program against a Drive emulator living in this process and measures the
 * outcome. The EntornoCliBench constructor exports the emulator's addresses through the
 * environment, so it comes before lanzar_cli and the object must outlive the child. preparar_datos
 * writes the configuration and credential that the child finds in its data directory. After the
 * launch only the process id links the child to the functions that wait for it or sample it
 * through /proc. comparar_con_drive walks the local tree and the emulator's store side by side,
 * then checks the caches on disk, gathering everything in one Comparacion.
 */
#include "cli_bench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/archivos_datos.h"
#include "core/cache.h"
#include "services/credenciales.h"
#include "utils/md5_archivo.h"
#include "utils/rutas.h"
#include "utils/seguridad_local.h"

// POSIX leaves this declaration to the program. posix_spawn takes the environment as an argument,
// and changes made with setenv show up here.
extern char** environ;

namespace fs = std::filesystem;

// The variables are set for the whole process and overwrite earlier values, so with two of these
// objects alive the later one decides where new children connect.
EntornoCliBench::EntornoCliBench(const std::string& base) {
    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    opciones.limite_registro = 20000;
    drive_ = std::make_unique<emulador::EmuladorDrive>(opciones);
    drive_->iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive_->url_base().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_AUTH_URL", drive_->url_autorizacion().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_TOKEN_URL", drive_->url_token().c_str(), 1);
    fs::create_directories(base + "/local");
    ::setenv("LOCALAPPDATA", (base + "/local").c_str(), 1);
    ::setenv("VELMOLARK_ALMACEN_CLAVE", "archivo", 1);
    ::setenv("LANG", "es_ES.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    // No update check, no desktop: a program of a server.
    ::setenv("VELMOLARK_UPDATE_URL", "", 1);
}

// Only the emulator stops; the environment variables stay set. Children still running lose their
// server.
EntornoCliBench::~EntornoCliBench() {
    drive_->detener();
}

bool EntornoCliBench::preparar_datos(const std::string& datos, const std::string& local,
                                     const std::string& nombre_drive,
                                     const nlohmann::json& ajustes) {
    fs::create_directories(datos);
    // The additional braces make carpetas an array with one object in it. ordered_json writes the
    // keys in this order, where plain json would sort them.
    nlohmann::ordered_json config = {{"carpetas", {{{"local", local}, {"drive", nombre_drive}}}},
                                     {"ajustes", ajustes}};
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // child can read it.
    std::ofstream(fs::path(datos) / NOMBRE_ARCHIVO_CONFIG) << config.dump(4);
    DatosCredencial credencial;
    // The same 24 hours as expiry below, so the client and the emulator agree on how long the
    // token lasts.
    credencial.token = drive_->emitir_token_acceso(24 * 3600);
    credencial.refresh_token = drive_->oauth().agregar_token_refresco();
    credencial.token_uri = drive_->url_token();
    credencial.client_id = "cliente-bench";
    credencial.client_secret = "secreto-bench";
    credencial.scopes = {emulador::ALCANCE_DRIVE};
    credencial.expiry = static_cast<std::int64_t>(std::time(nullptr)) + 24 * 3600;
    return guardar_archivo_protegido((fs::path(datos) / ARCHIVO_TOKEN).string(),
                                     credencial.a_json().dump());
}

std::string ruta_cli() {
    if (const char* dada = std::getenv("VELMOLARK_CLI")) {
        return dada;
    }
    std::error_code ec;
    // From build/bench/program the two parent steps reach build, giving build/src/velmolark-cli.
    // If the link cannot be read the path is empty and the result is the relative
    // src/velmolark-cli.
    const fs::path propio = fs::read_symlink("/proc/self/exe", ec);
    return (propio.parent_path().parent_path() / "src" / "velmolark-cli").string();
}

pid_t lanzar_cli(const std::vector<std::string>& argumentos, const std::string& registro) {
    const std::string programa = ruta_cli();
    std::vector<std::string> todos = {programa};
    todos.insert(todos.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& a : todos) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // File actions run in the order they are added. Standard output must be open on the log before
    // it is duplicated onto standard error, so both share one open file and their lines keep their
    // order of writing.
    posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, registro.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&acciones, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error instead of setting errno, and pid is not reliable after a
    // failure, hence the reset.
    if (posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&acciones);
    return pid;
}

namespace {

// Follows the shell's convention: exit 3 gives 3, and an end by SIGTERM (15) gives 143.
int estado_de(int crudo) {
    if (WIFEXITED(crudo)) {
        return WEXITSTATUS(crudo);
    }
    return WIFSIGNALED(crudo) ? 128 + WTERMSIG(crudo) : -1;
}

}  // namespace

bool hijo_terminado(pid_t pid, int& estado) {
    int crudo = 0;
    // WNOHANG returns 0 while the child runs. Success also reaps the child, so true comes once per
    // child; later calls return false and leave estado alone.
    if (::waitpid(pid, &crudo, WNOHANG) == pid) {
        estado = estado_de(crudo);
        return true;
    }
    return false;
}

// Polls every 5 ms and checks at least once, even with 0 seconds. On a time-out the child is left
// running. Not for a child already reaped, which would use up the whole wait and give -1.
int esperar_hijo(pid_t pid, double segundos) {
    const auto limite = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<std::int64_t>(segundos * 1000));
    int estado = -1;
    while (!hijo_terminado(pid, estado)) {
        if (std::chrono::steady_clock::now() > limite) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return estado;
}

std::string Comparacion::resumen() const {
    std::ostringstream s;
    s << archivos_locales << " files, " << carpetas_locales << " folders; duplicates " << duplicados
      << ", missing " << faltan << ", content differs " << contenido_distinto << ", extra in Drive "
      << sobran << ", cache ids gone " << cache_sin_elemento << ", cache MD5 differs "
      << cache_md5_distinto << ", folder map broken " << carpetas_cache_rotas << ", destinations "
      << destinos;
    for (const auto& ejemplo : ejemplos) {
        s << "\n    " << ejemplo;
    }
    return s.str();
}

namespace {

void anotar(Comparacion& c, const std::string& que, const fs::path& ruta) {
    // Caps the examples at 20; the counters go on rising.
    if (c.ejemplos.size() < 20) {
        c.ejemplos.push_back(que + ": " + ruta.string());
    }
}

void comparar_carpeta(emulador::AlmacenDrive& almacen, const fs::path& local, const std::string& id,
                      Comparacion& c) {
    // A list per name, because Drive allows several items with the same name in one folder.
    std::map<std::string, std::vector<emulador::ElementoDrive>> en_drive;
    for (auto& hijo : almacen.hijos(id)) {
        if (!hijo.papelera) {
            en_drive[hijo.nombre].push_back(std::move(hijo));
        }
    }
    std::map<std::string, bool> locales;  // name → is a folder
    std::error_code ec;
    for (const auto& entrada : fs::directory_iterator(local, ec)) {
        locales[entrada.path().filename().string()] = entrada.is_directory(ec);
    }
    for (const auto& [nombre, elementos] : en_drive) {
        // Three items of one name add 2. If nothing local has that name, the same three also add 3
        // to sobran.
        c.duplicados += elementos.size() - 1;
        if (elementos.size() > 1) {
            anotar(c, "duplicate", local / nombre);
        }
        if (!locales.count(nombre)) {
            c.sobran += elementos.size();
            anotar(c, "extra in Drive", local / nombre);
        }
    }
    for (const auto& [nombre, es_carpeta] : locales) {
        const fs::path ruta = local / nombre;
        es_carpeta ? ++c.carpetas_locales : ++c.archivos_locales;
        auto it = en_drive.find(nombre);
        // A missing folder counts once; what lies below it is neither visited nor counted.
        if (it == en_drive.end()) {
            ++c.faltan;
            anotar(c, "missing in Drive", ruta);
            continue;
        }
        // Only the first of several equal names is compared as a folder; the others are already in
        // duplicados.
        const emulador::ElementoDrive& elemento = it->second.front();
        if (es_carpeta) {
            if (!elemento.es_carpeta()) {
                ++c.faltan;
                anotar(c, "a file in Drive for the folder", ruta);
            } else {
                comparar_carpeta(almacen, ruta, elemento.id, c);
            }
            continue;
        }
        const std::string md5 = calcular_md5_archivo(ruta.string()).value_or("");
        bool igual = false;
        // One matching file among equal names is enough, and a folder never matches.
        for (const auto& candidato : it->second) {
            igual = igual || (!candidato.es_carpeta() && candidato.md5 == md5);
        }
        if (!igual) {
            ++c.contenido_distinto;
            anotar(c, "content differs", ruta);
        }
    }
}

}  // namespace

Comparacion comparar_con_drive(emulador::AlmacenDrive& almacen, const std::string& local,
                               const std::string& nombre_drive, const std::string& datos) {
    Comparacion c;
    const MapaArchivos cache = cargar_mapa_archivos((fs::path(datos) / ARCHIVO_CACHE).string());
    const MapaCarpetas carpetas =
        cargar_mapa_carpetas((fs::path(datos) / ARCHIVO_CARPETAS).string());
    const std::string raiz_local = normalizar_ruta(local);

    std::string destino;
    for (const auto& hijo : almacen.hijos(almacen.id_raiz())) {
        if (!hijo.papelera && hijo.es_carpeta() && hijo.nombre == nombre_drive) {
            ++c.destinos;
            if (destino.empty()) {
                destino = hijo.id;
            }
        }
    }
    // The id in the folder map takes precedence over the first folder found by name, which settles
    // the choice when several share it.
    auto registrada = carpetas.find(raiz_local);
    if (registrada != carpetas.end()) {
        destino = registrada->second;
    }
    // With neither a folder of that name nor a registered id, destinos is 0 and limpia() is false.
    if (destino.empty()) {
        return c;
    }
    comparar_carpeta(almacen, raiz_local, destino, c);

    // Entries are checked whether or not their local file still exists, so one left behind for a
    // file trashed in Drive counts as a difference. Entries without an id are passed over.
    for (const auto& [ruta, entrada] : cache) {
        const EntradaCache e = entrada.a_entrada();
        if (!e.id || e.id->empty()) {
            continue;
        }
        auto elemento = almacen.obtener(*e.id);
        if (!elemento || elemento->papelera) {
            ++c.cache_sin_elemento;
            anotar(c, "cache id gone", ruta);
        } else if (e.md5 && *e.md5 != elemento->md5) {
            ++c.cache_md5_distinto;
            anotar(c, "cache MD5 differs", ruta);
        }
    }
    std::error_code ec;
    for (const auto& [ruta, id] : carpetas) {
        if (!fs::is_directory(ruta, ec)) {
            continue;  // a folder gone locally may keep its id until a mirror run
        }
        auto elemento = almacen.obtener(id);
        if (!elemento || elemento->papelera || !elemento->es_carpeta()) {
            ++c.carpetas_cache_rotas;
            anotar(c, "folder map broken", ruta);
        }
    }
    return c;
}

MuestraProceso muestrear_proceso(pid_t pid) {
    MuestraProceso m;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    std::string linea;
    while (std::getline(status, linea)) {
        // "VmRSS: 51200 kB" gives 50 MiB; stod skips the blanks and stops at the unit. For a
        // process that is gone the figures stay 0.
        if (linea.rfind("VmRSS:", 0) == 0) {
            m.rss_mib = std::stod(linea.substr(6)) / 1024.0;
        }
    }
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
        ++m.descriptores;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        while (std::getline(info, linea)) {
            // The kernel lists each watch as one such line in the fdinfo of its inotify
            // descriptor, so the sum over all descriptors is the number of watches.
            m.vigilancias_inotify += linea.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return m;
}

void escribir_archivo(const std::string& ruta, const std::string& contenido) {
    fs::create_directories(fs::path(ruta).parent_path());
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << contenido;
}
