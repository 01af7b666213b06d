#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the user's browser in sign-in tests. While it lives it is the
// process's browser opener: every address a sign-in opens is recorded and the
// test's script runs on a thread of its own against the real listener (and,
// for the authorization endpoint, the emulator), as a browser would.
class NavegadorPrueba {
  public:
    struct Visita {
        std::string url;
        long estado = 0;  // 0: no answer
        std::string tipo_contenido;
        std::string ubicacion;
        std::string cuerpo;
    };
    using Guion = std::function<void(NavegadorPrueba& navegador, const std::string& url)>;

    NavegadorPrueba();
    ~NavegadorPrueba();
    NavegadorPrueba(const NavegadorPrueba&) = delete;
    NavegadorPrueba& operator=(const NavegadorPrueba&) = delete;

    // What happens to each opened address (default: `autorizar_y_volver`).
    void al_abrir(Guion guion);

    // One GET without following redirects. Recorded.
    Visita visitar(const std::string& url, const std::string& metodo = "GET");
    // The authorization endpoint approves and redirects to the listener; the
    // redirect is followed once, as a browser does.
    void autorizar_y_volver(const std::string& url_autorizacion);

    // Waits for the scripts started so far.
    void esperar();
    std::vector<std::string> direcciones_abiertas() const;
    std::vector<Visita> visitas() const;

    // A query parameter of an address, decoded ("" when absent).
    static std::string parametro(const std::string& url, const std::string& clave);
    // `url` with `clave`=`valor` set in its query (or removed when `valor` is
    // absent).
    static std::string con_parametro(const std::string& url, const std::string& clave,
                                     const std::string* valor);

  private:
    mutable std::mutex mutex_;
    Guion guion_;
    std::vector<std::string> abiertas_;
    std::vector<Visita> visitas_;
    std::vector<std::thread> hilos_;
};
