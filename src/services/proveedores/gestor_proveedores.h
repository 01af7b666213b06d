#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ProveedorNube;

// The process-wide registry of cloud providers. Each provider is created on
// first use and kept for the whole process, so every caller of one identifier
// shares one object (and one set of tokens). The maps are guarded by a mutex:
// the GUI thread and the connection threads both ask for providers.
class GestorProveedores {
  public:
    using Fabrica = std::function<std::shared_ptr<ProveedorNube>()>;

    // The single registry of the process, created on the first call.
    static GestorProveedores& obtener_instancia();

    // A registry of its own (tests); the program uses obtener_instancia().
    GestorProveedores();
    GestorProveedores(const GestorProveedores&) = delete;
    GestorProveedores& operator=(const GestorProveedores&) = delete;

    // Lower-cased and trimmed; empty or unknown identifiers give Google Drive.
    std::shared_ptr<ProveedorNube> obtener_proveedor(
        const std::string& id_proveedor = "google_drive");
    std::shared_ptr<ProveedorNube> obtener_proveedor_activo();
    // The identifier is compared exactly as given.
    bool establecer_proveedor_activo(const std::string& id_proveedor);
    // Google Drive, OneDrive, Dropbox, WebDAV, in this order: id, nombre,
    // icono, color, autenticado, descripcion, activo.
    std::vector<nlohmann::json> listar_proveedores_disponibles();

    // Puts an existing provider under an identifier before anyone asks for it
    // (the main window registers its own Google adapter, so that the registry
    // and the window share one Drive service). False for unknown identifiers.
    bool registrar_instancia(const std::string& id_proveedor,
                             std::shared_ptr<ProveedorNube> proveedor);

  private:
    std::map<std::string, Fabrica> _clases_proveedores;
    std::map<std::string, std::shared_ptr<ProveedorNube>> _instancias_proveedores;
    std::string _id_proveedor_activo = "google_drive";
    std::recursive_mutex mutex_;
};

// The listing text of a provider identifier.
std::string descripcion_proveedor(const std::string& id_proveedor);
