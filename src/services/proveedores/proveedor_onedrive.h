#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/drive_service.h"
#include "services/http.h"
#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/base_proveedor.h"
#include "services/proveedores/clasificacion_respuestas.h"
#include "services/proveedores/navegador_sistema.h"

// Microsoft OneDrive through Microsoft Graph. Signs in with the OAuth 2.0
// device authorization grant (RFC 8628) and keeps its tokens in the protected
// file "onedrive_token.json" of the per-user folder.
//
// Addresses: VELMOLARK_GRAPH_URL (Graph root, "/v1.0" is appended) and
// VELMOLARK_MS_LOGIN_URL (identity platform root, "/common/oauth2/v2.0" is
// appended); the client id is the build setting VELMOLARK_MS_CLIENT_ID.
//
// The token fields are guarded by a mutex: the sign-in thread writes them
// while the GUI thread asks `esta_autenticado`. No lock is held during a
// request.
class ProveedorOneDrive : public ProveedorNube {
  public:
    using CallbackCodigo =
        std::function<void(const std::string& url_verificacion, const std::string& codigo)>;
    using FuncionNavegador = std::function<bool(const std::string& url)>;

    static constexpr const char* ALCANCES = "Files.ReadWrite.All User.Read offline_access";
    static constexpr std::int64_t LIMITE_SUBIDA_SIMPLE = 4194304;
    // Graph wants session chunks in multiples of 320 KiB.
    static constexpr std::int64_t TAMANO_FRAGMENTO = 3276800;
    static constexpr double MARGEN_RENOVACION = 120.0;
    // RFC 8628 3.5: every slow_down adds 5 seconds to the polling interval.
    static constexpr double AUMENTO_INTERVALO = 5.0;
    // A throttled request is sent again at most this many times, waiting at
    // most this long each time.
    static constexpr int MAX_ESPERAS = 3;
    static constexpr double ESPERA_MAXIMA = 120.0;

    explicit ProveedorOneDrive(std::string ruta_token = "", RelojProveedor reloj = reloj_sistema,
                               FuncionDormir dormir = dormir_real,
                               FuncionNavegador abrir_navegador = abrir_en_navegador);

    std::string id_proveedor() const override { return "onedrive"; }
    std::string nombre_visual() const override { return "Microsoft OneDrive"; }
    std::string icono_nombre() const override { return "onedrive"; }
    std::string color_marca() const override { return "#0078d4"; }

    const std::string URL_GRAPH;
    const std::string URL_LOGIN;
    const std::string CLIENT_ID_MS;
    const std::string ruta_token;

    void cargar_tokens();
    void guardar_tokens();
    TokensGuardados tokens() const;

    bool autenticar() override;
    // Blocks for up to the device code's lifetime. The callback is called once
    // with the verification address and the user code; without one, the
    // address is opened in the browser.
    bool autenticar(const CallbackCodigo& callback_codigo);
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

  private:
    void renovar_si_necesario(ClienteHttp& http);
    // Sends one Graph (or upload-session) request, with the bearer token when
    // `con_token`, and sends it again after the wait a throttled answer asks
    // for.
    RespuestaHttp enviar(ClienteHttp& http, PeticionHttp peticion, long segundos,
                         OperacionOneDrive operacion, bool con_token = true);
    RespuestaHttp enviar_formulario(ClienteHttp& http, const std::string& ruta,
                                    const std::vector<std::pair<std::string, std::string>>& campos);
    bool tomar_tokens(const RespuestaHttp& respuesta);
    nlohmann::json subir_en_sesion(ClienteHttp& http, const std::string& ruta_local,
                                   const std::string& direccion_item, std::int64_t tamano);
    std::string direccion_item(const std::string& id_padre, const std::string& nombre) const;

    mutable std::mutex mutex_;
    TokensGuardados tokens_;
    RelojProveedor reloj_;
    FuncionDormir dormir_;
    FuncionNavegador abrir_navegador_;
};
