#include "services/proveedores/navegador_sistema.h"

// shellapi.h needs the types windows.h declares: keep it in its own block.
#include <windows.h>

#include <shellapi.h>

#include <QString>

bool abrir_en_navegador(const std::string& url) {
    if (!es_direccion_web(url)) {
        return false;
    }
    const std::wstring direccion = QString::fromStdString(url).toStdWString();
    HINSTANCE resultado =
        ShellExecuteW(nullptr, L"open", direccion.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(resultado) > 32;
}
