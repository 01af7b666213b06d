#pragma once

#include <memory>
#include <string>

class QProcess;
class QTemporaryDir;

// A real WebDAV server for the tests: `rclone serve webdav` on 127.0.0.1 with
// a port chosen by the system, serving a temporary folder, with a user and a
// password. Stopped (and the folder removed) when the object goes away.
class ServidorWebDAV {
  public:
    ServidorWebDAV(std::string usuario = "ana", std::string contrasena = "clave secreta 7#");
    ~ServidorWebDAV();
    ServidorWebDAV(const ServidorWebDAV&) = delete;
    ServidorWebDAV& operator=(const ServidorWebDAV&) = delete;

    // http://127.0.0.1:PORT (no trailing slash)
    const std::string& url() const { return url_; }
    const std::string& usuario() const { return usuario_; }
    const std::string& contrasena() const { return contrasena_; }
    // The folder the server serves, to check results on disk.
    std::string carpeta() const;

  private:
    std::string usuario_;
    std::string contrasena_;
    std::string url_;
    std::unique_ptr<QTemporaryDir> carpeta_;
    std::unique_ptr<QProcess> proceso_;
};
