/*
 * Small helpers for the emulator: digests, timestamps, text and URL coding, form parsing and error
 * bodies. Apart from Md5Incremental, which carries an OpenSSL context between calls, they are free
 * functions that keep no state. The readers mirror the writers: leer_rfc3339_ms accepts what
 * formatear_rfc3339_ms prints for four-digit years, and decodificar_url undoes
 * codificar_componente. Malformed dates come back as nullopt, whereas malformed percent escapes
 * pass through as literal text.
 */
#include "utilidades_emulador.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace emulador {

namespace {

std::string a_hex(const unsigned char* datos, unsigned int n) {
    static const char* HEX = "0123456789abcdef";
    std::string salida;
    salida.reserve(n * 2);
    for (unsigned int i = 0; i < n; ++i) {
        salida += HEX[datos[i] >> 4];
        salida += HEX[datos[i] & 0x0F];
    }
    return salida;
}

// Returns -1 for a character that is not a hex digit, which decodificar_url uses to recognise a
// broken escape.
int valor_hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Keeps the OpenSSL type inside this source file. The context is allocated in the constructor and
// freed in the destructor.
struct Md5Incremental::Estado {
    EVP_MD_CTX* ctx = nullptr;
    bool terminado = false;
};

Md5Incremental::Md5Incremental() : estado_(std::make_unique<Estado>()) {
    estado_->ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(estado_->ctx, EVP_md5(), nullptr);
}

Md5Incremental::~Md5Incremental() {
    EVP_MD_CTX_free(estado_->ctx);
}

void Md5Incremental::agregar(const char* datos, std::size_t n) {
    if (!estado_->terminado && n > 0) {
        EVP_DigestUpdate(estado_->ctx, datos, n);
    }
}

// Closes the digest, after which agregar ignores further data. Call it once per object, since
// OpenSSL needs a new initialisation before a finished context can be used again.
std::string Md5Incremental::terminar() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    estado_->terminado = true;
    EVP_DigestFinal_ex(estado_->ctx, digest, &n);
    return a_hex(digest, n);
}

std::string md5_hex(const std::string& datos) {
    Md5Incremental md5;
    md5.agregar(datos.data(), datos.size());
    return md5.terminar();
}

std::string sha256_base64url(const std::string& texto) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(texto.data(), texto.size(), digest, &n, EVP_sha256(), nullptr);
    // Base64 turns every 3 bytes, rounded up, into 4 characters, and EVP_EncodeBlock also writes a
    // NUL, hence the + 1. The 32 bytes of SHA-256 become 44 characters, of which one is '='
    // padding, so 43 are returned.
    unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int longitud = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
    std::string salida(reinterpret_cast<char*>(b64), static_cast<std::size_t>(longitud));
    while (!salida.empty() && salida.back() == '=') {
        salida.pop_back();
    }
    std::replace(salida.begin(), salida.end(), '+', '-');
    std::replace(salida.begin(), salida.end(), '/', '_');
    return salida;
}

// Wall-clock time, which can jump when the system clock is adjusted; do not measure durations with
// it.
std::int64_t ahora_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string formatear_rfc3339_ms(std::int64_t ms_epoch) {
    std::int64_t segundos = ms_epoch / 1000;
    std::int64_t ms = ms_epoch % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms starts as second 0
    // and -1 ms, and becomes second -1 and 999 ms, printed as 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += 1000;
        --segundos;
    }
    std::time_t t = static_cast<std::time_t>(segundos);
    std::tm tm{};
    // The reentrant form writes to the local tm rather than to a buffer shared between threads.
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buffer;
}

