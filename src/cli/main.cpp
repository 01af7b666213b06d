/*
 * Entry point of the command-line program. main moves leading common options behind the command,
 * sets the language, and then picks the command by its name, handing it only the arguments after
 * that name. A request for help is answered before a command parses anything, so it works even
 * beside wrong options. Bad usage prints the reason and the help and returns SALIDA_USO; otherwise
 * the exit status is the command's own.
 */
#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/comun.h"
#include "cli/orden_explain.h"
#include "cli/orden_history.h"
#include "cli/orden_sync.h"
#include "cli/orden_watch.h"
#include "cli/ordenes_ajustes.h"
#include "cli/ordenes_carpetas.h"
#include "cli/ordenes_cuenta.h"
#include "utils/texto.h"
#include "velmolark_config.h"

namespace {

void mostrar_ayuda() {
    std::cout << tr("ayuda_general");
}

bool pide_ayuda(int argc, char** argv) {
    // Looks at each argument without knowing the options, so a "-h" given as the value of another
    // option also counts as a request for help.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

int orden_sync(int argc, char** argv) {
    if (pide_ayuda(argc, argv)) {
        OrdenSync::mostrar_ayuda();
        return 0;
    }
    std::string error;
    auto opciones = OrdenSync::interpretar(argc, argv, error);
    // An empty result means the arguments were not understood, and error then holds the text to
    // print.
    if (!opciones) {
        imprimir_error("sync", error);
        OrdenSync::mostrar_ayuda();
        return SALIDA_USO;
    }
    return OrdenSync::ejecutar(*opciones);
}

// `logout` and `status` take only the data directory.
int orden_de_cuenta(const char* nombre, int (*orden)(const std::string&), int argc, char** argv) {
    if (pide_ayuda(argc, argv)) {
        mostrar_ayuda_cuenta(nombre);
        return 0;
    }
    std::string error;
    std::optional<std::string> directorio = interpretar_directorio_datos(argc, argv, error);
    if (!directorio) {
        imprimir_error(nombre, error);
        mostrar_ayuda_cuenta(nombre);
        return SALIDA_USO;
    }
    return orden(*directorio);
}

// "velmolark-cli --data-dir DIR status": options that belong to every command
// may come before it; they are handed to the command after its own.
std::vector<char*> con_opciones_comunes_detras(int argc, char** argv) {
    std::vector<char*> argumentos(argv, argv + argc);
    std::vector<char*> comunes;
    // The index stays at 1 because each erase moves the next argument into that place. The loop
    // stops at the command, or at an option with no value after it.
    std::size_t i = 1;
    while (i + 1 < argumentos.size() && std::strcmp(argumentos[i], "--data-dir") == 0) {
        comunes.push_back(argumentos[i]);
        comunes.push_back(argumentos[i + 1]);
        argumentos.erase(argumentos.begin() + static_cast<long>(i),
                         argumentos.begin() + static_cast<long>(i) + 2);
    }
    // The program name, "--data-dir", "D", "status" become the program name, "status",
    // "--data-dir", "D".
    argumentos.insert(argumentos.end(), comunes.begin(), comunes.end());
    // Keeps the convention that argv ends in a null pointer; main leaves it out of its count.
    argumentos.push_back(nullptr);
    return argumentos;
}

}  // namespace

int main(int argc_original, char** argv_original) {
    // Created before the arguments are copied, as Qt removes the options it recognises from argc
    // and argv. It keeps a reference to argc_original, which therefore has to outlive it.
    QCoreApplication app(argc_original, argv_original);
    std::vector<char*> argumentos = con_opciones_comunes_detras(argc_original, argv_original);
    // One less than the size, because of the closing null pointer.
    const int argc = static_cast<int>(argumentos.size()) - 1;
    char** argv = argumentos.data();
    // Must come before the first translated text, including the help and the usage errors below.
    elegir_idioma(directorio_de_argumentos(argc, argv));
    if (argc < 2) {
        mostrar_ayuda();
        return SALIDA_USO;
    }
    std::string orden = argv[1];
    if (orden == "--help" || orden == "-h" || orden == "help") {
        mostrar_ayuda();
        return 0;
    }
    if (orden == "--version") {
        std::cout << "velmolark-cli " << VELMOLARK_VERSION << "\n";
        return 0;
    }
    if (orden == "sync") {
        // Skips the program name and the command, so index 0 is already the command's first own
        // argument.
        return orden_sync(argc - 2, argv + 2);
    }
    if (orden == "watch") {
        if (pide_ayuda(argc - 2, argv + 2)) {
            mostrar_ayuda_watch();
            return 0;
        }
        std::string error;
        // Parsing is kept apart from running, so a bad option is reported before the watch begins.
        const std::optional<OpcionesWatch> opciones = interpretar_watch(argc - 2, argv + 2, error);
        if (!opciones) {
            imprimir_error("watch", error);
            mostrar_ayuda_watch();
            return SALIDA_USO;
        }
        return ejecutar_watch(*opciones);
    }
    if (orden == "folders") {
        if (pide_ayuda(argc - 2, argv + 2)) {
            mostrar_ayuda_folders();
            return 0;
        }
        return orden_folders(argc - 2, argv + 2);
    }
    if (orden == "settings") {
        if (pide_ayuda(argc - 2, argv + 2)) {
            mostrar_ayuda_settings();
            return 0;
        }
        return orden_settings(argc - 2, argv + 2);
    }
    if (orden == "explain") {
        if (pide_ayuda(argc - 2, argv + 2)) {
            OrdenExplain::mostrar_ayuda();
            return 0;
        }
        return OrdenExplain::ejecutar(argc - 2, argv + 2);
    }
    if (orden == "history") {
        if (pide_ayuda(argc - 2, argv + 2)) {
            OrdenHistory::mostrar_ayuda();
            return 0;
        }
        return OrdenHistory::ejecutar(argc - 2, argv + 2);
    }
    if (orden == "login") {
        if (pide_ayuda(argc - 2, argv + 2)) {
            mostrar_ayuda_cuenta("login");
            return 0;
        }
        return orden_login(argc - 2, argv + 2);
    }
    if (orden == "logout") {
        return orden_de_cuenta("logout", orden_logout, argc - 2, argv + 2);
    }
    if (orden == "status") {
        // `--json` is taken out before the shared parsing of the data directory.
        std::vector<char*> resto;
        bool como_json = false;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--json") == 0) {
                como_json = true;
            } else {
                resto.push_back(argv[i]);
            }
        }
        // Two lambdas with a fixed flag, since one that captured como_json would not convert to
        // the function pointer.
        if (como_json) {
            return orden_de_cuenta(
                "status", [](const std::string& d) { return orden_status(d, true); },
                static_cast<int>(resto.size()), resto.data());
        }
        return orden_de_cuenta(
            "status", [](const std::string& d) { return orden_status(d, false); },
            static_cast<int>(resto.size()), resto.data());
    }
    // The reason goes to standard error and the help to standard output. The name is made visible
    // because it comes straight from the user.
    std::cerr << tr("cli_orden_desconocida", {{"orden", texto_visible(orden)}}) << "\n";
    mostrar_ayuda();
    return SALIDA_USO;
}
