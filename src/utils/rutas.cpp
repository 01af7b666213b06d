/*
 * Brings path text into one comparable form and works out where per-user data lives. A single
 * lexical pass does the normalising, and the absolute-path and parent-folder functions send their
 * input through it. The folder functions build on one another, from environment variables to data
 * root to program folder, and of them only carpeta_usuario changes the disk. The containment test
 * compares plain text, so its arguments must be normalised first.
 */
#include "utils/rutas.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "utils/archivos_sistema.h"

namespace {

#ifdef _WIN32
constexpr char SEPARADOR = '\\';
bool es_separador(char c) {
    return c == '\\' || c == '/';
}
#else
constexpr char SEPARADOR = '/';
bool es_separador(char c) {
    return c == '/';
}
#endif

std::string entorno_o_vacio(const char* nombre) {
    return variable_entorno(nombre).value_or("");
}

}  // namespace

// Splits the text into a prefix and a stack of components, then joins them again. Under POSIX
// rules "a/../../b" pushes "a", pops it at the first "..", keeps the second because nothing is
// left to pop, and gives "../b".
std::string normalizar_ruta_segun(const std::string& ruta, bool reglas_windows) {
    if (ruta.empty()) {
        return ".";
    }
    const char separador = reglas_windows ? '\\' : '/';
    auto es_sep = [reglas_windows](char c) { return c == '/' || (reglas_windows && c == '\\'); };

    // A Windows drive prefix ("C:") and a network share ("\\server\share")
    // are kept apart so ".." never climbs over them; the share keeps its two
    // leading separators, without which it would name a folder of the
    // current drive.
    std::string prefijo;
    std::size_t inicio = 0;
    bool recurso_red = false;
    if (reglas_windows && ruta.size() >= 2 && es_sep(ruta[0]) && es_sep(ruta[1])) {
        std::size_t i = 0;
        while (i < ruta.size() && es_sep(ruta[i])) {
            ++i;
        }
        prefijo = std::string(2, separador);
        // Takes up to two components, server and share, stopping early when the text runs out.
        // "//srv/sh/x/.." gives the prefix "\\srv\sh"; as "x" is popped again, that prefix is also
        // the whole result.
        for (int componente = 0; componente < 2 && i < ruta.size(); ++componente) {
            std::size_t fin = i;
            while (fin < ruta.size() && !es_sep(ruta[fin])) {
                ++fin;
            }
            if (componente == 1) {
                prefijo += separador;
            }
            prefijo += ruta.substr(i, fin - i);
            i = fin;
            while (i < ruta.size() && es_sep(ruta[i])) {
                ++i;
            }
        }
        inicio = i;
        recurso_red = true;
    } else if (reglas_windows && ruta.size() >= 2 && ruta[1] == ':') {
        prefijo = ruta.substr(0, 2);
        inicio = 2;
    }
    // A drive with no separator after it, as in "C:a", stays relative and keeps its leading ".."
    // components; a share counts as absolute.
    const bool absoluta = recurso_red || (inicio < ruta.size() && es_sep(ruta[inicio]));

    std::vector<std::string> partes;
    std::size_t i = inicio;
    while (i < ruta.size()) {
        while (i < ruta.size() && es_sep(ruta[i])) {
            ++i;
        }
        std::size_t fin = i;
        while (fin < ruta.size() && !es_sep(ruta[fin])) {
            ++fin;
        }
        if (fin > i) {
            std::string parte = ruta.substr(i, fin - i);
            if (parte == ".") {
                // nothing
            } else if (parte == "..") {
                // Only a real name can be cancelled: popping a stored ".." would turn "../.." into
                // ".".
                if (!partes.empty() && partes.back() != "..") {
                    partes.pop_back();
                } else if (!absoluta) {
                    // A relative path may climb above its start; the root cannot.
                    partes.push_back(parte);
                }
            } else {
                partes.push_back(std::move(parte));
            }
        }
        i = fin;
    }

    std::string resultado = prefijo;
    if (absoluta && !(recurso_red && partes.empty())) {
        resultado += separador;
    }
    for (std::size_t k = 0; k < partes.size(); ++k) {
        if (k > 0) {
            resultado += separador;
        }
        resultado += partes[k];
    }
    // With nothing left after the prefix the path means the current folder: "a/.." gives "." and
    // "C:" gives "C:.". A root is longer than its prefix and stays as it is.
    if (resultado.empty() || (resultado == prefijo && !recurso_red)) {
        resultado += '.';
    }
    return resultado;
}

