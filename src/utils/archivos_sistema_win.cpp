/*
 * Turns paths, modes and variable names into UTF-16 for the wide C runtime calls, and environment
 * values back into UTF-8.
 */
#include "utils/archivos_sistema.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "utils/texto.h"

std::FILE* abrir_archivo(const std::string& ruta, const char* modo) {
    return _wfopen(utf8_a_ancho(ruta).c_str(), utf8_a_ancho(modo).c_str());
}

bool desplazar_archivo(std::FILE* archivo, std::int64_t desplazamiento) {
    return _fseeki64(archivo, static_cast<__int64>(desplazamiento), SEEK_SET) == 0;
}

// Binary mode keeps the runtime from turning CRLF into LF or stopping at a Ctrl-Z byte, so the
// bytes read are those on disk.
int abrir_descriptor_lectura(const std::string& ruta) {
    int descriptor = -1;
    // Shared for reading and writing: hashing must not lock out the program
    // that owns the file.
    if (_wsopen_s(&descriptor, utf8_a_ancho(ruta).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO,
                  _S_IREAD) != 0) {
        return -1;
    }
    return descriptor;
}

void cerrar_descriptor(int descriptor) {
    if (descriptor >= 0) {
        _close(descriptor);
    }
}

long leer_descriptor(int descriptor, unsigned char* destino, std::size_t capacidad) {
    // _read refuses counts above INT_MAX, so a larger request is cut: 3 GiB becomes 2147483647
    // bytes, and the caller must call again for the rest.
    const unsigned trozo = capacidad > INT_MAX ? INT_MAX : static_cast<unsigned>(capacidad);
    return _read(descriptor, destino, trozo);
}

std::optional<std::string> variable_entorno(const char* nombre) {
    const wchar_t* valor = _wgetenv(utf8_a_ancho(nombre).c_str());
    if (!valor) {
        return std::nullopt;
    }
    return ancho_a_utf8(valor);
}
