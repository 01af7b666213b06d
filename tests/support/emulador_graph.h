#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/servidor_emulado.h"

// Microsoft Graph (the drive items of one account) and the device-code and
// token endpoints of the Microsoft identity platform, as the public API
// descriptions give them. Three servers: Graph, the identity platform, and a
// content host on another host name that serves download redirects and
// upload sessions (it must never see a bearer token).
class EmuladorGraph {
  public:
    EmuladorGraph();

    // Roots to put in VELMOLARK_GRAPH_URL and VELMOLARK_MS_LOGIN_URL.
    std::string url_graph() const { return graph_.url(); }
    std::string url_login() const { return login_.url(); }

    ServidorEmulado& graph() { return graph_; }
    ServidorEmulado& login() { return login_; }
    ServidorEmulado& contenido() { return contenido_; }

    // Device code. Each poll at /token takes the next answer of the script:
    // "authorization_pending", "slow_down", "authorization_declined",
    // "expired_token" (400 with that error) or "concedido" (the grant); an
    // empty script answers "authorization_pending".
    void guion_sondeo(std::vector<std::string> respuestas);
    int intervalo = 5;
    int vida_codigo = 900;
    std::string url_verificacion = "https://microsoft.com/devicelogin";
    std::string codigo_usuario = "ABCD-EFGH";
    int duracion_token = 3600;

    // A token the Graph endpoints accept, as if issued earlier, and the
    // refresh token that renews it.
    void aceptar_token(const std::string& acceso, const std::string& renovacion = "");
    void revocar_token(const std::string& acceso);
    std::string ultimo_token_emitido() const;

    void poner_perfil(const std::string& nombre, const std::string& correo, std::int64_t usado,
                      std::int64_t total);

    struct Item {
        std::string id;
        std::string nombre;
        std::string padre;  // "root" for the top
        bool carpeta = false;
        std::string contenido;
        std::int64_t tamano = 0;
    };
    // Creates an item directly (test set-up); returns its id.
    std::string crear_item(const std::string& padre, const std::string& nombre, bool carpeta,
                           const std::string& contenido = "");
    std::vector<Item> hijos(const std::string& padre) const;
    bool existe(const std::string& id) const;
    Item item(const std::string& id) const;

  private:
    void atender_login(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    void atender_graph(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    void atender_contenido(const PeticionRegistrada& peticion, httplib::Response& respuesta);
    std::string emitir_tokens(std::string& renovacion);
    std::string json_item(const Item& item) const;
    std::string id_por_nombre(const std::string& padre, const std::string& nombre) const;
    std::string escribir_archivo(const std::string& padre, const std::string& nombre,
                                 const std::string& contenido);

    mutable std::recursive_mutex mutex_;
    std::deque<std::string> guion_;
    std::set<std::string> tokens_validos_;
    std::map<std::string, std::string> renovaciones_;  // refresh token -> access token
    std::string ultimo_token_;
    int contador_ = 0;
    std::string nombre_ = "Ana Pérez";
    std::string correo_ = "ana@contoso.example";
    std::int64_t usado_ = 1024;
    std::int64_t total_ = 5368709120;
    std::map<std::string, Item> items_;
    struct Sesion {
        std::string padre;
        std::string nombre;
        std::string contenido;
        std::int64_t tamano = 0;
    };
    std::map<std::string, Sesion> sesiones_;

    // Declared last: the servers stop (and join their threads) before the
    // state above goes away.
    ServidorEmulado graph_;
    ServidorEmulado login_;
    ServidorEmulado contenido_;
};
