#pragma once

#include <optional>
#include <string>

// Where the providers keep their files: "<name>" in the per-user folder
// "VelmoLark Enterprise", whatever the data directory is. When that file is
// missing but the earlier folder "Brookvale Enterprise" beside it holds one,
// it is copied over with its times (a failed copy is ignored).
std::string ruta_archivo_usuario(const std::string& nombre);

// The token file shared by OneDrive and Dropbox: a UTF-8 JSON object indented
// by 2 spaces with exactly access_token, refresh_token (text or null) and
// expires_at (seconds since the epoch), stored through the protected envelope.
struct TokensGuardados {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    double expires_at = 0.0;
};

// Absent when the file is missing, cannot be unprotected or is not such an
// object.
std::optional<TokensGuardados> leer_tokens(const std::string& ruta);
// False when nothing could be written protected; nothing is ever written in
// the clear.
bool escribir_tokens(const std::string& ruta, const TokensGuardados& tokens);
void borrar_archivo(const std::string& ruta);
