/*
 * Merges a fixed pair of settings into the text of a desktop.ini and takes them out again. leer
 * splits the bytes into lines and notes the encoding and line ends, the merge and the removal edit
 * those lines within one section, and escribir joins them back in the noted form. The two text
 * functions touch no file; the two folder functions read it, call them, and write or delete only
 * when the outcome differs. Section bounds are line indexes, so an insertion or erasure inside the
 * section must also move its end.
 */
#include "utils/desktop_ini.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "utils/rutas.h"
#include "utils/texto.h"
#include "utils/windows.h"

const char* const CONTENIDO_DESKTOP_INI =
    "[.ShellClassInfo]\r\n"
    "IconResource=.sync_icon.ico,0\r\n"
    "InfoTip=Carpeta Sincronizada con Brookvale Enterprise\r\n";

namespace {

const char* const SECCION = "[.ShellClassInfo]";
const char* const PREFIJO_PREVIO = "VelmoLarkPrevio.";

struct Clave {
    const char* nombre;
    const char* valor;
};
// These values must equal the ones in CONTENIDO_DESKTOP_INI: removal recognises the mark by
// comparing values, so a difference would leave the mark behind in files created from that text.
const Clave CLAVES[] = {
    {"IconResource", ".sync_icon.ico,0"},
    {"InfoTip", "Carpeta Sincronizada con Brookvale Enterprise"},
};

enum class Codificacion { Utf8, Utf8ConBom, Utf16 };

// Lines are held without their ends; the other fields record what escribir needs to rebuild the
// bytes.
struct Documento {
    std::vector<std::string> lineas;
    std::string fin_linea = "\r\n";
    bool termina_en_salto = true;
    Codificacion codificacion = Codificacion::Utf8;
};

bool igual_sin_mayusculas(const std::string& a, const std::string& b) {
    // The size test comes first because std::equal would otherwise read past a shorter b. The
    // casts are needed because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

Documento leer(const std::string& bytes) {
    Documento doc;
    std::string texto;
    // FF FE marks little-endian UTF-16. The mark is skipped and the rest counted in two-byte
    // units, so FF FE 5B 00 gives one unit, '['.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        doc.codificacion = Codificacion::Utf16;
        QString ancho = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                                           static_cast<int>((bytes.size() - 2) / 2));
        texto = ancho.toStdString();
    } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        doc.codificacion = Codificacion::Utf8ConBom;
        texto = bytes.substr(3);
    } else {
        // These bytes are not decoded, so text in an ANSI code page passes through unchanged.
        texto = bytes;
    }
    // LF is chosen only when no CRLF occurs at all; a file that mixes both is rebuilt with CRLF
    // throughout.
    if (texto.find('\n') != std::string::npos && texto.find("\r\n") == std::string::npos) {
        doc.fin_linea = "\n";
    }
    // Recorded here because the split below yields the same single line for "a" and "a\n".
    doc.termina_en_salto = texto.empty() || texto.back() == '\n';
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fin = texto.find('\n', inicio);
        std::string linea =
            texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
        if (!linea.empty() && linea.back() == '\r') {
            linea.pop_back();
        }
        doc.lineas.push_back(linea);
        if (fin == std::string::npos) {
            break;
        }
        inicio = fin + 1;
    }
    return doc;
}

std::string escribir(const Documento& doc) {
    std::string texto;
    for (std::size_t i = 0; i < doc.lineas.size(); ++i) {
        texto += doc.lineas[i];
        if (i + 1 < doc.lineas.size() || doc.termina_en_salto) {
            texto += doc.fin_linea;
        }
    }
    switch (doc.codificacion) {
        case Codificacion::Utf8:
            return texto;
        case Codificacion::Utf8ConBom:
            return "\xEF\xBB\xBF" + texto;
        case Codificacion::Utf16: {
            QString ancho = QString::fromStdString(texto);
            std::string bytes = "\xFF\xFE";
            // Low byte first, to agree with the mark: 'A' (0x0041) becomes 41 00.
            for (QChar c : ancho) {
                bytes += static_cast<char>(c.unicode() & 0xFF);
                bytes += static_cast<char>(c.unicode() >> 8);
            }
            return bytes;
        }
    }
    return texto;
}

