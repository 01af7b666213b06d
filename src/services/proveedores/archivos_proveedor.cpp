/*
 * Maps a provider's file name to its path in the per-user folder, and moves token records between
 * memory and a protected JSON file. Asking for a path may first copy the file from the older
 * folder, so a read that follows finds it. On reading, a missing file or unusable content gives an
 * absent result and a single bad field gives an unset one; writing reports failure as false.
 */
#include "services/proveedores/archivos_proveedor.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "utils/rutas.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

void copiar_de_carpeta_anterior(const fs::path& destino, const std::string& nombre) {
    std::error_code ec;
    fs::path anterior = fs::u8path(carpeta_datos_locales()) / fs::u8path("Brookvale Enterprise") /
                        fs::u8path(nombre);
    // An existing destination wins, so a later call does not replace newer tokens with the older
    // copy.
    if (fs::exists(destino, ec) || !fs::is_regular_file(anterior, ec)) {
        return;
    }
    fs::create_directories(destino.parent_path(), ec);
    if (!fs::copy_file(anterior, destino, ec) || ec) {
        return;
    }
    auto fecha = fs::last_write_time(anterior, ec);
    if (!ec) {
        fs::last_write_time(destino, fecha, ec);
    }
}

}  // namespace

std::string ruta_archivo_usuario(const std::string& nombre) {
    fs::path ruta = fs::u8path(carpeta_usuario()) / fs::u8path(nombre);
    copiar_de_carpeta_anterior(ruta, nombre);
    return ruta.u8string();
}

std::optional<TokensGuardados> leer_tokens(const std::string& ruta) {
    std::error_code ec;
    if (ruta.empty() || !fs::exists(fs::u8path(ruta), ec)) {
        return std::nullopt;
    }
    const std::string contenido = leer_archivo_protegido(ruta);
    if (contenido.empty()) {
        return std::nullopt;
    }
    // The last argument turns exceptions off: malformed text gives a discarded value, which fails
    // the is_object test below.
    nlohmann::json datos = nlohmann::json::parse(contenido, nullptr, false);
    if (!datos.is_object()) {
        return std::nullopt;
    }
    TokensGuardados tokens;
    // A key that is missing, not text or empty yields no value, so an empty access_token on disk
    // counts as no token.
    auto texto = [&datos](const char* clave) -> std::optional<std::string> {
        auto it = datos.find(clave);
        if (it != datos.end() && it->is_string() && !it->get<std::string>().empty()) {
            return it->get<std::string>();
        }
        return std::nullopt;
    };
    tokens.access_token = texto("access_token");
    tokens.refresh_token = texto("refresh_token");
    auto expira = datos.find("expires_at");
    if (expira != datos.end() && expira->is_number()) {
        tokens.expires_at = expira->get<double>();
    }
    return tokens;
}

bool escribir_tokens(const std::string& ruta, const TokensGuardados& tokens) {
    nlohmann::ordered_json datos = nlohmann::ordered_json::object();
    // An absent token is written as null rather than left out; leer_tokens reads null back as
    // absent.
    datos["access_token"] = tokens.access_token ? nlohmann::ordered_json(*tokens.access_token)
                                                : nlohmann::ordered_json(nullptr);
    datos["refresh_token"] = tokens.refresh_token ? nlohmann::ordered_json(*tokens.refresh_token)
                                                  : nlohmann::ordered_json(nullptr);
    datos["expires_at"] = tokens.expires_at;
    try {
        return guardar_archivo_protegido(ruta, datos.dump(2));
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be written as JSON; the tokens stay
        // in memory.
        return false;
    }
}

void borrar_archivo(const std::string& ruta) {
    std::error_code ec;
    fs::remove(fs::u8path(ruta), ec);
}
