/*
 * Builds the JSON object that describes the state of a data directory. construir reads the
 * configuration document once and passes it to the helpers for folders and settings, while account
 * data comes ready-made in Datos. The helpers turn absent or mistyped values into null, zero or an
 * empty list, so the keys stay the same whatever is found. The type keeps insertion order, so the
 * output follows the order written here.
 */
#include "cli/informe_estado.h"

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/comun.h"
#include "core/ajustes_clave.h"
#include "core/archivos_datos.h"
#include "core/bloqueo_datos.h"
#include "core/configuracion.h"
#include "core/models.h"
#include "core/resultados_carpetas.h"
#include "services/consulta_perfil.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

using json = nlohmann::ordered_json;

namespace {

const char* estado_perfil(const ConsultaPerfil* perfil) {
    // No query at all counts as not signed in, the same word as a query that found no credential.
    if (perfil == nullptr) {
        return "not_signed_in";
    }
    switch (perfil->resultado) {
        case ConsultaPerfil::Resultado::Hecho:
            return "ok";
        case ConsultaPerfil::Resultado::SinCredencial:
            return "not_signed_in";
        case ConsultaPerfil::Resultado::SinRespuesta:
            return "no_answer";
        case ConsultaPerfil::Resultado::Rechazada:
            return "refused";
    }
    // Reached only by a value outside the enumeration; the switch has no default, which lets a
    // compiler warn when a new result is added.
    return "no_answer";
}

json perfil_json(const ConsultaPerfil* consulta) {
    // The profile's fields are read only after a query that succeeded; otherwise the whole object
    // is null and profile_status carries the reason.
    if (consulta == nullptr || consulta->resultado != ConsultaPerfil::Resultado::Hecho) {
        return nullptr;
    }
    const nlohmann::json& perfil = consulta->perfil;
    // Null for a missing or non-numeric field. The callers treat that differently: usage becomes
    // 0, while the limit stays null.
    auto entero = [&](const char* clave) -> json {
        auto it = perfil.find(clave);
        if (it == perfil.end() || !it->is_number()) {
            return nullptr;
        }
        return it->get<std::int64_t>();
    };
    json usado = entero("uso_bytes");
    return {{"name", perfil.value("nombre", "")},
            {"email", perfil.value("correo", "")},
            {"used_bytes", usado.is_null() ? json(0) : usado},
            // null: unlimited storage.
            {"limit_bytes", entero("limite_bytes")}};
}

// The results file keeps the local time a run ended; scripts get it with
// its offset.
json hora_de_registro(const json& registro) {
    const std::string fecha = registro.value("fecha", "");
    // Without a zone in the text, Qt reads it as local time, and the conversion to epoch seconds
    // depends on this machine's zone. Text that does not match the format gives null.
    const QDateTime local =
        QDateTime::fromString(QString::fromStdString(fecha), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid()) {
        return nullptr;
    }
    return hora_iso8601(local.toSecsSinceEpoch());
}

json ultima_ejecucion(const ResultadosCarpetas& resultados, const std::string& local) {
    // The results are looked up by normalised path, so a folder written in another form in the
    // configuration can still find its record.
    const std::string clave = normalizar_ruta(local);
    // The key is checked before [] is used, since the lookup on a const object cannot insert a
    // missing one.
    if (!resultados.contains(clave) || !resultados[clave].is_object()) {
        return nullptr;
    }
    const json& registro = resultados[clave];
    // A count that is missing or not a whole number is reported as 0, so scripts always get a
    // number here.
    const json fallos = registro.contains("fallos") && registro["fallos"].is_number_integer()
                            ? registro["fallos"]
                            : json(0);
    return {{"finished_at", hora_de_registro(registro)},
            {"result", InformeEstado::resultado_en_ingles(registro.value("estado", ""))},
            {"failed_items", fallos}};
}

json carpetas_json(const std::optional<json>& documento, const std::string& directorio) {
    json carpetas = json::array();
    // A missing or malformed folder list still yields an empty array rather than null, so a script
    // can loop over it without a test.
    if (!documento || !documento->contains("carpetas") || !(*documento)["carpetas"].is_array()) {
        return carpetas;
    }
    // Read once, before the loop, and shared by the folders.
    const ResultadosCarpetas resultados = leer_resultados_carpetas(directorio);
    for (const auto& entrada : (*documento)["carpetas"]) {
        const CarpetaSincronizada carpeta = CarpetaSincronizada::desde_json(entrada);
        std::error_code ec;
        // The path shown on Drive falls back to one built from the drive field: "Fotos" becomes
        // "Mi unidad / Fotos". The error code makes a folder that cannot be examined count as not
        // existing instead of throwing.
        carpetas.push_back(
            {{"local", carpeta.local},
             {"drive_path", carpeta.ruta_drive_visual.empty() ? "Mi unidad / " + carpeta.drive
                                                              : carpeta.ruta_drive_visual},
             {"drive_id", carpeta.id_drive.empty() ? json() : json(carpeta.id_drive)},
             {"provider", carpeta.proveedor},
             {"exists", std::filesystem::is_directory(std::filesystem::u8path(carpeta.local), ec)},
             {"last_run", ultima_ejecucion(resultados, carpeta.local)}});
    }
    return carpetas;
}

json bloqueo_json(const std::string& directorio) {
    // Only asked, never waited for: a brief hold here would not disturb a
    // writer, which waits for the directory.
    BloqueoDirectorioDatos bloqueo(directorio);
    bool ocupado = false;
    json pid = nullptr;
    // Held means the lock was refused without an error. When the attempt itself fails, the report
    // says not held, with a null pid.
    if (!bloqueo.adquirir(std::chrono::milliseconds(0)) && bloqueo.error().empty()) {
        ocupado = true;
        // The holder may be unknown, in which case held is true and pid stays null.
        if (bloqueo.pid_titular() > 0) {
            pid = static_cast<std::int64_t>(bloqueo.pid_titular());
        }
    }
    bloqueo.liberar();
    return {{"held", ocupado}, {"pid", pid}};
}

}  // namespace

