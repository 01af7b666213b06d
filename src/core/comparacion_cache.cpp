/*
 * Decides whether a local file is unchanged, holds the same content under a new size or time, or
 * must be sent. Recorded size and time are tried first, then a digest. `compara_contenido` uses
 * the same two helpers as `comparar_con_cache`, so both agree on when the file is read.
 */
#include "core/comparacion_cache.h"

namespace {

bool igual_por_cache(const std::optional<EntradaCache>& entrada, const EstadoArchivo& estado) {
    // Times must match exactly, as doubles, with no tolerance.
    return entrada && entrada->size == estado.size && entrada->mtime == estado.mtime &&
           entrada->mtime != MTIME_SIN_CONFIRMAR;
}

// The digest the content must have to count as unchanged; empty: none to check against.
std::string md5_esperado(const std::optional<EntradaCache>& entrada, const EstadoArchivo& estado,
                         const std::string* md5_drive) {
    // Drive's digest wins even when empty, which gives `Cambiado` without a read.
    if (md5_drive) {
        return *md5_drive;
    }
    if (entrada && entrada->size == estado.size && entrada->md5) {
        return *entrada->md5;
    }
    return std::string();
}

}  // namespace

bool compara_contenido(const std::optional<EntradaCache>& entrada, const EstadoArchivo& estado,
                       const std::string* md5_drive) {
    return !igual_por_cache(entrada, estado) && !md5_esperado(entrada, estado, md5_drive).empty();
}

EstadoFrenteACache comparar_con_cache(const std::optional<EntradaCache>& entrada,
                                      const EstadoArchivo& estado, const LecturaMd5& md5_local,
                                      const std::string* md5_drive) {
    if (igual_por_cache(entrada, estado)) {
        return EstadoFrenteACache::Igual;
    }
    const std::string esperado = md5_esperado(entrada, estado, md5_drive);
    if (esperado.empty()) {
        return EstadoFrenteACache::Cambiado;
    }
    std::optional<std::string> md5 = md5_local();
    // An unreadable file counts as `Cambiado`.
    return md5 && *md5 == esperado ? EstadoFrenteACache::MismoContenido
                                   : EstadoFrenteACache::Cambiado;
}
