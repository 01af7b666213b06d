/*
 * Keeps an access token usable: it loads and saves the credential as JSON, judges whether the
 * token is still good and trades the refresh token for a new one when it is not. The expiry is RFC
 * 3339 text in JSON and whole seconds since 1970 in memory, and the date arithmetic here converts
 * between the two. One mutex guards the live credential: public methods take it and then call the
 * _sin_bloqueo helpers, which rely on it being held. Parsers answer bad input with an empty
 * result, and the renewal turns that into an exception.
 */
#include "services/credenciales.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "utils/i18n.h"
#include "utils/numeros_json.h"

#include "services/http.h"

nlohmann::json DatosCredencial::a_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["token"] = token;
    j["refresh_token"] = refresh_token;
    j["token_uri"] = token_uri;
    j["client_id"] = client_id;
    j["client_secret"] = client_secret;
    j["scopes"] = scopes;
    // formatear_rfc3339 gives an empty string for an instant outside its range. That case and an
    // absent expiry are both written as null, so the key is present either way.
    const std::string caducidad = expiry ? formatear_rfc3339(*expiry) : std::string();
    j["expiry"] = caducidad.empty() ? nlohmann::json(nullptr) : nlohmann::json(caducidad);
    return j;
}

std::optional<DatosCredencial> DatosCredencial::desde_json(const nlohmann::json& valor) {
    if (!valor.is_object()) {
        return std::nullopt;
    }
    // Lenient on purpose of loading: a missing field or one of the wrong type becomes empty, and
    // only the token test at the end can reject the object.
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
        // Repeated spaces produce empty pieces, which the fin > i test drops. For "a  b", i = 0
        // and fin = 1 give "a"; i = 2 and fin = 2 give nothing; i = 3 and fin = 4 give "b".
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
    auto caducidad = valor.find("expiry");
    if (caducidad != valor.end() && !caducidad->is_null()) {
        // An expiry stored as a number leaves this empty too, so it is handled like unreadable
        // text.
        std::optional<std::int64_t> instante;
        if (caducidad->is_string()) {
            instante = leer_rfc3339(caducidad->get<std::string>());
        }
        // An expiry that cannot be read is taken as past: the token is renewed
        // (when it can be) instead of being trusted for ever.
        datos.expiry = instante ? *instante : EPOCH_MINIMO_RFC3339;
    }
    // Either token is enough: an access token works until it expires, and a refresh token can
    // obtain a new one.
    if (datos.token.empty() && datos.refresh_token.empty()) {
        return std::nullopt;
    }
    return datos;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back: plain arithmetic, so every year from 1 to 9999 works on every
// platform (timegm and gmtime do not go below 1970 everywhere).
std::int64_t dias_desde_civil(std::int64_t anio, unsigned mes, unsigned dia) {
    // January and February count as the last months of the previous year. The leap day then closes
    // the counting year, and no month after it has to be shifted.
    anio -= mes <= 2 ? 1 : 0;
    // A block of 400 years has 146097 days. Integer division truncates towards zero, so negative
    // years are lowered by 399 first: -1 falls in block -1, not 0.
    const std::int64_t era = (anio >= 0 ? anio : anio - 399) / 400;
    const unsigned anio_era = static_cast<unsigned>(anio - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May.
    const unsigned dia_anio = (153 * (mes > 2 ? mes - 3 : mes + 9) + 2) / 5 + dia - 1;
    const unsigned dia_era = anio_era * 365 + anio_era / 4 - anio_era / 100 + dia_anio;
    // 719468 moves day 0 to 1970-01-01. That date becomes year 1969 of the count, block 4, year
    // 369, day 306 of the year, so dia_era is 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dia_era) - 719468;
}

void civil_desde_dias(std::int64_t dias, std::int64_t& anio, unsigned& mes, unsigned& dia) {
    dias += 719468;
    const std::int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
    const unsigned dia_era = static_cast<unsigned>(dias - era * 146097);
    // Leap days are taken out before dividing by 365. The last term matters only on the final day
    // of a block: 146096 - 100 + 4 - 1 = 145999 gives year 399, while without it 146000 would give
    // 400.
    const unsigned anio_era = (dia_era - dia_era / 1460 + dia_era / 36524 - dia_era / 146096) / 365;
    const unsigned dia_anio = dia_era - (365 * anio_era + anio_era / 4 - anio_era / 100);
    // Inverse of the month formula above. Day 30 gives month 0, 31 March; day 31 gives (155 + 2) /
    // 153 = 1, 1 April.
    const unsigned mp = (5 * dia_anio + 2) / 153;
    dia = dia_anio - (153 * mp + 2) / 5 + 1;
    mes = mp < 10 ? mp + 3 : mp - 9;
    // January and February return to the civil year they were moved out of.
    anio = static_cast<std::int64_t>(anio_era) + era * 400 + (mes <= 2 ? 1 : 0);
}

bool es_bisiesto(std::int64_t anio) {
    return (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
}

// mes must already be between 1 and 12, since it indexes the table directly.
unsigned dias_del_mes(std::int64_t anio, unsigned mes) {
    static const unsigned DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mes == 2 && es_bisiesto(anio) ? 29 : DIAS[mes - 1];
}

// Exactly `cifras` decimal digits at `pos`, advancing past them.
bool leer_cifras(const std::string& texto, std::size_t& pos, int cifras, int& valor) {
    // On failure pos stays where it was; it moves only after all the digits have been read.
    if (pos + static_cast<std::size_t>(cifras) > texto.size()) {
        return false;
    }
    valor = 0;
    for (int i = 0; i < cifras; ++i) {
        const char c = texto[pos + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') {
            return false;
        }
        valor = valor * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(cifras);
    return true;
}

bool leer_caracter(const std::string& texto, std::size_t& pos, const char* aceptados) {
    // strchr also finds the terminating zero of the accepted list, so a NUL byte in the text would
    // match without the last test.
    if (pos >= texto.size() || std::strchr(aceptados, texto[pos]) == nullptr ||
        texto[pos] == '\0') {
        return false;
    }
    ++pos;
    return true;
}

}  // namespace

std::string formatear_rfc3339(std::int64_t segundos_epoch) {
    if (segundos_epoch < EPOCH_MINIMO_RFC3339 || segundos_epoch > EPOCH_MAXIMO_RFC3339) {
        return std::string();
    }
    std::int64_t dias = segundos_epoch / 86400;
    std::int64_t resto = segundos_epoch % 86400;
    // Division truncates towards zero, so instants before 1970 need a step back. For -1, day 0 and
    // remainder -1 become day -1 and 86399, which is 1969-12-31T23:59:59Z.
    if (resto < 0) {
        resto += 86400;
        --dias;
    }
    std::int64_t anio = 0;
    unsigned mes = 0;
    unsigned dia = 0;
    civil_desde_dias(dias, anio, mes, dia);
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(anio),
                  mes, dia, static_cast<int>(resto / 3600), static_cast<int>(resto / 60 % 60),
                  static_cast<int>(resto % 60));
    return buffer;
}

std::optional<std::int64_t> leer_rfc3339(const std::string& texto) {
    std::size_t pos = 0;
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
    if (!leer_cifras(texto, pos, 4, anio) || !leer_caracter(texto, pos, "-") ||
        !leer_cifras(texto, pos, 2, mes) || !leer_caracter(texto, pos, "-") ||
        !leer_cifras(texto, pos, 2, dia) || !leer_caracter(texto, pos, "Tt ") ||
        !leer_cifras(texto, pos, 2, hora) || !leer_caracter(texto, pos, ":") ||
        !leer_cifras(texto, pos, 2, minuto) || !leer_caracter(texto, pos, ":") ||
        !leer_cifras(texto, pos, 2, segundo)) {
        return std::nullopt;
    }
    // A fraction of a second does not change the whole second counted here.
    if (pos < texto.size() && texto[pos] == '.') {
        ++pos;
        const std::size_t inicio = pos;
        while (pos < texto.size() && texto[pos] >= '0' && texto[pos] <= '9') {
            ++pos;
        }
        // A point must be followed by at least one digit: "12:00:00.Z" is refused.
        if (pos == inicio) {
            return std::nullopt;
        }
    }
    // Text that ends right after the seconds is read as UTC, like "Z". Other offsets are
    // subtracted from the result: 12:00:00+02:00 is 10:00:00Z.
    int desplazamiento = 0;
    if (pos < texto.size()) {
        if (texto[pos] == 'Z' || texto[pos] == 'z') {
            ++pos;
        } else if (texto[pos] == '+' || texto[pos] == '-') {
            const int signo = texto[pos] == '+' ? 1 : -1;
            ++pos;
            int oh = 0, om = 0;
            if (!leer_cifras(texto, pos, 2, oh) || !leer_caracter(texto, pos, ":") ||
                !leer_cifras(texto, pos, 2, om) || oh > 23 || om > 59) {
                return std::nullopt;
            }
            desplazamiento = signo * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
    }
    // The month is tested before dias_del_mes runs, and short-circuiting keeps a bad month away
    // from its table. Text left over after the offset also rejects the whole value.
    if (pos != texto.size() || anio < 1 || mes < 1 || mes > 12 || dia < 1 ||
        static_cast<unsigned>(dia) > dias_del_mes(anio, static_cast<unsigned>(mes)) || hora > 23 ||
        minuto > 59 || segundo > 60) {
        return std::nullopt;
    }
    // A leap second (:60) counts as the last second of its minute.
    const std::int64_t segundos =
        dias_desde_civil(anio, static_cast<unsigned>(mes), static_cast<unsigned>(dia)) * 86400 +
        hora * 3600 + minuto * 60 + (segundo == 60 ? 59 : segundo) - desplazamiento;
    // An offset can push a date near either end past the limits, so the final instant is tested
    // and not just the year.
    if (segundos < EPOCH_MINIMO_RFC3339 || segundos > EPOCH_MAXIMO_RFC3339) {
        return std::nullopt;
    }
    return segundos;
}

std::int64_t reloj_real() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

Credenciales::Credenciales(DatosCredencial datos, Reloj reloj)
    : datos_(std::move(datos)), reloj_(std::move(reloj)) {}

// Returns a copy made under the lock, so the caller can read it while another thread renews.
DatosCredencial Credenciales::instantanea() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datos_;
}

// Call with mutex_ held. The mutex is not recursive, so calling expirado() from a method that
// already holds it would deadlock. The token counts as expired MARGEN_EXPIRACION before its real
// end; without an expiry it does not expire.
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

// The lock is held during the network request. Other threads wait for it and then test the renewed
// credential, instead of each sending a renewal for the same expired token. An exception from the
// renewal reaches the caller.
std::string Credenciales::token_acceso(ClienteHttp& http) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (datos_.token.empty() || expirado_sin_bloqueo()) {
        renovar_sin_bloqueo(http);
    }
    return datos_.token;
}

// Renews even if the token still looks good, unlike token_acceso.
void Credenciales::renovar(ClienteHttp& http) {
    std::lock_guard<std::mutex> lock(mutex_);
    renovar_sin_bloqueo(http);
}

int Credenciales::renovaciones() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renovaciones_;
}

