/*
 * Reads file times, sizes and the folder flag through the wide Windows calls, and tests for use by
 * another program by opening the file.
 */
#include "utils/estado_archivo.h"
#include "utils/texto.h"

#include <windows.h>

#include <cstdio>

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t DIFERENCIA_EPOCAS = 116444736000000000LL;

}  // namespace

std::optional<EstadoArchivo> leer_estado_archivo(const std::string& ruta) {
    WIN32_FILE_ATTRIBUTE_DATA datos;
    if (!GetFileAttributesExW(utf8_a_ancho(ruta).c_str(), GetFileExInfoStandard, &datos)) {
        return std::nullopt;
    }
    EstadoArchivo estado;
    ULARGE_INTEGER escritura;
    escritura.LowPart = datos.ftLastWriteTime.dwLowDateTime;
    escritura.HighPart = datos.ftLastWriteTime.dwHighDateTime;
    std::int64_t intervalos = static_cast<std::int64_t>(escritura.QuadPart) - DIFERENCIA_EPOCAS;
    // Whole seconds and remainder are converted apart, since the full count exceeds the 53 bits a
    // double holds exactly: 17000000005000000 intervals give 1700000000 + 0.5.
    estado.mtime = static_cast<double>(intervalos / 10000000) +
                   static_cast<double>(intervalos % 10000000) * 1e-7;
    ULARGE_INTEGER tamano;
    tamano.LowPart = datos.nFileSizeLow;
    // The high half counts units of 4 GiB: high 1 and low 0 mean 4294967296 bytes.
    tamano.HighPart = datos.nFileSizeHigh;
    estado.size = static_cast<std::int64_t>(tamano.QuadPart);
    estado.es_directorio = (datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return estado;
}

bool archivo_esta_bloqueado(const std::string& ruta) {
    const std::wstring ancha = utf8_a_ancho(ruta);
    // Must come before the open, because mode "ab" would create a missing file.
    if (GetFileAttributesW(ancha.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    // Opening for appending writes nothing but fails while another program
    // holds the file exclusively, or when the file is read-only.
    std::FILE* archivo = _wfopen(ancha.c_str(), L"ab");
    if (!archivo) {
        return true;
    }
    std::fclose(archivo);
    return false;
}