std::string normalizar_ruta(const std::string& ruta) {
#ifdef _WIN32
    return normalizar_ruta_segun(ruta, true);
#else
    return normalizar_ruta_segun(ruta, false);
#endif
}

std::string ruta_absoluta_normalizada(const std::string& ruta) {
    std::filesystem::path p = std::filesystem::u8path(ruta);
    if (!p.is_absolute()) {
        std::error_code ec;
        p = std::filesystem::current_path(ec) / p;
    }
    return normalizar_ruta(p.u8string());
}

std::string unir_ruta(const std::string& base, const std::string& nombre) {
    // No separator is added to an empty base, since "/name" would start at the root.
    if (base.empty()) {
        return nombre;
    }
    if (es_separador(base.back())) {
        return base + nombre;
    }
    return base + SEPARADOR + nombre;
}

std::string nombre_base(const std::string& ruta) {
    std::size_t fin = ruta.size();
    // Trailing separators are skipped first, so "/a/b//" gives "b", while "/" leaves nothing to
    // return.
    while (fin > 0 && es_separador(ruta[fin - 1])) {
        --fin;
    }
    std::size_t inicio = fin;
    while (inicio > 0 && !es_separador(ruta[inicio - 1])) {
        --inicio;
    }
    return ruta.substr(inicio, fin - inicio);
}

std::string directorio_padre(const std::string& ruta) {
    std::string normal = normalizar_ruta(ruta);
    std::size_t pos = normal.find_last_of(SEPARADOR);
    if (pos == std::string::npos) {
        return ".";
    }
    // The last separator is also the leading one: "/a" gives "/", and "/" is its own parent.
    if (pos == 0) {
        return std::string(1, SEPARADOR);
    }
    return normal.substr(0, pos);
}

std::string carpeta_datos_locales() {
    std::string local = entorno_o_vacio("LOCALAPPDATA");
    if (!local.empty()) {
        return local;
    }
#ifdef _WIN32
    return entorno_o_vacio("USERPROFILE");
#else
    std::string xdg = entorno_o_vacio("XDG_DATA_HOME");
    if (!xdg.empty()) {
        return xdg;
    }
    return unir_ruta(unir_ruta(entorno_o_vacio("HOME"), ".local"), "share");
#endif
}

std::string ruta_carpeta_usuario() {
    return unir_ruta(carpeta_datos_locales(), "VelmoLark Enterprise");
}

std::string carpeta_usuario() {
    std::string carpeta = ruta_carpeta_usuario();
    std::error_code ec;
    std::filesystem::path p = std::filesystem::u8path(carpeta);
    if (!std::filesystem::exists(p, ec)) {
        // Errors stay in ec and the path is returned either way, so callers learn of a failure
        // when they use the folder. A folder that already exists keeps its mode.
        std::filesystem::create_directories(p, ec);
#ifndef _WIN32
        std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
#endif
    }
    return carpeta;
}

std::string directorio_datos_por_defecto() {
    std::string dir = entorno_o_vacio("VELMOLARK_DATA_DIR");
    if (!dir.empty()) {
        return dir;
    }
    return carpeta_usuario();
}

bool ruta_dentro_de(const std::string& ruta, const std::string& raiz) {
    if (ruta == raiz) {
        return true;
    }
    // The length test keeps the index raiz.size() inside ruta. With the root "/a/b", "/a/b/c" has
    // a separator at index 4 and is inside; "/a/bc" has "c" there and is not.
    if (raiz.empty() || ruta.size() <= raiz.size() || ruta.compare(0, raiz.size(), raiz) != 0) {
        return false;
    }
    // The root itself already ends in a separator.
    return es_separador(raiz.back()) || es_separador(ruta[raiz.size()]);
}
