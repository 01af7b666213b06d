/*
 * Wraps the platform's protect and unprotect backends for two kinds of storage: whole files marked
 * by a prefix, and short texts carried as base64. Saving protects first and stores or returns
 * nothing usable if that fails. Reading undoes the steps in reverse order and falls back to the
 * stored value when it is not a protected one, so a caller cannot tell from the result alone which
 * case occurred.
 */
#include "utils/seguridad_local.h"

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "utils/guardado_atomico.h"
#include "velmolark_config.h"

// The reader compares and strips LONGITUD_PREFIJO_DPAPI bytes, so this text and that constant must
// change together.
const char* const PREFIJO_DPAPI_MAGICO = "VELMO_SECURE_DPAPI_V1:";
const std::string ENTROPIA_APLICACION = VELMOLARK_ENTROPIA_APLICACION;

// sizeof also counts the closing null character, hence the minus one.
static_assert(sizeof(VELMOLARK_ENTROPIA_APLICACION) - 1 == 41,
              "the application entropy is 41 bytes");

namespace {

// Returns a reference to the argument or to the global, so the result must not outlive the
// argument.
const std::string& entropia_efectiva(const std::string& entropia) {
    return entropia.empty() ? ENTROPIA_APLICACION : entropia;
}

bool es_utf8_valido(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t punto;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            punto = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            punto = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            punto = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            punto = (punto << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const std::uint32_t minimos[] = {0, 0x80, 0x800, 0x10000};
        // The minimum is indexed by the number of continuation bytes. C3 A9 gives 0xE9 and passes;
        // C0 AF gives 0x2F, below the 0x80 that two bytes must reach, and is refused.
        if (punto < minimos[extra] || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Base64 as earlier releases wrote it: the URL-safe alphabet, "+" and "/"
// accepted too, other characters skipped, padding required to complete the
// last group. Absent when the padding is wrong.
std::optional<std::string> decodificar_base64_tolerante(const std::string& texto) {
    std::string limpio;
    std::size_t relleno = 0;
    for (char c : texto) {
        const bool alfabeto = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '+' ||
                              c == '/';
        if (alfabeto) {
            if (relleno > 0) {
                // Data after the padding: the value was not a single base64 text.
                return std::nullopt;
            }
            limpio += (c == '+') ? '-' : (c == '/') ? '_' : c;
        } else if (c == '=') {
            ++relleno;
        }
    }
    // One leftover character carries 6 bits, too few for a byte. Otherwise characters and padding
    // must fill a group of four: "QQ==" passes with 2 + 2, "QQ" lacks its padding, and "QUJD=" has
    // padding it does not need.
    const std::size_t resto = limpio.size() % 4;
    if (resto == 1 || (resto == 0 && relleno != 0) || (resto != 0 && resto + relleno != 4)) {
        return std::nullopt;
    }
    QByteArray::FromBase64Result r = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(limpio), QByteArray::Base64UrlEncoding |
                                               QByteArray::OmitTrailingEquals |
                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!r) {
        return std::nullopt;
    }
    return r.decoded.toStdString();
}

}  // namespace

std::optional<std::string> cifrar_dpapi(const std::string& datos, const std::string& entropia) {
    if (datos.empty()) {
        return std::string();
    }
    return seguridad_local_detalle::proteger(datos, entropia_efectiva(entropia));
}

std::string descifrar_dpapi(const std::string& datos_cifrados, const std::string& entropia) {
    if (datos_cifrados.empty()) {
        return std::string();
    }
    std::optional<std::string> claro =
        seguridad_local_detalle::desproteger(datos_cifrados, entropia_efectiva(entropia));
    return claro ? *claro : datos_cifrados;
}

bool guardar_archivo_protegido(const std::string& ruta_archivo, const std::string& contenido) {
    try {
        namespace fs = std::filesystem;
        fs::path ruta = fs::absolute(fs::u8path(ruta_archivo));
        std::error_code ec;
        if (ruta.has_parent_path()) {
            fs::create_directories(ruta.parent_path(), ec);
            if (ec) {
                return false;
            }
        }
        // Protection comes before any write, so a failure here leaves an existing file as it was.
        // Empty content gives an empty blob and a file holding just the prefix, which reads back
        // as empty.
        std::optional<std::string> blob = cifrar_dpapi(contenido);
        if (!blob) {
            return false;
        }
        return guardar_archivo_atomico(ruta.u8string(), PREFIJO_DPAPI_MAGICO + *blob,
                                       MODO_ARCHIVO_PRIVADO);
    } catch (const std::exception&) {
        return false;
    }
}

std::string leer_archivo_protegido(const std::string& ruta_archivo) {
    try {
        std::ifstream entrada(std::filesystem::u8path(ruta_archivo), std::ios::binary);
        if (!entrada) {
            return std::string();
        }
        std::string bytes((std::istreambuf_iterator<char>(entrada)),
                          std::istreambuf_iterator<char>());
        if (entrada.bad()) {
            return std::string();
        }
        // compare stops at the end of the data, so a file shorter than the prefix simply does not
        // match and is returned as it is.
        if (bytes.compare(0, LONGITUD_PREFIJO_DPAPI, PREFIJO_DPAPI_MAGICO) == 0) {
            return descifrar_dpapi(bytes.substr(LONGITUD_PREFIJO_DPAPI));
        }
        return bytes;
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string cifrar_texto_seguro(const std::string& texto) {
    if (texto.empty()) {
        return std::string();
    }
    std::optional<std::string> blob = cifrar_dpapi(texto);
    if (!blob) {
        return std::string();
    }
    // The padding is left on because decodificar_base64_tolerante refuses a text without it.
    return QByteArray::fromStdString(*blob).toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

std::string descifrar_texto_seguro(const std::string& texto_cifrado) {
    if (texto_cifrado.empty()) {
        return std::string();
    }
    // Base64 is pure ASCII, so a higher byte marks plain text. This has to be settled before
    // decoding, because the decoder skips unknown characters and would decode whatever remained.
    for (char c : texto_cifrado) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return texto_cifrado;
        }
    }
    std::optional<std::string> bytes = decodificar_base64_tolerante(texto_cifrado);
    if (!bytes) {
        return texto_cifrado;
    }
    std::string claro = descifrar_dpapi(*bytes);
    // Plain text can look like base64. "abcd" decodes to 69 B7 1D, which comes back from
    // descifrar_dpapi unchanged; B7 cannot start a UTF-8 character, so the original "abcd" is
    // returned.
    if (!es_utf8_valido(claro)) {
        return texto_cifrado;
    }
    return claro;
}
