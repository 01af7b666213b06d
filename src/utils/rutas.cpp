#include "utils/rutas.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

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

std::string variable_entorno(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor ? std::string(valor) : std::string();
}

}  // namespace

std::string normalizar_ruta(const std::string& ruta) {
    if (ruta.empty()) {
        return ".";
    }

    // A Windows drive prefix ("C:") is kept apart so ".." never climbs over it.
    std::string prefijo;
    std::size_t inicio = 0;
#ifdef _WIN32
    if (ruta.size() >= 2 && ruta[1] == ':') {
        prefijo = ruta.substr(0, 2);
        inicio = 2;
    }
#endif
    const bool absoluta = inicio < ruta.size() && es_separador(ruta[inicio]);

    std::vector<std::string> partes;
    std::size_t i = inicio;
    while (i < ruta.size()) {
        while (i < ruta.size() && es_separador(ruta[i])) {
            ++i;
        }
        std::size_t fin = i;
        while (fin < ruta.size() && !es_separador(ruta[fin])) {
            ++fin;
        }
        if (fin > i) {
            std::string parte = ruta.substr(i, fin - i);
            if (parte == ".") {
                // nothing
            } else if (parte == "..") {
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
    if (absoluta) {
        resultado += SEPARADOR;
    }
    for (std::size_t k = 0; k < partes.size(); ++k) {
        if (k > 0) {
            resultado += SEPARADOR;
        }
        resultado += partes[k];
    }
    if (resultado.empty() || resultado == prefijo) {
        resultado += '.';
    }
    return resultado;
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
    if (pos == 0) {
        return std::string(1, SEPARADOR);
    }
    return normal.substr(0, pos);
}

std::string carpeta_datos_locales() {
    std::string local = variable_entorno("LOCALAPPDATA");
    if (!local.empty()) {
        return local;
    }
#ifdef _WIN32
    return variable_entorno("USERPROFILE");
#else
    std::string xdg = variable_entorno("XDG_DATA_HOME");
    if (!xdg.empty()) {
        return xdg;
    }
    return unir_ruta(unir_ruta(variable_entorno("HOME"), ".local"), "share");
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
        std::filesystem::create_directories(p, ec);
#ifndef _WIN32
        std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
#endif
    }
    return carpeta;
}

std::string directorio_datos_por_defecto() {
    std::string dir = variable_entorno("VELMOLARK_DATA_DIR");
    if (!dir.empty()) {
        return dir;
    }
    return carpeta_usuario();
}

bool ruta_dentro_de(const std::string& ruta, const std::string& raiz) {
    if (ruta == raiz) {
        return true;
    }
    if (raiz.empty() || ruta.size() <= raiz.size() || ruta.compare(0, raiz.size(), raiz) != 0) {
        return false;
    }
    // The root itself already ends in a separator.
    return es_separador(raiz.back()) || es_separador(ruta[raiz.size()]);
}
