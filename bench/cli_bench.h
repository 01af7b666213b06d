#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulador_drive.h"

// The benchmarks that run the real `velmolark-cli` as a user does: the Drive
// emulator in this process, the program's Google addresses and per-user
// folder pointed at it and at a throw-away folder through the environment the
// children inherit, and data directories holding a configuration and a
// protected credential.
class EntornoCliBench {
  public:
    // Starts the emulator (content not kept: digests are enough) and sets the
    // environment for the children: Google addresses, LOCALAPPDATA below
    // `base`, the key file instead of a desktop keyring, Spanish messages.
    explicit EntornoCliBench(const std::string& base);
    ~EntornoCliBench();
    EntornoCliBench(const EntornoCliBench&) = delete;
    EntornoCliBench& operator=(const EntornoCliBench&) = delete;

    emulador::EmuladorDrive& drive() { return *drive_; }

    // A data directory for one local folder synchronised into the Drive
    // folder `nombre_drive` (found or created at the top of the Drive), with
    // `ajustes` as the settings and a credential the emulator accepts for a
    // day. Returns false when the credential could not be stored.
    bool preparar_datos(const std::string& datos, const std::string& local,
                        const std::string& nombre_drive, const nlohmann::json& ajustes);

  private:
    std::unique_ptr<emulador::EmuladorDrive> drive_;
};

// The velmolark-cli beside this benchmark's build (../src/velmolark-cli), or
// VELMOLARK_CLI when set.
std::string ruta_cli();

// Starts velmolark-cli with `argumentos`, its output appended to `registro`.
// -1 when it could not be started.
pid_t lanzar_cli(const std::vector<std::string>& argumentos, const std::string& registro);

// Waits up to `segundos` for the child; its exit status, -1 on time-out, or
// 128 + the signal that ended it.
int esperar_hijo(pid_t pid, double segundos);
// True when the child has already ended (its status then in `estado`).
bool hijo_terminado(pid_t pid, int& estado);

// What Drive holds against the local tree and the data directory's caches.
struct Comparacion {
    std::size_t archivos_locales = 0;
    std::size_t carpetas_locales = 0;
    std::size_t duplicados = 0;  // extra visible items with the parent and name of another
    std::size_t faltan = 0;      // local files or folders with nothing of their name in Drive
    std::size_t contenido_distinto = 0;    // Drive file whose MD5 is not the local file's
    std::size_t sobran = 0;                // visible Drive items with no local counterpart
    std::size_t cache_sin_elemento = 0;    // file entries whose id is missing or trashed in Drive
    std::size_t cache_md5_distinto = 0;    // file entries whose MD5 is not the Drive file's
    std::size_t carpetas_cache_rotas = 0;  // folder map entries of existing local folders
                                           // whose id is missing, trashed or not a folder
    std::size_t destinos = 0;  // visible Drive folders named as the destination at the top

    // The first differences found, for a look at what went wrong.
    std::vector<std::string> ejemplos;

    // Nothing wrong; extra Drive items count only in mirror mode.
    bool limpia(bool espejo) const {
        return duplicados == 0 && faltan == 0 && contenido_distinto == 0 &&
               (!espejo || sobran == 0) && cache_sin_elemento == 0 && cache_md5_distinto == 0 &&
               carpetas_cache_rotas == 0 && destinos == 1;
    }
    std::string resumen() const;
};

// Compares the local folder `local` with its Drive destination named
// `nombre_drive` at the top of the Drive, and the caches of `datos`.
Comparacion comparar_con_drive(emulador::AlmacenDrive& almacen, const std::string& local,
                               const std::string& nombre_drive, const std::string& datos);

// Figures of a running process read from /proc.
struct MuestraProceso {
    double rss_mib = 0;
    std::size_t descriptores = 0;
    std::size_t vigilancias_inotify = 0;
};
MuestraProceso muestrear_proceso(pid_t pid);

// Writes `contenido` to `ruta`, creating its folders.
void escribir_archivo(const std::string& ruta, const std::string& contenido);
