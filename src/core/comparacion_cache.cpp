#include "core/comparacion_cache.h"

EstadoFrenteACache comparar_con_cache(const std::optional<EntradaCache>& entrada,
                                      const EstadoArchivo& estado, const LecturaMd5& md5_local,
                                      const std::string* md5_drive) {
    if (entrada && entrada->size == estado.size && entrada->mtime == estado.mtime &&
        entrada->mtime != MTIME_SIN_CONFIRMAR) {
        return EstadoFrenteACache::Igual;
    }
    std::string esperado;
    if (md5_drive) {
        esperado = *md5_drive;
    } else if (entrada && entrada->size == estado.size && entrada->md5) {
        esperado = *entrada->md5;
    }
    if (esperado.empty()) {
        return EstadoFrenteACache::Cambiado;
    }
    std::optional<std::string> md5 = md5_local();
    return md5 && *md5 == esperado ? EstadoFrenteACache::MismoContenido
                                   : EstadoFrenteACache::Cambiado;
}
