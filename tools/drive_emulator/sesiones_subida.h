#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "almacen_drive.h"
#include "utilidades_emulador.h"

namespace emulador {

// Drive accepts chunks in multiples of 256 KiB, except the last one.
constexpr std::int64_t UNIDAD_FRAGMENTO = 256 * 1024;

// What a resumable session was opened for.
struct DatosSesion {
    bool es_actualizacion = false;
    std::string id_archivo;  // for an update
    nlohmann::json metadatos = nlohmann::json::object();
    std::string mime_contenido;
    std::optional<std::int64_t> total;  // X-Upload-Content-Length, when sent
    Parametros parametros;              // of the initiation (fields, addParents...)
};

// Content-Range of a chunk: "bytes 0-262143/1000000", "bytes 0-262143/*",
// or the status query "bytes */1000000" / "bytes */*".
struct RangoContenido {
    bool consulta = false;
    std::int64_t inicio = 0;
    std::int64_t fin = -1;
    std::optional<std::int64_t> total;
};
std::optional<RangoContenido> leer_content_range(const std::string& texto);

// A multipart/related body: the JSON metadata part and the media part.
struct PartesMultipart {
    std::string metadatos;
    std::string contenido;
    std::string mime_contenido;
};
std::optional<PartesMultipart> leer_multipart_related(const std::string& content_type,
                                                      const std::string& cuerpo);

// The open resumable upload sessions. Chunks are appended in order; the
// digest grows with them, so content is kept only when the store keeps it.
class GestorSubidas {
  public:
    enum class Estado { Incompleta, Completa, YaCompleta, NoEncontrada, Invalida };

    struct Avance {
        Estado estado = Estado::Invalida;
        std::int64_t recibido = 0;
        std::string mensaje;        // for Invalida
        std::string id_resultado;   // for YaCompleta
        DatosSesion datos;          // for Completa and YaCompleta
        ContenidoSubido contenido;  // for Completa
    };

    explicit GestorSubidas(bool conservar_contenido = true);

    std::string abrir(DatosSesion datos);
    // One PUT to the session address (`content_range` may be empty: the whole
    // content in one request).
    Avance recibir(const std::string& id, const std::string& content_range,
                   const std::string& cuerpo);
    // The completed content was written to the store as `id_resultado`; later
    // status queries answer with that file.
    void completar(const std::string& id, const std::string& id_resultado);
    // Writing the completed content failed: the session is gone.
    void descartar(const std::string& id);
    std::size_t abiertas() const;
    // Every open session is gone, as Drive forgets one after about a week:
    // its address then answers 404.
    void expirar_todas();

  private:
    // Each session has its own lock, so chunks of different uploads are
    // digested in parallel.
    struct Sesion {
        std::mutex mutex;
        DatosSesion datos;
        std::int64_t recibido = 0;
        std::unique_ptr<Md5Incremental> md5 = std::make_unique<Md5Incremental>();
        std::string contenido;
        std::string id_resultado;
        bool terminada = false;
    };

    const bool conservar_contenido_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Sesion>> sesiones_;
    std::uint64_t siguiente_ = 1;
};

}  // namespace emulador
