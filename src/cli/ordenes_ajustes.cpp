/*
 * Parses the arguments of `settings`, then lists the settings, sets one, or resets one or all of
 * them. A command goes through fixed stages: usage and key are checked, the data directory is
 * locked if something will change, the configuration document is read, changed in memory and
 * saved, and the result is printed. Listing skips the lock and the save. Bad usage or a bad key
 * ends with SALIDA_USO, while a lock, read or save that fails ends with SALIDA_FALLO. The
 * confirmation follows the save, so it is not printed for a change that was not stored.
 */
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

namespace {

// An unset language is not Spanish here: the messages follow the system's.
std::string valor_mostrado(const AjusteConClave& ajuste, const json& documento) {
    // Both conditions must hold: a setting with en_ajustes true, or one whose value in the
    // document is not null, is shown through valor_ajuste_visible instead.
    if (!ajuste.en_ajustes && valor_ajuste_json(ajuste, documento).is_null()) {
        return tr("settings_idioma_del_sistema", {{"idioma", obtener_idioma_global()}});
    }
    return texto_visible(valor_ajuste_visible(ajuste, documento));
}

}  // namespace

void mostrar_ayuda_settings() {
    std::cout << tr("ayuda_settings");
}

int orden_settings(int argc, char** argv) {
    std::string directorio_dado;
    std::vector<std::string> posicionales;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--data-dir") {
            // The bound is tested first, so argv[i + 1] is not read past the end. An empty value
            // counts as a missing one.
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
    const bool fijar = !posicionales.empty() && posicionales[0] == "set";
    const bool restablecer = !posicionales.empty() && posicionales[0] == "reset";
    const bool cambiar = fijar || restablecer;
    // No words at all means listing. `set KEY VALUE` makes three and `reset KEY` two; any other
    // count is a usage error, and an unknown first word is reported by name.
    if ((!posicionales.empty() && !cambiar) || (fijar && posicionales.size() != 3) ||
        (restablecer && posicionales.size() != 2)) {
        imprimir_error("settings", fijar         ? tr("settings_uso_set")
                                   : restablecer ? tr("settings_uso_reset")
                                                 : tr("cli_argumento_sobrante",
                                                      {{"argumento", posicionales[0]}}));
        mostrar_ayuda_settings();
        return SALIDA_USO;
    }
    const std::string directorio = ruta_absoluta_normalizada(
        directorio_dado.empty() ? directorio_datos_por_defecto() : directorio_dado);
    const std::string ruta_config = unir_ruta(directorio, NOMBRE_ARCHIVO_CONFIG);

    std::optional<ValorAjuste> valor;
    std::vector<const AjusteConClave*> a_restablecer;
    if (fijar) {
        // Checked before anything is locked or read: a bad value never
        // touches the file.
        std::string error;
        valor = interpretar_ajuste(posicionales[1], posicionales[2], error);
        if (!valor) {
            imprimir_error("settings", error);
            return SALIDA_USO;
        }
    } else if (restablecer && posicionales[1] == "all") {
        for (const AjusteConClave& ajuste : ajustes_con_clave()) {
            // The pointers are used after this loop ends, so the table behind ajustes_con_clave()
            // has to outlive it and must not become a temporary.
            a_restablecer.push_back(&ajuste);
        }
    } else if (restablecer) {
        const AjusteConClave* ajuste = buscar_ajuste(posicionales[1]);
        if (ajuste == nullptr) {
            std::string error;
            // Called for the message it leaves in error; its result is dropped, as the lookup
            // above has already failed.
            interpretar_ajuste(posicionales[1], "", error);
            imprimir_error("settings", error);
            return SALIDA_USO;
        }
        a_restablecer.push_back(ajuste);
    }
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo;
    if (cambiar) {
        // Taken before the document is read, so that reading, changing and saving happen under one
        // lock. It is held until the function returns.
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
    if (restablecer) {
        // The resets are made in memory and saved once below, so `reset all` is stored as a whole
        // or reported as not saved.
        for (const AjusteConClave* ajuste : a_restablecer) {
            restablecer_ajuste(*documento, *ajuste);
        }
        if (!guardar_archivo_configuracion(ruta_config, *documento)) {
            imprimir_error("settings", tr("cli_config_no_guardada", {{"ruta", ruta_config}}));
            return SALIDA_FALLO;
        }
        // The messages follow the language that is now in force.
        elegir_idioma(directorio);
        for (const AjusteConClave* ajuste : a_restablecer) {
            std::cout << tr("settings_restablecido",
                            {{"clave", ajuste->clave},
                             {"valor", valor_mostrado(*ajuste, *documento)}})
                      << "\n";
        }
        std::cout.flush();
        return SALIDA_HECHO;
    }
    if (cambiar) {
        // Only `set` gets here, since the reset branch has returned, so valor was filled and
        // checked above.
        aplicar_ajuste(*documento, *valor);
        if (!guardar_archivo_configuracion(ruta_config, *documento)) {
            imprimir_error("settings", tr("cli_config_no_guardada", {{"ruta", ruta_config}}));
            return SALIDA_FALLO;
        }
        // Switched before the confirmation is printed, so setting the language is already
        // confirmed in the new one.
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
        std::cout << ajuste.clave << " = " << valor_mostrado(ajuste, *documento) << "\n";
    }
    std::cout.flush();
    return SALIDA_HECHO;
}
