#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/proveedores/base_proveedor.h"

class ClienteDrive;
class Credenciales;
class ServicioGoogleDrive;

// The provider contract over the Drive service the sync engine uses. The
// main window registers its own adapter so that both share one service.
//
// Instead of one cached Drive client (a client is for one thread only, and
// the adapter is called from several), the adapter keeps the credentials the
// service handed out and builds a client over them for each operation.
class ProveedorGoogleDrive : public ProveedorNube {
  public:
    // Without a service, one is created over "credentials.json" and
    // "token.pickle" in the per-user folder (the token copied over from the
    // earlier "Brookvale Enterprise" folder when only that one has it).
    explicit ProveedorGoogleDrive(std::shared_ptr<ServicioGoogleDrive> servicio = nullptr,
                                  const std::string& ruta_credenciales = "",
                                  const std::string& ruta_token = "");
    ~ProveedorGoogleDrive() override;

    std::string id_proveedor() const override { return "google_drive"; }
    std::string nombre_visual() const override { return "Google Drive"; }
    std::string icono_nombre() const override { return "google"; }
    std::string color_marca() const override { return "#38bdf8"; }

    const std::shared_ptr<ServicioGoogleDrive> servicio;

    bool autenticar() override;
    bool esta_autenticado() override;
    nlohmann::json obtener_perfil_usuario() override;
    std::vector<nlohmann::json> listar_carpetas(const std::string& id_padre = "root",
                                                const std::string& filtro_texto = "") override;
    nlohmann::json crear_carpeta(const std::string& nombre,
                                 const std::string& id_padre = "root") override;
    nlohmann::json subir_archivo(const std::string& ruta_local, const std::string& nombre,
                                 const std::string& id_padre, const std::string& id_archivo = "",
                                 std::int64_t tamano_bytes = 0) override;
    bool descargar_archivo(const std::string& id_remoto,
                           const std::string& ruta_destino_local) override;
    bool eliminar_elemento(const std::string& id_remoto) override;
    bool cerrar_sesion() override;
    // Drops the credentials kept from the service without touching the stored
    // file: after the window signs out or in with another account, the next
    // operation takes whatever is stored then.
    void olvidar_credenciales();

  private:
    // A client over the kept credentials, taken from the service's stored
    // credential when none are kept yet. Null when nothing is stored.
    std::unique_ptr<ClienteDrive> cliente();

    std::mutex mutex_;
    std::shared_ptr<Credenciales> credenciales_;
};
