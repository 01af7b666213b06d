#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Small helpers shared by the emulator's modules: digests, times, URL and
// form decoding, and Google's error bodies.
namespace emulador {

using Parametros = std::multimap<std::string, std::string>;

std::string md5_hex(const std::string& datos);

// MD5 fed piece by piece, so a resumable upload never needs its whole
// content in one buffer to know its digest.
class Md5Incremental {
  public:
    Md5Incremental();
    ~Md5Incremental();
    Md5Incremental(const Md5Incremental&) = delete;
    Md5Incremental& operator=(const Md5Incremental&) = delete;

    void agregar(const char* datos, std::size_t n);
    // Lower-case hex digest; the object cannot be fed afterwards.
    std::string terminar();

  private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

// BASE64URL(SHA256(texto)) without padding: the S256 transformation of PKCE.
std::string sha256_base64url(const std::string& texto);

std::int64_t ahora_ms();
// "2024-05-01T10:20:30.123Z"
std::string formatear_rfc3339_ms(std::int64_t ms_epoch);
// Accepts a date, optional fraction and "Z" or an offset; absent when malformed.
std::optional<std::int64_t> leer_rfc3339_ms(const std::string& texto);

std::string a_minusculas(std::string texto);
std::string recortar(const std::string& texto);
std::string decodificar_url(const std::string& texto, bool mas_es_espacio);
std::string codificar_componente(const std::string& texto);
// application/x-www-form-urlencoded
Parametros leer_formulario(const std::string& cuerpo);
std::string valor(const Parametros& parametros, const std::string& clave);

// The JSON error body of Google APIs:
// {"error": {"code", "message", "errors": [{"domain", "reason", "message", ...}]}}
nlohmann::json cuerpo_error(int estado, const std::string& razon, const std::string& mensaje,
                            const std::string& dominio = "global",
                            const std::string& ubicacion = "",
                            const std::string& tipo_ubicacion = "");
// The reason and message Google gives for a status when nothing more precise applies.
std::pair<std::string, std::string> razon_predeterminada(int estado);

}  // namespace emulador