std::optional<std::int64_t> leer_rfc3339_ms(const std::string& texto) {
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
    int consumido = 0;
    // %n reports how many characters were read, which enforces the fixed width: "2024-1-05" yields
    // three numbers but ends at 9 instead of 10.
    if (std::sscanf(texto.c_str(), "%4d-%2d-%2d%n", &anio, &mes, &dia, &consumido) != 3 ||
        consumido != 10) {
        return std::nullopt;
    }
    std::size_t pos = 10;
    // The time is optional: a bare "2024-01-05" means midnight UTC.
    if (pos < texto.size()) {
        char sep = texto[pos];
        if (sep != 'T' && sep != 't') {
            return std::nullopt;
        }
        int n = 0;
        if (std::sscanf(texto.c_str() + pos + 1, "%2d:%2d:%2d%n", &hora, &minuto, &segundo, &n) !=
                3 ||
            n != 8) {
            return std::nullopt;
        }
        pos += 1 + 8;
    }
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mes < 1 || mes > 12 || dia < 1 || dia > 31 || hora > 23 || minuto > 59 || segundo > 60) {
        return std::nullopt;
    }
    std::int64_t fraccion_ms = 0;
    if (pos < texto.size() && texto[pos] == '.') {
        ++pos;
        int digitos = 0;
        while (pos < texto.size() && std::isdigit(static_cast<unsigned char>(texto[pos]))) {
            // Digits past the third are dropped, not rounded: ".123456" gives 123. The loop after
            // this one pads short fractions, so ".5" gives 500.
            if (digitos < 3) {
                fraccion_ms = fraccion_ms * 10 + (texto[pos] - '0');
            }
            ++digitos;
            ++pos;
        }
        if (digitos == 0) {
            return std::nullopt;
        }
        for (int d = digitos; d < 3; ++d) {
            fraccion_ms *= 10;
        }
    }
    std::int64_t desplazamiento = 0;
    // A time without a zone is read as UTC.
    if (pos < texto.size()) {
        char zona = texto[pos];
        if (zona == 'Z' || zona == 'z') {
            ++pos;
        } else if (zona == '+' || zona == '-') {
            int oh = 0, om = 0, n = 0;
            if (std::sscanf(texto.c_str() + pos + 1, "%2d:%2d%n", &oh, &om, &n) != 2 || n != 5) {
                return std::nullopt;
            }
            // The offset is how far local time runs ahead of UTC, so it is subtracted below:
            // 12:00:00+02:00 gives 7200 seconds and ends up as 10:00:00Z.
            desplazamiento = (zona == '+' ? 1 : -1) * (oh * 3600 + om * 60);
            pos += 6;
        }
    }
    // Leftover text after the zone makes the whole value invalid.
    if (pos != texto.size()) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = anio - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = segundo;
    // timegm reads the fields as UTC, whereas mktime would apply the machine's time zone.
    std::int64_t base = static_cast<std::int64_t>(timegm(&tm)) - desplazamiento;
    return base * 1000 + fraccion_ms;
}

// Works byte by byte and keeps the length, so positions found in the result also hold in the
// original; parametro_cabecera depends on that. The lambda takes unsigned char because tolower is
// undefined for negative values.
std::string a_minusculas(std::string texto) {
    std::transform(texto.begin(), texto.end(), texto.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return texto;
}

std::string recortar(const std::string& texto) {
    std::size_t a = 0;
    std::size_t b = texto.size();
    while (a < b && std::isspace(static_cast<unsigned char>(texto[a]))) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(texto[b - 1]))) {
        --b;
    }
    return texto.substr(a, b - a);
}

std::string decodificar_url(const std::string& texto, bool mas_es_espacio) {
    std::string salida;
    salida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        // Needs two characters after the '%'. "%41" becomes 4 * 16 + 1 = 65, 'A'; "%zz" or a lone
        // "%" at the end is copied unchanged.
        if (c == '%' && i + 2 < texto.size()) {
            int alto = valor_hex(texto[i + 1]);
            int bajo = valor_hex(texto[i + 2]);
            if (alto >= 0 && bajo >= 0) {
                salida += static_cast<char>(alto * 16 + bajo);
                i += 2;
                // Skips the '+' rule below, so an escaped plus, "%2B", stays a plus even when '+'
                // stands for a space.
                continue;
            }
        }
        salida += (c == '+' && mas_es_espacio) ? ' ' : c;
    }
    return salida;
}

