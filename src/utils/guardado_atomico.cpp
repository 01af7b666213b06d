/*
 * Writes new content to a temporary file, flushes and closes it, then gives it the target's name
 * and syncs the folder, so the target changes only once the data is complete. An EscrituraAtomica
 * copies the installed file-system calls when it is built, gathers bytes in a block and writes
 * them out as it fills. The first failed step is kept in ok_ and error_; later writes are then
 * dropped and terminar() returns false. The destructor closes and deletes what an unfinished save
 * left. The installed calls are shared by the whole process and guarded by a mutex.
 */
#include "utils/guardado_atomico.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "utils/rutas.h"

namespace {

std::mutex mutex_operaciones;

OperacionesGuardado& operaciones_en_uso() {
    static OperacionesGuardado operaciones = operaciones_guardado_reales();
    return operaciones;
}

// Returns a copy, so the lock covers only the copying and not the slow disk calls made through it
// later.
OperacionesGuardado operaciones_actuales() {
    std::lock_guard<std::mutex> lock(mutex_operaciones);
    return operaciones_en_uso();
}

// 0 on success, else the errno of the failure.
int escribir_todo(const OperacionesGuardado& operaciones, int descriptor, const char* datos,
                  std::size_t longitud) {
    std::size_t hecho = 0;
    while (hecho < longitud) {
        errno = 0;
        // A write may take fewer bytes than asked: with 10 to write and 4 taken, hecho becomes 4
        // and the next call gets datos + 4 and length 6.
        const long long n = operaciones.escribir(descriptor, datos + hecho, longitud - hecho);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing written is no progress either: the loop would never end. A
        // write that takes nothing without saying why has found no room.
        if (n <= 0) {
            return n < 0 && errno != 0 ? errno : ENOSPC;
        }
        hecho += static_cast<std::size_t>(n);
    }
    return 0;
}

// The errno a failed step left, or EIO when it left none.
int error_del_paso() {
    return errno != 0 ? errno : EIO;
}

// Concurrent saves of one process that must not share a temporary name.
std::atomic<unsigned long> temporales_propios{0};

std::string carpeta_de(const std::string& ruta) {
    const std::string carpeta = directorio_padre(ruta);
    return carpeta.empty() ? std::string(".") : carpeta;
}

}  // namespace

OperacionesGuardado operaciones_guardado_reales() {
    return {guardado_atomico_detalle::escribir_real, guardado_atomico_detalle::sincronizar_real,
            guardado_atomico_detalle::renombrar_real, guardado_atomico_detalle::enlazar_real};
}

OperacionesGuardado establecer_operaciones_guardado(OperacionesGuardado operaciones) {
    std::lock_guard<std::mutex> lock(mutex_operaciones);
    std::swap(operaciones_en_uso(), operaciones);
    return operaciones;
}

// Members are initialised in the order the class declares them, so ruta_ must stay declared before
// temporal_, which is built from it. With Conservar, target "k", process 41 and the first such
// save give "k.41.1.tmp".
EscrituraAtomica::EscrituraAtomica(std::string ruta, unsigned modo, SiExisteDestino si_existe)
    : ruta_(std::move(ruta)),
      si_existe_(si_existe),
      temporal_(si_existe == SiExisteDestino::Reemplazar
                    ? ruta_ + ".tmp"
                    : ruta_ + "." + std::to_string(guardado_atomico_detalle::id_proceso()) + "." +
                          std::to_string(++temporales_propios) + ".tmp"),
      operaciones_(operaciones_actuales()) {
    errno = 0;
    descriptor_ = guardado_atomico_detalle::abrir_para_escribir(temporal_, modo);
    ok_ = descriptor_ >= 0;
    if (!ok_) {
        error_ = error_del_paso();
    }
    bloque_.reserve(TAMANO_BLOQUE);
}

void EscrituraAtomica::fallar(int error) {
    // Only the first failure sets the code: a close that fails after a failed flush must not hide
    // the flush's errno.
    if (ok_) {
        error_ = error;
    }
    ok_ = false;
}

EscrituraAtomica::~EscrituraAtomica() {
    if (descriptor_ >= 0) {
        guardado_atomico_detalle::cerrar(descriptor_);
    }
    if (!terminado_) {
        guardado_atomico_detalle::borrar(temporal_);
    }
}

void EscrituraAtomica::escribir(const char* datos, std::size_t longitud) {
    // The shortcut needs an empty block, or the piece would overtake bytes still waiting there.
    // With 10 bytes waiting, a piece of 1048576 is appended and all 1048586 go out together.
    if (bloque_.empty() && longitud >= TAMANO_BLOQUE) {
        // Large pieces go straight out instead of through the block.
        if (ok_) {
            if (const int error = escribir_todo(operaciones_, descriptor_, datos, longitud)) {
                fallar(error);
            }
        }
        return;
    }
    bloque_.append(datos, longitud);
    vaciar_si_lleno();
}

void EscrituraAtomica::vaciar() {
    if (ok_ && !bloque_.empty()) {
        if (const int error =
                escribir_todo(operaciones_, descriptor_, bloque_.data(), bloque_.size())) {
            fallar(error);
        }
    }
    // Cleared after a failure too, so a caller that keeps appending does not pile up memory.
    bloque_.clear();
}

bool EscrituraAtomica::terminar() {
    vaciar();
    if (!ok_ || terminado_) {
        return false;
    }
    const OperacionesGuardado& operaciones = operaciones_;
    errno = 0;
    if (operaciones.sincronizar(descriptor_) != 0) {
        // No return yet: the descriptor still has to be closed.
        fallar(error_del_paso());
    }
    errno = 0;
    if (!guardado_atomico_detalle::cerrar(descriptor_)) {
        fallar(error_del_paso());
    }
    // Reset even when the close failed, so the destructor does not close the number again when it
    // may already belong to another file.
    descriptor_ = -1;
    if (!ok_) {
        return false;
    }
    errno = 0;
    const bool en_su_sitio = si_existe_ == SiExisteDestino::Reemplazar
                                 ? operaciones.renombrar(temporal_, ruta_)
                                 : operaciones.enlazar(temporal_, ruta_);
    if (!en_su_sitio) {
        fallar(error_del_paso());
        return false;
    }
    if (si_existe_ == SiExisteDestino::Conservar) {
        // The content has its name; the temporary one only doubled it.
        guardado_atomico_detalle::borrar(temporal_);
    }
    terminado_ = true;
    // The new content is in place either way; a folder that cannot be synced
    // only loses the guarantee against a power cut.
    guardado_atomico_detalle::sincronizar_carpeta(carpeta_de(ruta_), operaciones.sincronizar);
    return true;
}

bool guardar_archivo_atomico(const std::string& ruta, const std::string& contenido, unsigned modo,
                             int* error) {
    EscrituraAtomica escritura(ruta, modo);
    escritura.escribir(contenido.data(), contenido.size());
    // Must run before error() is read, since the flush, the close and the rename can still fail
    // here.
    const bool ok = escritura.terminar();
    if (error) {
        *error = escritura.error();
    }
    return ok;
}

bool es_disco_lleno(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC;
}

bool sincronizar_carpeta(const std::string& carpeta) {
    return guardado_atomico_detalle::sincronizar_carpeta(carpeta,
                                                         operaciones_actuales().sincronizar);
}
