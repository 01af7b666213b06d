/*
 * Reads a folder pairing from JSON, writes it back over the object it came from, and works out
 * which Drive folder it points to. The ids that are set select a destination rule, and both
 * lookups switch on that rule: one only searches, the other may also create the folder. Drive
 * access goes through the service and client passed in.
 */
#include "core/models.h"

#include <filesystem>

#include "services/drive_service.h"
#include "utils/rutas.h"

namespace {

// A value of another type, such as a number or null, reads as empty instead of throwing.
std::string texto_o_vacio(const nlohmann::ordered_json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end() || !it->is_string()) {
        return "";
    }
    return it->get<std::string>();
}

nlohmann::ordered_json texto_o_nulo(const std::string& valor) {
    return valor.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(valor);
}

}  // namespace

CarpetaSincronizada CarpetaSincronizada::desde_json(const nlohmann::ordered_json& objeto) {
    CarpetaSincronizada carpeta;
    if (!objeto.is_object()) {
        return carpeta;
    }
    carpeta.original = objeto;
    // The presence of the current key decides, not its content: a null `local` gives an empty path
    // even when `ruta_local` holds text.
    carpeta.local = objeto.contains("local") ? texto_o_vacio(objeto, "local")
                                             : texto_o_vacio(objeto, "ruta_local");
    carpeta.drive = objeto.contains("drive") ? texto_o_vacio(objeto, "drive")
                                             : texto_o_vacio(objeto, "nombre_drive");
    carpeta.id_drive = texto_o_vacio(objeto, "id_drive");
    carpeta.id_padre_drive = texto_o_vacio(objeto, "id_padre_drive");
    carpeta.ruta_drive_visual = texto_o_vacio(objeto, "ruta_drive_visual");
    std::string proveedor = texto_o_vacio(objeto, "proveedor");
    carpeta.proveedor = proveedor.empty() ? "google_drive" : proveedor;
    return carpeta;
}

nlohmann::ordered_json CarpetaSincronizada::a_json() const {
    nlohmann::ordered_json objeto =
        original.is_object() ? original : nlohmann::ordered_json::object();
    // Older keys are replaced by the current ones where they stood.
    if (!objeto.contains("local") && objeto.contains("ruta_local")) {
        objeto.erase("ruta_local");
    }
    if (!objeto.contains("drive") && objeto.contains("nombre_drive")) {
        objeto.erase("nombre_drive");
    }
    // Assigning to a key that `ordered_json` already holds keeps its position; a new key is
    // appended at the end.
    objeto["local"] = local;
    objeto["drive"] = drive;
    objeto["id_drive"] = texto_o_nulo(id_drive);
    objeto["id_padre_drive"] = texto_o_nulo(id_padre_drive);
    objeto["ruta_drive_visual"] = texto_o_nulo(ruta_drive_visual);
    objeto["proveedor"] = proveedor.empty() ? "google_drive" : proveedor;
    return objeto;
}

CarpetaSincronizada CarpetaSincronizada::nueva(const std::string& ruta_local,
                                               const std::string& drive,
                                               const std::string& ruta_visual) {
    CarpetaSincronizada carpeta;
    // The order matters: the default `drive` comes from the normalized `local`, and the default
    // display path from the final `drive`.
    carpeta.local = ruta_absoluta_normalizada(ruta_local);
    carpeta.drive = drive.empty() ? nombre_base(carpeta.local) : drive;
    carpeta.ruta_drive_visual = ruta_visual.empty() ? "Mi unidad / " + carpeta.drive : ruta_visual;
    return carpeta;
}

bool CarpetaSincronizada::tiene_ruta_local_valida() const {
    return !local.empty() && std::filesystem::u8path(local).is_absolute();
}

std::string CarpetaSincronizada::descripcion() const {
    // The object as read is preferred because it still shows values that `desde_json` turned into
    // empty text. An entry made by `nueva` has none, so its current fields are written.
    const nlohmann::ordered_json objeto =
        original.is_object() && !original.empty() ? original : a_json();
    // Without `replace`, `dump` throws on text that is not valid UTF-8.
    return objeto.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CarpetaSincronizada::ReglaDestino CarpetaSincronizada::regla_destino() const {
    // The parent is tested first, so an entry with both ids set is looked up by name inside the
    // parent and its `id_drive` is not used.
    if (!id_padre_drive.empty()) {
        return ReglaDestino::SubcarpetaDelPadre;
    }
    if (!id_drive.empty()) {
        return ReglaDestino::CarpetaExacta;
    }
    return ReglaDestino::BuscarPorNombre;
}

std::string CarpetaSincronizada::buscar_id_destino(ServicioGoogleDrive& servicio,
                                                   ClienteDrive& cliente) const {
    switch (regla_destino()) {
        case ReglaDestino::CarpetaExacta:
            // Returned without asking Drive, so a stale id only shows up when the caller uses it.
            return id_drive;
        case ReglaDestino::SubcarpetaDelPadre:
            return servicio.buscar_carpeta(cliente, drive, id_padre_drive);
        case ReglaDestino::BuscarPorNombre:
            return servicio.buscar_carpeta(cliente, drive);
    }
    return "";
}

std::string CarpetaSincronizada::resolver_id_destino(ServicioGoogleDrive& servicio,
                                                     ClienteDrive& cliente) const {
    switch (regla_destino()) {
        case ReglaDestino::CarpetaExacta:
            return id_drive;
        case ReglaDestino::SubcarpetaDelPadre:
            return servicio.obtener_o_crear_carpeta(cliente, drive, id_padre_drive);
        case ReglaDestino::BuscarPorNombre:
            return servicio.obtener_o_crear_carpeta(cliente, drive);
    }
    return "";
}
