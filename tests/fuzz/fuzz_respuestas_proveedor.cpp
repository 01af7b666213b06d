// The readers of the providers' answers: the Google profile, the JSON field
// readers, Retry-After and the per-provider decisions. Byte counts never come
// out negative and lifetimes stay within their bounds.
#include <nlohmann/json.hpp>

#include "apoyo_fuzz.h"
#include "services/credenciales.h"
#include "services/drive_service.h"
#include "services/http.h"
#include "services/proveedores/clasificacion_respuestas.h"
#include "services/proveedores/utilidades_proveedor.h"

// Turns one fuzz input into an HTTP answer and passes it through the retry, error and
// classification readers, then parses its body as JSON for the profile and field readers. Calls
// whose result is cast to void are checked only for not crashing; the others must meet a bound.
// The JSON part uses the body alone, whatever the status.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    // Two bytes of status, then the Retry-After value and the body, split at NUL.
    const long estado = tamano >= 2 ? 100 + ((datos[0] << 8) | datos[1]) % 500 : 200;
    // Inputs under two bytes give status 200 with an empty header and body.
    const auto [cabecera, cuerpo] =
        partir_en_nul(tamano >= 2 ? como_texto(datos + 2, tamano - 2) : std::string());

    RespuestaHttp respuesta;
    // The modulo keeps the status between 100 and 599: bytes 0x01 0x2C make 300, so the status is
    // 400.
    respuesta.estado = estado;
    respuesta.cabeceras["retry-after"] = cabecera;
    respuesta.cuerpo = cuerpo;
    // The second argument is constant, so a saved input replays with the same result.
    if (auto espera = segundos_reintento(respuesta, 1797336000.0)) {
        EXIGIR(*espera >= 0.0);
    }
    (void)codigo_error_oauth(respuesta);
    for (auto operacion :
         {OperacionOneDrive::CodigoDispositivo, OperacionOneDrive::Sondeo,
          OperacionOneDrive::Renovacion, OperacionOneDrive::Lectura, OperacionOneDrive::Creacion,
          OperacionOneDrive::Fragmento, OperacionOneDrive::Eliminacion}) {
        (void)clasificar_respuesta_onedrive(operacion, respuesta);
    }
    for (auto operacion : {OperacionDropbox::Llamada, OperacionDropbox::SubidaDirecta,
                           OperacionDropbox::Contenido, OperacionDropbox::Token}) {
        (void)clasificar_respuesta_dropbox(operacion, respuesta);
    }
    for (auto operacion :
         {OperacionWebDAV::Propiedades, OperacionWebDAV::CrearColeccion, OperacionWebDAV::Subida,
          OperacionWebDAV::Descarga, OperacionWebDAV::Eliminacion}) {
        (void)clasificar_respuesta_webdav(operacion, respuesta);
    }

    // With exceptions off, malformed text gives a discarded value instead of throwing, and it
    // still goes to every reader below.
    const nlohmann::json valor = nlohmann::json::parse(cuerpo, nullptr, false);
    const nlohmann::json perfil = perfil_desde_respuesta_about(valor);
    // contains is false on anything but an object, so a profile without this field skips the
    // check.
    if (perfil.contains("limite_bytes")) {
        EXIGIR(perfil["limite_bytes"].get<std::int64_t>() >= 0);
    }
    if (perfil.contains("uso_bytes")) {
        EXIGIR(perfil["uso_bytes"].get<std::int64_t>() >= 0);
    }
    // Pointers let the root and both nested objects share one loop without copies; missing or
    // mistyped fields must still give values within bounds.
    for (const nlohmann::json* objeto :
         {&valor, &objeto_json(valor, "quota"), &objeto_json(valor, "allocation")}) {
        for (const char* clave : {"used", "total", "allocated", "remaining"}) {
            EXIGIR(bytes_json(*objeto, clave) >= 0);
        }
        // Passes 3600 as the fallback and 0 to VIDA_MAXIMA_TOKEN as the limits, which the next
        // check confirms.
        const std::int64_t vida = entero_json(*objeto, "expires_in", 3600, 0, VIDA_MAXIMA_TOKEN);
        EXIGIR(vida >= 0 && vida <= VIDA_MAXIMA_TOKEN);
        (void)entero_json(*objeto, "interval", 5);
        (void)texto_json(*objeto, "access_token");
    }
    return 0;
}