bool es_cabecera(const std::string& linea) {
    std::string r = recortar(linea);
    return !r.empty() && r.front() == '[';
}

// The [.ShellClassInfo] section as [primera, fin) line indexes after its
// header, or no value.
std::optional<std::pair<std::size_t, std::size_t>> buscar_seccion(const Documento& doc) {
    for (std::size_t i = 0; i < doc.lineas.size(); ++i) {
        if (igual_sin_mayusculas(recortar(doc.lineas[i]), SECCION)) {
            std::size_t fin = i + 1;
            while (fin < doc.lineas.size() && !es_cabecera(doc.lineas[fin])) {
                ++fin;
            }
            return std::make_pair(i + 1, fin);
        }
    }
    return std::nullopt;
}

// Key and value of a "key=value" line (both trimmed), or no value.
std::optional<std::pair<std::string, std::string>> clave_valor(const std::string& linea) {
    std::size_t igual = linea.find('=');
    // A header such as "[a=b]" also holds an equals sign and must not pass for a key.
    if (igual == std::string::npos || es_cabecera(linea)) {
        return std::nullopt;
    }
    // Only the first equals sign splits, so "VelmoLarkPrevio.InfoTip=InfoTip=Fotos" has the key
    // "VelmoLarkPrevio.InfoTip" and the value "InfoTip=Fotos". The saved lines depend on this.
    return std::make_pair(recortar(linea.substr(0, igual)), recortar(linea.substr(igual + 1)));
}

std::optional<std::size_t> buscar_clave(const Documento& doc, std::size_t primera, std::size_t fin,
                                        const std::string& clave) {
    for (std::size_t i = primera; i < fin; ++i) {
        auto kv = clave_valor(doc.lineas[i]);
        if (kv && igual_sin_mayusculas(kv->first, clave)) {
            return i;
        }
    }
    return std::nullopt;
}

bool solo_blancos(const Documento& doc) {
    // True for a document without lines too, which is how a missing file reaches the fixed content
    // in the merge.
    return std::all_of(doc.lineas.begin(), doc.lineas.end(),
                       [](const std::string& l) { return recortar(l).empty(); });
}

std::optional<std::string> leer_archivo(const std::string& ruta) {
    std::ifstream archivo(std::filesystem::u8path(ruta), std::ios::binary);
    if (!archivo) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>());
}

}  // namespace

std::string fusionar_marca_desktop_ini(const std::string& existente) {
    Documento doc = leer(existente);
    if (solo_blancos(doc)) {
        return CONTENIDO_DESKTOP_INI;
    }
    auto seccion = buscar_seccion(doc);
    if (!seccion) {
        // The new section goes to the very top with the empty range [1, 1), so neither key is
        // found and both are inserted right below the header, ahead of whatever the file held.
        doc.lineas.insert(doc.lineas.begin(), SECCION);
        seccion = std::make_pair(std::size_t{1}, std::size_t{1});
    }
    std::size_t insertar_en = seccion->first;
    for (const Clave& clave : CLAVES) {
        const std::string nuestra = std::string(clave.nombre) + "=" + clave.valor;
        auto indice = buscar_clave(doc, seccion->first, seccion->second, clave.nombre);
        if (!indice) {
            doc.lineas.insert(doc.lineas.begin() + static_cast<long>(insertar_en), nuestra);
            ++insertar_en;
            ++seccion->second;
            continue;
        }
        insertar_en = *indice + 1;
        // Our own value is never saved as a previous one; otherwise a second merge would overwrite
        // the user's saved line with the mark.
        if (clave_valor(doc.lineas[*indice])->second == clave.valor) {
            continue;
        }
        // A foreign value: keep its whole line to restore it verbatim.
        const std::string previa =
            PREFIJO_PREVIO + std::string(clave.nombre) + "=" + doc.lineas[*indice];
        doc.lineas[*indice] = nuestra;
        auto respaldo = buscar_clave(doc, seccion->first, seccion->second,
                                     PREFIJO_PREVIO + std::string(clave.nombre));
        // One saved line per key: when the user has changed the value since the last merge, the
        // newer foreign line replaces the older saved one.
        if (respaldo) {
            doc.lineas[*respaldo] = previa;
        } else {
            doc.lineas.insert(doc.lineas.begin() + static_cast<long>(*indice + 1), previa);
            ++seccion->second;
            ++insertar_en;
        }
    }
    return escribir(doc);
}

