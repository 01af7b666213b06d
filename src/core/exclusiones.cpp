/*
 * Decides whether a sync run leaves an entry out, and why. Three sources are consulted in turn:
 * fixed names and name shapes, the program's own files and folders, and the user's patterns,
 * compiled once when the filter is constructed. The own-folder lists are filled separately by
 * excluir_carpetas_propias, so that call has to come before the first test of a run that needs
 * them. Paths are compared as plain text, which works only while both sides are absolute and
 * normalised.
 */
#include "core/exclusiones.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/archivos_datos.h"
#include "core/bloqueo_datos.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

#ifdef _WIN32
constexpr char SEPARADOR = '\\';
#else
constexpr char SEPARADOR = '/';
#endif

// These are left out in whatever folder they appear, while NOMBRES_PROPIOS counts only directly
// inside one of the program's folders. A name that belongs to the program but could also be a
// user's file goes in the second list.
const std::array<const char*, 6> NOMBRES_EXCLUIDOS = {".sync_icon.ico", "desktop.ini",
                                                      "Thumbs.db",      ARCHIVO_CACHE,
                                                      ARCHIVO_CARPETAS, NOMBRE_ARCHIVO_CONFIG};

// What the program keeps in its own folders: configuration, caches, the
// Google credential and client registration, the key file, the provider
// tokens, the crash report, the data directory's lock and the headless
// record of each folder's last run, the history of runs and the resumable
// uploads under way.
const std::array<const char*, 14> NOMBRES_PROPIOS = {
    NOMBRE_ARCHIVO_CONFIG, ARCHIVO_CACHE,          ARCHIVO_CARPETAS,
    ARCHIVO_CREDENCIALES,  ARCHIVO_TOKEN,          "clave_maestra.key",
    "onedrive_token.json", "dropbox_token.json",   "webdav_config.json",
    "crash.log",           NOMBRE_ARCHIVO_BLOQUEO, ARCHIVO_RESULTADOS,
    ARCHIVO_HISTORIAL,     ARCHIVO_SESIONES_SUBIDA};

// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the suffix.
bool termina_en(const std::string& texto, const std::string& sufijo) {
    return texto.size() >= sufijo.size() &&
           texto.compare(texto.size() - sufijo.size(), sufijo.size(), sufijo) == 0;
}

// Separates path patterns from globs. On Windows a path without a drive, such as \datos, is not
// absolute and so is treated as a glob.
bool es_absoluta(const std::string& ruta) {
#ifdef _WIN32
    return std::filesystem::u8path(ruta).is_absolute();
#else
    return !ruta.empty() && ruta[0] == '/';
#endif
}

// The path with every symbolic link resolved, for the parts that exist.
std::string resuelta(const std::string& ruta) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::u8path(ruta), ec);
    // An empty result means the path could not be resolved; excluir_carpetas_propias then skips
    // the symbolic link step for it.
    return ec ? std::string() : normalizar_ruta(p.u8string());
}

void agregar_sin_repetir(std::vector<std::string>& lista, std::string valor) {
    for (const auto& existente : lista) {
        if (existente == valor) {
            return;
        }
    }
    lista.push_back(std::move(valor));
}

}  // namespace

std::vector<std::string> carpetas_propias_del_programa(
    const std::vector<std::string>& directorios_datos) {
    std::vector<std::string> carpetas;
    for (const auto& directorio : directorios_datos) {
        if (!directorio.empty()) {
            agregar_sin_repetir(carpetas, ruta_absoluta_normalizada(directorio));
        }
    }
    // Both per-user folders depend on this base directory, so neither is added when it is unknown.
    if (!carpeta_datos_locales().empty()) {
        agregar_sin_repetir(carpetas, ruta_absoluta_normalizada(ruta_carpeta_usuario()));
        agregar_sin_repetir(carpetas, ruta_absoluta_normalizada(unir_ruta(carpeta_datos_locales(),
                                                                          "Brookvale Enterprise")));
    }
    return carpetas;
}

