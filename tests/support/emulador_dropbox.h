#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/servidor_emulado.h"

// Dropbox API v2 on three hosts, as the public API description gives them:
// the API host (remote procedure calls), the content host (uploads, upload
// sessions, downloads; arguments in Dropbox-API-Arg, which must be ASCII)
// and the OAuth host (authorization page with PKCE, token endpoint).
class EmuladorDropbox {
  public:
    EmuladorDropbox();

    // Roots for VELMOLARK_DROPBOX_API_URL, _CONTENT_URL and _OAUTH_URL.
    std::string url_api() const { return api_.url(); }
    std::string url_contenido() const { return contenido_.url(); }
    std::string url_oauth() const { return oauth_.url(); }

    ServidorEmulado& api() { return api_; }
    ServidorEmulado& contenido() { return contenido_; }
    ServidorEmulado& oauth() { return oauth_; }

    void aceptar_token(const std::string& acceso);
    void revocar_token(const std::string& acceso);
    // A refresh token the token endpoint renews.
    void aceptar_renovacion(const std::string& renovacion);
    int duracion_token = 14400;

    void poner_cuenta(const std::string& nombre, const std::string& correo, std::int64_t usado,
                      std::int64_t asignado, const std::string& tipo = "individual");

    struct Entrada {
        std::string id;
        std::string ruta_visible;
        std::string nombre;
        bool carpeta = false;
        std::string contenido;  // kept for files up to 16 MiB
        std::int64_t tamano = 0;
        std::string hash;
    };
    void crear_carpeta(const std::string& ruta);
    void crear_archivo(const std::string& ruta, const std::string& contenido);
    bool existe(const std::string& ruta) const;
    Entrada entrada(const std::string& ruta) const;

  private:
    void atender_api(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    void atender_contenido(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    void atender_oauth(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    bool autorizado(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    std::string resolver(const std::string& ruta) const;  // path_lower, "" when unknown
    std::string metadatos(const Entrada& entrada) const;
    Entrada& escribir(const std::string& ruta, const std::string& contenido, std::int64_t tamano,
                      const std::string& hash);
    std::string emitir_acceso();

    mutable std::recursive_mutex mutex_;
    std::set<std::string> tokens_validos_;
    std::set<std::string> renovaciones_;
    std::map<std::string, std::string> codigos_;  // authorization code -> PKCE challenge
    int contador_ = 0;
    std::string nombre_ = "Lucía Gómez";
    std::string correo_ = "lucia@example.com";
    std::int64_t usado_ = 2048;
    std::int64_t asignado_ = 2147483648;
    std::string tipo_asignacion_ = "individual";
    std::map<std::string, Entrada> entradas_;  // by path_lower; the root is implicit
    struct Sesion {
        std::string contenido;
        std::int64_t tamano = 0;
        std::uint64_t hash = 1469598103934665603ULL;
    };
    std::map<std::string, Sesion> sesiones_;

    ServidorEmulado api_;
    ServidorEmulado contenido_;
    ServidorEmulado oauth_;
};
