/*
 * Thin POSIX calls that hand the bytes of a path or variable name to the system as they are.
 */
#include "utils/archivos_sistema.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::FILE* abrir_archivo(const std::string& ruta, const char* modo) {
    return std::fopen(ruta.c_str(), modo);
}

bool desplazar_archivo(std::FILE* archivo, std::int64_t desplazamiento) {
    return ::fseeko(archivo, static_cast<off_t>(desplazamiento), SEEK_SET) == 0;
}

int abrir_descriptor_lectura(const std::string& ruta) {
    return ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
}

void cerrar_descriptor(int descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

long leer_descriptor(int descriptor, unsigned char* destino, std::size_t capacidad) {
    for (;;) {
        ssize_t n = ::read(descriptor, destino, capacidad);
        // A signal that arrives before any byte is read gives -1 with EINTR, and only then is the
        // read repeated. A short count is returned as it is, so callers must expect fewer bytes
        // than asked.
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

std::optional<std::string> variable_entorno(const char* nombre) {
    const char* valor = std::getenv(nombre);
    if (!valor) {
        return std::nullopt;
    }
    return std::string(valor);
}