// Builds the three lists es_propio reads. The folders come first, under their plain path and under
// each sync folder that reaches them by a link, because the own files and the inner sync folders
// are derived from the finished folder list. Repeated calls add to the lists without duplicates.
void FiltroExclusiones::excluir_carpetas_propias(const std::vector<std::string>& carpetas,
                                                 const std::vector<std::string>& raices) {
    std::vector<std::string> raices_normales;
    for (const auto& raiz : raices) {
        if (!raiz.empty()) {
            raices_normales.push_back(ruta_absoluta_normalizada(raiz));
        }
    }
    for (const auto& carpeta : carpetas) {
        if (carpeta.empty()) {
            continue;
        }
        const std::string normal = ruta_absoluta_normalizada(carpeta);
        agregar_sin_repetir(carpetas_propias_, normal);
        // A sync folder that reaches the folder through a symbolic link walks
        // it under its own path, which the plain path would never match.
        const std::string real = resuelta(normal);
        for (const auto& raiz : raices_normales) {
            const std::string raiz_real = resuelta(raiz);
            if (real.empty() || raiz_real.empty() || !ruta_dentro_de(real, raiz_real)) {
                continue;
            }
            // Swaps the resolved root for the root as the walk spells it. With raiz /casa/enlace
            // resolving to /datos and real /datos/app, the remainder /app gives /casa/enlace/app.
            agregar_sin_repetir(carpetas_propias_,
                                normalizar_ruta(raiz + real.substr(raiz_real.size())));
        }
    }
    for (const auto& carpeta : carpetas_propias_) {
        for (const char* nombre : NOMBRES_PROPIOS) {
            agregar_sin_repetir(archivos_propios_, normalizar_ruta(unir_ruta(carpeta, nombre)));
        }
        for (const auto& raiz : raices_normales) {
            if (ruta_dentro_de(raiz, carpeta)) {
                agregar_sin_repetir(raices_dentro_, raiz);
            }
        }
    }
}

// Own files are tested first, since they stay out even where a sync folder lifts the exclusion of
// the folder around them.
bool FiltroExclusiones::es_propio(const std::string& ruta_completa) const {
    for (const auto& archivo : archivos_propios_) {
        if (ruta_completa == archivo) {
            return true;
        }
    }
    for (const auto& carpeta : carpetas_propias_) {
        if (!ruta_dentro_de(ruta_completa, carpeta)) {
            continue;
        }
        bool en_raiz_interior = false;
        for (const auto& raiz : raices_dentro_) {
            // Both conditions are needed: the sync folder must lie in this own folder, and the
            // path in that sync folder. With own folder /datos and sync folder /datos/docs,
            // /datos/docs/a.txt is let through and /datos/b.txt is not.
            if (ruta_dentro_de(raiz, carpeta) && ruta_dentro_de(ruta_completa, raiz)) {
                en_raiz_interior = true;
                break;
            }
        }
        // Each own folder holding the path must be lifted separately, so the loop goes on after
        // one is. With sync folder /d and own folders /d and /d/app, /d/app/x passes the first and
        // is still excluded by the second.
        if (!en_raiz_interior) {
            return true;
        }
    }
    return false;
}

// The program writes its own files through a temporary sibling named "." +
// the file name + "." + six random characters, renamed over the file at once.
// A scan that lists the folder in between must not take it for a user's file.
bool es_temporal_propio(const std::string& nombre, const std::string& propio) {
    // The eight extra characters are two dots and the six random ones: desktop.ini has 11, so
    // .desktop.ini.a1B2c3 has 19. The length test also keeps the indexing within bounds; the six
    // characters themselves are not checked.
    return nombre.size() == propio.size() + 8 && nombre[0] == '.' &&
           nombre.compare(1, propio.size(), propio) == 0 && nombre[propio.size() + 1] == '.';
}

bool es_nombre_excluido_siempre(const std::string& nombre) {
    for (const char* excluido : NOMBRES_EXCLUIDOS) {
        if (nombre == excluido || es_temporal_propio(nombre, excluido)) {
            return true;
        }
    }
    // rfind with position 0 can only match at the start, so this is a prefix test.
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
                // The separator keeps siblings apart: /a/b covers /a/b/c but not /a/bc.
                patron.prefijo += SEPARADOR;
            }
        }
        compilados_.push_back(std::move(patron));
    }
}

// A comma always separates, as there is no escape for it. For example " *.log, ,/tmp/x" gives
// "*.log" and "/tmp/x", and an empty text gives an empty list.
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

std::optional<std::string> FiltroExclusiones::motivo_exclusion(
    const std::string& nombre, const std::string& ruta_completa) const {
    if (es_nombre_excluido_siempre(nombre) || es_propio(ruta_completa)) {
        // Present but empty, not nullopt: es_excluido only asks whether there is a value.
        return std::string();
    }
    // The first match in the user's order is the one reported, in the user's own spelling and not
    // the normalised one.
    for (const auto& patron : compilados_) {
        if (patron.absoluto) {
            if (ruta_completa == patron.normalizado ||
                ruta_completa.compare(0, patron.prefijo.size(), patron.prefijo) == 0) {
                return patron.texto;
            }
        }
        // The plain comparison lets a name with glob characters match itself: as a glob,
        // notas[1].txt matches notas1.txt but not notas[1].txt.
        if (nombre == patron.texto || coincide_glob(patron.texto, nombre)) {
            return patron.texto;
        }
    }
    return std::nullopt;
}
