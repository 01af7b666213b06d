/*
 * Shared steps of the command-line front end: picking the message language, finding and locking
 * the data directory, and printing errors. The directory is worked out from the raw arguments, so
 * the language can be set before a command parses its own options.
 */
#include "cli/comun.h"

#include <QDateTime>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/bloqueo_datos.h"
#include "core/configuracion.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace fs = std::filesystem;

std::string tr(const std::string& clave, const ArgumentosI18n& argumentos) {
    return _t(clave, argumentos).toStdString();
}

void elegir_idioma(const std::string& directorio) {
    std::string error;
    const auto documento =
        leer_documento_configuracion(unir_ruta(directorio, NOMBRE_ARCHIVO_CONFIG), error);
    // The type is checked before the get below, which throws on a value that is not a string.
    const bool configurado =
        documento && documento->contains("idioma") && (*documento)["idioma"].is_string();
    // A language that establecer_idioma_global refuses falls back to the environment's, like a
    // missing one.
    if (!configurado || !establecer_idioma_global((*documento)["idioma"].get<std::string>())) {
        establecer_idioma_global(idioma_del_entorno());
    }
}

std::string directorio_de_argumentos(int argc, char** argv) {
    // Stops one short of the end because the option needs a value; the first non-empty value wins.
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--data-dir") == 0 && argv[i + 1][0] != '\0') {
            return ruta_absoluta_normalizada(argv[i + 1]);
        }
    }
    return ruta_absoluta_normalizada(directorio_datos_por_defecto());
}

std::unique_ptr<BloqueoDirectorioDatos> tomar_directorio_datos(const std::string& directorio) {
    std::error_code ec;
    // The error code keeps this from throwing; the lock attempt below decides the outcome.
    fs::create_directories(fs::u8path(directorio), ec);
    auto bloqueo = std::make_unique<BloqueoDirectorioDatos>(directorio);
    if (!bloqueo->adquirir(espera_bloqueo_por_defecto())) {
        std::cerr << texto_visible(bloqueo->mensaje_rechazo()) << std::endl;
        return nullptr;
    }
    return bloqueo;
}

void imprimir_error(const std::string& orden, const std::string& mensaje) {
    std::cerr << "velmolark-cli " << orden << ": " << texto_visible(mensaje) << std::endl;
}
