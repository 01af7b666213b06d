/*
 * Checks how HTTP replies from OneDrive, Dropbox and WebDAV are turned into a decision such as
 * success, failure, wait or keep polling. Each provider has its own table, because the same status
 * can mean different things depending on the service and the operation. The last test covers the
 * companion step, which turns a Retry-After header into a number of seconds. Replies are built in
 * memory, so no connection is made.
 */
#include <gtest/gtest.h>

#include "services/http.h"
#include "services/proveedores/clasificacion_respuestas.h"

namespace {

// Builds a reply with only the parts a row needs; body and headers are empty unless given.
RespuestaHttp respuesta(long estado, const std::string& cuerpo = "",
                        std::map<std::string, std::string> cabeceras = {}) {
    RespuestaHttp r;
    r.estado = estado;
    r.cuerpo = cuerpo;
    r.cabeceras = std::move(cabeceras);
    return r;
}

// The name is in lower case, the form in which the classifiers look it up in the header map.
const std::map<std::string, std::string> RETRY_AFTER = {{"retry-after", "7"}};

}  // namespace

TEST(RespuestasOneDrive, TablaDeDecisiones) {
    using D = DecisionRespuesta;
    using O = OperacionOneDrive;
    struct Caso {
        O operacion;
        RespuestaHttp respuesta;
        D esperada;
    };
    // Waiting needs both a suitable status and a Retry-After header: 429 without the header fails,
    // and so does 500 with it. Polling is more patient than the rest, since a 500 there means try
    // again later, while a read fails. A 400 during polling is decided by the error name in the
    // body, and a body that is not JSON ends the attempt. For an upload fragment, 202 means more
    // is expected and 200 or 201 that the file is complete.
    const Caso casos[] = {
        // Device-code polling (RFC 8628 3.5).
        {O::Sondeo, respuesta(200, R"({"access_token":"a"})"), D::Exito},
        {O::Sondeo, respuesta(400, R"({"error":"authorization_pending"})"), D::Pendiente},
        {O::Sondeo, respuesta(400, R"({"error":"slow_down"})"), D::Frenar},
        {O::Sondeo, respuesta(400, R"({"error":"authorization_declined"})"), D::Fallo},
        {O::Sondeo, respuesta(400, R"({"error":"expired_token"})"), D::Fallo},
        {O::Sondeo, respuesta(400, "not json"), D::Fallo},
        {O::Sondeo, respuesta(500, ""), D::Pendiente},
        {O::Sondeo, respuesta(429, "", RETRY_AFTER), D::Esperar},
        // Graph reads and writes.
        {O::Lectura, respuesta(200), D::Exito},
        {O::Lectura, respuesta(401), D::Fallo},
        {O::Lectura, respuesta(429, "", RETRY_AFTER), D::Esperar},
        {O::Lectura, respuesta(503, "", RETRY_AFTER), D::Esperar},
        {O::Lectura, respuesta(429), D::Fallo},
        {O::Lectura, respuesta(500, "", RETRY_AFTER), D::Fallo},
        {O::CodigoDispositivo, respuesta(200), D::Exito},
        {O::CodigoDispositivo, respuesta(400), D::Fallo},
        {O::Renovacion, respuesta(200), D::Exito},
        {O::Renovacion, respuesta(400, R"({"error":"invalid_grant"})"), D::Fallo},
        {O::Creacion, respuesta(200), D::Exito},
        {O::Creacion, respuesta(201), D::Exito},
        {O::Creacion, respuesta(409), D::Fallo},
        {O::Fragmento, respuesta(202), D::Parcial},
        {O::Fragmento, respuesta(201), D::Exito},
        {O::Fragmento, respuesta(200), D::Exito},
        {O::Fragmento, respuesta(416), D::Fallo},
        {O::Fragmento, respuesta(503, "", RETRY_AFTER), D::Esperar},
        {O::Eliminacion, respuesta(204), D::Exito},
        {O::Eliminacion, respuesta(200), D::Exito},
        {O::Eliminacion, respuesta(404), D::Fallo},
    };
    int fila = 0;
    for (const auto& caso : casos) {
        // The row number, counted from zero, is what identifies a failing case, as several rows
        // share the same operation and status.
        EXPECT_EQ(clasificar_respuesta_onedrive(caso.operacion, caso.respuesta), caso.esperada)
            << "fila " << fila;
        ++fila;
    }
}

