#include "utils/texto.h"

#include <algorithm>
#include <cctype>

std::string recortar(const std::string& texto) {
    std::size_t a = 0;
    std::size_t b = texto.size();
    while (a < b && std::isspace(static_cast<unsigned char>(texto[a]))) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(texto[b - 1]))) {
        --b;
    }
    return texto.substr(a, b - a);
}

std::string a_minusculas_ascii(std::string texto) {
    std::transform(texto.begin(), texto.end(), texto.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return texto;
}
