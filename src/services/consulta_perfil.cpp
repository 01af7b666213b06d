/*
 * Asks Google once for the user's profile with the stored credential and turns a failure of that
 * request into a result value.
 */
#include "services/consulta_perfil.h"

#include <memory>
#include <utility>

#include "services/drive_service.h"

const char* const CAMPOS_PERFIL_GOOGLE =
    "user(displayName, emailAddress), storageQuota(limit, usageInDrive)";

ConsultaPerfil ConsultaPerfil::consultar(const ServicioGoogleDrive& servicio,
                                         std::chrono::milliseconds limite) {
    ConsultaPerfil consulta;
    // With nothing stored, the default result SinCredencial goes back and no request is made.
    std::optional<DatosCredencial> datos = servicio.leer_credenciales_guardadas();
    if (!datos) {
        return consulta;
    }
    auto credenciales = std::make_shared<Credenciales>(std::move(*datos), servicio.reloj);
    // A wait that would only retry is no use to someone reading a status.
    ClienteDrive cliente(credenciales, [](double) {});
    // The deadline is one absolute instant, so a token renewal and the request share the limit
    // instead of getting it each.
    cliente.http().establecer_plazo(std::chrono::steady_clock::now() + limite);
    try {
        const nlohmann::json respuesta =
            preparar_peticion(cliente, "GET", "/about", {{"fields", CAMPOS_PERFIL_GOOGLE}})
                .enviar();
        consulta.perfil = perfil_desde_respuesta_about(respuesta);
        consulta.resultado = Resultado::Hecho;
    } catch (const ErrorRenovacionRechazada&) {
        consulta.resultado = Resultado::Rechazada;
    } catch (const ErrorHttp& e) {
        // A 503 counts as no answer, a 403 as a refusal.
        consulta.resultado = e.estado() >= 500 ? Resultado::SinRespuesta : Resultado::Rechazada;
    } catch (const std::exception&) {
        consulta.resultado = Resultado::SinRespuesta;
    }
    return consulta;
}
