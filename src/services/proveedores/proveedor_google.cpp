/*
 * Adapts a Google Drive service object to the common provider interface. Operations that reach
 * Drive first ask cliente() for a client, then hand the work to the service, to the upload engine
 * or, for downloads, to a raw HTTP request. Credentials are cached in credenciales_ under mutex_,
 * filled by autenticar() or on demand by cliente(), and dropped at sign-out. Standard exceptions
 * thrown by that work become plain results: false, an empty object or list, the default profile,
 * or a failed upload record.
 */
#include "services/proveedores/proveedor_google.h"

#include <filesystem>

#include "services/drive_service.h"
#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "services/subida_drive.h"
#include "utils/rutas.h"

namespace {

// Each path falls back on its own, so a caller may give one and leave the other empty.
std::shared_ptr<ServicioGoogleDrive> servicio_predeterminado(const std::string& ruta_credenciales,
                                                             const std::string& ruta_token) {
    const std::string credenciales = ruta_credenciales.empty()
                                         ? unir_ruta(carpeta_usuario(), "credentials.json")
                                         : ruta_credenciales;
    const std::string token =
        ruta_token.empty() ? ruta_archivo_usuario("token.pickle") : ruta_token;
    return std::make_shared<ServicioGoogleDrive>(credenciales, token);
}

}  // namespace

// A service passed in wins, and both paths are then ignored; they matter only when the pointer is
// null.
ProveedorGoogleDrive::ProveedorGoogleDrive(std::shared_ptr<ServicioGoogleDrive> servicio_dado,
                                           const std::string& ruta_credenciales,
                                           const std::string& ruta_token)
    : servicio(servicio_dado ? std::move(servicio_dado)
                             : servicio_predeterminado(ruta_credenciales, ruta_token)) {}

ProveedorGoogleDrive::~ProveedorGoogleDrive() = default;

// Returns null when there are no usable credentials, so callers must test the result. Exceptions
// from the service pass through, which is why callers invoke it inside their try blocks.
std::unique_ptr<ClienteDrive> ProveedorGoogleDrive::cliente() {
    std::shared_ptr<Credenciales> credenciales;
    {
        // The lock covers only the pointer copy, not the slower service calls below. The copy
        // keeps the credentials alive even if olvidar_credenciales() resets the member meanwhile.
        std::lock_guard<std::mutex> bloqueo(mutex_);
        credenciales = credenciales_;
    }
    if (!credenciales) {
        // Only stored credentials: a listing or a profile read must never
        // start a browser sign-in; that is what autenticar() is for.
        if (!servicio->esta_autenticado()) {
            return nullptr;
        }
        credenciales = servicio->autenticar(/*permitir_navegador=*/false);
        if (!credenciales) {
            return nullptr;
        }
        std::lock_guard<std::mutex> bloqueo(mutex_);
        credenciales_ = credenciales;
    }
    return servicio->construir_cliente(credenciales);
}