std::string InformeEstado::resultado_en_ingles(const std::string& estado) {
    if (estado == "ok") {
        return "ok";
    }
    if (estado == "con_fallos") {
        return "failed_items";
    }
    if (estado == "fallida") {
        return "failed";
    }
    if (estado == "detenida") {
        return "stopped";
    }
    // Also covers a record without a state, so a new word in the results file does not leak
    // untranslated into the output.
    return "unknown";
}

json InformeEstado::construir(const Datos& datos) {
    std::string error;
    const std::string ruta_config = ArchivosDatos{datos.directorio}.configuracion();
    // Without a document the report is still built: config_error carries the reason, folders is
    // empty and the settings are worked out from an empty object.
    const std::optional<json> documento = leer_documento_configuracion(ruta_config, error);

    json cuenta = {
        {"signed_in", datos.autenticado},
        {"credential_file", datos.autenticado ? json(datos.ruta_credencial) : json()},
        {"oauth_client", {{"source", datos.origen_cliente}, {"usable", datos.cliente_usable}}},
        {"profile_status", estado_perfil(datos.perfil)},
        {"profile", perfil_json(datos.perfil)},
    };
    json ajustes = json::object();
    for (const AjusteConClave& ajuste : ajustes_con_clave()) {
        ajustes[ajuste.clave] = valor_ajuste_json(ajuste, documento.value_or(json::object()));
    }
    return {{"schema_version", VERSION_ESQUEMA},
            {"data_dir", datos.directorio},
            {"output_language", obtener_idioma_global()},
            {"config_error", documento ? json() : json(error)},
            {"account", cuenta},
            {"folders", carpetas_json(documento, datos.directorio)},
            {"settings", ajustes},
            {"lock", bloqueo_json(datos.directorio)}};
}
