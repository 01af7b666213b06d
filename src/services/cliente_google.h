#pragma once

#include <optional>
#include <string>

#include "services/flujo_oauth.h"

// The Google OAuth client that sign-ins present. A build carries one (build
// settings); a user may bring their own, a "Desktop app" client created in
// Google's console, whose client-secrets file is kept protected in the data
// directory ("credentials.json") and wins from then on.
class ClienteGoogle {
  public:
    enum class Origen { Archivo, Incorporado };

    Origen origen = Origen::Incorporado;
    // Absent when this client cannot sign anybody in; `motivo` then says why,
    // in the active language.
    std::optional<ConfiguracionClienteOAuth> configuracion;
    std::string motivo;

    bool usable() const { return configuracion.has_value(); }
    // "file" or "built_in", for scripts.
    const char* nombre_origen() const;

    // The client a sign-in uses: the data directory's file when one exists
    // (its endpoints replaced by VELMOLARK_GOOGLE_AUTH_URL and _TOKEN_URL
    // when set), else the built-in one. The built-in client of a build left
    // with the placeholder registration is not usable against Google; it
    // still is against the addresses of the environment (an emulator, a
    // mirror), which accept any client.
    static ClienteGoogle en_uso(const std::string& ruta_credenciales);

    // Checks a client-secrets file as Google's console hands it out: an
    // "installed" (Desktop app) client with an id and a secret, and endpoints
    // (Google's when left out) on https or on this machine's loopback.
    static ClienteGoogle validar(const std::string& contenido);

    // Validates the file at `origen_archivo` and stores the checked client,
    // protected and readable by the user alone, at `ruta_credenciales`. The
    // result says what was stored, or why nothing was.
    static ClienteGoogle instalar(const std::string& origen_archivo,
                                  const std::string& ruta_credenciales);

    // Forgets the stored client; true when no file is left.
    static bool olvidar(const std::string& ruta_credenciales);
};
