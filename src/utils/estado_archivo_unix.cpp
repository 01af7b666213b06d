#include "utils/estado_archivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::optional<EstadoArchivo> leer_estado_archivo(const std::string& ruta) {
    struct stat datos;
    if (::stat(ruta.c_str(), &datos) != 0) {
        return std::nullopt;
    }
    EstadoArchivo estado;
    // The same sum every time, so a value written to the cache reads back
    // equal to the next scan's for an untouched file.
    estado.mtime = static_cast<double>(datos.st_mtim.tv_sec) +
                   static_cast<double>(datos.st_mtim.tv_nsec) * 1e-9;
    estado.size = static_cast<std::int64_t>(datos.st_size);
    estado.es_directorio = S_ISDIR(datos.st_mode);
    return estado;
}

bool archivo_esta_bloqueado(const std::string& ruta) {
    int fd;
    do {
        // Non-blocking, so a FIFO without a writer does not hang the run.
        fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno != ENOENT && errno != ENOTDIR;
    }
    ::close(fd);
    return false;
}
