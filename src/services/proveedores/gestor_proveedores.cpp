/*
 * Resolves a provider identifier to one shared object, made by a factory the first time it is
 * needed. The factories are filled in at construction and double as the list of known identifiers;
 * the instance map grows as providers are asked for or registered from outside. After construction
 * both maps and the active identifier are used under one recursive mutex, which lets a locked
 * method call another.
 */
#include "services/proveedores/gestor_proveedores.h"

#include <QString>

#include "services/proveedores/base_proveedor.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_google.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "utils/i18n.h"

namespace {

const char* const ID_PREDETERMINADO = "google_drive";
const char* const ORDEN_LISTADO[] = {"google_drive", "onedrive", "dropbox", "webdav"};

// Wraps make_shared for one provider type, so listing the type constructs nothing until the
// factory is called.
template <typename Proveedor>
GestorProveedores::Fabrica fabrica() {
    return [] { return std::make_shared<Proveedor>(); };
}

}  // namespace

// The identifier must match exactly; "onedrive" looks up the translation key
// "descripcion_proveedor_onedrive".
std::string descripcion_proveedor(const std::string& id_proveedor) {
    for (const char* id : {"onedrive", "dropbox", "webdav", "google_drive"}) {
        if (id_proveedor == id) {
            return _t(std::string("descripcion_proveedor_") + id).toStdString();
        }
    }
    return "";
}

GestorProveedores& GestorProveedores::obtener_instancia() {
    // A function-local static is initialised once even when threads race to the first call.
    static GestorProveedores _instancia;
    return _instancia;
}

GestorProveedores::GestorProveedores()
    : _clases_proveedores{{"google_drive", fabrica<ProveedorGoogleDrive>()},
                          {"onedrive", fabrica<ProveedorOneDrive>()},
                          {"dropbox", fabrica<ProveedorDropbox>()},
                          {"webdav", fabrica<ProveedorWebDAV>()}} {}

std::shared_ptr<ProveedorNube> GestorProveedores::obtener_proveedor(
    const std::string& id_proveedor) {
    // Normalised before the lookup, so " OneDrive " finds "onedrive".
    std::string id = QString::fromStdString(id_proveedor).trimmed().toLower().toStdString();
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    if (_clases_proveedores.find(id) == _clases_proveedores.end()) {
        id = ID_PREDETERMINADO;
    }
    auto existente = _instancias_proveedores.find(id);
    if (existente != _instancias_proveedores.end()) {
        return existente->second;
    }
    // The provider's constructor runs with the mutex held, so two threads cannot create two
    // objects for one identifier; a slow constructor makes other callers wait.
    std::shared_ptr<ProveedorNube> nuevo = _clases_proveedores.at(id)();
    _instancias_proveedores.emplace(id, nuevo);
    return nuevo;
}

std::shared_ptr<ProveedorNube> GestorProveedores::obtener_proveedor_activo() {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    // Locks the mutex a second time on this thread, hence the recursive type.
    return obtener_proveedor(_id_proveedor_activo);
}

bool GestorProveedores::establecer_proveedor_activo(const std::string& id_proveedor) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    if (_clases_proveedores.find(id_proveedor) == _clases_proveedores.end()) {
        return false;
    }
    _id_proveedor_activo = id_proveedor;
    return true;
}

std::vector<nlohmann::json> GestorProveedores::listar_proveedores_disponibles() {
    std::vector<nlohmann::json> lista;
    std::string activo;
    {
        // Only the active identifier is copied under this lock; the provider queries below run
        // without it.
        std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
        activo = _id_proveedor_activo;
    }
    for (const char* id : ORDEN_LISTADO) {
        std::shared_ptr<ProveedorNube> proveedor = obtener_proveedor(id);
        lista.push_back({{"id", id},
                         {"nombre", proveedor->nombre_visual()},
                         {"icono", proveedor->icono_nombre()},
                         {"color", proveedor->color_marca()},
                         {"autenticado", proveedor->esta_autenticado()},
                         {"descripcion", descripcion_proveedor(id)},
                         {"activo", activo == id}});
    }
    return lista;
}

bool GestorProveedores::registrar_instancia(const std::string& id_proveedor,
                                            std::shared_ptr<ProveedorNube> proveedor) {
    std::lock_guard<std::recursive_mutex> bloqueo(mutex_);
    if (!proveedor || _clases_proveedores.find(id_proveedor) == _clases_proveedores.end()) {
        return false;
    }
    // Replaces an instance already created; holders of the old pointer keep using the old object.
    _instancias_proveedores[id_proveedor] = std::move(proveedor);
    return true;
}
