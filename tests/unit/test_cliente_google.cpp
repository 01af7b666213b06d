/*
 * Runs three pieces of code over tables of cases, each row under a SCOPED_TRACE so that a failure
 * names its input. The first table feeds client-secrets text to ClienteGoogle::validar and expects
 * a usable configuration or a reason. The second builds a FlujoOAuth, takes the state out of its
 * authorization URL and holds pasted addresses against that same flow. The third finds settings by
 * key, then reads and resets them in copies of one JSON document.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/ajustes_clave.h"
#include "core/configuracion.h"
#include "services/cliente_google.h"
#include "services/flujo_oauth.h"
#include "services/inicio_sin_navegador.h"
#include "utils/i18n.h"

using json = nlohmann::ordered_json;

namespace {

// A client-secrets file is taken only when it is a Desktop client whose
// code and secret can go nowhere but to TLS or this machine.
TEST(ClienteGoogle, ValidarArchivosDeLaConsola) {
    // The reasons expected below are English fragments, so the language is set before validar
    // writes its messages.
    establecer_idioma_global("en");
    // motivo is a fragment searched for inside the real reason, so wording around it may change;
    // usable rows leave it unread.
    struct Caso {
        const char* nombre;
        std::string contenido;
        bool usable;
        std::string motivo;
    };
    const Caso casos[] = {
        {"escritorio completo",
         R"({"installed": {"client_id": "1-a.apps.googleusercontent.com", "client_secret": "s",
             "auth_uri": "https://accounts.google.com/o/oauth2/auth",
             "token_uri": "https://oauth2.googleapis.com/token"}})",
         true, ""},
        {"sin direcciones: las de Google",
         R"({"installed": {"client_id": "1-a", "client_secret": "s"}})", true, ""},
        {"emulador en loopback",
         R"({"installed": {"client_id": "1-a", "client_secret": "s",
             "auth_uri": "http://127.0.0.1:9/o/oauth2/auth", "token_uri": "http://localhost:9/t"}})",
         true, ""},
        {"no es json", "client_id=1", false, "not a client-secrets JSON"},
        {"lista", "[1]", false, "not a client-secrets JSON"},
        {"cliente web", R"({"web": {"client_id": "1", "client_secret": "s"}})", false,
         "\"Web application\""},
        {"otro tipo", R"({"otro": {}})", false, "no \"installed\" client"},
        {"sin secreto", R"({"installed": {"client_id": "1"}})", false, "client_secret"},
        {"id con espacios", R"({"installed": {"client_id": "1 2", "client_secret": "s"}})", false,
         "client_id"},
        {"token por http a otro equipo",
         R"({"installed": {"client_id": "1", "client_secret": "s",
             "token_uri": "http://evil.example/token"}})",
         false, "https"},
        {"autorizacion a un archivo",
         R"({"installed": {"client_id": "1", "client_secret": "s", "auth_uri": "file:///etc/x"}})",
         false, "https"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const ClienteGoogle cliente = ClienteGoogle::validar(caso.contenido);
        EXPECT_EQ(cliente.usable(), caso.usable) << cliente.motivo;
        // Rejected text keeps this origin too, so the check stands outside the branch.
        EXPECT_EQ(cliente.origen, ClienteGoogle::Origen::Archivo);
        if (caso.usable) {
            // Both addresses must be filled even when the file gives none, as in row 1.
            EXPECT_FALSE(cliente.configuracion->auth_uri.empty());
            EXPECT_FALSE(cliente.configuracion->token_uri.empty());
        } else {
            EXPECT_NE(cliente.motivo.find(caso.motivo), std::string::npos) << cliente.motivo;
        }
    }
    // The loop only asks for a non-empty address, which a wrong default would also satisfy, so the
    // exact one is checked here.
    const ClienteGoogle google = ClienteGoogle::validar(casos[1].contenido);
    EXPECT_EQ(google.configuracion->token_uri, "https://oauth2.googleapis.com/token");
    // The language is global and would otherwise stay English for later tests in the same process.
    establecer_idioma_global("es");
}

// A pasted return address counts only when it is this sign-in's: its host,
// port and path, and its state.
TEST(InicioSinNavegador, DireccionesPegadas) {
    ConfiguracionClienteOAuth cliente;
    cliente.client_id = "1-a";
    cliente.auth_uri = "https://accounts.google.com/o/oauth2/auth";
    cliente.token_uri = "https://oauth2.googleapis.com/token";
    FlujoOAuth flujo(cliente, {"https://www.googleapis.com/auth/drive"});
    // Set before the URL is built. The rows below change one part of this address at a time, and
    // localhost counts as another destination than 127.0.0.1.
    flujo.redirect_uri = "http://127.0.0.1:53682/";
    const std::string url = flujo.url_autorizacion();
    // Cuts out the value between "state=", 6 characters long, and the next '&'. With "state=" at
    // 10 and '&' at 40, it takes 40 - 10 - 6 = 24 characters from position 16. Were state the last
    // parameter, find would return npos and substr would stop at the end of the URL.
    const std::string state = url.substr(
        url.find("state=") + 6, url.find('&', url.find("state=")) - url.find("state=") - 6);
    ASSERT_FALSE(state.empty());

    using R = RechazoDireccionDevuelta;
    struct Caso {
        std::string pegada;
        R esperado;
    };
    const std::string consulta = "?state=" + state + "&code=4/abc&scope=drive";
    // Blanks, quotes and a newline around the address are tolerated. A wrong destination is
    // refused even with the right state, and a right destination without a query is not taken as
    // an answer.
    const Caso casos[] = {
        {"http://127.0.0.1:53682/" + consulta, R::Ninguno},
        {"  \"http://127.0.0.1:53682/" + consulta + "\"\n", R::Ninguno},
        {"http://127.0.0.1:53682/?state=otro&code=4/abc", R::OtraSolicitud},
        {"http://127.0.0.1:53682/?code=4/abc", R::OtraSolicitud},
        {"http://evil.example:53682/" + consulta, R::OtroDestino},
        {"http://127.0.0.1:53683/" + consulta, R::OtroDestino},
        {"http://127.0.0.1:53682/otra" + consulta, R::OtroDestino},
        {"https://127.0.0.1:53682/" + consulta, R::OtroDestino},
        {"http://ana@127.0.0.1:53682/" + consulta, R::OtroDestino},
        {"http://localhost:53682/" + consulta, R::OtroDestino},
        {"4/abc", R::NoEsDireccion},
        {"", R::NoEsDireccion},
        {"http://127.0.0.1:53682/", R::NoEsDireccion},
        {"javascript:alert(1)?x", R::NoEsDireccion},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.pegada);
        EXPECT_EQ(comprobar_direccion_devuelta(flujo, caso.pegada), caso.esperado);
    }
}

// The typed values scripts read, and a reset that brings back what a new
// installation has.
TEST(AjustesConClave, ValoresParaScriptsYRestablecer) {
    // Settings are stored as the text shown to the user, so numbers must be picked out of it: "x9"
    // reads as 9 and "15 minutos" as 15. The language sits outside "ajustes".
    json documento = {{"idioma", "en"},
                      {"ajustes",
                       {{"modo_espejo", true},
                        {"hilos_velocidad", "x9"},
                        {"frecuencia", "15 minutos"},
                        {"exclusiones", "*.bak"},
                        {"miembro_futuro", 3}}}};
    struct Caso {
        const char* clave;
        json antes;
        json despues;
    };
    // notifications and schedule are missing from the document, so they read as their defaults
    // before and after. A reset language reads as JSON null.
    const Caso casos[] = {
        {"mirror", true, false},
        {"workers", 9, 5},
        {"interval", 15, 60},
        {"language", "en", nullptr},
        {"exclusions", "*.bak", ajustes_por_defecto()["exclusiones"]},
        {"notifications", true, true},
        {"schedule", false, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.clave);
        const AjusteConClave* ajuste = buscar_ajuste(caso.clave);
        ASSERT_NE(ajuste, nullptr);
        EXPECT_EQ(valor_ajuste_json(*ajuste, documento), caso.antes);
        // The reset changes its argument in place; a copy per row keeps the next row's starting
        // values intact.
        json copia = documento;
        restablecer_ajuste(copia, *ajuste);
        EXPECT_EQ(valor_ajuste_json(*ajuste, copia), caso.despues);
        EXPECT_EQ(copia["ajustes"]["miembro_futuro"], 3) << "other members stay";
    }
    EXPECT_EQ(buscar_ajuste("colour"), nullptr);
    // A document without settings gets the window's defaults.
    json vacio = json::object();
    restablecer_ajuste(vacio, *buscar_ajuste("mirror"));
    EXPECT_EQ(vacio["ajustes"], ajustes_por_defecto());
}

}  // namespace
