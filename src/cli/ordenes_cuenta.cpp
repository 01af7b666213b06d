#include "cli/ordenes_cuenta.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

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
    std::cout << "Cuenta: " << texto_visible(perfil.value("nombre", "")) << " <"
              << texto_visible(perfil.value("correo", "")) << ">\n";
    std::optional<double> limite;
    if (perfil.contains("limite_bytes")) {
        limite = perfil["limite_bytes"].get<double>();
    }
    std::cout << "Almacenamiento: " << formatear_bytes(perfil.value("uso_bytes", 0.0)) << " de "
              << (limite ? formatear_bytes(limite) : std::string("ilimitado")) << "\n";
}

}  // namespace

std::optional<std::string> interpretar_directorio_datos(int argc, char** argv, std::string& error) {
    std::string directorio;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--data-dir") {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                error = "--data-dir necesita un directorio";
                return std::nullopt;
            }
            directorio = argv[++i];
        } else {
            error = "opción desconocida: " + argumento;
            return std::nullopt;
        }
    }
    return ruta_absoluta_normalizada(directorio.empty() ? directorio_datos_por_defecto()
                                                        : directorio);
}

void mostrar_ayuda_cuenta(const std::string& orden) {
    std::cout << "Uso: velmolark-cli " << orden << " [--data-dir DIR]\n"
              << "\n"
              << "  --data-dir DIR  directorio de datos (por defecto VELMOLARK_DATA_DIR o la\n"
                 "                  carpeta del usuario)\n";
}

int orden_login(const std::string& directorio) {
    establecer_abridor_navegador([](const std::string& url) {
        std::cout << "[Auth] Abre esta dirección en un navegador para autorizar la cuenta: " << url
                  << std::endl;
        abrir_con_manejador_del_escritorio(url);
        return true;
    });
    ServicioGoogleDrive servicio = servicio_del_directorio(directorio);
    std::shared_ptr<Credenciales> credenciales = servicio.autenticar();
    if (!credenciales) {
        std::cout << "No se completó la autorización de la cuenta de Google." << std::endl;
        return 1;
    }
    std::cout << "[Auth] Sesión iniciada; credencial guardada en "
              << texto_visible(servicio.ruta_token_actual()) << std::endl;
    const nlohmann::json perfil = servicio.obtener_perfil_y_almacenamiento(nullptr, credenciales);
    if (!perfil.empty()) {
        imprimir_perfil(perfil);
    }
    return 0;
}

int orden_status(const std::string& directorio) {
    ServicioGoogleDrive servicio = servicio_del_directorio(directorio);
    if (!servicio.esta_autenticado()) {
        std::cout << "Google Drive: sin sesión en " << texto_visible(directorio)
                  << " (velmolark-cli login --data-dir \"" << texto_visible(directorio)
                  << "\" para iniciarla)" << std::endl;
        return 1;
    }
    std::cout << "Google Drive: credencial guardada en "
              << texto_visible(servicio.ruta_token_actual()) << std::endl;
    // The stored record only: a refused renewal must not start a browser
    // sign-in from a status query.
    std::optional<DatosCredencial> datos = servicio.leer_credenciales_guardadas();
    if (datos) {
        ClienteDrive cliente(std::make_shared<Credenciales>(std::move(*datos)));
        const nlohmann::json perfil = servicio.obtener_perfil_y_almacenamiento(&cliente);
        if (!perfil.empty()) {
            imprimir_perfil(perfil);
            return 0;
        }
    }
    std::cout << "Perfil: no disponible" << std::endl;
    return 0;
}
