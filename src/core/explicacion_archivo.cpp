/*
 * Explains what a sync run would make of one path, without changing the cache. It finds the sync
 * folder, reads the state on disk, tests the exclusions and finally compares with the cache entry,
 * stopping at the first step that settles the answer. Fields belonging to later steps are then
 * left as constructed.
 */
#include "core/explicacion_archivo.h"

#include "core/comparacion_cache.h"
#include "core/exclusiones.h"
#include "utils/md5_archivo.h"
#include "utils/rutas.h"

ExplicacionArchivo ExplicacionArchivo::explicar(const std::string& ruta_dada,
                                                const std::vector<CarpetaSincronizada>& carpetas,
                                                const FiltroExclusiones& filtro,
                                                const GestorCache& cache) {
    ExplicacionArchivo explicacion;
    explicacion.ruta = ruta_absoluta_normalizada(ruta_dada);
    // The innermost folder that holds it, as the run's own lookup does.
    std::string raiz;
    for (const CarpetaSincronizada& carpeta : carpetas) {
        const std::string candidata = normalizar_ruta(carpeta.local);
        // Sync folders may be nested, so the longest root that contains the path wins; of two
        // equal roots the first is kept.
        if (ruta_dentro_de(explicacion.ruta, candidata) && candidata.size() > raiz.size()) {
            raiz = candidata;
            explicacion.carpeta = carpeta;
        }
    }
    if (!explicacion.carpeta) {
        return explicacion;
    }
    const std::optional<EstadoArchivo> estado = leer_estado_archivo(explicacion.ruta);
    if (!estado) {
        explicacion.veredicto = Veredicto::NoEncontrado;
        return explicacion;
    }
    explicacion.estado = *estado;

    // The walk never enters a folder that is left out, so every level from
    // the sync folder down counts, the path itself last.
    std::string tramo = explicacion.ruta;
    std::vector<std::string> niveles;
    // Climbs from the path to the root and inserts at the front, giving top-down order. For root
    // /s and path /s/a/b.txt the levels are /s/a and /s/a/b.txt, so an excluded parent is reported
    // before its contents.
    while (tramo.size() > raiz.size() && ruta_dentro_de(tramo, raiz)) {
        niveles.insert(niveles.begin(), tramo);
        tramo = directorio_padre(tramo);
    }
    for (const std::string& nivel : niveles) {
        if (const auto motivo = filtro.motivo_exclusion(nombre_base(nivel), nivel)) {
            explicacion.veredicto = Veredicto::Excluido;
            explicacion.excluida = nivel;
            explicacion.patron = *motivo;
            return explicacion;
        }
    }
    if (estado->es_directorio) {
        explicacion.veredicto = Veredicto::Carpeta;
        return explicacion;
    }

    // Folders have returned by now, so only files are looked up here.
    explicacion.entrada = cache.obtener_archivo(explicacion.ruta);
    if (!explicacion.entrada) {
        explicacion.veredicto = Veredicto::Nuevo;
        return explicacion;
    }
    const EstadoFrenteACache frente =
        comparar_con_cache(explicacion.entrada, *estado, [&explicacion]() {
            // Runs only if the comparison asks for the hash, and keeps it for the caller. A file
            // that cannot be hashed leaves md5_local empty, and the comparison receives no value
            // instead of an empty hash.
            explicacion.md5_local = calcular_md5_archivo(explicacion.ruta).value_or("");
            return explicacion.md5_local.empty()
                       ? std::nullopt
                       : std::optional<std::string>(explicacion.md5_local);
        });
    switch (frente) {
        case EstadoFrenteACache::Igual:
            explicacion.veredicto = Veredicto::AlDia;
            break;
        case EstadoFrenteACache::MismoContenido:
            explicacion.veredicto = Veredicto::MismoContenido;
            break;
        case EstadoFrenteACache::Cambiado:
            explicacion.veredicto = Veredicto::Cambiado;
            break;
    }
    return explicacion;
}
