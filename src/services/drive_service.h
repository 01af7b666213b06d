#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/credenciales.h"
#include "services/http.h"

using FuncionDormir = std::function<void(double segundos)>;
void dormir_real(double segundos);

// Drive v3 root addresses, from VELMOLARK_GOOGLE_API_URL (default Google's).
std::string url_api_google();

// A Drive v3 client bound to credentials. Used by one thread only; several
// clients may share one Credenciales. It renews an expired access token before
// sending a request. `dormir` is the wait used between retries, replaceable so
// tests never sit through a real back-off.
class ClienteDrive {
public:
    explicit ClienteDrive(std::shared_ptr<Credenciales> credenciales,
                          FuncionDormir dormir = dormir_real);

    // One attempt. Adds the bearer token; raises ErrorHttp for an error status
    // and ErrorRed for everything else (a body that is not JSON included).
    // An empty successful body decodes as an empty object.
    nlohmann::json enviar(const PeticionHttp& peticion);
    // One attempt that hands back whatever status came (resumable uploads need
    // the 308 answers). Raises ErrorRed only.
    RespuestaHttp enviar_crudo(const PeticionHttp& peticion);

    std::string url_drive() const;   // .../drive/v3
    std::string url_subida() const;  // .../upload/drive/v3
    ClienteHttp& http() { return http_; }
    const FuncionDormir& dormir() const { return dormir_; }
    const std::shared_ptr<Credenciales>& credenciales() const { return credenciales_; }

private:
    std::shared_ptr<Credenciales> credenciales_;
    FuncionDormir dormir_;
    ClienteHttp http_;
    std::string base_;
};

// A prepared request: everything needed to send it, so that sending it again
// sends the same bytes (file segments are re-read from disk each time).
struct PeticionDrive {
    ClienteDrive* cliente = nullptr;
    PeticionHttp http;

    nlohmann::json enviar() const { return cliente->enviar(http); }
};

// GET/POST/PATCH on a path below .../drive/v3 with query parameters and an
// optional JSON body.
PeticionDrive preparar_peticion(ClienteDrive& cliente, const std::string& metodo,
                                const std::string& ruta,
                                const std::vector<std::pair<std::string, std::string>>& parametros,
                                const std::optional<nlohmann::json>& cuerpo = std::nullopt);

// What the retry wrapper does with one failure.
enum class AccionReintento {
    ReintentarConExtra,  // HTTP 403, 429, 500, 502, 503, 504
    ReintentarSinExtra,  // any failure that is not an HTTP status
    Lanzar,              // any other HTTP status
};
AccionReintento clasificar_fallo(const std::exception& fallo);

// Sends the request with exponential back-off: waits 1, 2, 4, 8 ... seconds,
// plus 0.1-0.5 s after a retriable HTTP status. The last failure is raised
// unchanged. Waits go through the client's `dormir`.
nlohmann::json ejecutar_con_reintentos(const PeticionDrive& peticion, int max_intentos = 5);

// The escaping of the Drive query language for a value put between single
// quotes: backslashes doubled first, then single quotes preceded by one.
std::string escapar_consulta(const std::string& valor);

extern const char* const MIME_CARPETA;

using MigaPan = std::pair<std::string, std::string>;  // (id, display name)

// The Drive operations of the program. Keeps no client and no per-request
// state, so one instance is shared by every thread without a lock.
class ServicioGoogleDrive {
public:
    ServicioGoogleDrive(std::string ruta_credenciales, std::string ruta_token);

    std::string ruta_credenciales;
    std::string ruta_token;

    // A new client bound to the credentials; without credentials, signs in
    // first through `autenticar` and gives nothing when that yields nothing.
    std::unique_ptr<ClienteDrive> construir_cliente(
        std::shared_ptr<Credenciales> credenciales = nullptr);

    std::string obtener_o_crear_carpeta(ClienteDrive& servicio, const std::string& nombre_carpeta,
                                        const std::string& id_padre = "");
    std::vector<nlohmann::json> listar_elementos_directorio(ClienteDrive& servicio,
                                                            const std::string& id_directorio);
    bool mover_a_papelera(ClienteDrive& servicio, const std::string& id_archivo);
    std::vector<nlohmann::json> listar_archivos_y_carpetas(ClienteDrive& servicio,
                                                           const std::string& id_directorio = "root",
                                                           const std::string& filtro_texto = "");
    std::vector<nlohmann::json> listar_solo_carpetas(ClienteDrive& servicio,
                                                     const std::string& id_padre = "root");
    std::optional<nlohmann::json> crear_carpeta(ClienteDrive& servicio,
                                                const std::string& nombre_carpeta,
                                                const std::string& id_padre = "root");
    nlohmann::json obtener_informacion_archivo(ClienteDrive& servicio,
                                               const std::string& id_archivo);
    std::vector<MigaPan> obtener_ruta_migas_pan(ClienteDrive& servicio,
                                                const std::string& id_directorio);

    // Sign-in and credential store.
    std::shared_ptr<Credenciales> autenticar();
    bool esta_autenticado();
    bool cerrar_sesion();
};
