#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "support/servidor_emulado.h"

// The update server: its version document at /api/version.json, a download
// page at /descargas, and what a test needs to make it misbehave (any status,
// a redirect, an answer held back until the test lets it go).
class EmuladorActualizaciones {
  public:
    EmuladorActualizaciones();
    ~EmuladorActualizaciones();
    EmuladorActualizaciones(const EmuladorActualizaciones&) = delete;
    EmuladorActualizaciones& operator=(const EmuladorActualizaciones&) = delete;

    // The server's root, as VELMOLARK_UPDATE_URL takes it.
    std::string url() const { return servidor_.url(); }
    std::string url_documento() const { return url() + "/api/version.json"; }

    // The body served with status 200 from now on (any text, JSON or not).
    void poner_documento(const std::string& cuerpo);
    // The next request of the document is answered with this status.
    void responder_estado(int estado, const std::string& cuerpo = "{}");
    // The next request of the document is redirected to `ubicacion`.
    void redirigir_a(const std::string& ubicacion, int estado = 302);

    // Requests wait, unanswered, until soltar_respuestas (or the end of the
    // emulator). `esperar_retenida` returns once one is waiting.
    void retener_respuestas();
    void soltar_respuestas();
    bool esperar_retenida(int milisegundos = 10000);

    ServidorEmulado& servidor() { return servidor_; }

  private:
    void atender(const PeticionRegistrada& peticion, httplib::Response& respuesta);

    std::mutex mutex_;
    std::condition_variable cambio_;
    std::string documento_;
    bool retener_ = false;
    int retenidas_ = 0;
    ServidorEmulado servidor_;
};
