#pragma once

#include <optional>
#include <string>

#include "services/credenciales.h"
#include "services/flujo_oauth.h"

// The interactive part of the Google sign-in with the program's own
// confirmation page in the browser tab that the redirect lands on.

// The confirmation page: one self-contained HTML document (styles and script
// inline, nothing loaded from elsewhere) that counts down 3 seconds and then
// asks the browser to close the tab.
std::string obtener_html_conexion_exitosa();

// Sends Control+W to the focused window on Windows, so the tab closes even
// when the browser refuses the page's own request. Does nothing elsewhere;
// never fails.
void cerrar_pestana_navegador_windows();

// The one-page application behind the listener: answers with the page and
// remembers the full address of the request it answered.
class AplicacionExitoHTML {
  public:
    explicit AplicacionExitoHTML(std::string pagina);

    RespuestaLocal operator()(const std::string& uri_completa);

    std::optional<std::string> last_request_uri;

  private:
    std::string pagina_;
};

// Listener on `host`'s loopback addresses and `port` (0: a free one), browser
// at the authorization address (prompt "select_account", access_type
// "offline"), the page as the answer to the redirect, the tab closed, the code
// exchanged. Raises ErrorOAuth on any failure (listener, time limit,
// cancellation, state, missing code, refused exchange).
DatosCredencial ejecutar_flujo_oauth_local_con_html(FlujoOAuth& flujo,
                                                    const std::string& host = "localhost",
                                                    int port = 0);
DatosCredencial ejecutar_flujo_oauth_local_con_html(FlujoOAuth& flujo,
                                                    const OpcionesLoopback& opciones);
