#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class ClienteDrive;
class GestorSesionesSubida;
class LimiteSubida;
struct PeticionHttp;

// Files above this size go as a resumable upload; up to it, in one request.
constexpr std::int64_t LIMITE_SUBIDA_SIMPLE = 5242880;
constexpr std::int64_t TAMANO_FRAGMENTO_REANUDABLE = 8388608;

// The fields every upload asks Drive to answer with.
extern const char* const CAMPOS_RESPUESTA_SUBIDA;

// Content type from the file name's extension, the generic octet-stream type
// when the extension is unknown.
std::string tipo_contenido_por_nombre(const std::string& nombre_archivo);

// Writes one local file into Drive through one client: creates it in a folder
// or overwrites the content of an existing file. The content is streamed from
// disk while it is sent (never held in memory), in one multipart request up to
// LIMITE_SUBIDA_SIMPLE bytes and as a resumable upload in chunks of
// TAMANO_FRAGMENTO_REANUDABLE bytes above. Every request follows the retry
// policy of the request layer; a transient failure inside a resumable upload
// asks the server how much it holds and goes on from there instead of sending
// the file again (which also finds a file its lost last answer completed),
// and a create in one request whose answer was lost looks for the file it may
// have made before sending it again. Failures travel as ErrorHttp or ErrorRed.
//
// Used by the engine's transfer workers and by the Google provider adapter.
class SubidaDrive {
  public:
    explicit SubidaDrive(ClienteDrive& cliente) : cliente_(cliente) {}

    // Called before each chunk of a resumable upload is sent, with the offset
    // it starts at and the file's size: progress for a caller that shows it.
    using ObservadorFragmentos = std::function<void(std::int64_t desde, std::int64_t total)>;
    void observar_fragmentos(ObservadorFragmentos observador) {
        observador_ = std::move(observador);
    }

    // Asked before each chunk and during every transfer (also while the
    // answer is awaited): once it says true the upload ends at once with
    // ErrorCancelado, never retried, so a stopped run does not wait for a
    // large file to finish.
    using Cancelado = std::function<bool()>;
    void cancelar_si(Cancelado cancelado) { cancelado_ = std::move(cancelado); }

    // The run's upload speed limit: every byte sent draws on it.
    void limitar(std::shared_ptr<LimiteSubida> limite) { limite_ = std::move(limite); }
    // Adds every byte the transport sends to `enviados`.
    void contar_envio(std::shared_ptr<std::atomic<std::int64_t>> enviados) {
        enviados_ = std::move(enviados);
    }

    // Where resumable sessions are kept between runs: a session is recorded
    // when it opens and after every chunk Drive confirms, forgotten when the
    // upload ends, and one a former run left for the same file and target
    // (the file unchanged since) is asked for its offset and continued. A
    // session Drive no longer knows (expired, refused) is replaced by a new one.
    void recordar_sesiones(std::shared_ptr<GestorSesionesSubida> sesiones) {
        sesiones_ = std::move(sesiones);
    }

    // A new file `nombre` inside `id_padre`. `tamano_planificado` chooses the
    // request kind (the file's current size when negative); the bytes sent are
    // the file's content as it is now. Returns Drive's record with
    // CAMPOS_RESPUESTA_SUBIDA (id, name, size, md5Checksum, modifiedTime).
    nlohmann::json crear(const std::string& ruta_local, const std::string& nombre,
                         const std::string& id_padre, std::int64_t tamano_planificado = -1);

    // New content for the existing file `id_remoto`; its name and place stay.
    nlohmann::json actualizar(const std::string& id_remoto, const std::string& ruta_local,
                              std::int64_t tamano_planificado = -1);

    // The id of the first non-trashed file called `nombre` directly inside
    // `id_padre`, with the name escaped for the query language.
    std::optional<std::string> buscar_por_nombre(const std::string& nombre,
                                                 const std::string& id_padre);

  private:
    using BuscarCreado = std::function<std::optional<nlohmann::json>()>;

    // The file a create whose answer was lost may have made: same name and
    // folder, same size and MD5 as the local file.
    std::optional<nlohmann::json> buscar_subido(const std::string& nombre,
                                                const std::string& id_padre,
                                                const std::string& ruta_local);
    nlohmann::json subir(const std::string& metodo, const std::string& ruta_api,
                         const nlohmann::json& metadatos, const std::string& ruta_local,
                         const std::string& nombre, std::int64_t tamano_planificado,
                         const BuscarCreado& buscar_creado = nullptr);
    nlohmann::json subir_en_una_peticion(const std::string& metodo, const std::string& url,
                                         const nlohmann::json& metadatos,
                                         const std::string& ruta_local, const std::string& tipo,
                                         std::int64_t tamano, const BuscarCreado& buscar_creado);
    // `destino` names what the upload writes (method, address, metadata): a
    // kept session serves only the same target.
    nlohmann::json subir_reanudable(const std::string& metodo, const std::string& url,
                                    const std::string& destino, const nlohmann::json& metadatos,
                                    const std::string& ruta_local, const std::string& tipo,
                                    std::int64_t tamano);

    // Puts the cancellation check on a request's progress callback.
    void vigilar(PeticionHttp& peticion) const;
    void comprobar_cancelacion() const;

    ClienteDrive& cliente_;
    ObservadorFragmentos observador_;
    Cancelado cancelado_;
    std::shared_ptr<LimiteSubida> limite_;
    std::shared_ptr<std::atomic<std::int64_t>> enviados_;
    std::shared_ptr<GestorSesionesSubida> sesiones_;
};
