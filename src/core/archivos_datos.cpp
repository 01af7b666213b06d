/*
 * Builds a data file's path by joining its name to `directorio`.
 */
#include "core/archivos_datos.h"

#include "utils/rutas.h"

std::string ArchivosDatos::ruta(const char* nombre) const {
    return unir_ruta(directorio, nombre);
}
