#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "services/credenciales.h"

class FlujoOAuth;

// A Google sign-in when the browser runs on another machine (a server over
// SSH): no listener here. The user opens the authorization address there;
// Google sends that browser back to a loopback address of *its* machine,
// which fails to load, and the user copies that address from the address
// bar back to this program. The code in it is worth nothing without this
// attempt's PKCE verifier, which never leaves this process.

// Reads the address the browser was sent back to, waiting at most `limite`;
// absent when nothing came in time or the input ended.
using LectorDireccionDevuelta =
    std::function<std::optional<std::string>(std::chrono::milliseconds limite)>;

enum class RechazoDireccionDevuelta {
    Ninguno,
    NoEsDireccion,  // not an http address with a query
    OtroDestino,    // another scheme, host, port or path than the redirect address
    OtraSolicitud,  // the state of another attempt, or none
};

// Checks a pasted address against the redirect address sent and this
// attempt's state. Surrounding blanks and quotes are ignored.
RechazoDireccionDevuelta comprobar_direccion_devuelta(const FlujoOAuth& flujo,
                                                      const std::string& pegada);

// The whole sign-in: a redirect address on 127.0.0.1 and `puerto` (0: a
// random port, where nothing is expected to listen), the authorization
// address handed to the browser opener (which, with no browser, prints it),
// the returned address read and checked, the code exchanged with PKCE.
// Raises ErrorOAuth, with the reason in the active language, on any failure.
DatosCredencial ejecutar_inicio_sin_navegador(FlujoOAuth& flujo, int puerto,
                                              const LectorDireccionDevuelta& leer,
                                              std::chrono::milliseconds limite);
