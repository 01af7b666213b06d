/*
 * Plays the update server for tests: it serves a version document and a download page, and can
 * send chosen statuses, redirect or hold requests back. What a test sets lives in documento_ and
 * retener_, which the handler atender reads under mutex_; statuses and redirects go to servidor_
 * as injected faults instead. Holding is a handshake over cambio_: atender counts itself in
 * retenidas_ and sleeps, esperar_retenida wakes on that count, and soltar_respuestas lets the
 * request go on.
 */
#include "support/emulador_actualizaciones.h"

#include <httplib.h>

#include <chrono>

EmuladorActualizaciones::EmuladorActualizaciones()
    : documento_(R"({"version": "1.1.0"})"),
      servidor_([this](const PeticionRegistrada& p, httplib::Response& r) { atender(p, r); }) {}

EmuladorActualizaciones::~EmuladorActualizaciones() {
    // A held request must end before the server can stop.
    soltar_respuestas();
}

void EmuladorActualizaciones::poner_documento(const std::string& cuerpo) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    documento_ = cuerpo;
}

void EmuladorActualizaciones::responder_estado(int estado, const std::string& cuerpo) {
    FalloInyectado fallo;
    fallo.metodo = "GET";
    fallo.prefijo_ruta = "/api/version.json";
    fallo.estado = estado;
    fallo.cuerpo = cuerpo;
    servidor_.inyectar_fallo(fallo);
}

void EmuladorActualizaciones::redirigir_a(const std::string& ubicacion, int estado) {
    FalloInyectado fallo;
    fallo.metodo = "GET";
    fallo.prefijo_ruta = "/api/version.json";
    fallo.estado = estado;
    fallo.cabeceras["Location"] = ubicacion;
    fallo.cuerpo = "";
    servidor_.inyectar_fallo(fallo);
}

void EmuladorActualizaciones::retener_respuestas() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    retener_ = true;
}

void EmuladorActualizaciones::soltar_respuestas() {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        retener_ = false;
    }
    cambio_.notify_all();
}

// A request already held satisfies the predicate at once; false means the time ran out with none
// held.
bool EmuladorActualizaciones::esperar_retenida(int milisegundos) {
    std::unique_lock<std::mutex> bloqueo(mutex_);
    return cambio_.wait_for(bloqueo, std::chrono::milliseconds(milisegundos),
                            [this] { return retenidas_ > 0; });
}

void EmuladorActualizaciones::atender(const PeticionRegistrada& peticion,
                                      httplib::Response& respuesta) {
    std::unique_lock<std::mutex> bloqueo(mutex_);
    // The hold comes before the routing, so it applies to any path. The wait releases mutex_, so a
    // test can call poner_documento meanwhile and the held request gets the new text.
    if (retener_) {
        ++retenidas_;
        cambio_.notify_all();
        cambio_.wait(bloqueo, [this] { return !retener_; });
        --retenidas_;
    }
    if (peticion.metodo == "GET" && peticion.ruta == "/api/version.json") {
        respuesta.status = 200;
        respuesta.set_content(documento_, "application/json");
    } else if (peticion.metodo == "GET" && peticion.ruta.rfind("/descargas", 0) == 0) {
        respuesta.status = 200;
        respuesta.set_content("<html><body>VelmoLark Enterprise</body></html>", "text/html");
    } else {
        responder_json(respuesta, 404, R"({"error": "not_found"})");
    }
}