std::string codificar_componente(const std::string& texto) {
    static const char* HEX = "0123456789ABCDEF";
    std::string salida;
    // Bytes outside the unreserved set are escaped one at a time, so a space becomes %20 and a
    // two-byte UTF-8 character two escapes. Unsigned bytes keep the index c >> 4 within 0 to 15.
    for (unsigned char c : texto) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            salida += static_cast<char>(c);
        } else {
            salida += '%';
            salida += HEX[c >> 4];
            salida += HEX[c & 0x0F];
        }
    }
    return salida;
}

Parametros leer_formulario(const std::string& cuerpo) {
    Parametros salida;
    std::size_t i = 0;
    // The last pair sets fin to the size and i to one past it, which ends the loop. Empty pairs,
    // as in "a=1&&b=2", are skipped.
    while (i <= cuerpo.size()) {
        std::size_t fin = cuerpo.find('&', i);
        if (fin == std::string::npos) {
            fin = cuerpo.size();
        }
        std::string par = cuerpo.substr(i, fin - i);
        if (!par.empty()) {
            // Splitting comes before decoding, so "%26" and "%3D" inside a value do not act as
            // separators. The first '=' divides the pair: "q=a=b" gives q the value "a=b", and a
            // bare "q" gets an empty one.
            std::size_t igual = par.find('=');
            std::string clave = par.substr(0, igual);
            std::string val = igual == std::string::npos ? "" : par.substr(igual + 1);
            salida.emplace(decodificar_url(clave, true), decodificar_url(val, true));
        }
        i = fin + 1;
    }
    return salida;
}

// A missing key and an empty value look the same to the caller; search the map directly where that
// matters.
std::string valor(const Parametros& parametros, const std::string& clave) {
    auto it = parametros.find(clave);
    return it == parametros.end() ? std::string() : it->second;
}

nlohmann::json cuerpo_error(int estado, const std::string& razon, const std::string& mensaje,
                            const std::string& dominio, const std::string& ubicacion,
                            const std::string& tipo_ubicacion) {
    nlohmann::json detalle = {{"domain", dominio}, {"reason", razon}, {"message", mensaje}};
    // The location pair is added together or not at all; tipo_ubicacion has no effect without
    // ubicacion.
    if (!ubicacion.empty()) {
        detalle["location"] = ubicacion;
        detalle["locationType"] = tipo_ubicacion.empty() ? "parameter" : tipo_ubicacion;
    }
    return {
        {"error",
         {{"code", estado}, {"message", mensaje}, {"errors", nlohmann::json::array({detalle})}}}};
}

// Default reason and message for a bare status code. Here 403 means a rate limit, so a permission
// failure has to bring its own reason. An unlisted code such as 418 gives "error" and "Error 418".
std::pair<std::string, std::string> razon_predeterminada(int estado) {
    switch (estado) {
        case 400:
            return {"badRequest", "Bad Request"};
        case 401:
            return {"authError", "Invalid Credentials"};
        case 403:
            return {"userRateLimitExceeded", "User Rate Limit Exceeded"};
        case 404:
            return {"notFound", "Not Found"};
        case 409:
            return {"conflict", "Conflict"};
        case 429:
            return {"rateLimitExceeded", "Rate Limit Exceeded"};
        case 500:
            return {"backendError", "Backend Error"};
        case 502:
            return {"badGateway", "Bad Gateway"};
        case 503:
            return {"backendError", "Service Unavailable"};
        case 504:
            return {"backendError", "Gateway Timeout"};
        default:
            return {"error", "Error " + std::to_string(estado)};
    }
}

}  // namespace emulador
