#pragma once

#include <optional>
#include <string>

struct RespuestaHttp;

// What a provider does with one HTTP answer. Each provider has one pure
// function from (operation, answer) to a decision, so the protocol rules
// (which statuses count as success, when to poll again, when to wait) live in
// one table that the tests read row by row.
enum class DecisionRespuesta {
    Exito,      // the operation is done
    Parcial,    // an upload chunk was taken; send the next one
    Pendiente,  // device code not yet entered; poll again
    Frenar,     // device code polling too fast; poll again, 5 seconds slower
    Esperar,    // throttled with a Retry-After; wait that long and send again
    Fallo,      // the operation failed
};

enum class OperacionOneDrive {
    CodigoDispositivo,  // POST /devicecode
    Sondeo,             // device-code poll at /token
    Renovacion,         // refresh at /token
    Lectura,            // GET of a Graph resource (profile, listing, download)
    Creacion,           // folder creation, simple upload, upload session request
    Fragmento,          // one chunk of an upload session
    Eliminacion,        // DELETE of an item
};
DecisionRespuesta clasificar_respuesta_onedrive(OperacionOneDrive operacion,
                                                const RespuestaHttp& respuesta);

enum class OperacionDropbox {
    Llamada,        // remote procedure call on the API host
    SubidaDirecta,  // files/upload
    Contenido,      // upload session steps and downloads on the content host
    Token,          // code exchange and refresh on the OAuth host
};
DecisionRespuesta clasificar_respuesta_dropbox(OperacionDropbox operacion,
                                               const RespuestaHttp& respuesta);

enum class OperacionWebDAV {
    Propiedades,  // PROPFIND: connection test, profile, listing
    CrearColeccion,
    Subida,
    Descarga,
    Eliminacion,
};
DecisionRespuesta clasificar_respuesta_webdav(OperacionWebDAV operacion,
                                              const RespuestaHttp& respuesta);

// The wait a throttled answer asks for: Retry-After as delay seconds or as an
// HTTP date (measured against `ahora`, seconds since the epoch). Absent when
// the header is missing or unreadable; never negative.
std::optional<double> segundos_reintento(const RespuestaHttp& respuesta, double ahora);

// The `error` member of an OAuth error answer, empty when there is none.
std::string codigo_error_oauth(const RespuestaHttp& respuesta);
