#include "utils/tema_sistema.h"

#include <windows.h>

bool es_modo_oscuro_windows() {
    DWORD valor = 1;
    DWORD tamano = sizeof(valor);
    const LONG resultado = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &valor, &tamano);
    // A missing key or value reads as the light theme.
    return resultado == ERROR_SUCCESS && valor == 0;
}

bool es_modo_oscuro_macos(std::chrono::milliseconds /*limite*/) {
    return false;
}

bool es_modo_oscuro_linux(std::chrono::milliseconds /*limite*/) {
    return false;
}
