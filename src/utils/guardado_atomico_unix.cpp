#include "utils/guardado_atomico.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace guardado_atomico_detalle {

int abrir_para_escribir(const std::string& ruta, unsigned modo) {
    // A link planted at the ".tmp" name must not redirect the write elsewhere.
    int descriptor = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                            static_cast<mode_t>(modo));
    if (descriptor < 0) {
        return -1;
    }
    // A file left by an earlier attempt keeps its old mode through O_CREAT.
    if (::fchmod(descriptor, static_cast<mode_t>(modo)) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

long long escribir_real(int descriptor, const char* datos, std::size_t longitud) {
    return ::write(descriptor, datos, longitud);
}

bool cerrar(int descriptor) {
    return ::close(descriptor) == 0;
}

void borrar(const std::string& ruta) {
    ::unlink(ruta.c_str());
}

int sincronizar_real(int descriptor) {
    return ::fsync(descriptor);
}

bool renombrar_real(const std::string& origen, const std::string& destino) {
    return ::rename(origen.c_str(), destino.c_str()) == 0;
}

bool enlazar_real(const std::string& origen, const std::string& destino) {
    if (::link(origen.c_str(), destino.c_str()) == 0) {
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    // A file system without hard links (FAT, some network mounts) may still
    // rename without replacing.
    return ::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0;
}

long id_proceso() {
    return static_cast<long>(::getpid());
}

bool sincronizar_carpeta(const std::string& carpeta, const std::function<int(int)>& sincronizar) {
    int descriptor = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool ok = sincronizar(descriptor) == 0;
    ::close(descriptor);
    return ok;
}

}  // namespace guardado_atomico_detalle