std::optional<std::string> retirar_marca_desktop_ini(const std::string& existente) {
    Documento doc = leer(existente);
    auto seccion = buscar_seccion(doc);
    if (!seccion) {
        // The input bytes are returned instead of escribir(doc), which could change mixed line
        // ends in a file that has no mark.
        return existente;
    }
    bool cambiado = false;
    for (const Clave& clave : CLAVES) {
        // The index our line was removed from. It stays empty when the value is no longer ours,
        // and then the saved line is dropped without being restored.
        std::optional<std::size_t> hueco;
        auto indice = buscar_clave(doc, seccion->first, seccion->second, clave.nombre);
        if (indice && clave_valor(doc.lineas[*indice])->second == clave.valor) {
            doc.lineas.erase(doc.lineas.begin() + static_cast<long>(*indice));
            --seccion->second;
            hueco = *indice;
            cambiado = true;
        }
        const std::string nombre_previo = PREFIJO_PREVIO + std::string(clave.nombre);
        auto respaldo = buscar_clave(doc, seccion->first, seccion->second, nombre_previo);
        if (!respaldo) {
            continue;
        }
        cambiado = true;
        const std::string& linea = doc.lineas[*respaldo];
        // Copied before the erase below, which invalidates the reference. The text after the first
        // equals sign is the whole original line, key included.
        const std::string original = linea.substr(linea.find('=') + 1);
        doc.lineas.erase(doc.lineas.begin() + static_cast<long>(*respaldo));
        --seccion->second;
        // Restored only where the mark was: a value the user set since wins.
        if (hueco && !buscar_clave(doc, seccion->first, seccion->second, clave.nombre)) {
            std::size_t en = std::min(*hueco, seccion->second);
            doc.lineas.insert(doc.lineas.begin() + static_cast<long>(en), original);
            ++seccion->second;
        }
    }
    if (!cambiado) {
        return existente;
    }
    // An emptied [.ShellClassInfo] was ours: the merge added it.
    const bool seccion_vacia =
        std::all_of(doc.lineas.begin() + static_cast<long>(seccion->first),
                    doc.lineas.begin() + static_cast<long>(seccion->second),
                    [](const std::string& l) { return recortar(l).empty(); });
    if (seccion_vacia) {
        // seccion->first is the line after the header, so the header itself is one before it.
        doc.lineas.erase(doc.lineas.begin() + static_cast<long>(seccion->first - 1));
    }
    if (solo_blancos(doc)) {
        return std::nullopt;
    }
    return escribir(doc);
}

bool escribir_marca_desktop_ini(const std::string& carpeta) {
    const std::string ruta = unir_ruta(carpeta, "desktop.ini");
    std::optional<std::string> existente = leer_archivo(ruta);
    const std::string actual = existente.value_or(std::string());
    const std::string nuevo = fusionar_marca_desktop_ini(actual);
    // An unchanged merge is not written, so repeated calls leave the file and its modification
    // time alone.
    if (existente && nuevo == actual) {
        return true;
    }
    return escribir_archivo_atomico(ruta, nuevo);
}

bool quitar_marca_desktop_ini(const std::string& carpeta) {
    const std::string ruta = unir_ruta(carpeta, "desktop.ini");
    std::optional<std::string> existente = leer_archivo(ruta);
    if (!existente) {
        return true;
    }
    std::optional<std::string> nuevo = retirar_marca_desktop_ini(*existente);
    if (!nuevo) {
        std::error_code ec;
        // The error_code overload reports a failed deletion as false instead of throwing.
        return std::filesystem::remove(std::filesystem::u8path(ruta), ec);
    }
    if (*nuevo == *existente) {
        return true;
    }
    return escribir_archivo_atomico(ruta, *nuevo);
}
