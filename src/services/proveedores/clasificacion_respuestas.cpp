/*
 * Turns an HTTP answer into the next step for the provider that asked, choosing by operation and
 * status without keeping state. For OneDrive and Dropbox a throttling answer is recognised before
 * the operation is looked at, and segundos_reintento then tells how long to wait; WebDAV gives
 * only success or failure. A status not listed for an operation counts as failure, except in the
 * device-code poll, where it means keep polling.
 */
#include "services/proveedores/clasificacion_respuestas.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "services/http.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "utils/texto.h"

namespace {

bool es_uno_de(long estado, std::initializer_list<long> estados) {
    return std::find(estados.begin(), estados.end(), estado) != estados.end();
}

// 429 and 503 with Retry-After are the services' way of saying "not now";
// without the header there is no safe pace to come back at.
bool pide_espera(const RespuestaHttp& respuesta) {
    return (respuesta.estado == 429 || respuesta.estado == 503) &&
           !respuesta.cabecera("retry-after").empty();
}

}  // namespace

// Parses without exceptions, so a body that is not JSON, such as an HTML error page, reaches
// texto_json as a discarded value instead of throwing.
std::string codigo_error_oauth(const RespuestaHttp& respuesta) {
    nlohmann::json cuerpo = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    return texto_json(cuerpo, "error");
}

DecisionRespuesta clasificar_respuesta_onedrive(OperacionOneDrive operacion,
                                                const RespuestaHttp& respuesta) {
    const long estado = respuesta.estado;
    // Tested before the switch, so a 429 with "Retry-After: 30" on an upload chunk gives Esperar;
    // the same 429 without the header reaches the switch and gives Fallo.
    if (pide_espera(respuesta)) {
        return DecisionRespuesta::Esperar;
    }
    switch (operacion) {
        case OperacionOneDrive::Sondeo:
            if (estado == 200) {
                return DecisionRespuesta::Exito;
            }
            if (estado == 400) {
                // RFC 8628 3.5: slow_down keeps the grant alive; declined,
                // expired and any other error end it.
                const std::string error = codigo_error_oauth(respuesta);
                if (error == "authorization_pending") {
                    return DecisionRespuesta::Pendiente;
                }
                if (error == "slow_down") {
                    return DecisionRespuesta::Frenar;
                }
                return DecisionRespuesta::Fallo;
            }
            // A passing server fault is no answer from the user yet.
            return DecisionRespuesta::Pendiente;
        case OperacionOneDrive::CodigoDispositivo:
        case OperacionOneDrive::Renovacion:
        case OperacionOneDrive::Lectura:
            return estado == 200 ? DecisionRespuesta::Exito : DecisionRespuesta::Fallo;
        case OperacionOneDrive::Creacion:
            return es_uno_de(estado, {200, 201}) ? DecisionRespuesta::Exito
                                                 : DecisionRespuesta::Fallo;
        case OperacionOneDrive::Fragmento:
            if (es_uno_de(estado, {200, 201})) {
                return DecisionRespuesta::Exito;
            }
            // 202 means the session took this chunk and expects more; 200 or 201 comes with the
            // finished item.
            return estado == 202 ? DecisionRespuesta::Parcial : DecisionRespuesta::Fallo;
        case OperacionOneDrive::Eliminacion:
            return es_uno_de(estado, {200, 204}) ? DecisionRespuesta::Exito
                                                 : DecisionRespuesta::Fallo;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return DecisionRespuesta::Fallo;
}

DecisionRespuesta clasificar_respuesta_dropbox(OperacionDropbox operacion,
                                               const RespuestaHttp& respuesta) {
    if (pide_espera(respuesta)) {
        return DecisionRespuesta::Esperar;
    }
    switch (operacion) {
        case OperacionDropbox::SubidaDirecta:
            return es_uno_de(respuesta.estado, {200, 201}) ? DecisionRespuesta::Exito
                                                           : DecisionRespuesta::Fallo;
        case OperacionDropbox::Llamada:
        case OperacionDropbox::Contenido:
        case OperacionDropbox::Token:
            return respuesta.estado == 200 ? DecisionRespuesta::Exito : DecisionRespuesta::Fallo;
    }
    return DecisionRespuesta::Fallo;
}

// Has no waiting branch: a 503 with Retry-After is Fallo here.
DecisionRespuesta clasificar_respuesta_webdav(OperacionWebDAV operacion,
                                              const RespuestaHttp& respuesta) {
    const long estado = respuesta.estado;
    bool exito = false;
    switch (operacion) {
        case OperacionWebDAV::Propiedades:
            exito = es_uno_de(estado, {207, 200});
            break;
        case OperacionWebDAV::CrearColeccion:
            // 405: MKCOL on a collection that exists already (RFC 4918 9.3.1).
            exito = es_uno_de(estado, {201, 200, 204, 405});
            break;
        case OperacionWebDAV::Subida:
            exito = es_uno_de(estado, {200, 201, 204});
            break;
        case OperacionWebDAV::Descarga:
            exito = estado == 200;
            break;
        case OperacionWebDAV::Eliminacion:
            // Already gone is what removal wanted.
            exito = es_uno_de(estado, {200, 204, 404});
            break;
    }
    return exito ? DecisionRespuesta::Exito : DecisionRespuesta::Fallo;
}

std::optional<double> segundos_reintento(const RespuestaHttp& respuesta, double ahora) {
    const std::string valor = recortar(respuesta.cabecera("retry-after"));
    if (valor.empty()) {
        return std::nullopt;
    }
    // Digits alone are delay seconds; a sign or a decimal point sends the value to the date parser
    // instead.
    if (std::all_of(valor.begin(), valor.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
        // The largest delay accepted is 999999999 seconds; a longer run of digits is treated as
        // unreadable instead of being converted.
        if (valor.size() > 9) {
            return std::nullopt;
        }
        return std::stod(valor);
    }
    // curl_getdate gives -1 for text it cannot read as a date.
    time_t fecha = curl_getdate(valor.c_str(), nullptr);
    if (fecha < 0) {
        return std::nullopt;
    }
    // A date already past gives no wait: a date at 1000 with `ahora` at 1010.5 gives max(0, -10.5)
    // = 0.
    return std::max(0.0, static_cast<double>(fecha) - ahora);
}
