/*
 * Takes and drops the data directory's lock on Windows with an exclusive LockFileEx region. The
 * winner writes its process id into the file and keeps the handle open in descriptor_, which is
 * what holding the lock means here. The loser reads the id it finds, closes its own handle and
 * leaves the waiting to adquirir.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "core/bloqueo_datos.h"
#include "utils/texto.h"

namespace {

// The lock covers one byte far past the content, so the process id stays
// readable by whoever is refused.
constexpr DWORD DESPLAZAMIENTO_BLOQUEO = 0x40000000;

long leer_pid(HANDLE archivo) {
    // The buffer starts zeroed and its last byte is held back from the read, so strtol always
    // meets a terminator.
    char texto[32] = {};
    DWORD leidos = 0;
    OVERLAPPED posicion = {};
    if (!ReadFile(archivo, texto, sizeof(texto) - 1, &leidos, &posicion) || leidos == 0) {
        return 0;
    }
    return std::strtol(texto, nullptr, 10);
}

}  // namespace

bool BloqueoDirectorioDatos::intentar() {
    error_.clear();
    const std::wstring ancha = utf8_a_ancho(ruta_);
    HANDLE archivo = CreateFileW(ancha.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (archivo == INVALID_HANDLE_VALUE) {
        error_ = "error " + std::to_string(GetLastError());
        return false;
    }
    OVERLAPPED region = {};
    region.Offset = DESPLAZAMIENTO_BLOQUEO;
    if (!LockFileEx(archivo, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &region)) {
        // Saved at once, because the calls below may replace the thread's last error.
        const DWORD causa = GetLastError();
        pid_titular_ = leer_pid(archivo);
        CloseHandle(archivo);
        // These two codes mean that another handle has the lock, so error_ stays empty and
        // adquirir goes on trying. Any other code fills error_, which ends the wait.
        if (causa != ERROR_LOCK_VIOLATION && causa != ERROR_IO_PENDING) {
            error_ = "error " + std::to_string(causa);
        }
        return false;
    }
    const std::string pid = std::to_string(static_cast<long>(GetCurrentProcessId())) + "\n";
    DWORD escritos = 0;
    OVERLAPPED inicio = {};
    SetFilePointer(archivo, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(archivo);
    WriteFile(archivo, pid.data(), static_cast<DWORD>(pid.size()), &escritos, &inicio);
    descriptor_ = reinterpret_cast<long long>(archivo);
    pid_titular_ = static_cast<long>(GetCurrentProcessId());
    return true;
}

void BloqueoDirectorioDatos::liberar() {
    if (descriptor_ < 0) {
        return;
    }
    // Closing the handle releases the region lock too. The file stays, still holding the last id
    // written to it.
    CloseHandle(reinterpret_cast<HANDLE>(descriptor_));
    descriptor_ = -1;
}
