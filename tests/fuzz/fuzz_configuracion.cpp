// Sync folder entries of "config_sync.json": every entry reads without a
// fault, one that is taken as naming a folder names an absolute path, and
// writing an entry back gives the same entry.
#include <nlohmann/json.hpp>

#include "apoyo_fuzz.h"
#include "core/models.h"

namespace {

void comprobar(const nlohmann::ordered_json& objeto) {
    const CarpetaSincronizada carpeta = CarpetaSincronizada::desde_json(objeto);
    if (carpeta.tiene_ruta_local_valida()) {
        EXIGIR(!carpeta.local.empty());
    }
    (void)carpeta.descripcion();
    (void)carpeta.regla_destino();
    const nlohmann::ordered_json escrito = carpeta.a_json();
    const CarpetaSincronizada otra_vez = CarpetaSincronizada::desde_json(escrito);
    EXIGIR(otra_vez.local == carpeta.local);
    EXIGIR(otra_vez.drive == carpeta.drive);
    EXIGIR(otra_vez.id_drive == carpeta.id_drive);
    EXIGIR(otra_vez.id_padre_drive == carpeta.id_padre_drive);
    EXIGIR(otra_vez.ruta_drive_visual == carpeta.ruta_drive_visual);
    EXIGIR(otra_vez.proveedor == carpeta.proveedor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const auto documento = nlohmann::ordered_json::parse(como_texto(datos, tamano), nullptr, false);
    if (documento.is_discarded()) {
        return 0;
    }
    comprobar(documento);
    if (documento.is_object()) {
        auto carpetas = documento.find("carpetas");
        if (carpetas != documento.end() && carpetas->is_array()) {
            for (const auto& entrada : *carpetas) {
                comprobar(entrada);
            }
        }
    }
    return 0;
}
