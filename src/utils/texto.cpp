/*
 * Trims, lowercases and escapes byte strings, and writes local times as text. The escaping loop
 * asks the UTF-8 check for the length at each position, then copies that sequence whole or
 * replaces it with an escape. The ISO form for the present moment goes through the same formatter
 * as a given instant, so both have one layout.
 */
#include "utils/texto.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

std::string recortar(const std::string& texto) {
    std::size_t a = 0;
    std::size_t b = texto.size();
    // The cast matters: std::isspace is undefined for negative values, which bytes above 0x7F can
    // be where char is signed.
    while (a < b && std::isspace(static_cast<unsigned char>(texto[a]))) {
        ++a;
    }
    // Stopping at `a` makes all-blank text give an empty result.
    while (b > a && std::isspace(static_cast<unsigned char>(texto[b - 1]))) {
        --b;
    }
    return texto.substr(a, b - a);
}

std::string a_minusculas_ascii(std::string texto) {
    std::transform(texto.begin(), texto.end(), texto.begin(), [](unsigned char c) {
        // An explicit range instead of std::tolower keeps the result independent of the locale.
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return texto;
}

namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when the bytes there are not one.
std::size_t largo_utf8(const std::string& s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t largo;
    unsigned minimo;
    if (c < 0x80) {
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only
        // values past U+10FFFF, so both fall through to 0.
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        largo = 2;
        minimo = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        minimo = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        minimo = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, which reads up to `largo` bytes from `i`.
    if (i + largo > s.size()) {
        return 0;
    }
    // The mask keeps the payload bits of the lead byte. For E2 82 AC it is 0x0F, leaving 2; the
    // continuation bytes then give 0x82 and 0x20AC.
    unsigned punto = c & (0x7F >> largo);
    for (std::size_t k = 1; k < largo; ++k) {
        const unsigned char siguiente = static_cast<unsigned char>(s[i + k]);
        if ((siguiente & 0xC0) != 0x80) {
            return 0;
        }
        punto = (punto << 6) | (siguiente & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800. UTF-16 surrogates
    // are not valid in UTF-8 either.
    if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) {
        return 0;
    }
    return largo;
}

void escapar_byte(std::string& salida, const char* prefijo, unsigned valor, int cifras) {
    static const char* HEX = "0123456789abcdef";
    salida += prefijo;
    // Highest digit first: 0x1b with two digits adds "1", then "b".
    for (int k = cifras - 1; k >= 0; --k) {
        salida += HEX[(valor >> (4 * k)) & 0xF];
    }
}

}  // namespace

std::string texto_visible(const std::string& texto) {
    std::string salida;
    salida.reserve(texto.size());
    std::size_t i = 0;
    while (i < texto.size()) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        const std::size_t largo = largo_utf8(texto, i);
        if (largo == 0) {
            escapar_byte(salida, "\\x", c, 2);
            // Advancing one byte lets a valid character right after a broken sequence still be
            // recognised.
            ++i;
        } else if (largo == 1 && (c < 0x20 || c == 0x7F)) {
            if (c == '\n') {
                salida += "\\n";
            } else if (c == '\r') {
                salida += "\\r";
            } else if (c == '\t') {
                salida += "\\t";
            } else {
                escapar_byte(salida, "\\x", c, 2);
            }
            ++i;
        } else if (largo == 2 && c == 0xC2 && static_cast<unsigned char>(texto[i + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, which some terminals obey.
            escapar_byte(salida, "\\u00", static_cast<unsigned char>(texto[i + 1]), 2);
            i += 2;
        } else {
            salida.append(texto, i, largo);
            i += largo;
        }
    }
    return salida;
}

std::string hora_local_actual(const char* formato) {
    const std::time_t ahora = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The Windows function takes the destination first, the POSIX one takes it last.
    localtime_s(&local, &ahora);
#else
    localtime_r(&ahora, &local);
#endif
    char texto[64] = "";
    std::strftime(texto, sizeof(texto), formato, &local);
    return texto;
}

std::string hora_iso8601(std::int64_t segundos_epoch) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(segundos_epoch);
    // Always the numeric offset, also "+00:00" where Qt would write "Z": one
    // form for scripts to read wherever the machine is.
    const int desfase = local.offsetFromUtc();
    // The sign is written separately, so the division works on the magnitude: -12600 seconds gives
    // 210 minutes and "-03:30".
    const int minutos = std::abs(desfase) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() +
           (desfase < 0 ? "-" : "+") +
           QStringLiteral("%1:%2")
               .arg(minutos / 60, 2, 10, QLatin1Char('0'))
               .arg(minutos % 60, 2, 10, QLatin1Char('0'))
               .toStdString();
}

std::string hora_iso8601_actual() {
    return hora_iso8601(QDateTime::currentSecsSinceEpoch());
}
