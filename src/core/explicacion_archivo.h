#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/cache.h"
#include "core/models.h"
#include "utils/estado_archivo.h"

class FiltroExclusiones;

// Why the next run would or would not upload one local file, decided as the
// run decides it, from the configuration, the exclusions and the cache alone:
// nothing is asked of Drive and nothing is written.
struct ExplicacionArchivo {
    enum class Veredicto {
        FueraDeCarpetas,  // no sync folder holds it
        NoEncontrado,     // it does not exist or cannot be read
        Carpeta,          // a folder: what it holds is what gets uploaded
        Excluido,         // the file or a folder above it is left out
        AlDia,            // same size and time as when it was uploaded
        MismoContenido,   // size or time moved, the content did not
        Nuevo,            // not in the cache: the run looks for it in Drive
        Cambiado,         // different from what was uploaded
    };

    Veredicto veredicto = Veredicto::FueraDeCarpetas;
    std::string ruta;  // absolute and normalised
    std::optional<CarpetaSincronizada> carpeta;
    // For `Excluido`: the path that is left out (the file or a folder above
    // it) and the user's pattern that does it; an empty pattern means a name
    // never synchronised or a file of the program's own.
    std::string excluida;
    std::string patron;
    std::optional<EntradaCache> entrada;
    EstadoArchivo estado;
    std::string md5_local;  // read only when the decision needed it

    static ExplicacionArchivo explicar(const std::string& ruta,
                                       const std::vector<CarpetaSincronizada>& carpetas,
                                       const FiltroExclusiones& filtro, const GestorCache& cache);
};
