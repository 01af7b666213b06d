#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <string>

#include "cli/orden_sync.h"
#include "cli/ordenes_cuenta.h"
#include "velmolark_config.h"

namespace {

void mostrar_ayuda() {
    std::cout << "Uso: velmolark-cli <orden> [opciones]\n"
                 "\n"
                 "Órdenes:\n"
                 "  sync      una sincronización sin ventana\n"
                 "  login     iniciar sesión en Google\n"
                 "  status    estado de la cuenta y de las carpetas\n"
                 "\n"
                 "Opciones generales:\n"
                 "  --help     muestra esta ayuda\n"
                 "  --version  muestra la versión\n";
}

int orden_sync(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            OrdenSync::mostrar_ayuda();
            return 0;
        }
    }
    std::string error;
    auto opciones = OrdenSync::interpretar(argc, argv, error);
    if (!opciones) {
        std::cerr << "velmolark-cli sync: " << error << "\n";
        OrdenSync::mostrar_ayuda();
        // 2 means a run that left failed items behind; this one never started.
        return 1;
    }
    return OrdenSync::ejecutar(*opciones);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        mostrar_ayuda();
        return 1;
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
        return orden_sync(argc - 2, argv + 2);
    }
    if (orden == "login") {
        return orden_login();
    }
    if (orden == "status") {
        return orden_status();
    }
    std::cerr << "Orden desconocida: " << orden << "\n";
    mostrar_ayuda();
    return 1;
}
