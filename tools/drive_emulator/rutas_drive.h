#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "almacen_drive.h"
#include "paginador_listados.h"
#include "sesiones_subida.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace emulador {

// The account that about.get describes.
struct PerfilCuenta {
    std::string nombre = "Usuario Emulado";
    std::string correo = "usuario.emulado@example.com";
    // Absent: an account without a storage limit.
    std::optional<std::int64_t> limite_bytes = std::int64_t{15} * 1024 * 1024 * 1024;
    // Storage in use beyond the files the store holds (an account's older
    // files that the emulator does not list), so that a small sample Drive
    // can show a realistic quota.
    std::int64_t uso_adicional_bytes = 0;
};

// The Drive v3 resources over HTTP: files.list/get/create/update/delete,
// about.get and the three upload types. Each handler may add kinds to
// `tipos` once it knows what the request did (the last chunk of a resumable
// upload creates or updates a file). Failures are raised as ErrorDrive and
// answered by the server.
class RutasDrive {
  public:
    RutasDrive(AlmacenDrive& almacen, GestorSubidas& subidas,
               std::function<std::string()> url_base);

    void establecer_perfil(PerfilCuenta perfil);

    void listar(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    void obtener(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    void crear(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    void actualizar(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    void borrar(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    // POST /drive/v3/files/{id}/copy.
    void copiar(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    void acerca(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    // POST /upload/drive/v3/files and PATCH /upload/drive/v3/files/{id}.
    void subir(const httplib::Request& req, httplib::Response& res, unsigned& tipos);
    // PUT to a resumable session address: a chunk or a status query.
    void fragmento(const httplib::Request& req, httplib::Response& res, unsigned& tipos);

  private:
    void responder_archivo(httplib::Response& res, const ElementoDrive& e,
                           const std::string& fields);
    void escribir_contenido(const std::string& id_existente, const nlohmann::json& metadatos,
                            const std::string& mime_contenido, const ContenidoSubido& contenido,
                            const Parametros& parametros, httplib::Response& res, unsigned& tipos);
    ElementoDrive aplicar_contenido(const std::string& id_existente,
                                    const nlohmann::json& metadatos,
                                    const std::string& mime_contenido,
                                    const ContenidoSubido& contenido, const Parametros& parametros,
                                    unsigned& tipos);

    AlmacenDrive& almacen_;
    GestorSubidas& subidas_;
    PaginadorListados paginador_;
    std::function<std::string()> url_base_;
    std::mutex mutex_perfil_;
    PerfilCuenta perfil_;
};

}  // namespace emulador
