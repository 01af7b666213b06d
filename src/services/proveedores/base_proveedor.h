#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The folder marker every provider puts in `mimeType`, whatever the service's
// own notion of a folder is, so the interface tells folders apart one way.
extern const char* const MIME_CARPETA_PROVEEDOR;

// Seconds since the epoch, fractional. Providers read time through this so a
// test can move it (token expiry, device-code lifetime) without waiting.
using RelojProveedor = std::function<double()>;
double reloj_sistema();

// The contract every cloud account stands behind. Records are JSON objects so
// that a provider can add keys of its own next to the shared ones:
// - profile: nombre, correo, uso_bytes, limite_bytes, autenticado;
// - folder entry: id, name, mimeType, modifiedTime;
// - created folder: at least id and name, empty on failure;
// - upload result: exito and, on success, id, name and md5Checksum (the
//   provider's content hash), on failure error.
// No operation lets a failure escape: failures become these results.
class ProveedorNube {
  public:
    virtual ~ProveedorNube() = default;

    virtual std::string id_proveedor() const { return "base"; }
    virtual std::string nombre_visual() const { return "Proveedor Base"; }
    virtual std::string icono_nombre() const { return "cloud"; }
    virtual std::string color_marca() const { return "#38bdf8"; }

    virtual bool autenticar() = 0;
    // Answers from local state only: the registry asks every provider on the
    // GUI thread.
    virtual bool esta_autenticado() = 0;
    virtual nlohmann::json obtener_perfil_usuario() = 0;
    virtual std::vector<nlohmann::json> listar_carpetas(const std::string& id_padre = "root",
                                                        const std::string& filtro_texto = "") = 0;
    virtual nlohmann::json crear_carpeta(const std::string& nombre,
                                         const std::string& id_padre = "root") = 0;
    virtual nlohmann::json subir_archivo(const std::string& ruta_local, const std::string& nombre,
                                         const std::string& id_padre,
                                         const std::string& id_archivo = "",
                                         std::int64_t tamano_bytes = 0) = 0;
    virtual bool descargar_archivo(const std::string& id_remoto,
                                   const std::string& ruta_destino_local) = 0;
    virtual bool eliminar_elemento(const std::string& id_remoto) = 0;
    virtual bool cerrar_sesion() = 0;
};
