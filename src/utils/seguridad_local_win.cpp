#include "utils/seguridad_local.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <wincrypt.h>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

#include <vector>

// Data protection under the user's Windows logon: a copy of the file cannot be
// read under another account. Per-user protection (no machine-wide flag), and
// never a prompt.

namespace {

const wchar_t* const DESCRIPCION = L"VelmoLark Protected Credentials";

// Input blobs point at a copy of the caller's bytes: the API takes non-const
// pointers.
struct BlobEntrada {
    std::vector<BYTE> copia;
    DATA_BLOB blob{};
    explicit BlobEntrada(const std::string& bytes) : copia(bytes.begin(), bytes.end()) {
        blob.cbData = static_cast<DWORD>(copia.size());
        blob.pbData = copia.empty() ? nullptr : copia.data();
    }
};

std::string copiar_y_liberar(DATA_BLOB& salida) {
    std::string bytes;
    if (salida.pbData) {
        bytes.assign(reinterpret_cast<const char*>(salida.pbData), salida.cbData);
        SecureZeroMemory(salida.pbData, salida.cbData);
        LocalFree(salida.pbData);
        salida.pbData = nullptr;
    }
    return bytes;
}

}  // namespace

namespace seguridad_local_detalle {

std::optional<std::string> proteger(const std::string& datos, const std::string& entropia) {
    if (datos.size() > MAXDWORD) {
        return std::nullopt;
    }
    try {
        BlobEntrada entrada(datos);
        BlobEntrada extra(entropia);
        DATA_BLOB salida{};
        if (!CryptProtectData(&entrada.blob, DESCRIPCION, &extra.blob, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &salida)) {
            return std::nullopt;
        }
        return copiar_y_liberar(salida);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> desproteger(const std::string& blob, const std::string& entropia) {
    if (blob.size() > MAXDWORD) {
        return std::nullopt;
    }
    try {
        BlobEntrada entrada(blob);
        BlobEntrada extra(entropia);
        DATA_BLOB salida{};
        if (!CryptUnprotectData(&entrada.blob, nullptr, &extra.blob, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &salida)) {
            return std::nullopt;
        }
        return copiar_y_liberar(salida);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace seguridad_local_detalle
