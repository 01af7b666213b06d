// The readers of WebDAV multistatus answers: any document, well formed or
// not, gives what could be read and quota figures that are never negative.
#include "apoyo_fuzz.h"
#include "services/proveedores/webdav_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string xml = como_texto(datos, tamano);
    const PropiedadesPerfilDav perfil = leer_propiedades_perfil(xml);
    EXIGIR(!perfil.usados || *perfil.usados >= 0);
    EXIGIR(!perfil.disponibles || *perfil.disponibles >= 0);
    for (const RecursoDav& recurso : leer_multistatus(xml)) {
        (void)recurso.href.size();
    }
    return 0;
}
