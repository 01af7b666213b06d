#pragma once

#include <chrono>

#include <nlohmann/json.hpp>

class ServicioGoogleDrive;

// The fields of about.get that make the Google profile record.
extern const char* const CAMPOS_PERFIL_GOOGLE;

// One look at the Google profile for someone waiting on it (`status`): one
// about.get with the stored credential, no retry, no browser, nothing saved,
// the whole of it (a renewal included) within `limite`. Its absence is an
// answer, never a delay.
struct ConsultaPerfil {
    enum class Resultado {
        Hecho,
        SinCredencial,  // nothing usable is stored
        SinRespuesta,   // no connection, a time-out, a server fault
        Rechazada,      // Google refused the credential or the request
    };
    Resultado resultado = Resultado::SinCredencial;
    // The profile record (see ServicioGoogleDrive::obtener_perfil_y_almacenamiento);
    // empty unless `Hecho`.
    nlohmann::json perfil = nlohmann::json::object();

    static ConsultaPerfil consultar(const ServicioGoogleDrive& servicio,
                                    std::chrono::milliseconds limite);
};
