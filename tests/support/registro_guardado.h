#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/guardado_atomico.h"

// While alive, records the flushes and renames of every save in the process,
// in order, and then lets the real calls do them. A flush is written as
// "fsync <path>" with the path the descriptor was opened at (a folder's or a
// file's), a rename as "rename <from> -> <to>", a save that keeps an existing
// target as "link <from> -> <to>"; writes are let through unrecorded. `fallar` makes the next call
// of that kind fail instead, and `llenar_disco` makes the writes fail as on a full disk.
class RegistroGuardado {
  public:
    RegistroGuardado() {
        reales_ = operaciones_guardado_reales();
        anteriores_ = establecer_operaciones_guardado(
            {[this](int descriptor, const char* datos, std::size_t longitud) -> long long {
                 {
                     std::lock_guard<std::mutex> lock(mutex_);
                     if (libres_) {
                         if (*libres_ == 0) {
                             errno = ENOSPC;
                             return -1;
                         }
                         // What still fits goes in, as a short write.
                         longitud = std::min(longitud, *libres_);
                         *libres_ -= longitud;
                     }
                 }
                 return reales_.escribir(descriptor, datos, longitud);
             },
             [this](int descriptor) {
                 {
                     std::lock_guard<std::mutex> lock(mutex_);
                     pasos_.push_back("fsync " + ruta_de(descriptor));
                     if (const int error = std::exchange(fallar_sincronizar_, 0)) {
                         errno = error;
                         return -1;
                     }
                 }
                 return reales_.sincronizar(descriptor);
             },
             [this](const std::string& origen, const std::string& destino) {
                 {
                     std::lock_guard<std::mutex> lock(mutex_);
                     pasos_.push_back("rename " + canonica(origen) + " -> " + canonica(destino));
                     if (std::exchange(fallar_renombrar_, false)) {
                         return false;
                     }
                 }
                 return reales_.renombrar(origen, destino);
             },
             [this](const std::string& origen, const std::string& destino) {
                 {
                     std::lock_guard<std::mutex> lock(mutex_);
                     pasos_.push_back("link " + canonica(origen) + " -> " + canonica(destino));
                 }
                 return reales_.enlazar(origen, destino);
             }});
    }
    ~RegistroGuardado() { establecer_operaciones_guardado(std::move(anteriores_)); }
    RegistroGuardado(const RegistroGuardado&) = delete;
    RegistroGuardado& operator=(const RegistroGuardado&) = delete;

    std::vector<std::string> pasos() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pasos_;
    }
    void limpiar() {
        std::lock_guard<std::mutex> lock(mutex_);
        pasos_.clear();
    }
    // The next flush fails with `error`: EIO, or ENOSPC as from a file
    // system that allocates only when it flushes.
    void fallar_sincronizar(int error = EIO) {
        std::lock_guard<std::mutex> lock(mutex_);
        fallar_sincronizar_ = error;
    }
    // From now on every save shares `libres` bytes of space: the write that
    // reaches the end is cut short and the ones after it fail with ENOSPC.
    void llenar_disco(std::size_t libres = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        libres_ = libres;
    }
    void liberar_disco() {
        std::lock_guard<std::mutex> lock(mutex_);
        libres_.reset();
    }
    void fallar_renombrar() {
        std::lock_guard<std::mutex> lock(mutex_);
        fallar_renombrar_ = true;
    }

    // The steps a durable save of `ruta` takes, in the form recorded.
    static std::vector<std::string> esperados(const std::string& ruta) {
        const std::string destino = canonica(ruta);
        const std::string carpeta = std::filesystem::path(destino).parent_path().string();
        return {"fsync " + destino + ".tmp", "rename " + destino + ".tmp -> " + destino,
                "fsync " + carpeta};
    }

    // The path with its folder resolved the way the kernel names open files
    // (symbolic links in it followed), the last component kept as given.
    static std::string canonica(const std::string& ruta) {
        std::filesystem::path p = std::filesystem::absolute(ruta);
        std::error_code ec;
        std::filesystem::path carpeta = std::filesystem::canonical(p.parent_path(), ec);
        return ((ec ? p.parent_path() : carpeta) / p.filename()).string();
    }

  private:
    static std::string ruta_de(int descriptor) {
        char destino[PATH_MAX];
        const std::string enlace = "/proc/self/fd/" + std::to_string(descriptor);
        ssize_t n = ::readlink(enlace.c_str(), destino, sizeof(destino) - 1);
        return n < 0 ? "?" : std::string(destino, static_cast<std::size_t>(n));
    }

    OperacionesGuardado reales_;
    OperacionesGuardado anteriores_;
    std::mutex mutex_;
    std::vector<std::string> pasos_;
    int fallar_sincronizar_ = 0;
    std::optional<std::size_t> libres_;
    bool fallar_renombrar_ = false;
};
