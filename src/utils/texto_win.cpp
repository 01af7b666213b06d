/*
 * Converts each way in two API calls: the first measures the output, the second fills a string of
 * exactly that size.
 */
#include <windows.h>

#include "utils/texto.h"

std::wstring utf8_a_ancho(const std::string& texto) {
    // The API rejects a zero length, so empty text returns early.
    if (texto.empty()) {
        return std::wstring();
    }
    int n =
        MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
    std::wstring ancho(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), ancho.data(), n);
    return ancho;
}

std::string ancho_a_utf8(const std::wstring& texto) {
    if (texto.empty()) {
        return std::string();
    }
    // With an explicit length, embedded nulls are converted and no terminator is counted.
    int n = WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr,
                                0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}
