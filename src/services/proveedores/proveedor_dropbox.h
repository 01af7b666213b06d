#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/drive_service.h"
#include "services/http.h"
#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/base_proveedor.h"
#include "services/proveedores/clasificacion_respuestas.h"

// Dropbox through the Dropbox API v2. Items are addressed by path: the root is
// the empty path, any other folder "/" and its path. Tokens live in the
// protected file "dropbox_token.json" of the per-user folder.
//
// Addresses: VELMOLARK_DROPBOX_API_URL, VELMOLARK_DROPBOX_CONTENT_URL (each
// with "/2" appended) and VELMOLARK_DROPBOX_OAUTH_URL ("/oauth2" appended; it
// also serves the authorization page when set). The app key is the build
// setting VELMOLARK_DROPBOX_APP_KEY.
class ProveedorDropbox : public ProveedorNube {
  public:
    static constexpr std::int64_t LIMITE_SUBIDA_DIRECTA = 104857600;
    static constexpr std::int64_t TAMANO_FRAGMENTO = 4194304;
    static constexpr double MARGEN_RENOVACION = 120.0;
    static constexpr double DURACION_PREDETERMINADA = 14400.0;
    static constexpr int MAX_ESPERAS = 3;
    static constexpr double ESPERA_MAXIMA = 120.0;

    explicit ProveedorDropbox(std::string ruta_token = "", RelojProveedor reloj = reloj_sistema,
                              FuncionDormir dormir = dormir_real);

    std::string id_proveedor() const override { return "dropbox"; }
    std::string nombre_visual() const override { return "Dropbox"; }
    std::string icono_nombre() const override { return "dropbox"; }
    std::string color_marca() const override { return "#0061ff"; }

    const std::string URL_API;
    const std::string URL_CONTENT;
    const std::string URL_OAUTH;
    const std::string CLIENT_ID_DROPBOX;
    const std::string ruta_token;

    void cargar_tokens();
    void guardar_tokens();
    TokensGuardados tokens() const;

    // Dropbox's authorization page for this app, with response_type "code",
    // token_access_type "offline" and a fresh PKCE challenge (S256) whose
    // verifier this provider keeps for the code the user pastes back.
    std::string url_autorizacion();

    // What the user pasted: first tried as an authorization code (exchanged at
    // the token endpoint for an access token, a refresh token and the expiry),
    // then, when Dropbox refuses the exchange, checked as an access token with
    // users/get_current_account. Stores nothing and returns false when Dropbox
    // accepts neither. With a refresh token given the text is only checked as
    // an access token.
    bool establecer_token_manual(const std::string& token_acceso,
                                 const std::string& token_actualizacion = "",
                                 std::int64_t duracion_segundos = 14400);

    // No sign-in of its own: the account is connected by a pasted code or token.
    bool autenticar() override { return esta_autenticado(); }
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
    RespuestaHttp enviar(ClienteHttp& http, PeticionHttp peticion, long segundos,
                         OperacionDropbox operacion, const std::string& token = "");
    RespuestaHttp llamar(ClienteHttp& http, const std::string& ruta,
                         const nlohmann::json& argumentos, long segundos,
                         const std::string& token = "");
    RespuestaHttp llamar_contenido(ClienteHttp& http, const std::string& ruta,
                                   const nlohmann::json& argumentos,
                                   std::vector<ParteCuerpo> cuerpo, long segundos,
                                   OperacionDropbox operacion);
    RespuestaHttp enviar_token(ClienteHttp& http,
                               const std::vector<std::pair<std::string, std::string>>& campos);
    bool canjear_codigo(ClienteHttp& http, const std::string& codigo);
    nlohmann::json subir_en_sesion(ClienteHttp& http, const std::string& ruta_local,
                                   const std::string& ruta_remota, std::int64_t tamano);
    void almacenar(TokensGuardados tokens);

    mutable std::mutex mutex_;
    TokensGuardados tokens_;
    std::string verificador_pkce_;
    RelojProveedor reloj_;
    FuncionDormir dormir_;
};

// The Dropbox-API-Arg header value: the arguments as JSON with every character
// outside ASCII written as \uXXXX (UTF-16 escapes, surrogate pairs above the
// basic plane), since an HTTP header carries ASCII only.
std::string argumento_api_dropbox(const nlohmann::json& argumentos);

// Path rules: "root", "" and "/" are the root (empty path); any other
// identifier gets a leading "/". A child path joins parent, "/" and name with
// every "//" reduced to "/".
std::string ruta_padre_dropbox(const std::string& id_padre);
std::string ruta_hija_dropbox(const std::string& id_padre, const std::string& nombre);
