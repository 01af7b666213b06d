#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/causa_fallo.h"

class ClienteDrive;
class ServicioGoogleDrive;

// One local folder paired with a cloud destination, as stored in the
// `carpetas` list of the configuration file.
struct CarpetaSincronizada {
    std::string local;
    std::string drive;
    std::string id_drive;
    std::string id_padre_drive;
    std::string ruta_drive_visual;
    std::string proveedor = "google_drive";

    // The object as read, so that saving keeps every key it had in its own
    // order (keys this program does not know survive a round trip).
    nlohmann::ordered_json original = nlohmann::ordered_json::object();

    // Accepts the keys of older files: `ruta_local` for `local`, `nombre_drive`
    // for `drive`; a missing `proveedor` is "google_drive"; null, absent and ""
    // all mean empty.
    static CarpetaSincronizada desde_json(const nlohmann::ordered_json& objeto);
    // Keys in the order local, drive, id_drive, id_padre_drive,
    // ruta_drive_visual, proveedor; empty ids and display path are written as
    // null. Keys of the original object keep their place.
    nlohmann::ordered_json a_json() const;

    // A new entry for a local folder: `drive` is the folder's own name unless
    // given, and the display path "Mi unidad / " + drive unless given.
    static CarpetaSincronizada nueva(const std::string& ruta_local, const std::string& drive = "",
                                     const std::string& ruta_visual = "");

    // Whether `local` can name a folder: a non-empty absolute path. Runs skip
    // an entry that cannot (empty, not a text, relative), so that it never
    // stands for whatever the current directory happens to be.
    bool tiene_ruta_local_valida() const;
    // The entry as one line of JSON, to name it in a warning.
    std::string descripcion() const;

    enum class ReglaDestino {
        CarpetaExacta,       // id_drive set, id_padre_drive empty
        SubcarpetaDelPadre,  // id_padre_drive set: `drive` inside it, found or created
        BuscarPorNombre,     // neither: `drive` anywhere, else new in the root
    };
    ReglaDestino regla_destino() const;

    // Applies the destination rule and returns the id of the folder that
    // receives the uploads. Drive failures travel to the caller.
    std::string resolver_id_destino(ServicioGoogleDrive& servicio, ClienteDrive& cliente) const;
    // The same without making anything: empty when the folder does not exist
    // yet (a dry run).
    std::string buscar_id_destino(ServicioGoogleDrive& servicio, ClienteDrive& cliente) const;
};

// An upload planned by the engine, consumed by a transfer worker.
struct TareaSubida {
    std::string ruta_local;
    std::string nombre_archivo;
    std::string id_directorio_padre;
    std::string id_remoto;
    std::int64_t tamano_bytes = 0;
    double fecha_modificacion = 0.0;
    std::string ruta_visual;
    bool verificar_en_nube = false;
    // Content Drive already holds under another file (the local file was
    // moved or renamed): that Drive file and the MD5 it must still have. The
    // content is sent only when that file cannot be used.
    std::string id_origen;
    std::string md5_origen;
    // Move that file here (mirror mode, where the old path goes anyway)
    // instead of copying it.
    bool mover_origen = false;
};

// How an upload's content reached Drive.
enum class ViaContenido {
    Enviado,  // its bytes were sent
    Movido,   // an existing Drive file was moved and renamed
    Copiado,  // an existing Drive file was copied on the server
};

// What a transfer worker hands back to the engine.
struct ResultadoOperacion {
    bool exito = false;
    std::string tipo;  // "upload" or "delete"
    std::string mensaje;
    std::string ruta_local;
    std::int64_t tamano_bytes = 0;
    double fecha_modificacion = 0.0;
    std::string ruta_visual;
    std::string id_archivo;
    std::string hash_md5;
    std::string nombre;
    // The failure text: a trash move's, and a failed upload's without the
    // log line around it.
    std::string error;
    CausaFallo causa = CausaFallo::Otra;
    // The upload replaced the content of a file Drive already had.
    bool actualizacion = false;
    ViaContenido via = ViaContenido::Enviado;
    // The local file was no longer as planned when the upload ended: Drive
    // may hold an old or a mixed state, so the file is not up to date.
    bool cambio_durante_subida = false;
};
