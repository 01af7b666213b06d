#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/http.h"
#include "services/proveedores/base_proveedor.h"

// Any WebDAV server (RFC 4918) with HTTP Basic authentication. Items are
// addressed by their path relative to the server address, without a leading
// slash; "", "root" and "/" are the server address itself.
//
// The configuration file "webdav_config.json" of the per-user folder holds the
// address, the user name and the password as protected text (never in the
// clear). The fields are guarded by a mutex: the test thread sets them while
// the GUI thread may ask `esta_autenticado`.
class ProveedorWebDAV : public ProveedorNube {
  public:
    struct Conexion {
        std::string url_servidor;  // without a trailing slash
        std::string usuario;
        std::string contrasena;
    };

    explicit ProveedorWebDAV(std::string ruta_config = "");

    std::string id_proveedor() const override { return "webdav"; }
    std::string nombre_visual() const override { return "WebDAV / Nextcloud"; }
    std::string icono_nombre() const override { return "webdav"; }
    std::string color_marca() const override { return "#0082c9"; }

    const std::string ruta_config;

    Conexion conexion() const;
    void cargar_configuracion();
    // False when nothing was written (the password could not be protected, or
    // the file could not be written).
    bool guardar_configuracion();
    // Keeps the trimmed values, tests them against the server and saves them
    // only when the server accepted them.
    bool configurar_servidor(const std::string& url, const std::string& usuario,
                             const std::string& contrasena);

    bool autenticar() override;
    bool esta_autenticado() override;
    nlohmann::json obtener_perfil_usuario() override;
    std::vector<nlohmann::json> listar_carpetas(const std::string& id_padre = "root",
                                                const std::string& filtro_texto = "") override;
    nlohmann::json crear_carpeta(const std::string& nombre,
                                 const std::string& id_padre = "root") override;
    nlohmann::json subir_archivo(const std::string& ruta_local, const std::string& nombre,
                                 const std::string& id_padre, const std::string& id_archivo = "",
                                 std::int64_t tamano_bytes = 0) override;
    bool descargar_archivo(const std::string& id_remoto,
                           const std::string& ruta_destino_local) override;
    bool eliminar_elemento(const std::string& id_remoto) override;
    bool cerrar_sesion() override;

  private:
    bool probar_conexion(const Conexion& datos);
    RespuestaHttp enviar(const Conexion& datos, PeticionHttp peticion, long segundos);

    mutable std::mutex mutex_;
    Conexion conexion_;
};

// Path helpers of the provider, pure.
// The relative path of an identifier: "" for "", "root" and "/", else the
// identifier without leading slashes.
std::string ruta_relativa_webdav(const std::string& id);
// Parent path, "/" and name, without a leading slash.
std::string ruta_hija_webdav(const std::string& id_padre, const std::string& nombre);
// The address of a relative path: server address, "/", and each segment
// percent-encoded ("." and ".." too, so they name items and never climb).
std::string url_webdav(const std::string& url_servidor, const std::string& ruta_relativa);
