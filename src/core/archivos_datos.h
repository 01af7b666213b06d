#pragma once

#include <string>

// The files of the data directory, named in one place: every front end, the
// exclusions that keep them out of Drive and the run controller use these.

inline constexpr const char* NOMBRE_ARCHIVO_CONFIG = "config_sync.json";
inline constexpr const char* ARCHIVO_CACHE = "sync_cache.json";
inline constexpr const char* ARCHIVO_CARPETAS = "sync_folders.json";
inline constexpr const char* ARCHIVO_CREDENCIALES = "credentials.json";
inline constexpr const char* ARCHIVO_TOKEN = "token.pickle";
inline constexpr const char* ARCHIVO_RESULTADOS = "resultados_carpetas.json";
inline constexpr const char* ARCHIVO_HISTORIAL = "historial_ejecuciones.json";
inline constexpr const char* ARCHIVO_SESIONES_SUBIDA = "sesiones_subida.json";

// The paths of those files below one data directory.
struct ArchivosDatos {
    std::string directorio;

    std::string ruta(const char* nombre) const;
    std::string configuracion() const { return ruta(NOMBRE_ARCHIVO_CONFIG); }
    std::string cache() const { return ruta(ARCHIVO_CACHE); }
    std::string carpetas() const { return ruta(ARCHIVO_CARPETAS); }
    std::string credenciales() const { return ruta(ARCHIVO_CREDENCIALES); }
    std::string token() const { return ruta(ARCHIVO_TOKEN); }
    std::string historial() const { return ruta(ARCHIVO_HISTORIAL); }
};
