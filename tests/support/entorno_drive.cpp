/*
 * Runs a Drive emulator and points the three Google endpoint variables at it for the lifetime of
 * the environment object, then restores their former values. Clients built here carry credentials
 * registered with that emulator and wait through a replaceable function, so tests need not sleep.
 */
#include "support/entorno_drive.h"

#include <cstdlib>

FuncionDormir GrabadorEsperas::funcion() {
    // Records the delay and returns at once. The callback captures this, so the recorder must
    // outlive any client using it.
    return [this](double segundos) {
        std::lock_guard<std::mutex> lock(mutex_);
        esperas_.push_back(segundos);
    };
}

std::vector<double> GrabadorEsperas::esperas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return esperas_;
}

EntornoDriveEmulado::EntornoDriveEmulado(emulador::OpcionesEmulador opciones)
    : emulador_(std::make_unique<emulador::EmuladorDrive>(std::move(opciones))) {
    emulador_->iniciar();
    const std::pair<const char*, std::string> direcciones[] = {
        {"VELMOLARK_GOOGLE_API_URL", emulador_->url_base()},
        {"VELMOLARK_GOOGLE_AUTH_URL", emulador_->url_autorizacion()},
        {"VELMOLARK_GOOGLE_TOKEN_URL", emulador_->url_token()},
    };
    for (const auto& [variable, valor] : direcciones) {
        const char* previo = std::getenv(variable);
        // The old value is copied before setenv can invalidate the getenv pointer; nullopt keeps
        // unset distinct from empty.
        entorno_previo_.emplace_back(variable,
                                     previo ? std::optional<std::string>(previo) : std::nullopt);
        setenv(variable, valor.c_str(), 1);
    }
}

EntornoDriveEmulado::~EntornoDriveEmulado() {
    for (const auto& [variable, previo] : entorno_previo_) {
        if (previo) {
            setenv(variable.c_str(), previo->c_str(), 1);
        } else {
            unsetenv(variable.c_str());
        }
    }
}

std::shared_ptr<Credenciales> EntornoDriveEmulado::credenciales(Reloj reloj) {
    DatosCredencial datos;
    datos.token = emulador_->emitir_token_acceso(3600);
    datos.refresh_token = emulador_->oauth().agregar_token_refresco();
    datos.token_uri = emulador_->url_token();
    datos.client_id = "cliente-de-prueba";
    datos.client_secret = "secreto-de-prueba";
    datos.scopes = {emulador::ALCANCE_DRIVE};
    // Matches the 3600 seconds requested for the token, measured on the caller's clock, which must
    // be read before it is moved below.
    datos.expiry = reloj() + 3600;
    return std::make_shared<Credenciales>(datos, std::move(reloj));
}

std::unique_ptr<ClienteDrive> EntornoDriveEmulado::cliente(GrabadorEsperas* esperas) {
    // A null recorder gives a wait that does nothing.
    FuncionDormir dormir = esperas ? esperas->funcion() : [](double) {};
    return std::make_unique<ClienteDrive>(credenciales(), std::move(dormir));
}
