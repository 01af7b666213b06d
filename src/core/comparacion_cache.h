#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/cache.h"
#include "utils/estado_archivo.h"

// How a local file stands against what its cache entry recorded.
enum class EstadoFrenteACache {
    Igual,           // same size and modification time: unchanged, not even read
    MismoContenido,  // size or time moved, but the content has the expected digest
    Cambiado,        // must be sent
};

// The time recorded for content that reached Drive while the local file was
// changing: no file is ever taken as unchanged by it, so the next run looks at
// the content again. Its id (and Drive's MD5 of what it holds) still serve.
constexpr double MTIME_SIN_CONFIRMAR = -1.0;

// Reads the file's MD5 when the decision needs it; nothing when unreadable.
using LecturaMd5 = std::function<std::optional<std::string>()>;

// The one decision of both planning passes. An entry with the file's size and
// time says the file is unchanged; anything else is settled by the content:
// against the digest Drive gave (`md5_drive`, the full scan, where Drive's copy
// is what counts), or else against the entry's own digest when the size still
// matches (the real-time pass). Never on the time alone: copies that keep times
// and coarse file-system clocks change a size without changing the time.
// Whether `comparar_con_cache` with these arguments reads the file's content:
// what a caller checks to read it ahead, elsewhere, and hand it in.
bool compara_contenido(const std::optional<EntradaCache>& entrada, const EstadoArchivo& estado,
                       const std::string* md5_drive = nullptr);

EstadoFrenteACache comparar_con_cache(const std::optional<EntradaCache>& entrada,
                                      const EstadoArchivo& estado, const LecturaMd5& md5_local,
                                      const std::string* md5_drive = nullptr);
