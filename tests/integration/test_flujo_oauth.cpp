/*
 * Drives the OAuth login flow in one process up to the point where a code would be exchanged. The
 * flow builds an authorization address, a loopback listener waits for the redirect, and
 * NavegadorPrueba plays the browser through a callback that receives that address and sends
 * requests back. Since these runs end without tokens, they are judged by the text of the
 * ErrorOAuth thrown and by the responses the browser recorded. The callback has to be registered
 * before the flow runs, and esperar() comes before the recorded visits are read. The remaining
 * tests need no listener: PKCE, the address itself, the printed fallback and the client secrets
 * JSON.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <cstdlib>

#include "services/flujo_oauth.h"
#include "services/plantilla_oauth.h"
#include "support/entorno_prueba.h"
#include "support/navegador_prueba.h"

namespace {

using Visita = NavegadorPrueba::Visita;

// Endpoints nobody answers: these tests end before any exchange, and one that
// happened by mistake would fail with a connection error of its own.
ConfiguracionClienteOAuth cliente_sin_servidor() {
    ConfiguracionClienteOAuth c;
    // The address test compares the client id and auth_uri literally, so a change here has to be
    // repeated there.
    c.client_id = "cliente-prueba";
    c.client_secret = "secreto-prueba";
    c.auth_uri = "http://127.0.0.1:9/o/oauth2/auth";
    c.token_uri = "http://127.0.0.1:9/token";
    return c;
}

const std::vector<std::string> ALCANCES = {"https://www.googleapis.com/auth/drive"};

std::string base_de(const std::string& redirect_uri) {
    return redirect_uri.substr(0, redirect_uri.size() - 1);  // without the final "/"
}

// Returns the message of the ErrorOAuth thrown, or "" when nothing was thrown, so a search for an
// expected fragment also fails if the action succeeds. Exceptions of other types pass through and
// fail the test.
std::string error_de(const std::function<void()>& accion) {
    try {
        accion();
    } catch (const ErrorOAuth& e) {
        return e.what();
    }
    return "";
}

// Tries the IPv4 loopback only and waits at most one second; a refused connection counts as
// closed.
bool puerto_abierto(int puerto) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(puerto));
    return s.waitForConnected(1000);
}

TEST(FlujoOAuth, DesafioPkceS256) {
    // RFC 7636, appendix B.
    EXPECT_EQ(desafio_pkce_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(FlujoOAuth, DireccionDeAutorizacion) {
    FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
    // Set by hand because no listener runs here to supply a port.
    flujo.redirect_uri = "http://localhost:4321/";
    const std::string a = flujo.url_autorizacion({{"prompt", "select_account"}});
    const std::string b = flujo.url_autorizacion();
    // With position 0, rfind can only match at the start, which makes this a prefix check.
    EXPECT_EQ(a.rfind("http://127.0.0.1:9/o/oauth2/auth?", 0), 0u) << a;
    EXPECT_EQ(NavegadorPrueba::parametro(a, "response_type"), "code");
    EXPECT_EQ(NavegadorPrueba::parametro(a, "client_id"), "cliente-prueba");
    EXPECT_EQ(NavegadorPrueba::parametro(a, "redirect_uri"), "http://localhost:4321/");
    EXPECT_EQ(NavegadorPrueba::parametro(a, "scope"), "https://www.googleapis.com/auth/drive");
    EXPECT_EQ(NavegadorPrueba::parametro(a, "code_challenge_method"), "S256");
    EXPECT_EQ(NavegadorPrueba::parametro(a, "prompt"), "select_account");
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits per base64url character that takes 43
    // characters without padding.
    EXPECT_EQ(NavegadorPrueba::parametro(a, "code_challenge").size(), 43u);
    EXPECT_GE(NavegadorPrueba::parametro(a, "state").size(), 43u);
    // Every attempt has its own state and verifier.
    EXPECT_NE(NavegadorPrueba::parametro(a, "state"), NavegadorPrueba::parametro(b, "state"));
    EXPECT_NE(NavegadorPrueba::parametro(a, "code_challenge"),
              NavegadorPrueba::parametro(b, "code_challenge"));
    // The address is handed to a browser, so the secret must not travel in it.
    EXPECT_EQ(a.find("client_secret"), std::string::npos);
}

TEST(FlujoOAuth, RedireccionesQueNoLlevanAlCanje) {
    struct Caso {
        const char* nombre;
        // The redirect's query from the state sent.
        std::function<std::string(const std::string& state)> consulta;
        // Fragment the error must contain, so that a failure for some other reason does not pass.
        const char* motivo;
    };
    // The last two cases send back the right state on purpose: with a wrong one, the state error
    // could hide the missing code or the denial being tested.
    const Caso casos[] = {
        {"otro state", [](const std::string&) { return "?state=otro&code=abc"; }, "(state)"},
        {"sin state", [](const std::string&) { return "?code=abc"; }, "(state)"},
        {"sin code", [](const std::string& s) { return "?state=" + s; }, "no trae código"},
        {"consentimiento denegado",
         [](const std::string& s) { return "?error=access_denied&state=" + s; },
         "rechazada: access_denied"},
    };
    for (const auto& caso : casos) {
        NavegadorPrueba navegador;
        navegador.al_abrir([&](NavegadorPrueba& n, const std::string& url) {
            const std::string vuelta = base_de(NavegadorPrueba::parametro(url, "redirect_uri")) +
                                       "/" +
                                       caso.consulta(NavegadorPrueba::parametro(url, "state"));
            n.visitar(vuelta);
        });
        FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
        OpcionesLoopback opciones;
        // Bounds the run if the redirect never arrives; the resulting timeout error would then
        // fail the check on the reason.
        opciones.limite = std::chrono::seconds(30);
        const std::string error =
            error_de([&] { ejecutar_flujo_oauth_local_con_html(flujo, opciones); });
        navegador.esperar();
        EXPECT_NE(error.find(caso.motivo), std::string::npos) << caso.nombre << ": " << error;
        // Whatever the redirect carried, the browser was shown the page.
        const auto visitas = navegador.visitas();
        // Asserted rather than expected, because the lines below index the first visit.
        ASSERT_EQ(visitas.size(), 1u) << caso.nombre;
        EXPECT_EQ(visitas[0].estado, 200) << caso.nombre;
        EXPECT_EQ(visitas[0].tipo_contenido, "text/html; charset=utf-8") << caso.nombre;
        EXPECT_EQ(visitas[0].cuerpo, obtener_html_conexion_exitosa()) << caso.nombre;
    }
}

TEST(FlujoOAuth, PeticionesAjenasNoTerminanLaEspera) {
    NavegadorPrueba navegador;
    // Filled in by the callback and used after esperar() to probe the port once the flow has
    // ended.
    int puerto = 0;
    navegador.al_abrir([&](NavegadorPrueba& n, const std::string& url) {
        const std::string redirect = NavegadorPrueba::parametro(url, "redirect_uri");
        const std::string base = base_de(redirect);
        puerto = std::atoi(base.substr(base.rfind(':') + 1).c_str());
        n.visitar(base + "/favicon.ico");
        // Carries the genuine state on a wrong path. If the listener ignored the path, this code
        // would be accepted and the final error would not be about the state.
        n.visitar(base +
                  "/otra/ruta?code=robado&state=" + NavegadorPrueba::parametro(url, "state"));
        // Right path, wrong method: it gets a 405 and the wait goes on.
        n.visitar(redirect, "POST");
        n.visitar("http://127.0.0.1:" + std::to_string(puerto) + "/favicon.ico");
        n.visitar("http://[::1]:" + std::to_string(puerto) + "/favicon.ico");
        // The only GET on the redirect path, hence the one that ends the wait. Its foreign state
        // makes the flow stop before the exchange.
        n.visitar(redirect + "?state=ajeno&code=abc");
    });
    FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
    OpcionesLoopback opciones;
    opciones.limite = std::chrono::seconds(30);
    const std::string error =
        error_de([&] { ejecutar_flujo_oauth_local_con_html(flujo, opciones); });
    navegador.esperar();
    EXPECT_NE(error.find("(state)"), std::string::npos) << error;

    const auto visitas = navegador.visitas();
    // Visits are indexed in the order the callback made them.
    ASSERT_EQ(visitas.size(), 6u);
    EXPECT_EQ(visitas[0].estado, 404);
    EXPECT_EQ(visitas[1].estado, 404);
    EXPECT_EQ(visitas[2].estado, 405);
    EXPECT_EQ(visitas[3].estado, 404) << "127.0.0.1";
    // ::1 answers too where the system has an IPv6 loopback.
    EXPECT_TRUE(visitas[4].estado == 404 || visitas[4].estado == 0) << visitas[4].estado;
    EXPECT_EQ(visitas[5].estado, 200);
    EXPECT_NE(visitas[5].cuerpo.find("¡Conectado!"), std::string::npos);
    // One request to the redirect path ends it: the listener is gone.
    EXPECT_FALSE(puerto_abierto(puerto));
}

TEST(FlujoOAuth, SinNavegadorVenceElLimite) {
    NavegadorPrueba navegador;
    // The browser accepts the address but never visits it, which leaves the time limit as the way
    // out.
    navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
    FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
    OpcionesLoopback opciones;
    opciones.limite = std::chrono::milliseconds(150);
    const std::string error =
        error_de([&] { ejecutar_flujo_oauth_local_con_html(flujo, opciones); });
    EXPECT_NE(error.find("a tiempo"), std::string::npos) << error;
    // Shows the address was handed over, so the timeout came from waiting for the redirect. The
    // address also gives the port to probe.
    ASSERT_EQ(navegador.direcciones_abiertas().size(), 1u);
    const std::string base =
        base_de(NavegadorPrueba::parametro(navegador.direcciones_abiertas()[0], "redirect_uri"));
    EXPECT_FALSE(puerto_abierto(std::atoi(base.substr(base.rfind(':') + 1).c_str())));
}

TEST(FlujoOAuth, CancelarTerminaLaEspera) {
    // Cancelled while the listener is serving: the favicon answer proves the
    // wait had begun.
    {
        auto cancelacion = std::make_shared<Cancelacion>();
        NavegadorPrueba navegador;
        navegador.al_abrir([&](NavegadorPrueba& n, const std::string& url) {
            n.visitar(base_de(NavegadorPrueba::parametro(url, "redirect_uri")) + "/favicon.ico");
            cancelacion->cancelar();
        });
        FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
        // No options are passed to the flow in this block, so the cancellation has to reach it
        // through this scope; the next block passes it in the options instead.
        AmbitoCancelacion ambito(cancelacion);
        const std::string error = error_de([&] { ejecutar_flujo_oauth_local_con_html(flujo); });
        navegador.esperar();
        EXPECT_NE(error.find("cancelado"), std::string::npos) << error;
        ASSERT_EQ(navegador.visitas().size(), 1u);
        EXPECT_EQ(navegador.visitas()[0].estado, 404);
    }
    // Cancelled before the browser was even opened.
    {
        auto cancelacion = std::make_shared<Cancelacion>();
        cancelacion->cancelar();
        NavegadorPrueba navegador;
        navegador.al_abrir([](NavegadorPrueba&, const std::string&) {});
        FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
        OpcionesLoopback opciones;
        opciones.cancelacion = cancelacion;
        const std::string error =
            error_de([&] { ejecutar_flujo_oauth_local_con_html(flujo, opciones); });
        EXPECT_NE(error.find("cancelado"), std::string::npos) << error;
    }
}

TEST(FlujoOAuth, ConfirmacionSencillaEnTextoPlano) {
    NavegadorPrueba navegador;
    navegador.al_abrir([](NavegadorPrueba& n, const std::string& url) {
        // The redirect address already ends in "/", so the query can follow directly. The made-up
        // state ends the wait with an error.
        n.visitar(NavegadorPrueba::parametro(url, "redirect_uri") + "?state=x");
    });
    FlujoOAuth flujo(cliente_sin_servidor(), ALCANCES);
    OpcionesLoopback opciones;
    opciones.limite = std::chrono::seconds(30);
    // Only the presence of an error matters here; the subject is the plain text answer, in
    // contrast to the HTML page of the other entry point.
    EXPECT_FALSE(error_de([&] { ejecutar_servidor_local(flujo, opciones); }).empty());
    navegador.esperar();
    ASSERT_EQ(navegador.visitas().size(), 1u);
    EXPECT_EQ(navegador.visitas()[0].estado, 200);
    EXPECT_EQ(navegador.visitas()[0].tipo_contenido, "text/plain; charset=utf-8");
    EXPECT_NE(navegador.visitas()[0].cuerpo.find("Ya puedes cerrar esta ventana"),
              std::string::npos);
}

TEST(FlujoOAuth, SinEscritorioSeImprimeLaDireccion) {
    EntornoPrueba entorno;
    // Both variables have to go, since either one can announce a desktop session.
    entorno.quitar("DISPLAY");
    entorno.quitar("WAYLAND_DISPLAY");
    establecer_abridor_navegador(nullptr);
    testing::internal::CaptureStdout();
    const bool abierto = abrir_en_navegador("http://127.0.0.1:9/o/oauth2/auth?state=abc");
    // Ends the capture before the checks, so that their failure messages reach the real output.
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(abierto);
    EXPECT_NE(salida.find("[Auth] "), std::string::npos);
    EXPECT_NE(salida.find("http://127.0.0.1:9/o/oauth2/auth?state=abc"), std::string::npos);
}

TEST(FlujoOAuth, SecretosDelCliente) {
    const auto c = ConfiguracionClienteOAuth::desde_json(nlohmann::json::parse(R"({
        "installed": {"client_id": "id", "project_id": "p", "auth_uri": "https://a/o/oauth2/auth",
                      "token_uri": "https://t/token", "client_secret": "s",
                      "redirect_uris": ["http://localhost"]}})"));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->client_secret, "s");
    EXPECT_EQ(c->redirect_uris, std::vector<std::string>{"http://localhost"});
    // Round trip: what a_json() writes must be accepted again by desde_json(), with the token
    // address intact.
    EXPECT_EQ(ConfiguracionClienteOAuth::desde_json(c->a_json())->token_uri, "https://t/token");
    // All four parse as valid JSON, so the rejection comes from desde_json(): no "installed"
    // section, an empty client id, an array instead of an object, and a section lacking token_uri
    // and client_secret.
    for (const char* malo :
         {R"({"web": {"client_id": "id"}})", R"({"installed": {"client_id": ""}})", R"([1])",
          R"({"installed": {"client_id": "id", "auth_uri": "x"}})"}) {
        EXPECT_FALSE(ConfiguracionClienteOAuth::desde_json(nlohmann::json::parse(malo)).has_value())
            << malo;
    }
}

}  // namespace
