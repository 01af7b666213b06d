#include "core/exclusiones.h"

#include <array>
#include <cctype>
#include <filesystem>

#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

#ifdef _WIN32
constexpr char SEPARADOR = '\\';
#else
constexpr char SEPARADOR = '/';
#endif

const std::array<const char*, 6> NOMBRES_EXCLUIDOS = {".sync_icon.ico",    "desktop.ini",
                                                      "Thumbs.db",         "sync_cache.json",
                                                      "sync_folders.json", "config_sync.json"};

bool termina_en(const std::string& texto, const std::string& sufijo) {
    return texto.size() >= sufijo.size() &&
           texto.compare(texto.size() - sufijo.size(), sufijo.size(), sufijo) == 0;
}

bool es_absoluta(const std::string& ruta) {
#ifdef _WIN32
    return std::filesystem::u8path(ruta).is_absolute();
#else
    return !ruta.empty() && ruta[0] == '/';
#endif
}

}  // namespace

// The program writes its own files through a temporary sibling named "." +
// the file name + "." + six random characters, renamed over the file at once.
// A scan that lists the folder in between must not take it for a user's file.
bool es_temporal_propio(const std::string& nombre, const std::string& propio) {
    return nombre.size() == propio.size() + 8 && nombre[0] == '.' &&
           nombre.compare(1, propio.size(), propio) == 0 && nombre[propio.size() + 1] == '.';
}

bool es_nombre_excluido_siempre(const std::string& nombre) {
    for (const char* excluido : NOMBRES_EXCLUIDOS) {
        if (nombre == excluido || es_temporal_propio(nombre, excluido)) {
            return true;
        }
    }
    return nombre.rfind("~$", 0) == 0 || termina_en(nombre, ".tmp") || termina_en(nombre, "~");
}

FiltroExclusiones::FiltroExclusiones(const std::string& exclusiones_str)
    : patrones_(separar_patrones(exclusiones_str)) {
    for (const auto& texto : patrones_) {
        Patron patron;
        patron.texto = texto;
        patron.absoluto = es_absoluta(texto);
        if (patron.absoluto) {
            patron.normalizado = normalizar_ruta(texto);
            patron.prefijo = patron.normalizado;
            // The root already ends with its separator.
            if (patron.prefijo.empty() || patron.prefijo.back() != SEPARADOR) {
                patron.prefijo += SEPARADOR;
            }
        }
        compilados_.push_back(std::move(patron));
    }
}

std::vector<std::string> FiltroExclusiones::separar_patrones(const std::string& exclusiones_str) {
    std::vector<std::string> patrones;
    std::size_t inicio = 0;
    for (;;) {
        std::size_t coma = exclusiones_str.find(',', inicio);
        std::string pieza = recortar(exclusiones_str.substr(
            inicio, coma == std::string::npos ? std::string::npos : coma - inicio));
        if (!pieza.empty()) {
            patrones.push_back(std::move(pieza));
        }
        if (coma == std::string::npos) {
            break;
        }
        inicio = coma + 1;
    }
    return patrones;
}

bool FiltroExclusiones::es_excluido(const std::string& nombre,
                                    const std::string& ruta_completa) const {
    if (es_nombre_excluido_siempre(nombre)) {
        return true;
    }
    for (const auto& patron : compilados_) {
        if (patron.absoluto) {
            if (ruta_completa == patron.normalizado ||
                ruta_completa.compare(0, patron.prefijo.size(), patron.prefijo) == 0) {
                return true;
            }
        }
        if (nombre == patron.texto || coincide_glob(patron.texto, nombre)) {
            return true;
        }
    }
    return false;
}