// A failed attempt returns before the assignment, so credentials cached earlier stay in place.
bool ProveedorGoogleDrive::autenticar() {
    try {
        std::shared_ptr<Credenciales> credenciales = servicio->autenticar();
        if (!credenciales) {
            return false;
        }
        std::lock_guard<std::mutex> bloqueo(mutex_);
        credenciales_ = std::move(credenciales);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Asks the service rather than looking at credenciales_, so the answer can be true before anything
// has been cached.
bool ProveedorGoogleDrive::esta_autenticado() {
    try {
        return servicio->esta_autenticado();
    } catch (const std::exception&) {
        return false;
    }
}

// Starts from a default profile and overwrites it field by field. If a later step fails, the
// caller still gets a profile, built with the sign-in state read at the start.
nlohmann::json ProveedorGoogleDrive::obtener_perfil_usuario() {
    const bool autenticado = esta_autenticado();
    nlohmann::json perfil = perfil_predeterminado("Usuario Google Drive", autenticado);
    if (!autenticado) {
        return perfil;
    }
    try {
        std::unique_ptr<ClienteDrive> c = cliente();
        // A null client yields an empty object, which takes the same exit as an empty record.
        const nlohmann::json registro =
            c ? servicio->obtener_perfil_y_almacenamiento(c.get()) : nlohmann::json::object();
        if (!registro.is_object() || registro.empty()) {
            return perfil;
        }
        const std::string nombre = texto_json(registro, "nombre");
        // An empty name keeps the default one, while correo is overwritten with whatever the
        // record gives.
        if (!nombre.empty()) {
            perfil["nombre"] = nombre;
        }
        perfil["correo"] = texto_json(registro, "correo");
        perfil["uso_bytes"] = entero_json(registro, "uso_bytes", 0);
        // Unlimited storage has no limit in the service's record; the
        // contract's 0 means "no known limit".
        perfil["limite_bytes"] = entero_json(registro, "limite_bytes", 0);
    } catch (const std::exception&) {
    }
    return perfil;
}

// An empty list can mean no matching folders, no credentials or an error; callers cannot tell
// these apart.
std::vector<nlohmann::json> ProveedorGoogleDrive::listar_carpetas(const std::string& id_padre,
                                                                  const std::string& filtro_texto) {
    std::vector<nlohmann::json> carpetas;
    try {
        std::unique_ptr<ClienteDrive> c = cliente();
        if (!c) {
            return carpetas;
        }
        for (auto& item : servicio->listar_archivos_y_carpetas(*c, id_padre, filtro_texto)) {
            // The service lists files as well as folders, so files are dropped here.
            if (texto_json(item, "mimeType") == MIME_CARPETA) {
                carpetas.push_back(std::move(item));
            }
        }
    } catch (const std::exception&) {
    }
    return carpetas;
}

nlohmann::json ProveedorGoogleDrive::crear_carpeta(const std::string& nombre,
                                                   const std::string& id_padre) {
    try {
        std::unique_ptr<ClienteDrive> c = cliente();
        if (!c) {
            return nlohmann::json::object();
        }
        std::optional<nlohmann::json> creada = servicio->crear_carpeta(*c, nombre, id_padre);
        const std::string id = creada ? texto_json(*creada, "id") : "";
        // Without an id the new folder could not be addressed later, so this counts as failure.
        if (id.empty()) {
            return nlohmann::json::object();
        }
        // The name returned is the one requested, not one read back from the service.
        return {{"id", id}, {"name", nombre}, {"mimeType", MIME_CARPETA}};
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// An empty id_archivo creates a new file under id_padre; otherwise that file's content is updated,
// and id_padre is not used.
nlohmann::json ProveedorGoogleDrive::subir_archivo(const std::string& ruta_local,
                                                   const std::string& nombre,
                                                   const std::string& id_padre,
                                                   const std::string& id_archivo,
                                                   std::int64_t tamano_bytes) {
    try {
        std::unique_ptr<ClienteDrive> c = cliente();
        if (!c) {
            return fallo_subida("No autenticado");
        }
        // The engine's own upload: one request up to its limit, resumable above.
        SubidaDrive subida(*c);
        // Zero, the interface's default, and negative sizes are passed on as -1: 0 becomes -1,
        // while 500 stays 500.
        const std::int64_t tamano = tamano_bytes > 0 ? tamano_bytes : -1;
        nlohmann::json item = id_archivo.empty()
                                  ? subida.crear(ruta_local, nombre, id_padre, tamano)
                                  : subida.actualizar(id_archivo, ruta_local, tamano);
        return {{"exito", true},
                {"id", texto_json(item, "id")},
                {"name", texto_json(item, "name", nombre)},
                {"md5Checksum", texto_json(item, "md5Checksum")}};
    } catch (const std::exception& e) {
        return fallo_subida(e.what());
    }
}

// The body goes to a partial file, and completar_descarga() is reached only after status 200, so a
// failed request does not touch the destination path.
bool ProveedorGoogleDrive::descargar_archivo(const std::string& id_remoto,
                                             const std::string& ruta_destino_local) {
    const std::string parcial = ruta_descarga_parcial(ruta_destino_local);
    try {
        std::unique_ptr<ClienteDrive> c = cliente();
        if (!c || !preparar_carpeta_destino(ruta_destino_local)) {
            return false;
        }
        PeticionHttp peticion;
        // With alt=media Drive sends the file's content instead of its metadata.
        peticion.url = c->url_drive() + "/files/" + codificar_url(id_remoto) + "?alt=media";
        peticion.archivo_destino = parcial;
        RespuestaHttp respuesta = c->enviar_crudo(peticion);
        if (respuesta.estado == 200) {
            return completar_descarga(parcial, ruta_destino_local);
        }
    } catch (const std::exception&) {
    }
    // Reached on any status other than 200 or on an exception, to remove what may have been partly
    // written.
    descartar_descarga(parcial);
    return false;
}

bool ProveedorGoogleDrive::eliminar_elemento(const std::string& id_remoto) {
    try {
        std::unique_ptr<ClienteDrive> c = cliente();
        // The short circuit keeps a null client from being dereferenced.
        return c && servicio->mover_a_papelera(*c, id_remoto);
    } catch (const std::exception&) {
        return false;
    }
}

// Clears only the cached pointer; the next cliente() call loads credentials again if the service
// still reports a session.
void ProveedorGoogleDrive::olvidar_credenciales() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    credenciales_.reset();
}

bool ProveedorGoogleDrive::cerrar_sesion() {
    // Done first, so the cache is emptied even when the service's own sign-out fails or throws.
    olvidar_credenciales();
    try {
        return servicio->cerrar_sesion();
    } catch (const std::exception&) {
        return false;
    }
}
