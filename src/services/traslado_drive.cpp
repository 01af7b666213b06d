/*
 * Relocates items through Drive's REST interface by building a request and handing it to the retry
 * helpers. leer supplies the current state and padres extracts its parent ids, which mover needs
 * as input; mover_carpeta chains the three and reduces failures to false. copiar follows its own
 * path, pairing the POST with a search that can recognise a copy already made. The only state is
 * the client reference, which must outlive the object.
 */
#include "services/traslado_drive.h"

#include "services/drive_service.h"
#include "services/http.h"

// leer appends the parents to this list because the other answers lack them: padres applied to a
// result of mover or copiar gives an empty list.
const char* const TrasladoDrive::CAMPOS = "id, name, size, md5Checksum, modifiedTime, trashed";

std::optional<nlohmann::json> TrasladoDrive::leer(const std::string& id) {
    try {
        return ejecutar_con_reintentos(
            preparar_peticion(cliente_, "GET", "/files/" + codificar_url(id),
                              {{"fields", std::string(CAMPOS) + ", parents, mimeType"}}));
    } catch (const ErrorHttp& fallo) {
        // Only a 404 becomes an empty result; other HTTP errors still reach the caller.
        if (fallo.estado() == 404) {
            return std::nullopt;
        }
        throw;
    }
}

// Parents {B, C} moved to A send addParents=A and removeParents="B,C". Parents {A, B} send only
// removeParents="B", and {A} alone sends neither, leaving a plain rename.
nlohmann::json TrasladoDrive::mover(const std::string& id,
                                    const std::vector<std::string>& padres_actuales,
                                    const std::string& id_padre, const std::string& nombre) {
    std::string quitar;
    bool ya_dentro = false;
    for (const auto& padre : padres_actuales) {
        if (padre == id_padre) {
            ya_dentro = true;
            continue;
        }
        quitar += (quitar.empty() ? "" : ",") + padre;
    }
    std::vector<std::pair<std::string, std::string>> parametros = {{"fields", CAMPOS}};
    if (!ya_dentro) {
        parametros.emplace_back("addParents", id_padre);
    }
    if (!quitar.empty()) {
        parametros.emplace_back("removeParents", quitar);
    }
    // Applying the same move twice leaves the item as once: plain retries.
    return ejecutar_con_reintentos(preparar_peticion(cliente_, "PATCH",
                                                     "/files/" + codificar_url(id), parametros,
                                                     nlohmann::json{{"name", nombre}}));
}

std::vector<std::string> TrasladoDrive::padres(const nlohmann::json& item) {
    std::vector<std::string> lista;
    auto it = item.find("parents");
    if (it != item.end() && it->is_array()) {
        for (const auto& padre : *it) {
            if (padre.is_string()) {
                lista.push_back(padre.get<std::string>());
            }
        }
    }
    return lista;
}

bool TrasladoDrive::mover_carpeta(const std::string& id, const std::string& id_padre,
                                  const std::string& nombre) {
    try {
        std::optional<nlohmann::json> original = leer(id);
        // The presence test comes first because the later ones dereference the optional.
        if (!original || original->value("trashed", false) ||
            original->value("mimeType", "") != MIME_CARPETA) {
            return false;
        }
        mover(id, padres(*original), id_padre, nombre);
        return true;
    } catch (const ErrorCancelado&) {
        // Caught ahead of the general handler, so a cancellation reaches the caller and is not
        // answered as false.
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

nlohmann::json TrasladoDrive::copiar(const std::string& id, const std::string& id_padre,
                                     const std::string& nombre, const std::string& md5) {
    const nlohmann::json metadatos = {{"name", nombre},
                                      {"parents", nlohmann::json::array({id_padre})}};
    // Both values sit inside single-quoted literals, so a quote in the name must be escaped or it
    // would end the literal early.
    const std::string consulta = "name='" + escapar_consulta(nombre) + "' and '" +
                                 escapar_consulta(id_padre) + "' in parents and trashed=false";
    return crear_sin_duplicar(
        preparar_peticion(cliente_, "POST", "/files/" + codificar_url(id) + "/copy",
                          {{"fields", CAMPOS}}, metadatos),
        [this, &consulta, &md5]() -> std::optional<nlohmann::json> {
            nlohmann::json respuesta = ejecutar_con_reintentos(preparar_peticion(
                cliente_, "GET", "/files",
                {{"q", consulta}, {"fields", std::string("files(") + CAMPOS + ")"}}));
            auto archivos = respuesta.find("files");
            if (archivos == respuesta.end() || !archivos->is_array()) {
                return std::nullopt;
            }
            for (const auto& archivo : *archivos) {
                // Name and folder can match a different file, so the checksum decides; the first
                // match with a usable id wins.
                if (archivo.is_object() && archivo.value("md5Checksum", "") == md5 &&
                    !archivo.value("id", "").empty()) {
                    return archivo;
                }
            }
            return std::nullopt;
        });
}
