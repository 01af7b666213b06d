#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bloqueo_datos.h"

namespace {

long leer_pid(int descriptor) {
    char texto[32] = {};
    const ssize_t leidos = pread(descriptor, texto, sizeof(texto) - 1, 0);
    if (leidos <= 0) {
        return 0;
    }
    return std::strtol(texto, nullptr, 10);
}

}  // namespace

bool BloqueoDirectorioDatos::intentar() {
    error_.clear();
    const int descriptor = ::open(ruta_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    // flock, not fcntl: its lock belongs to the open file, so two holders in
    // one process (the tests) exclude each other too, and closing some other
    // descriptor of the file does not drop it.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int causa = errno;
        pid_titular_ = leer_pid(descriptor);
        ::close(descriptor);
        if (causa != EWOULDBLOCK) {
            error_ = std::strerror(causa);
        }
        return false;
    }
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(descriptor, 0) != 0 ||
        ::pwrite(descriptor, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock itself holds; only the name shown to a second process is
        // missing.
        pid_titular_ = 0;
    }
    descriptor_ = descriptor;
    pid_titular_ = static_cast<long>(::getpid());
    return true;
}

void BloqueoDirectorioDatos::liberar() {
    if (descriptor_ < 0) {
        return;
    }
    // The file stays: deleting it would let a third process lock a new file
    // while a second one still holds the old, deleted one.
    ::close(static_cast<int>(descriptor_));
    descriptor_ = -1;
}
