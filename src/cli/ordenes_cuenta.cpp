#include "cli/ordenes_cuenta.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/comun.h"
#include "core/resultados_carpetas.h"
#include "core/ajustes_clave.h"
#include "core/bloqueo_datos.h"
#include "core/configuracion.h"
#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "utils/rutas.h"
#include "utils/texto.h"
#include "utils/windows.h"

namespace {

ServicioGoogleDrive servicio_del_directorio(const std::string& directorio) {
    return ServicioGoogleDrive(unir_ruta(directorio, "credentials.json"),
                               unir_ruta(directorio, "token.pickle"));
}

void imprimir_perfil(const nlohmann::json& perfil) {
    std::cout << tr("cuenta_linea", {{"nombre", texto_visible(perfil.value("nombre", ""))},
                                     {"correo", texto_visible(perfil.value("correo", ""))}})
              << "\n";
    std::optional<double> limite;
    if (perfil.contains("limite_bytes")) {
        limite = perfil["limite_bytes"].get<double>();
    }
    std::cout << tr("cuenta_almacenamiento",
                    {{"usado", formatear_bytes(perfil.value("uso_bytes", 0.0))},
                     {"limite", limite ? formatear_bytes(limite) : tr("cuenta_ilimitado")}})
              << "\n";
}

// Account, folders, settings and who holds the data directory, for scripts.
// Keys are fixed English words; values are as stored.
nlohmann::ordered_json estado_json(const std::string& directorio, bool autenticado,
                                   const nlohmann::json& perfil) {
    using json = nlohmann::ordered_json;
    json cuenta = {{"connected", autenticado}};
    if (!perfil.empty()) {
        cuenta["name"] = perfil.value("nombre", "");
        cuenta["email"] = perfil.value("correo", "");
        cuenta["used_bytes"] = perfil.value("uso_bytes", 0.0);
        cuenta["limit_bytes"] =
            perfil.contains("limite_bytes") ? json(perfil["limite_bytes"].get<double>()) : json();
    }
    std::string error;
    const std::optional<json> documento =
        leer_documento_configuracion(unir_ruta(directorio, NOMBRE_ARCHIVO_CONFIG), error);
    const ResultadosCarpetas resultados = leer_resultados_carpetas(directorio);
    json carpetas = json::array();
    if (documento && documento->contains("carpetas") && (*documento)["carpetas"].is_array()) {
        for (const auto& entrada : (*documento)["carpetas"]) {
            const CarpetaSincronizada carpeta = CarpetaSincronizada::desde_json(entrada);
            const std::string clave = normalizar_ruta(carpeta.local);
            std::error_code ec;
            carpetas.push_back(
                {{"local", carpeta.local},
                 {"drive", carpeta.ruta_drive_visual.empty() ? "Mi unidad / " + carpeta.drive
                                                             : carpeta.ruta_drive_visual},
                 {"provider", carpeta.proveedor},
                 {"exists",
                  std::filesystem::is_directory(std::filesystem::u8path(carpeta.local), ec)},
                 {"last_result", resultados.contains(clave) ? resultados[clave] : json()}});
        }
    }
    json ajustes = json::object();
    for (const AjusteConClave& ajuste : ajustes_con_clave()) {
        ajustes[ajuste.clave] = valor_ajuste_visible(ajuste, documento.value_or(json::object()));
    }
    // Only asked, never waited for: a brief hold here would not disturb a
    // writer, which waits for the directory.
    BloqueoDirectorioDatos bloqueo(directorio);
    json ocupado = nullptr;
    if (!bloqueo.adquirir(std::chrono::milliseconds(0)) && bloqueo.error().empty()) {
        ocupado = bloqueo.pid_titular();
    }
    bloqueo.liberar();
    json estado = {{"data_dir", directorio}, {"account", cuenta}};
    if (!documento) {
        estado["config_error"] = error;
    }
    estado["folders"] = carpetas;
    estado["settings"] = ajustes;
    estado["busy_pid"] = ocupado;
    return estado;
}

}  // namespace

std::optional<std::string> interpretar_directorio_datos(int argc, char** argv, std::string& error) {
    std::string directorio;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--data-dir") {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                error = tr("cli_opcion_sin_valor", {{"opcion", argumento}});
                return std::nullopt;
            }
            directorio = argv[++i];
        } else {
            error = tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        }
    }
    return ruta_absoluta_normalizada(directorio.empty() ? directorio_datos_por_defecto()
                                                        : directorio);
}

void mostrar_ayuda_cuenta(const std::string& orden) {
    std::cout << tr(orden == "status" ? "ayuda_status" : "ayuda_login");
}

int orden_login(const std::string& directorio) {
    establecer_abridor_navegador([](const std::string& url) {
        std::cout << tr("login_abrir_direccion", {{"url", url}}) << std::endl;
        abrir_con_manejador_del_escritorio(url);
        return true;
    });
    ServicioGoogleDrive servicio = servicio_del_directorio(directorio);
    std::shared_ptr<Credenciales> credenciales = servicio.autenticar();
    if (!credenciales) {
        std::cout << tr("login_no_completado") << std::endl;
        return 1;
    }
    std::cout << tr("login_hecho", {{"ruta", texto_visible(servicio.ruta_token_actual())}})
              << std::endl;
    const nlohmann::json perfil = servicio.obtener_perfil_y_almacenamiento(nullptr, credenciales);
    if (!perfil.empty()) {
        imprimir_perfil(perfil);
    }
    return 0;
}

int orden_status(const std::string& directorio, bool como_json) {
    ServicioGoogleDrive servicio = servicio_del_directorio(directorio);
    const bool autenticado = servicio.esta_autenticado();
    nlohmann::json perfil;
    if (autenticado) {
        // The stored record only: a refused renewal must not start a browser
        // sign-in from a status query.
        std::optional<DatosCredencial> datos = servicio.leer_credenciales_guardadas();
        if (datos) {
            ClienteDrive cliente(std::make_shared<Credenciales>(std::move(*datos)));
            perfil = servicio.obtener_perfil_y_almacenamiento(&cliente);
        }
    }
    if (como_json) {
        std::cout << estado_json(directorio, autenticado, perfil).dump(2) << std::endl;
        return autenticado ? 0 : 1;
    }
    if (!autenticado) {
        std::cout << tr("status_sin_sesion", {{"directorio", texto_visible(directorio)}})
                  << std::endl;
        return 1;
    }
    std::cout << tr("status_credencial", {{"ruta", texto_visible(servicio.ruta_token_actual())}})
              << std::endl;
    if (!perfil.empty()) {
        imprimir_perfil(perfil);
        return 0;
    }
    std::cout << tr("status_perfil_no_disponible") << std::endl;
    return 0;
}
