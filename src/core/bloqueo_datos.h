#pragma once

#include <chrono>
#include <functional>
#include <string>

// One writer per data directory. The window and every command that runs the
// engine or writes the configuration hold an advisory lock on
// "velmolark.lock" in the data directory while they work: two writers would
// each keep their own copy of the cache in memory and the later save would
// forget the other's uploads (uploaded again, or worse in mirror mode). The
// file holds the holder's process id so that the one refused can name it.
// The lock belongs to the open file: it goes with the process however that
// ends, so a crash never leaves the directory locked.

inline constexpr const char* NOMBRE_ARCHIVO_BLOQUEO = "velmolark.lock";

class BloqueoDirectorioDatos {
  public:
    using Dormir = std::function<void(std::chrono::milliseconds)>;

    explicit BloqueoDirectorioDatos(std::string directorio);
    ~BloqueoDirectorioDatos();
    BloqueoDirectorioDatos(const BloqueoDirectorioDatos&) = delete;
    BloqueoDirectorioDatos& operator=(const BloqueoDirectorioDatos&) = delete;

    // Takes the lock, trying again every 100 ms for at most `espera` (zero:
    // one try, never blocking). True when held, also when it already was.
    bool adquirir(std::chrono::milliseconds espera);
    void liberar();
    bool adquirido() const { return descriptor_ >= 0; }

    // After a refusal: the holder's process id as its file names it (0 when
    // unknown), or why the file could not even be opened.
    long pid_titular() const { return pid_titular_; }
    const std::string& error() const { return error_; }

    // The refusal for the user, in the active language, naming the holder.
    std::string mensaje_rechazo() const;

    // Tests only: the pause between tries.
    void establecer_dormir(Dormir dormir) { dormir_ = std::move(dormir); }

  private:
    bool intentar();

    std::string directorio_;
    std::string ruta_;
    // The open lock file (a HANDLE cast on Windows); -1 when not held.
    long long descriptor_ = -1;
    long pid_titular_ = 0;
    std::string error_;
    Dormir dormir_;
};

// How long a second process waits for the directory: VELMOLARK_ESPERA_BLOQUEO_MS
// when it holds a number of milliseconds, else 5 s.
std::chrono::milliseconds espera_bloqueo_por_defecto();
