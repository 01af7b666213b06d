// velmolark-drive-emulator: the Google Drive v3 and OAuth emulator as a
// program, for the demo and for trying requests by hand.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "drive_demo.h"
#include "emulador_drive.h"

namespace {

// The caller picks the stream: --help prints to standard output and exits with 0, while an unknown
// option prints the same text to standard error and exits with 2.
void uso(std::ostream& salida) {
    salida
        << "Uso: velmolark-drive-emulator [opciones]\n"
           "  --port N          puerto en 127.0.0.1 (0, el predeterminado: uno libre)\n"
           "  --latency-ms N    retardo añadido a cada petición (las peticiones\n"
           "                    simultáneas esperan a la vez, no en fila)\n"
           "  --write-quota N   escrituras por segundo y token de acceso (ráfaga de\n"
           "                    un segundo); las que sobran: 403 userRateLimitExceeded\n"
           "  --fault SPEC      fallo inyectado (repetible):\n"
           "                      KIND:STATUS[:COUNT[:REASON]]  p. ej. list:503:2\n"
           "                      random:PROB[:SEED]            p. ej. random:0.05:42\n"
           "                      drop:KIND[:COUNT]             p. ej. drop:create\n"
           "                      randomdrop:KIND:PROB[:SEED]   p. ej. randomdrop:create:0.05\n"
           "                      silentdrop:KIND[:COUNT], randomsilentdrop:KIND:PROB[:SEED]\n"
           "                                                    como drop, cerrando sin un byte\n"
           "                    KIND: list get create update upload about token auth delete any\n"
           "  --seed-tree DIR   precarga en Mi unidad una carpeta con el árbol DIR\n"
           "  --demo            Drive de ejemplo: carpetas, archivos y una cuenta con\n"
           "                    cuota en uso (la demostración de ./run.sh --demo)\n"
           "  --token TOKEN     token de acceso aceptado sin pasar por OAuth (repetible)\n"
           "  --no-auth         atiende Drive sin exigir token\n"
           "  --no-content      guarda solo tamaños y MD5, no el contenido\n"
           "  --client-id ID    exige este client_id en OAuth\n"
           "  --client-secret S exige este client_secret en OAuth\n"
           "  --help\n";
}

// Accepts a whole, non-negative int or ends the process with status 2, so callers need no error
// path. stoi stops at the first character it can't use: "80x" gives 80 with usado at 2, which
// differs from the length 3 and is refused. Empty, non-numeric and too large texts make stoi throw
// and end at the same message.
int entero(const std::string& opcion, const char* texto) {
    try {
        std::size_t usado = 0;
        int valor = std::stoi(texto, &usado);
        if (usado == std::string(texto).size() && valor >= 0)
            return valor;
    } catch (const std::exception&) {
    }
    std::cerr << "Valor no válido para " << opcion << ": " << texto << "\n";
    std::exit(2);
}

}  // namespace

