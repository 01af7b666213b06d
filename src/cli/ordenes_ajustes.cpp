#include "cli/ordenes_ajustes.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/comun.h"
#include "cli/ordenes_cuenta.h"
#include "core/ajustes_clave.h"
#include "core/bloqueo_datos.h"
#include "core/configuracion.h"
#include "utils/rutas.h"
#include "utils/texto.h"

using json = nlohmann::ordered_json;

void mostrar_ayuda_settings() {
    std::cout << tr("ayuda_settings");
}

int orden_settings(int argc, char** argv) {
    std::string directorio_dado;
    std::vector<std::string> posicionales;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--data-dir") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                imprimir_error("settings", tr("cli_opcion_sin_valor", {{"opcion", argumento}}));
                return SALIDA_USO;
            }
            directorio_dado = argv[++i];
        } else if (argumento.rfind("--", 0) == 0 && posicionales.size() < 3) {
            imprimir_error("settings", tr("cli_opcion_desconocida", {{"opcion", argumento}}));
            mostrar_ayuda_settings();
            return SALIDA_USO;
        } else {
            posicionales.push_back(argumento);
        }
    }
    const bool cambiar = !posicionales.empty() && posicionales[0] == "set";
    if ((!posicionales.empty() && !cambiar) || (cambiar && posicionales.size() != 3)) {
        imprimir_error("settings",
                       cambiar ? tr("settings_uso_set")
                               : tr("cli_argumento_sobrante", {{"argumento", posicionales[0]}}));
        mostrar_ayuda_settings();
        return SALIDA_USO;
    }
    const std::string directorio = ruta_absoluta_normalizada(
        directorio_dado.empty() ? directorio_datos_por_defecto() : directorio_dado);
    const std::string ruta_config = unir_ruta(directorio, NOMBRE_ARCHIVO_CONFIG);

    std::optional<ValorAjuste> valor;
    if (cambiar) {
        // Checked before anything is locked or read: a bad value never
        // touches the file.
        std::string error;
        valor = interpretar_ajuste(posicionales[1], posicionales[2], error);
        if (!valor) {
            imprimir_error("settings", error);
            return SALIDA_USO;
        }
    }
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo;
    if (cambiar) {
        bloqueo = tomar_directorio_datos(directorio);
        if (!bloqueo) {
            return SALIDA_FALLO;
        }
    }
    std::string error;
    std::optional<json> documento = leer_documento_configuracion(ruta_config, error);
    if (!documento) {
        imprimir_error("settings",
                       tr("cli_config_ilegible", {{"ruta", ruta_config}, {"error", error}}));
        return SALIDA_FALLO;
    }
    if (cambiar) {
        aplicar_ajuste(*documento, *valor);
        if (!guardar_archivo_configuracion(ruta_config, *documento)) {
            imprimir_error("settings", tr("cli_config_no_guardada", {{"ruta", ruta_config}}));
            return SALIDA_FALLO;
        }
        if (std::string(valor->ajuste->clave) == "language") {
            establecer_idioma_global(valor->valor.get<std::string>());
        }
        std::cout << tr("settings_guardado", {{"clave", valor->ajuste->clave},
                                              {"valor", texto_visible(valor_ajuste_visible(
                                                            *valor->ajuste, *documento))}})
                  << std::endl;
        return SALIDA_HECHO;
    }
    for (const AjusteConClave& ajuste : ajustes_con_clave()) {
        std::cout << ajuste.clave << " = "
                  << texto_visible(valor_ajuste_visible(ajuste, *documento)) << "\n";
    }
    std::cout.flush();
    return SALIDA_HECHO;
}
