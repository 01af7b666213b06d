#include "services/flujo_oauth.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif

#include <QString>

bool abrir_con_manejador_del_escritorio(const std::string& url) {
    const std::wstring direccion = QString::fromStdString(url).toStdWString();
    // ShellExecute reports success with a value above 32.
    const auto resultado = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", direccion.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return resultado > 32;
}