void Credenciales::renovar_sin_bloqueo(ClienteHttp& http) {
    // Checked before any request is built: without a refresh token or an endpoint there is nothing
    // to send.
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
    if (!respuesta.exitosa()) {
        // The message carries the status and, when the body is a JSON object with a textual
        // "error", that code as well.
        std::string motivo = traducir("error_renovacion", {{"estado", respuesta.estado}});
        const nlohmann::json cuerpo = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        if (cuerpo.is_object() && cuerpo.contains("error") && cuerpo["error"].is_string()) {
            motivo += ": " + cuerpo["error"].get<std::string>();
        }
        // The two exception types separate a refusal that retrying cannot cure from a failure that
        // may pass; consulta_perfil.cpp reports the first as Rechazada.
        if (es_rechazo_de_concesion(respuesta.estado, respuesta.cuerpo)) {
            throw ErrorRenovacionRechazada(motivo);
        }
        throw ErrorRed(motivo);
    }
    std::optional<RespuestaToken> leida = leer_respuesta_token(respuesta.cuerpo);
    if (!leida) {
        throw ErrorRed(traducir("error_renovacion_invalida"));
    }
    // The credential changes only after the whole reply has been accepted, so any throw above
    // leaves the old one intact.
    datos_.token = leida->access_token;
    if (leida->expires_in) {
        datos_.expiry = reloj_() + *leida->expires_in;
    } else {
        // Keeping the old expiry would make the new token look expired at once.
        datos_.expiry.reset();
    }
    // A reply without a refresh token leaves the current one in use for later renewals.
    if (!leida->refresh_token.empty()) {
        datos_.refresh_token = leida->refresh_token;
    }
    ++renovaciones_;
}

