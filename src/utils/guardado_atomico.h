#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Files replaced as a whole (caches, configuration, protected files, desktop
// entries). The new content goes to "<ruta>.tmp", is flushed to the disk,
// renamed over the target, and the rename itself is flushed by syncing the
// folder: a crash or a power cut at any instant leaves either the old file or
// the new one, never a mix and never nothing. Without the first flush the
// rename could reach the disk before the data, leaving an empty file after a
// power cut; without the last the old directory entry could come back.

// Permissions of the saved file off Windows; applied even when a file of that
// name existed with others.
constexpr unsigned MODO_ARCHIVO_NORMAL = 0644;
constexpr unsigned MODO_ARCHIVO_PRIVADO = 0600;
constexpr unsigned MODO_ARCHIVO_EJECUTABLE = 0755;

// The file-system calls of a save: their order makes it durable, and any of
// them can fail (a full disk fails the writes or, with delayed allocation,
// only the flush). Tests replace them to see that order and to make one fail
// the way a full disk does; every save of the process goes through the ones
// in place.
struct OperacionesGuardado {
    // Writes up to `longitud` bytes and returns how many, or -1 with errno set
    // (write; _write on Windows).
    std::function<long long(int descriptor, const char* datos, std::size_t longitud)> escribir;
    // Flushes an open file or folder to the disk (fsync; _commit on Windows).
    std::function<int(int descriptor)> sincronizar;
    // Moves `origen` over `destino`, replacing it (rename; on Windows
    // MoveFileEx with write-through). False with errno set.
    std::function<bool(const std::string& origen, const std::string& destino)> renombrar;
    // Gives `origen`'s file the name `destino` only while no file holds that
    // name: false with errno EEXIST when one does (link, or a rename that
    // does not replace where the file system has no links; on Windows
    // MoveFileEx without replacing). `origen` may keep its name.
    std::function<bool(const std::string& origen, const std::string& destino)> enlazar;
};

OperacionesGuardado operaciones_guardado_reales();
// Installs `operaciones` and returns the ones that were in place.
OperacionesGuardado establecer_operaciones_guardado(OperacionesGuardado operaciones);

// What a save does with a file that holds the target's name when the new
// content is ready.
enum class SiExisteDestino {
    Reemplazar,
    // The existing file stays and the save fails with EEXIST: for a file
    // that several processes may create at once and none may replace (a key
    // others already use). Each writes under a temporary name of its own.
    Conservar,
};

// Writes a file of any size through the durable sequence without holding it in
// memory: the caller appends to `bloque()` and calls `vaciar_si_lleno()` now
// and then; blocks go to the ".tmp" file as they fill. Destroying the object
// without a successful `terminar()` removes the ".tmp" file.
class EscrituraAtomica {
  public:
    explicit EscrituraAtomica(std::string ruta, unsigned modo = MODO_ARCHIVO_NORMAL,
                              SiExisteDestino si_existe = SiExisteDestino::Reemplazar);
    ~EscrituraAtomica();
    EscrituraAtomica(const EscrituraAtomica&) = delete;
    EscrituraAtomica& operator=(const EscrituraAtomica&) = delete;

    std::string& bloque() { return bloque_; }
    void vaciar_si_lleno() {
        if (bloque_.size() >= TAMANO_BLOQUE) {
            vaciar();
        }
    }
    void escribir(const char* datos, std::size_t longitud);

    // Writes what is left, flushes, renames and syncs the folder. False when
    // any step failed; the target then keeps its previous content.
    bool terminar();

    // Why the save failed: the errno of the first step that failed (ENOSPC or
    // EDQUOT when the disk is full, EEXIST for a target that had to be kept);
    // 0 while nothing failed.
    int error() const { return error_; }

    static constexpr std::size_t TAMANO_BLOQUE = 1 << 20;

  private:
    void vaciar();
    void fallar(int error);

    std::string ruta_;
    SiExisteDestino si_existe_;
    std::string temporal_;
    // Taken once: a test may install others while this save is under way.
    OperacionesGuardado operaciones_;
    int descriptor_ = -1;
    std::string bloque_;
    bool ok_ = false;
    bool terminado_ = false;
    int error_ = 0;
};

// The whole content at once. Returns success; `error`, when given, receives
// the failure's errno (see EscrituraAtomica::error).
bool guardar_archivo_atomico(const std::string& ruta, const std::string& contenido,
                             unsigned modo = MODO_ARCHIVO_NORMAL, int* error = nullptr);

// True for the errno of a save that failed for want of room.
bool es_disco_lleno(int error);

// Makes the entries of a folder (a rename, a new link) durable. Nothing to do
// on Windows, where the rename is written through. Returns success.
bool sincronizar_carpeta(const std::string& carpeta);

// The platform backends.
namespace guardado_atomico_detalle {

// Creates or truncates `ruta` for writing with `modo`, refusing to follow a
// symbolic link; -1 on failure.
int abrir_para_escribir(const std::string& ruta, unsigned modo);
long long escribir_real(int descriptor, const char* datos, std::size_t longitud);
bool cerrar(int descriptor);
void borrar(const std::string& ruta);
int sincronizar_real(int descriptor);
bool renombrar_real(const std::string& origen, const std::string& destino);
bool enlazar_real(const std::string& origen, const std::string& destino);
long id_proceso();
// Opens the folder and flushes it through `sincronizar`.
bool sincronizar_carpeta(const std::string& carpeta, const std::function<int(int)>& sincronizar);

}  // namespace guardado_atomico_detalle