TEST(RespuestasDropbox, TablaDeDecisiones) {
    using D = DecisionRespuesta;
    using O = OperacionDropbox;
    struct Caso {
        O operacion;
        RespuestaHttp respuesta;
        D esperada;
    };
    // Success depends on the operation: 201 is accepted for a direct upload but is a failure for
    // an ordinary call. As with OneDrive, 429 leads to a wait only when Retry-After comes with it.
    const Caso casos[] = {
        {O::Llamada, respuesta(200), D::Exito},
        {O::Llamada, respuesta(201), D::Fallo},
        {O::Llamada, respuesta(409), D::Fallo},
        {O::Llamada, respuesta(401), D::Fallo},
        {O::Llamada, respuesta(429, "", RETRY_AFTER), D::Esperar},
        {O::Llamada, respuesta(429), D::Fallo},
        {O::SubidaDirecta, respuesta(200), D::Exito},
        {O::SubidaDirecta, respuesta(201), D::Exito},
        {O::SubidaDirecta, respuesta(400), D::Fallo},
        {O::Contenido, respuesta(200), D::Exito},
        {O::Contenido, respuesta(409), D::Fallo},
        {O::Contenido, respuesta(503, "", RETRY_AFTER), D::Esperar},
        {O::Token, respuesta(200), D::Exito},
        {O::Token, respuesta(400, R"({"error":"invalid_grant"})"), D::Fallo},
    };
    int fila = 0;
    for (const auto& caso : casos) {
        EXPECT_EQ(clasificar_respuesta_dropbox(caso.operacion, caso.respuesta), caso.esperada)
            << "fila " << fila;
        ++fila;
    }
}

TEST(RespuestasWebDAV, TablaDeDecisiones) {
    using D = DecisionRespuesta;
    using O = OperacionWebDAV;
    struct Caso {
        O operacion;
        long estado;
        D esperada;
    };
    // Some error statuses count as success because the wanted state already holds: 405 when
    // creating a collection means it exists, and 404 when deleting means it is already gone. The
    // same 404 is a failure for a read. A 206 is refused for a download because it carries only
    // part of the file.
    const Caso casos[] = {
        {O::Propiedades, 207, D::Exito},
        {O::Propiedades, 200, D::Exito},
        {O::Propiedades, 401, D::Fallo},
        {O::Propiedades, 404, D::Fallo},
        {O::CrearColeccion, 201, D::Exito},
        {O::CrearColeccion, 200, D::Exito},
        {O::CrearColeccion, 204, D::Exito},
        {O::CrearColeccion, 405, D::Exito},
        {O::CrearColeccion, 409, D::Fallo},
        {O::CrearColeccion, 401, D::Fallo},
        {O::Subida, 200, D::Exito},
        {O::Subida, 201, D::Exito},
        {O::Subida, 204, D::Exito},
        {O::Subida, 507, D::Fallo},
        {O::Descarga, 200, D::Exito},
        {O::Descarga, 206, D::Fallo},
        {O::Descarga, 404, D::Fallo},
        {O::Eliminacion, 200, D::Exito},
        {O::Eliminacion, 204, D::Exito},
        {O::Eliminacion, 404, D::Exito},
        {O::Eliminacion, 403, D::Fallo},
        {O::Eliminacion, 423, D::Fallo},
        // WebDAV servers are not asked to wait: 429 is a plain failure here.
        {O::Propiedades, 429, D::Fallo},
    };
    for (const auto& caso : casos) {
        // Each reply carries Retry-After, so the 429 row shows that the header makes no difference
        // for this provider.
        EXPECT_EQ(
            clasificar_respuesta_webdav(caso.operacion, respuesta(caso.estado, "", RETRY_AFTER)),
            caso.esperada)
            << static_cast<int>(caso.operacion) << " " << caso.estado;
    }
}

TEST(RespuestasProveedores, EsperaDeRetryAfter) {
    const double ahora = 1781000000.0;  // 2026-06-09T10:13:20Z
    struct Caso {
        const char* valor;
        std::optional<double> esperado;
    };
    // The header may hold seconds or an HTTP date. A date is measured against the fixed clock:
    // 10:13:50 less 10:13:20 gives 30. Spaces around the number are ignored, while a negative, an
    // unreadable text or a huge delay gives no wait at all, which is not the same as a wait of 0.
    const Caso casos[] = {
        {"7", 7.0},
        {" 120 ", 120.0},
        {"0", 0.0},
        {"Tue, 09 Jun 2026 10:13:50 GMT", 30.0},
        {"Tue, 09 Jun 2026 10:00:00 GMT", 0.0},  // a date already past means now
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& caso : casos) {
        // The current time is passed in, so the date rows give the same result whenever the test
        // runs.
        auto obtenido =
            segundos_reintento(respuesta(429, "", {{"retry-after", caso.valor}}), ahora);
        EXPECT_EQ(obtenido, caso.esperado) << caso.valor;
    }
    // A reply without the header gives an empty result, even with status 429.
    EXPECT_EQ(segundos_reintento(respuesta(429), ahora), std::nullopt);
}
