// The update dialog: a release with notes, and a mandatory one without.

#include "herramientas/capturas.h"
#include "services/actualizador.h"
#include "ui/components/dialogo_actualizacion.h"
#include "ui/main_window.h"

namespace {

// Runs the sample JSON through the same parser as a real answer, with status 200, so a change in
// the version format shows up in the pictures too. The dialog is a local that never enters a modal
// loop: it is photographed while alive and destroyed on return.
Captura dialogo(VentanaPrincipal& ventana, const char* documento) {
    // Read as the checker reads the server's answer.
    const ResultadoVerificacion leido = interpretar_respuesta_version(200, documento);
    DialogoActualizacion dialogo(leido.documento, &ventana);
    return {fotografiar(&dialogo), {}};
}

}  // namespace

void pantallas_actualizacion(std::vector<Pantalla>& pantallas) {
    pantallas.push_back({QStringLiteral("dialogo_actualizacion"), [](VentanaPrincipal& v) {
                             return dialogo(v, R"({"version": "1.2.0",
                                 "build_date": "2026-04-02",
                                 "changelog": [
                                   "Subidas reanudables: un archivo grande que se corta sigue donde se quedó.",
                                   "Menos memoria con carpetas de cientos de miles de archivos.",
                                   "El selector de carpetas de Drive busca por nombre.",
                                   "El icono de la bandeja ya no desaparece al cambiar de tema."],
                                 "download_url": "https://velmolark.example/descargas"})");
                         }});
    // Only the version and the mandatory flag are given, so this picture shows how the dialog lays
    // itself out with no changelog, build date or download address to draw on.
    pantallas.push_back(
        {QStringLiteral("dialogo_actualizacion_obligatoria"), [](VentanaPrincipal& v) {
             return dialogo(v, R"({"version": "2.0.0", "mandatory": true})");
         }});
}
