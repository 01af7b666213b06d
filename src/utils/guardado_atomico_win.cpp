#include "utils/guardado_atomico.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <filesystem>

namespace guardado_atomico_detalle {

namespace {

std::wstring ancha(const std::string& ruta) {
    return std::filesystem::u8path(ruta).wstring();
}

// errno for the failure GetLastError names, as the C runtime's calls leave it.
void errno_de_windows() {
    switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_ACCESS_DENIED:
            errno = EACCES;
            break;
        default:
            errno = EIO;
    }
}

}  // namespace

int abrir_para_escribir(const std::string& ruta, unsigned modo) {
    (void)modo;  // files under the user's profile inherit the profile's access list
    int descriptor = -1;
    if (_wsopen_s(&descriptor, ancha(ruta).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                  _SH_DENYWR, _S_IREAD | _S_IWRITE) != 0) {
        return -1;
    }
    return descriptor;
}

long long escribir_real(int descriptor, const char* datos, std::size_t longitud) {
    const unsigned trozo = longitud > INT_MAX ? INT_MAX : static_cast<unsigned>(longitud);
    return _write(descriptor, datos, trozo);
}

bool cerrar(int descriptor) {
    return _close(descriptor) == 0;
}

void borrar(const std::string& ruta) {
    _wremove(ancha(ruta).c_str());
}

int sincronizar_real(int descriptor) {
    // FlushFileBuffers under the C runtime's descriptor.
    return _commit(descriptor);
}

bool renombrar_real(const std::string& origen, const std::string& destino) {
    if (MoveFileExW(ancha(origen).c_str(), ancha(destino).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    errno_de_windows();
    return false;
}

bool enlazar_real(const std::string& origen, const std::string& destino) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(ancha(origen).c_str(), ancha(destino).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    errno_de_windows();
    return false;
}

long id_proceso() {
    return static_cast<long>(_getpid());
}

bool sincronizar_carpeta(const std::string&, const std::function<int(int)>&) {
    // MOVEFILE_WRITE_THROUGH already returns only once the rename is on disk.
    return true;
}

}  // namespace guardado_atomico_detalle
