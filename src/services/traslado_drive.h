#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ClienteDrive;

// Puts content that Drive already holds at a new place without sending it
// again: a move (one PATCH that adds the new parent, removes the old ones and
// sets the new name, for a file or a whole folder) or a server-side copy of a
// file (files.copy). Every request follows the retry policy of the request
// layer; failures travel as ErrorHttp or ErrorRed.
class TrasladoDrive {
  public:
    explicit TrasladoDrive(ClienteDrive& cliente) : cliente_(cliente) {}

    // The fields every answer here carries.
    static const char* const CAMPOS;

    // The item as Drive has it now (CAMPOS plus parents), or nothing when
    // Drive says there is no such item.
    std::optional<nlohmann::json> leer(const std::string& id);

    // Moves `id` into `id_padre` under `nombre`, out of each of
    // `padres_actuales` that is not `id_padre`.
    nlohmann::json mover(const std::string& id, const std::vector<std::string>& padres_actuales,
                         const std::string& id_padre, const std::string& nombre);

    // Moves the folder `id` into `id_padre` under `nombre`, out of wherever
    // it is. False, with nothing changed, when Drive no longer has it as a
    // folder outside the trash or refuses the move.
    bool mover_carpeta(const std::string& id, const std::string& id_padre,
                       const std::string& nombre);

    // The `parents` of an item as `leer` gave it.
    static std::vector<std::string> padres(const nlohmann::json& item);

    // A copy of the file `id` called `nombre` inside `id_padre`. A copy whose
    // answer was lost is found again (same name and folder, MD5 `md5`)
    // instead of being made twice.
    nlohmann::json copiar(const std::string& id, const std::string& id_padre,
                          const std::string& nombre, const std::string& md5);

  private:
    ClienteDrive& cliente_;
};