// An optional field that is absent or null is simply left out, but one of the wrong type rejects
// the entire reply. The access token is required and must not be empty.
std::optional<RespuestaToken> leer_respuesta_token(const std::string& cuerpo) {
    const nlohmann::json valor = nlohmann::json::parse(cuerpo, nullptr, false);
    if (!valor.is_object()) {
        return std::nullopt;
    }
    RespuestaToken respuesta;
    auto acceso = valor.find("access_token");
    if (acceso == valor.end() || !acceso->is_string() || acceso->get<std::string>().empty()) {
        return std::nullopt;
    }
    respuesta.access_token = acceso->get<std::string>();
    auto refresco = valor.find("refresh_token");
    if (refresco != valor.end() && !refresco->is_null()) {
        if (!refresco->is_string()) {
            return std::nullopt;
        }
        respuesta.refresh_token = refresco->get<std::string>();
    }
    auto alcance = valor.find("scope");
    if (alcance != valor.end() && !alcance->is_null()) {
        if (!alcance->is_string()) {
            return std::nullopt;
        }
        respuesta.scope = alcance->get<std::string>();
    }
    auto vida = valor.find("expires_in");
    if (vida != valor.end() && !vida->is_null()) {
        // The bounds also keep the later sum with the clock small: a negative lifetime or one
        // above the maximum rejects the reply instead of producing an odd expiry.
        respuesta.expires_in = entero_en_rango(*vida, 0, VIDA_MAXIMA_TOKEN);
        if (!respuesta.expires_in) {
            return std::nullopt;
        }
    }
    return respuesta;
}

bool es_rechazo_de_concesion(long estado, const std::string& cuerpo) {
    // Other statuses say nothing final about the grant: a 503 is not a refusal, whatever its body
    // holds.
    if (estado != 400 && estado != 401) {
        return false;
    }
    const nlohmann::json valor = nlohmann::json::parse(cuerpo, nullptr, false);
    if (!valor.is_object()) {
        return false;
    }
    auto error = valor.find("error");
    if (error == valor.end() || !error->is_string()) {
        return false;
    }
    // The grant is dead (revoked, expired, issued to another client) or the
    // client itself is no longer accepted: no later attempt can succeed.
    const std::string codigo = error->get<std::string>();
    // Any other code, such as "invalid_request", gives false, and the renewal then reports an
    // ErrorRed.
    return codigo == "invalid_grant" || codigo == "invalid_client" ||
           codigo == "unauthorized_client";
}
