#include "services/credenciales.h"

#include <ctime>

#include "services/http.h"

nlohmann::json DatosCredencial::a_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["token"] = token;
    j["refresh_token"] = refresh_token;
    j["token_uri"] = token_uri;
    j["client_id"] = client_id;
    j["client_secret"] = client_secret;
    j["scopes"] = scopes;
    j["expiry"] = expiry ? nlohmann::json(formatear_rfc3339(*expiry)) : nlohmann::json(nullptr);
    return j;
}

std::optional<DatosCredencial> DatosCredencial::desde_json(const nlohmann::json& valor) {
    if (!valor.is_object()) {
        return std::nullopt;
    }
    auto texto = [&](const char* clave) {
        auto it = valor.find(clave);
        return (it != valor.end() && it->is_string()) ? it->get<std::string>() : std::string();
    };
    DatosCredencial datos;
    datos.token = texto("token");
    datos.refresh_token = texto("refresh_token");
    datos.token_uri = texto("token_uri");
    datos.client_id = texto("client_id");
    datos.client_secret = texto("client_secret");
    auto alcances = valor.find("scopes");
    if (alcances != valor.end() && alcances->is_array()) {
        for (const auto& s : *alcances) {
            if (s.is_string()) {
                datos.scopes.push_back(s.get<std::string>());
            }
        }
    } else if (alcances != valor.end() && alcances->is_string()) {
        // Space-separated, as token endpoints report it.
        std::string lista = alcances->get<std::string>();
        std::size_t i = 0;
        while (i < lista.size()) {
            std::size_t fin = lista.find(' ', i);
            if (fin == std::string::npos) {
                fin = lista.size();
            }
            if (fin > i) {
                datos.scopes.push_back(lista.substr(i, fin - i));
            }
            i = fin + 1;
        }
    }
    std::string expiry = texto("expiry");
    if (!expiry.empty()) {
        datos.expiry = leer_rfc3339(expiry);
    }
    if (datos.token.empty() && datos.refresh_token.empty()) {
        return std::nullopt;
    }
    return datos;
}

std::string formatear_rfc3339(std::int64_t segundos_epoch) {
    std::time_t t = static_cast<std::time_t>(segundos_epoch);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char buffer[32];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::optional<std::int64_t> leer_rfc3339(const std::string& texto) {
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0;
    double segundo = 0;
    char sep = 0;
    if (std::sscanf(texto.c_str(), "%d-%d-%d%c%d:%d:%lf", &anio, &mes, &dia, &sep, &hora, &minuto,
                    &segundo) != 7 ||
        (sep != 'T' && sep != 't' && sep != ' ')) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = anio - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = static_cast<int>(segundo);
#ifdef _WIN32
    std::int64_t base = _mkgmtime(&tm);
#else
    std::int64_t base = timegm(&tm);
#endif
    // A zone offset ("+02:00") after the seconds moves the instant back to UTC.
    std::size_t pos = texto.find_first_of("+-", 19);
    if (pos != std::string::npos) {
        int oh = 0, om = 0;
        if (std::sscanf(texto.c_str() + pos + 1, "%d:%d", &oh, &om) >= 1) {
            int signo = texto[pos] == '+' ? 1 : -1;
            base -= signo * (oh * 3600 + om * 60);
        }
    }
    return base;
}

std::int64_t reloj_real() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

Credenciales::Credenciales(DatosCredencial datos, Reloj reloj)
    : datos_(std::move(datos)), reloj_(std::move(reloj)) {}

DatosCredencial Credenciales::instantanea() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datos_;
}

bool Credenciales::expirado_sin_bloqueo() const {
    return datos_.expiry && reloj_() >= *datos_.expiry - MARGEN_EXPIRACION;
}

bool Credenciales::expirado() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expirado_sin_bloqueo();
}

bool Credenciales::valido() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !datos_.token.empty() && !expirado_sin_bloqueo();
}

bool Credenciales::renovable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !datos_.refresh_token.empty();
}

std::string Credenciales::token_acceso(ClienteHttp& http) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (datos_.token.empty() || expirado_sin_bloqueo()) {
        renovar_sin_bloqueo(http);
    }
    return datos_.token;
}

void Credenciales::renovar(ClienteHttp& http) {
    std::lock_guard<std::mutex> lock(mutex_);
    renovar_sin_bloqueo(http);
}

void Credenciales::renovar_sin_bloqueo(ClienteHttp& http) {
    if (datos_.refresh_token.empty() || datos_.token_uri.empty()) {
        throw ErrorRed("las credenciales expiraron y no se pueden renovar");
    }
    PeticionHttp peticion;
    peticion.metodo = "POST";
    peticion.url = datos_.token_uri;
    peticion.cabeceras.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    peticion.poner_cuerpo(construir_formulario({{"grant_type", "refresh_token"},
                                                {"refresh_token", datos_.refresh_token},
                                                {"client_id", datos_.client_id},
                                                {"client_secret", datos_.client_secret}}));
    RespuestaHttp respuesta = http.enviar(peticion);
    nlohmann::json cuerpo = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    if (!respuesta.exitosa() || !cuerpo.is_object() || !cuerpo.contains("access_token") ||
        !cuerpo["access_token"].is_string()) {
        std::string motivo =
            "renovación del token rechazada (HTTP " + std::to_string(respuesta.estado) + ")";
        if (cuerpo.is_object() && cuerpo.contains("error") && cuerpo["error"].is_string()) {
            motivo += ": " + cuerpo["error"].get<std::string>();
        }
        throw ErrorRed(motivo);
    }
    datos_.token = cuerpo["access_token"].get<std::string>();
    if (cuerpo.contains("expires_in") && cuerpo["expires_in"].is_number()) {
        datos_.expiry = reloj_() + cuerpo["expires_in"].get<std::int64_t>();
    } else {
        datos_.expiry.reset();
    }
    if (cuerpo.contains("refresh_token") && cuerpo["refresh_token"].is_string()) {
        datos_.refresh_token = cuerpo["refresh_token"].get<std::string>();
    }
}
