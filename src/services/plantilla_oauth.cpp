/*
 * Builds the page the browser shows at the end of a loopback sign-in and runs that sign-in with
 * it. One HTML template holds the markup, style and script, with @key@ markers where the language
 * code and translated texts go. The two sign-in overloads lead to one path: the page is filled in
 * first, an AplicacionExitoHTML holds it, and ejecutar_inicio_loopback gets a callback that
 * answers with it. In the browser the page counts down three seconds, tries to close its tab, and
 * 350 ms later replaces the countdown with a closing text, whether or not the tab could be closed.
 */
#include "services/plantilla_oauth.h"

#include "utils/i18n.h"

#include <utility>

namespace {

// Everything inline: the page is served once from a listener that is gone a
// moment later, so nothing it refers to could be fetched afterwards.
const char* const PAGINA_CONEXION_EXITOSA = R"HTML(<!DOCTYPE html>
<html lang="@idioma@">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@oauth_pagina_titulo@</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; }
  body {
    min-height: 100vh;
    display: flex;
    align-items: center;
    justify-content: center;
    padding: 16px;
    background-color: #0b0f19;
    background-image: radial-gradient(circle at 50% 30%, #1e293b 0%, #0b0f19 75%);
    color: #f8fafc;
    font-family: "Segoe UI Variable Text", "Segoe UI", system-ui, -apple-system, Roboto,
      "Helvetica Neue", Arial, sans-serif;
  }
  .tarjeta {
    position: relative;
    overflow: hidden;
    width: 100%;
    max-width: 440px;
    padding: 38px 32px 34px;
    text-align: center;
    background: #1e293b;
    border: 1px solid rgba(255, 255, 255, 0.08);
    border-radius: 12px;
    box-shadow: 0 24px 60px rgba(0, 0, 0, 0.55), 0 8px 20px rgba(0, 0, 0, 0.35);
  }
  .tarjeta::before {
    content: "";
    position: absolute;
    top: 0;
    left: 0;
    right: 0;
    height: 3px;
    background: linear-gradient(90deg, #38bdf8, #34d399);
  }
  .icono {
    width: 88px;
    height: 88px;
    margin: 0 auto 20px;
    display: flex;
    align-items: center;
    justify-content: center;
    border-radius: 50%;
    background: rgba(56, 189, 248, 0.08);
    border: 1px solid rgba(56, 189, 248, 0.25);
    animation: pulso 2.5s ease-in-out infinite;
  }
  .icono svg { width: 50px; height: 50px; }
  @keyframes pulso {
    0% { transform: scale(0.97); box-shadow: 0 0 0 0 rgba(56, 189, 248, 0.35); }
    50% { transform: scale(1.02); box-shadow: 0 0 0 12px rgba(56, 189, 248, 0); }
    100% { transform: scale(0.97); box-shadow: 0 0 0 0 rgba(56, 189, 248, 0); }
  }
  .insignia {
    display: inline-flex;
    align-items: center;
    gap: 8px;
    padding: 5px 12px;
    margin-bottom: 16px;
    border-radius: 20px;
    background: rgba(52, 211, 153, 0.12);
    border: 1px solid rgba(52, 211, 153, 0.3);
    color: #a7f3d0;
    font-size: 12px;
    font-weight: 600;
  }
  .punto {
    width: 7px;
    height: 7px;
    border-radius: 50%;
    background: #34d399;
    box-shadow: 0 0 8px #34d399;
  }
  h1 {
    margin: 0 0 10px;
    font-size: 26px;
    font-weight: 700;
    color: #f8fafc;
  }
  p {
    margin: 0 0 24px;
    font-size: 14px;
    line-height: 1.5;
    color: #cbd5e1;
  }
  .pista {
    height: 4px;
    margin-bottom: 12px;
    border-radius: 3px;
    background: rgba(255, 255, 255, 0.06);
    overflow: hidden;
  }
  .barra {
    width: 100%;
    height: 100%;
    border-radius: 3px;
    background: linear-gradient(90deg, #38bdf8, #34d399);
    transition: width 1s linear;
  }
  .aviso {
    margin: 0 0 20px;
    font-size: 13px;
    color: #94a3b8;
  }
  .aviso .numero { color: #7dd3fc; font-weight: 700; }
  .aviso .listo { color: #34d399; font-weight: 600; }
  button {
    width: 100%;
    height: 38px;
    display: flex;
    align-items: center;
    justify-content: center;
    gap: 8px;
    border: none;
    border-radius: 8px;
    background: #0284c7;
    color: #ffffff;
    font: inherit;
    font-size: 13px;
    font-weight: 600;
    cursor: pointer;
    transition: background 0.15s ease, box-shadow 0.15s ease, transform 0.05s ease;
  }
  button:hover { background: #0369a1; box-shadow: 0 6px 16px rgba(2, 132, 199, 0.35); }
  button:active { transform: translateY(1px); }
  button svg { width: 14px; height: 14px; }
</style>
</head>
<body>
  <main class="tarjeta">
    <div class="icono" aria-hidden="true">
      <svg viewBox="0 0 48 48" fill="none">
        <path d="M14 37h21a9 9 0 0 0 1.6-17.86A12 12 0 0 0 13.2 21.1 8 8 0 0 0 14 37z"
              fill="rgba(125, 211, 252, 0.12)" stroke="#7dd3fc" stroke-width="2.5"
              stroke-linejoin="round"/>
        <path d="M17.5 28.5l4.5 4.5 9-9.5" stroke="#34d399" stroke-width="3"
              stroke-linecap="round" stroke-linejoin="round"/>
      </svg>
    </div>
    <div class="insignia"><span class="punto"></span>@oauth_pagina_insignia@</div>
    <h1>@oauth_pagina_encabezado@</h1>
    <p>@oauth_pagina_texto@</p>
    <div class="pista"><div class="barra" id="barra"></div></div>
    <div class="aviso" id="aviso">@oauth_pagina_cerrando@ <span class="numero" id="contador">3</span>s...</div>
    <button type="button" id="cerrar">
      <svg viewBox="0 0 14 14" fill="none" aria-hidden="true">
        <path d="M3 3l8 8M11 3l-8 8" stroke="#ffffff" stroke-width="2" stroke-linecap="round"/>
      </svg>
      @oauth_pagina_cerrar@
    </button>
  </main>
  <script>
    (function () {
      var total = 3;
      var restante = total;
      var contador = document.getElementById("contador");
      var barra = document.getElementById("barra");
      var aviso = document.getElementById("aviso");

      function cerrarPestana() {
        try {
          // Browsers only let a script close a window it opened itself.
          window.open("", "_self");
          window.close();
        } catch (e) {
          console.log(e);
        }
        setTimeout(function () {
          var listo = document.createElement("span");
          listo.className = "listo";
          listo.textContent = "@oauth_pagina_lista@";
          aviso.textContent = "";
          aviso.appendChild(listo);
          aviso.appendChild(document.createTextNode(" @oauth_pagina_ya_puedes@"));
        }, 350);
      }

      document.getElementById("cerrar").addEventListener("click", cerrarPestana);

      var temporizador = setInterval(function () {
        restante -= 1;
        contador.textContent = String(restante);
        barra.style.width = Math.max(0, (restante / total) * 100) + "%";
        if (restante <= 0) {
          clearInterval(temporizador);
          cerrarPestana();
        }
      }, 1000);
    })();
  </script>
</body>
</html>
)HTML";

}  // namespace

// Works on a fresh copy of the template on each call, so the constant keeps its markers and the
// language is looked up anew every time. Texts go in without escaping; two of them,
// oauth_pagina_lista and oauth_pagina_ya_puedes, land inside JavaScript string literals, where a
// line break would also stop the whole script from running.
std::string obtener_html_conexion_exitosa() {
    // The page speaks the interface's language; its texts hold no quote or
    // backslash, so they sit as they are in the markup and the script.
    std::string pagina = PAGINA_CONEXION_EXITOSA;
    // Replaces every occurrence of a marker, not just the first. The marker includes both @ signs,
    // so the @ of @keyframes in the style sheet is left alone.
    auto poner = [&pagina](const std::string& marca, const std::string& texto) {
        for (std::size_t pos = pagina.find(marca); pos != std::string::npos;
             pos = pagina.find(marca, pos + texto.size())) {
            // The next search starts after the inserted text: with "es" for the 8-character
            // "@idioma@" found at position p, it resumes at p + 2. A text that contained its own
            // marker would therefore not be expanded again without end.
            pagina.replace(pos, marca.size(), texto);
        }
    };
    poner("@idioma@", obtener_idioma_global());
    // Each key serves both as the marker's name in the template and as the translation key. A
    // marker added to the template needs its key here too, or the browser shows it as raw @key@
    // text.
    for (const char* clave :
         {"oauth_pagina_titulo", "oauth_pagina_insignia", "oauth_pagina_encabezado",
          "oauth_pagina_texto", "oauth_pagina_cerrando", "oauth_pagina_cerrar",
          "oauth_pagina_lista", "oauth_pagina_ya_puedes"}) {
        poner(std::string("@") + clave + "@", _t(clave).toStdString());
    }
    return pagina;
}

AplicacionExitoHTML::AplicacionExitoHTML(std::string pagina) : pagina_(std::move(pagina)) {}

// Gives the same page for any address and does not look at what the address carries. The address
// is only recorded, and a later request overwrites an earlier one.
RespuestaLocal AplicacionExitoHTML::operator()(const std::string& uri_completa) {
    last_request_uri = uri_completa;
    // The charset has to agree with the page's own meta tag and with the UTF-8 that Qt's
    // toStdString produces, or accented letters come out garbled. pagina_ is not moved from, so a
    // second request still gets the full page.
    return RespuestaLocal{"text/html; charset=utf-8", pagina_};
}

// Shorthand for callers that choose only host and port; every other option keeps the value a
// default-constructed OpcionesLoopback has. Neither argument is checked here.
DatosCredencial ejecutar_flujo_oauth_local_con_html(FlujoOAuth& flujo, const std::string& host,
                                                    int port) {
    OpcionesLoopback opciones;
    opciones.host = host;
    opciones.puerto = port;
    // The OpcionesLoopback argument selects the other overload, so this is not a recursive call.
    return ejecutar_flujo_oauth_local_con_html(flujo, opciones);
}

// The page is built before the sign-in starts, so its language is fixed for this attempt. Nothing
// is caught here: an exception from ejecutar_inicio_loopback goes straight to the caller.
DatosCredencial ejecutar_flujo_oauth_local_con_html(FlujoOAuth& flujo,
                                                    const OpcionesLoopback& opciones) {
    AplicacionExitoHTML aplicacion(obtener_html_conexion_exitosa());
    // The lambda refers to the local aplicacion instead of copying it, so the address is recorded
    // in that one object. The callback is valid only until this function returns and must not be
    // kept beyond that.
    return ejecutar_inicio_loopback(
        flujo, opciones, [&aplicacion](const std::string& uri) { return aplicacion(uri); },
        cerrar_pestana_navegador_windows);
}
