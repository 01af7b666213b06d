#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulador_drive.h"
#include "services/credenciales.h"
#include "services/drive_service.h"

// Waits asked for by the retry wrapper, recorded instead of slept.
class GrabadorEsperas {
  public:
    FuncionDormir funcion();
    std::vector<double> esperas() const;

  private:
    mutable std::mutex mutex_;
    std::vector<double> esperas_;
};

// One Drive emulator on a free port of 127.0.0.1 for one test, with the
// program's Google addresses pointed at it for the test's duration.
class EntornoDriveEmulado {
  public:
    explicit EntornoDriveEmulado(emulador::OpcionesEmulador opciones = {});
    ~EntornoDriveEmulado();
    EntornoDriveEmulado(const EntornoDriveEmulado&) = delete;
    EntornoDriveEmulado& operator=(const EntornoDriveEmulado&) = delete;

    emulador::EmuladorDrive& emulador() { return *emulador_; }
    emulador::AlmacenDrive& almacen() { return emulador_->almacen(); }

    // Credentials holding an access token the emulator accepts for an hour,
    // a refresh token it will honour and its token endpoint.
    std::shared_ptr<Credenciales> credenciales(Reloj reloj = reloj_real);
    // A Drive client whose waits go to `esperas` (none recorded when null).
    std::unique_ptr<ClienteDrive> cliente(GrabadorEsperas* esperas = nullptr);

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> entorno_previo_;
    std::unique_ptr<emulador::EmuladorDrive> emulador_;
};
