#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// A resumable upload's session as kept between runs: its address and the
// bytes Drive confirmed. The address alone lets anyone holding it write the
// file: it is kept in an owner-only file and never written to a log.
struct SesionReanudable {
    std::string direccion;
    std::int64_t confirmado = 0;
};

// The resumable upload sessions under way, kept in one file of the data
// directory so that an upload cut short (the program closed, a reboot, a
// kill) goes on where Drive left it on the next run instead of from byte
// zero. One session per local file, recorded with what it uploads to (the
// same file may be sent elsewhere later), the file's size and modification
// time when it opened, and when it opened. Drive keeps a session about a
// week; older ones are forgotten. Every change is written at once through
// the durable save. Safe to use from several transfer threads.
class GestorSesionesSubida {
  public:
    using Reloj = std::function<std::int64_t()>;  // seconds since the epoch
    static constexpr std::int64_t VIGENCIA_SEGUNDOS = 7 * 24 * 3600;

    explicit GestorSesionesSubida(std::string ruta, Reloj reloj = nullptr);

    // The session a former run opened to send `ruta_local` to `destino`, when
    // the file still has the size and time it had then and the session is
    // less than a week old. Any other session of that file is forgotten.
    std::optional<SesionReanudable> buscar(const std::string& ruta_local,
                                           const std::string& destino);
    // A new session for `ruta_local`, recorded with the file's size and time now.
    void abrir(const std::string& ruta_local, const std::string& destino,
               const std::string& direccion);
    // Drive confirmed `confirmado` bytes of the session of `ruta_local`.
    void avanzar(const std::string& ruta_local, std::int64_t confirmado);
    void olvidar(const std::string& ruta_local);

    std::size_t cantidad() const;
    const std::string& ruta() const { return ruta_; }

  private:
    void guardar();

    const std::string ruta_;
    Reloj reloj_;
    mutable std::mutex mutex_;
    nlohmann::json sesiones_ = nlohmann::json::object();
};