// Options are collected first and applied later, because the emulator takes its options in the
// constructor and seeding needs the built store. Exit status is 0 after --help or a stop signal, 2
// for a bad command line and 1 when seeding or starting throws.
int main(int argc, char** argv) {
    emulador::OpcionesEmulador opciones;
    int latencia_ms = 0;
    int cuota_escrituras = 0;
    std::vector<std::string> fallos;
    std::vector<std::string> arboles;
    std::vector<std::string> tokens;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        std::string opcion = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. Call it once per
        // option: a second call would swallow the next argument. Whatever follows is taken as the
        // value, even if it begins with "--".
        auto argumento = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "Falta el valor de " << opcion << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (opcion == "--help" || opcion == "-h") {
            uso(std::cout);
            return 0;
        } else if (opcion == "--port") {
            opciones.puerto = entero(opcion, argumento());
        } else if (opcion == "--latency-ms") {
            latencia_ms = entero(opcion, argumento());
        } else if (opcion == "--write-quota") {
            cuota_escrituras = entero(opcion, argumento());
        } else if (opcion == "--fault") {
            fallos.push_back(argumento());
        } else if (opcion == "--seed-tree") {
            arboles.push_back(argumento());
        } else if (opcion == "--demo") {
            demo = true;
        } else if (opcion == "--token") {
            tokens.push_back(argumento());
        } else if (opcion == "--no-auth") {
            opciones.exigir_token = false;
        } else if (opcion == "--no-content") {
            opciones.conservar_contenido = false;
        } else if (opcion == "--client-id") {
            opciones.oauth.client_id = argumento();
        } else if (opcion == "--client-secret") {
            opciones.oauth.client_secret = argumento();
        } else {
            std::cerr << "Opción desconocida: " << opcion << "\n";
            uso(std::cerr);
            return 2;
        }
    }

    // The signals are taken by sigwait below, never by the server's threads.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    // Threads inherit the signal mask of the thread that creates them, so this has to run before
    // the emulator is built and started. A SIGINT or SIGTERM that arrives during seeding stays
    // pending, and sigwait picks it up later.
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    if (demo) {
        // The profile travels inside the options, so it must be set before the constructor call
        // below.
        opciones.perfil = emulador::perfil_demo();
    }
    emulador::EmuladorDrive emulador(opciones);
    try {
        for (const auto& especificacion : fallos) {
            // A malformed specification reported as invalid_argument ends the program as a usage
            // error, before anything is seeded or listening.
            emulador.fallos().aplicar_especificacion(especificacion);
        }
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    emulador.fallos().establecer_retardo(std::chrono::milliseconds(latencia_ms));
    emulador.cuota().establecer(cuota_escrituras);
    for (const auto& token : tokens) {
        // 365 days is 31,536,000 seconds, long enough to outlast a session by hand. No scopes are
        // passed, and validar_acceso accepts a token with an empty scope list for Drive.
        emulador.oauth().agregar_token_acceso(token, 365LL * 24 * 3600);
    }
    // Pairs each DIR with the id its folder received, kept so that the report can wait until the
    // server has started.
    std::vector<std::pair<std::string, std::string>> sembradas;
    std::size_t de_ejemplo = 0;
    try {
        if (demo) {
            de_ejemplo = emulador::sembrar_drive_demo(emulador.almacen());
        }
        for (const auto& arbol : arboles) {
            sembradas.emplace_back(arbol, emulador.almacen().precargar_arbol(arbol));
        }
        // Comes after the seeding, so the first request already finds the complete tree.
        emulador.iniciar();
    } catch (const std::exception& e) {
        std::cerr << "[Emulador] " << e.what() << "\n";
        return 1;
    }

    std::cout << "[Emulador] Drive v3 y OAuth escuchando en " << emulador.url_base() << "\n";
    std::cout << "VELMOLARK_GOOGLE_API_URL=" << emulador.url_base() << "\n";
    std::cout << "VELMOLARK_GOOGLE_AUTH_URL=" << emulador.url_autorizacion() << "\n";
    std::cout << "VELMOLARK_GOOGLE_TOKEN_URL=" << emulador.url_token() << "\n";
    if (demo) {
        std::cout << "[Emulador] Drive de ejemplo precargado (" << de_ejemplo << " elementos)\n";
    }
    for (const auto& [arbol, id] : sembradas) {
        // The count covers the whole store, not just this tree, so with several --seed-tree
        // options it isn't a figure per folder.
        std::cout << "[Emulador] " << arbol << " precargada como carpeta " << id << " ("
                  << emulador.almacen().cantidad() << " elementos en total)\n";
    }
    // Output to a pipe or file is buffered and the process is about to block. Without the flush, a
    // script waiting for the addresses above might not see them until shutdown.
    std::cout.flush();

    int senal = 0;
    // Holds the main thread until one of the blocked signals arrives. As they are blocked, they
    // don't kill the process, and the orderly stop below gets to run.
    sigwait(&senales, &senal);
    std::cout << "[Emulador] Deteniendo (" << emulador.registro().total() << " peticiones)\n";
    emulador.detener();
    return 0;
}
