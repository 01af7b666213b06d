/*
 * Exercises Google sign-in, token storage, renewal and sign-out against an emulated Google, with a
 * scripted browser. The fixture points the service's folders and endpoints at temporary and
 * emulated ones. Tests plant a stored record with registro and guardar, call the service, then
 * compare the credentials returned, the token file, the requests the emulator logged and the
 * addresses opened in the browser. Later tests drive the same service through
 * HiloAutenticacionGoogle and the command line program. The environment has to be in place before
 * the service is used, and the scripted browser before a call that may open one.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/auth_worker.h"
#include "emulador_drive.h"
#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "services/plantilla_oauth.h"
#include "support/entorno_prueba.h"
#include "support/navegador_prueba.h"
#include "utils/seguridad_local.h"

namespace {

namespace fs = std::filesystem;
using emulador::EmuladorDrive;

// Expected at position 0 of a protected token file; its absence there tells a bare JSON record
// from a protected one.
constexpr const char* PREFIJO = "VELMO_SECURE_DPAPI_V1:";

// Returns the bytes as they lie on disk, without undoing the protection, so tests can compare
// files exactly and search them for secrets. A file that cannot be opened gives an empty string.
std::string leer_bytes(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Google sign-in against the emulator, with the test playing the browser.
// Every test has its own data directory, per-user folder and key file.
class AutenticacionGoogle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        raiz_ = tmp_.path().toStdString();
        datos_ = raiz_ + "/datos";
        fs::create_directories(datos_);
        entorno_.poner("LOCALAPPDATA", raiz_ + "/local");
        // With this store the master key follows LOCALAPPDATA. Tests that switch that folder rely
        // on it to get another key, or none at all.
        entorno_.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");
        emu_.iniciar();
        // The emulator is started first, because these addresses are taken from it. They are the
        // only link between the service and the emulator.
        entorno_.poner("VELMOLARK_GOOGLE_AUTH_URL", emu_.url_autorizacion());
        entorno_.poner("VELMOLARK_GOOGLE_TOKEN_URL", emu_.url_token());
        entorno_.poner("VELMOLARK_GOOGLE_API_URL", emu_.url_base());
        // Neither file exists yet, so a test starts without a session and with the built-in client
        // unless it writes one of them.
        servicio_ = std::make_unique<ServicioGoogleDrive>(datos_ + "/credentials.json",
                                                          datos_ + "/token.pickle");
        // Bounded, so a broken flow fails the test instead of hanging it.
        servicio_->limite_navegador = std::chrono::seconds(20);
    }

    std::string ruta_token() const { return datos_ + "/token.pickle"; }

    // A record as a previous sign-in would have stored it.
    DatosCredencial registro(std::int64_t segundos_restantes,
                             const std::string& refresh_token = "") {
        DatosCredencial d;
        // The emulator issues the token, so API calls made with it are accepted. The lifetime is
        // kept at 1 second or more, while the record's own expiry below may lie in the past: -100
        // gives a token issued for 1 second in a record that ran out 100 seconds ago.
        d.token = emu_.emitir_token_acceso(segundos_restantes > 0 ? segundos_restantes : 1);
        // Left empty by default, which makes a record that cannot be renewed once it has expired.
        d.refresh_token = refresh_token;
        d.token_uri = emu_.url_token();
        d.client_id = "cliente-prueba";
        d.client_secret = "secreto-prueba";
        d.scopes = ALCANCES_GOOGLE;
        d.expiry = reloj_real() + segundos_restantes;
        return d;
    }
    // Stores the record with the application's own protection, under the key that LOCALAPPDATA
    // leads to at the moment of the call.
    void guardar(const DatosCredencial& d) {
        ASSERT_TRUE(guardar_archivo_protegido(ruta_token(), d.a_json().dump()));
    }
    // The parser is told not to throw, so unreadable content reaches desde_json as a discarded
    // value and the test sees an optional, not an exception.
    std::optional<DatosCredencial> guardado(const std::string& ruta) const {
        const nlohmann::json j =
            nlohmann::json::parse(leer_archivo_protegido(ruta), nullptr, false);
        return DatosCredencial::desde_json(j);
    }
    // tipos is a bit mask: kinds can be joined with |, as in TOKEN | AUTORIZAR, to count them
    // together.
    std::size_t peticiones(unsigned tipos) { return emu_.registro().contar(tipos); }
    std::vector<emulador::PeticionRegistrada> de_tipo(unsigned tipos) {
        return emu_.registro().de_tipo(tipos);
    }

    // Members are destroyed in reverse order, so the service goes before the emulator it talks to,
    // and the temporary directory goes last.
    QTemporaryDir tmp_;
    std::string raiz_;
    std::string datos_;
    EntornoPrueba entorno_;
    EmuladorDrive emu_;
    std::unique_ptr<ServicioGoogleDrive> servicio_;
};

TEST_F(AutenticacionGoogle, PrimerInicioDeSesion) {
    NavegadorPrueba navegador;
    std::shared_ptr<Credenciales> credenciales = servicio_->autenticar();
    // Lets the browser's side finish before its visits are read; autenticar may return first.
    navegador.esperar();
    ASSERT_TRUE(credenciales);
    EXPECT_TRUE(credenciales->valido());
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);

    // Consent, then the redirect answered with the confirmation page.
    const auto visitas = navegador.visitas();
    ASSERT_EQ(visitas.size(), 2u);
    EXPECT_EQ(visitas[0].estado, 302);
    EXPECT_EQ(visitas[1].estado, 200);
    EXPECT_EQ(visitas[1].cuerpo, obtener_html_conexion_exitosa());
    const std::string autorizacion = navegador.direcciones_abiertas()[0];
    EXPECT_EQ(NavegadorPrueba::parametro(autorizacion, "prompt"), "select_account");
    EXPECT_EQ(NavegadorPrueba::parametro(autorizacion, "access_type"), "offline");
    // rfind with position 0 is a test for the beginning of the string. Only the start is compared
    // because the port changes from run to run.
    EXPECT_EQ(
        NavegadorPrueba::parametro(autorizacion, "redirect_uri").rfind("http://localhost:", 0), 0u);

    // One exchange, with the PKCE verifier.
    const auto canjes = de_tipo(emulador::TOKEN);
    ASSERT_EQ(canjes.size(), 1u);
    EXPECT_EQ(canjes[0].parametro("grant_type"), "authorization_code");
    // 43 characters is the shortest verifier PKCE allows, and what 32 bytes give in unpadded
    // base64url: 256 bits at 6 per character, rounded up.
    EXPECT_EQ(canjes[0].parametro("code_verifier").size(), 43u);
    EXPECT_EQ(canjes[0].estado, 200);

    // Stored protected, private, whole.
    const std::string en_disco = leer_bytes(ruta_token());
    EXPECT_EQ(en_disco.rfind(PREFIJO, 0), 0u);
    const auto datos = credenciales->instantanea();
    // Neither token may appear as plain text in the file; the prefix alone would not prove that
    // the content is protected.
    EXPECT_EQ(en_disco.find(datos.token), std::string::npos);
    EXPECT_EQ(en_disco.find(datos.refresh_token), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(ruta_token().c_str(), &st), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, readable and
    // writable by its owner and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto leido = guardado(ruta_token());
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->token, datos.token);
    EXPECT_FALSE(leido->refresh_token.empty());
    EXPECT_EQ(leido->scopes, ALCANCES_GOOGLE);
    EXPECT_EQ(leido->token_uri, emu_.url_token());
    EXPECT_TRUE(servicio_->esta_autenticado());

    // The next call finds them and asks nobody.
    const std::size_t antes = emu_.registro().total();
    auto otra = servicio_->autenticar();
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra->instantanea().token, datos.token);
    EXPECT_EQ(emu_.registro().total(), antes);
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);
}

TEST_F(AutenticacionGoogle, TokenGuardadoValidoNoPideNadaNiEscribe) {
    NavegadorPrueba navegador;
    guardar(registro(3600, "refresco"));
    const std::string antes = leer_bytes(ruta_token());
    // The bytes and the time are both kept: equal bytes alone would miss a file rewritten with the
    // same content.
    const auto mtime = fs::last_write_time(ruta_token());
    auto credenciales = servicio_->autenticar();
    ASSERT_TRUE(credenciales);
    EXPECT_TRUE(credenciales->valido());
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    // Holds although registro obtained a token, because the emulator issued that one directly and
    // not through a request.
    EXPECT_EQ(emu_.registro().total(), 0u);
    EXPECT_EQ(leer_bytes(ruta_token()), antes);
    EXPECT_EQ(fs::last_write_time(ruta_token()), mtime);
}

TEST_F(AutenticacionGoogle, TokenCaducadoSeRenuevaYSeReescribe) {
    NavegadorPrueba navegador;
    // Registered with the emulator, which has to recognise it when the service redeems it. Records
    // that are never renewed can carry any text instead.
    const std::string refresco = emu_.oauth().agregar_token_refresco();
    const DatosCredencial viejo = registro(-100, refresco);
    guardar(viejo);
    // Taken after guardar, so the difference checked below can only come from the renewal.
    const std::string antes = leer_bytes(ruta_token());

    auto credenciales = servicio_->autenticar();
    ASSERT_TRUE(credenciales);
    EXPECT_TRUE(credenciales->valido());
    EXPECT_NE(credenciales->instantanea().token, viejo.token);
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    const auto canjes = de_tipo(emulador::TOKEN);
    ASSERT_EQ(canjes.size(), 1u);
    EXPECT_EQ(canjes[0].parametro("grant_type"), "refresh_token");

    const std::string despues = leer_bytes(ruta_token());
    EXPECT_NE(despues, antes);
    EXPECT_EQ(despues.rfind(PREFIJO, 0), 0u);
    auto leido = guardado(ruta_token());
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->token, credenciales->instantanea().token);
    // If the renewal dropped it, the next expiry would leave a record that cannot be renewed and
    // the user would be sent to the browser again.
    EXPECT_EQ(leido->refresh_token, refresco) << "the refresh token is kept";
}

TEST_F(AutenticacionGoogle, ArchivoSinProteccionSeUsaYSeProtegeAlGuardar) {
    NavegadorPrueba navegador;
    // A file of an earlier release: the bare JSON record.
    const std::string refresco = emu_.oauth().agregar_token_refresco();
    {
        // Written directly, because guardar would protect it. The inner block closes the stream,
        // so the content is on disk before the service reads it.
        std::ofstream f(ruta_token(), std::ios::binary);
        f << registro(-100, refresco).a_json().dump();
    }
    // The record has expired but can be renewed, which counts as signed in. The renewal is also
    // what makes the service save, and so protect, the file.
    EXPECT_TRUE(servicio_->esta_autenticado());
    auto credenciales = servicio_->autenticar();
    ASSERT_TRUE(credenciales);
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    EXPECT_EQ(leer_bytes(ruta_token()).rfind(PREFIJO, 0), 0u);
    EXPECT_EQ(guardado(ruta_token())->token, credenciales->instantanea().token);
}

// Each row: a stored state that cannot give credentials without the browser.
// The file goes (or is overwritten) and a new sign-in stores fresh ones.
TEST_F(AutenticacionGoogle, SinCredencialUtilSeIniciaSesionDeNuevo) {
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        // What esta_autenticado answers before the sign-in. It judges the stored record alone: a
        // revoked refresh token and too narrow scopes still give true, since the first is known
        // only to the server and the second is checked by autenticar.
        bool autenticado_antes;
    };
    const Caso casos[] = {
        {"renovacion rechazada",
         [&] {
             // Registered and then revoked, so the emulator refuses the renewal with the file
             // itself in perfect order.
             const std::string refresco = emu_.oauth().agregar_token_refresco();
             emu_.oauth().revocar_token_refresco(refresco);
             guardar(registro(-100, refresco));
         },
         true},
        {"alcance mas estrecho",
         [&] {
             // An hour of life is left, so the scopes are the only reason to turn this record
             // down.
             DatosCredencial d = registro(3600, "r");
             d.scopes = {"https://www.googleapis.com/auth/drive.file"};
             guardar(d);
         },
         true},
        {"sin alcances",
         [&] {
             DatosCredencial d = registro(3600, "r");
             d.scopes.clear();
             guardar(d);
         },
         true},
        {"caducado sin refresco", [&] { guardar(registro(-100)); }, false},
        {"contenido ilegible",
         [&] { ASSERT_TRUE(guardar_archivo_protegido(ruta_token(), "no es json")); }, false},
        {"otra clave maestra",
         [&] {
             // Saves under the key of another per-user folder and then switches back. The file is
             // well formed, but the current key cannot open it.
             entorno_.poner("LOCALAPPDATA", raiz_ + "/otro_usuario");
             guardar(registro(3600, "r"));
             entorno_.poner("LOCALAPPDATA", raiz_ + "/local");
         },
         false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Removing a file that is not there is no error, so this also serves the first row.
        fs::remove(ruta_token());
        emu_.registro().limpiar();
        caso.preparar();
        EXPECT_EQ(servicio_->esta_autenticado(), caso.autenticado_antes);

        // A new browser for each row, so the single window expected below belongs to this row.
        NavegadorPrueba navegador;
        auto credenciales = servicio_->autenticar();
        navegador.esperar();
        ASSERT_TRUE(credenciales);
        EXPECT_TRUE(credenciales->valido());
        EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);
        auto leido = guardado(ruta_token());
        ASSERT_TRUE(leido);
        EXPECT_EQ(leido->token, credenciales->instantanea().token);
        // The new record must hold the full scopes, or the next start would reject it and ask the
        // user once more.
        EXPECT_EQ(leido->scopes, ALCANCES_GOOGLE);
    }
}

// Work nobody asked for just now (timed runs, listings, the profile refresh)
// takes what is stored and never opens the browser.
TEST_F(AutenticacionGoogle, SinNavegadorSoloLoGuardado) {
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        bool credenciales;
        // A refused renewal deletes the file. An expired record without a refresh token is left
        // where it is, although it gives no credentials.
        bool archivo_despues;
        // Requests to the token endpoint, refused ones included: the rejected row expects 1 and
        // the row without a refresh token 0, as there is nothing to send.
        std::size_t renovaciones;
    };
    const Caso casos[] = {
        {"sin archivo", [] {}, false, false, 0},
        {"valido", [&] { guardar(registro(3600, "r")); }, true, true, 0},
        {"caducado y renovable",
         [&] { guardar(registro(-100, emu_.oauth().agregar_token_refresco())); }, true, true, 1},
        {"renovacion rechazada",
         [&] {
             const std::string refresco = emu_.oauth().agregar_token_refresco();
             emu_.oauth().revocar_token_refresco(refresco);
             guardar(registro(-100, refresco));
         },
         false, false, 1},
        {"caducado sin refresco", [&] { guardar(registro(-100)); }, false, true, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        fs::remove(ruta_token());
        emu_.registro().limpiar();
        caso.preparar();
        NavegadorPrueba navegador;
        auto credenciales = servicio_->autenticar(/*permitir_navegador=*/false);
        // Compared as a yes or no, since a null result is the normal answer here and not a
        // failure.
        EXPECT_EQ(credenciales != nullptr, caso.credenciales);
        EXPECT_EQ(fs::exists(ruta_token()), caso.archivo_despues);
        EXPECT_EQ(peticiones(emulador::TOKEN), caso.renovaciones);
        // A client or a profile without credentials goes the same way.
        EXPECT_EQ(servicio_->construir_cliente() != nullptr,
                  caso.archivo_despues && caso.credenciales);
        EXPECT_TRUE(navegador.direcciones_abiertas().empty());
        // The browser could stay closed while the service asked for authorization by itself; this
        // rules that out.
        EXPECT_EQ(peticiones(emulador::AUTORIZAR), 0u);
    }
    fs::remove(ruta_token());
    NavegadorPrueba navegador;
    // Without a file the profile is an empty object, not an error and not a reason to sign in.
    EXPECT_TRUE(servicio_->obtener_perfil_y_almacenamiento().empty());
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());
}

// A renewal that fails says nothing about the grant unless the token endpoint
// refuses it: the credential is kept (no browser, nothing rewritten) and works
// again once Google answers. Only the refusal removes it.
TEST_F(AutenticacionGoogle, RenovacionFallidaConservaLaCredencialSalvoRechazo) {
    using Estado = ServicioGoogleDrive::EstadoCredencial;
    struct Caso {
        const char* nombre;
        // Receives the record before it is saved, so a row can either change it, as the first one
        // does with token_uri, or arm a fault in the emulator.
        std::function<void(DatosCredencial&)> preparar;
        Estado estado;
        bool conserva;
    };
    // Port 1 stands for an endpoint nobody listens on. The last two rows show that invalid_grant
    // decides and not the status: it removes the credential with a 401 as well, while a 500 or 503
    // keeps it.
    const Caso casos[] = {
        {"servidor de tokens inalcanzable",
         [](DatosCredencial& d) { d.token_uri = "http://127.0.0.1:1/token"; }, Estado::NoRenovada,
         true},
        {"error del servidor",
         [&](DatosCredencial&) { emu_.fallos().fallar_siguientes(emulador::TOKEN, 503); },
         Estado::NoRenovada, true},
        {"error interno",
         [&](DatosCredencial&) { emu_.fallos().fallar_siguientes(emulador::TOKEN, 500); },
         Estado::NoRenovada, true},
        {"invalid_grant",
         [&](DatosCredencial& d) { emu_.oauth().revocar_token_refresco(d.refresh_token); },
         Estado::Rechazada, false},
        {"invalid_grant con 401",
         [&](DatosCredencial&) {
             emu_.fallos().fallar_siguientes(emulador::TOKEN, 401, 1, "invalid_grant");
         },
         Estado::Rechazada, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A fault left over from the previous row would otherwise hit this one.
        emu_.fallos().limpiar();
        DatosCredencial viejo = registro(-100, emu_.oauth().agregar_token_refresco());
        // Runs before guardar because a changed token_uri has to be part of the stored record.
        caso.preparar(viejo);
        guardar(viejo);
        const std::string antes = leer_bytes(ruta_token());

        NavegadorPrueba navegador;
        // Starts at a value no row expects, so a call that never set it would fail the comparison.
        Estado estado = Estado::Usable;
        EXPECT_FALSE(servicio_->autenticar_sin_navegador(&estado));
        EXPECT_EQ(estado, caso.estado);
        EXPECT_EQ(fs::exists(ruta_token()), caso.conserva);
        if (caso.conserva) {
            EXPECT_EQ(leer_bytes(ruta_token()), antes);
            EXPECT_TRUE(servicio_->esta_autenticado());
            // The shared sign-in opens no browser for an outage either.
            caso.preparar(viejo);
            // The fault has just been armed again, so this attempt meets the outage too. Although
            // the browser is allowed here, the answer is null and the file stays as it was.
            EXPECT_FALSE(servicio_->autenticar());
            EXPECT_EQ(leer_bytes(ruta_token()), antes);
            // The row with the dead address is left out: its stored record keeps pointing there,
            // so it cannot recover.
            if (viejo.token_uri == emu_.url_token()) {
                // Once Google answers, the kept credential renews by itself.
                emu_.fallos().limpiar();
                auto credenciales = servicio_->autenticar();
                ASSERT_TRUE(credenciales);
                EXPECT_TRUE(credenciales->valido());
            }
        }
        EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    }
}

// Here no new record can replace the old one, so its absence proves a deletion of its own. In the
// table of stored states above, an overwrite would look the same.
TEST_F(AutenticacionGoogle, AlcanceEstrechoSeBorraAunqueNoHayaNuevoInicio) {
    DatosCredencial d = registro(3600, "r");
    d.scopes = {"https://www.googleapis.com/auth/drive.readonly"};
    guardar(d);
    // The user denies every consent: nothing new is stored, the narrow record
    // is gone all the same.
    emu_.oauth().denegar_consentimiento(true);
    NavegadorPrueba navegador;
    EXPECT_EQ(servicio_->autenticar(), nullptr);
    navegador.esperar();
    EXPECT_FALSE(fs::exists(ruta_token()));
}

// A refusal in the first window leads to a second, simpler attempt, and a refusal there ends the
// sign-in with null.
TEST_F(AutenticacionGoogle, ConsentimientoDenegadoDosVeces) {
    emu_.oauth().denegar_consentimiento(true);
    NavegadorPrueba navegador;
    EXPECT_EQ(servicio_->autenticar(), nullptr);
    navegador.esperar();
    // The page first, then the plain sign-in in a second window.
    ASSERT_EQ(navegador.direcciones_abiertas().size(), 2u);
    const auto visitas = navegador.visitas();
    // Two windows with two visits each: 0 and 2 are the consent pages, 1 and 3 the redirects back
    // to the application.
    ASSERT_EQ(visitas.size(), 4u);
    // The two attempts can be told apart by their answer: the first sends the HTML page even for a
    // refusal, the second plain text.
    EXPECT_EQ(visitas[1].cuerpo, obtener_html_conexion_exitosa());
    EXPECT_EQ(visitas[3].tipo_contenido, "text/plain; charset=utf-8");
    EXPECT_EQ(peticiones(emulador::TOKEN), 0u) << "a refused consent is never exchanged";
    EXPECT_FALSE(fs::exists(ruta_token()));
}

TEST_F(AutenticacionGoogle, CodigoInterceptadoNoSirveSinVerificador) {
    // Something on the machine reads the code on its way back and tries to
    // redeem it first. Without the verifier the emulator refuses (and the
    // code is spent), our exchange then fails, and the plain sign-in in a
    // second window succeeds.
    NavegadorPrueba navegador;
    std::vector<RespuestaHttp> intentos;
    // Guards primero and intentos inside the browser callback. The test reads intentos without it,
    // after esperar.
    std::mutex mutex;
    bool primero = true;
    navegador.al_abrir([&](NavegadorPrueba& n, const std::string& url) {
        bool interceptar;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Read and cleared in one step: the first window is intercepted and a later one
            // behaves normally. The lock is released before the requests, which can take time.
            interceptar = primero;
            primero = false;
        }
        if (!interceptar) {
            n.autorizar_y_volver(url);
            return;
        }
        // Visits the consent page alone. The code is in the address it redirects to, and that
        // address has not been delivered to the application yet.
        const auto consentimiento = n.visitar(url);
        // The empty entry sends no code_verifier field at all; the other sends a wrong one. Both
        // have to be refused.
        for (const char* verificador : {"", "verificador-adivinado-de-43-caracteres-xxxxxxx"}) {
            PeticionHttp p;
            p.metodo = "POST";
            p.url = emu_.url_token();
            p.cabeceras.emplace_back("Content-Type", "application/x-www-form-urlencoded");
            std::vector<std::pair<std::string, std::string>> campos = {
                {"grant_type", "authorization_code"},
                {"code", NavegadorPrueba::parametro(consentimiento.ubicacion, "code")},
                {"redirect_uri", NavegadorPrueba::parametro(url, "redirect_uri")},
                {"client_id", NavegadorPrueba::parametro(url, "client_id")}};
            if (*verificador) {
                campos.emplace_back("code_verifier", verificador);
            }
            p.poner_cuerpo(construir_formulario(campos));
            ClienteHttp http;
            RespuestaHttp r = http.enviar(p);
            std::lock_guard<std::mutex> lock(mutex);
            intentos.push_back(r);
        }
        // Delivers the redirect as a browser would, so the application now tries to redeem a code
        // that is already spent.
        n.visitar(consentimiento.ubicacion);
    });
    auto credenciales = servicio_->autenticar();
    navegador.esperar();
    // Fatal, because with no recorded attempts the loop below would pass without checking
    // anything.
    ASSERT_EQ(intentos.size(), 2u);
    for (const auto& r : intentos) {
        EXPECT_EQ(r.estado, 400);
        EXPECT_NE(r.cuerpo.find("invalid_grant"), std::string::npos);
    }
    ASSERT_TRUE(credenciales);
    // The first window was lost to the interception and the second one brought the credentials.
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 2u);
    EXPECT_TRUE(fs::exists(ruta_token()));
}

TEST_F(AutenticacionGoogle, FalloAlGuardarUsaLaUbicacionAlternativa) {
    // The data directory cannot take the file: a regular file stands where its
    // folder should be.
    fs::remove_all(datos_);
    std::ofstream(datos_) << "no soy una carpeta";
    NavegadorPrueba navegador;
    auto credenciales = servicio_->autenticar();
    navegador.esperar();
    ASSERT_TRUE(credenciales);
    const std::string alternativa = ruta_token_alternativa();
    // The fallback lies under the per-user folder, so here it resolves inside this test's
    // temporary directory.
    EXPECT_EQ(alternativa, raiz_ + "/local/Brookvale Enterprise/token.pickle");
    // The service remembers where the save succeeded. Reading from the first path again would find
    // nothing and ask for a new sign-in.
    EXPECT_EQ(servicio_->ruta_token_actual(), alternativa);
    EXPECT_EQ(leer_bytes(alternativa).rfind(PREFIJO, 0), 0u);
    EXPECT_EQ(guardado(alternativa)->token, credenciales->instantanea().token);

    // For the rest of the run the fallback is the store.
    EXPECT_TRUE(servicio_->esta_autenticado());
    auto otra = servicio_->autenticar();
    ASSERT_TRUE(otra);
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);
    // Sign-out must act on the file in use. If it only tried the first path, the session would
    // survive in the fallback.
    EXPECT_TRUE(servicio_->cerrar_sesion());
    EXPECT_FALSE(fs::exists(alternativa));
}

TEST_F(AutenticacionGoogle, SinNingunSitioDondeGuardarSeUsaEnMemoria) {
    // No key can be made (the per-user folder cannot exist), so nothing can
    // be stored protected anywhere, and nothing is stored in the clear.
    std::ofstream(raiz_ + "/archivo") << "x";
    // A regular file now stands where the per-user folder should be, so nothing can be created
    // below it, neither the key nor the fallback token.
    entorno_.poner("LOCALAPPDATA", raiz_ + "/archivo");
    NavegadorPrueba navegador;
    auto credenciales = servicio_->autenticar();
    navegador.esperar();
    ASSERT_TRUE(credenciales);
    EXPECT_TRUE(credenciales->valido());
    EXPECT_FALSE(fs::exists(ruta_token()));
    // The fallback was not written either, so the service does not switch to it and a later save
    // tries the first path again.
    EXPECT_EQ(servicio_->ruta_token_actual(), ruta_token());
}

TEST_F(AutenticacionGoogle, CredentialsJsonSustituyeAlClienteIncorporado) {
    ConfiguracionClienteOAuth propio;
    propio.client_id = "cliente-del-archivo.apps.googleusercontent.com";
    propio.client_secret = "secreto-del-archivo";
    // These are Google's public addresses, yet the exchange below reaches the emulator: the
    // addresses from the environment win over those in the file.
    propio.auth_uri = "https://accounts.google.com/o/oauth2/auth";
    propio.token_uri = "https://oauth2.googleapis.com/token";
    // The service was built before this file existed, so the registration must be read at sign-in
    // and not in the constructor.
    std::ofstream(datos_ + "/credentials.json") << propio.a_json().dump(4);
    NavegadorPrueba navegador;
    auto credenciales = servicio_->autenticar();
    navegador.esperar();
    ASSERT_TRUE(credenciales);
    const auto datos = credenciales->instantanea();
    // The credentials keep the client they were issued to, because a later renewal has to identify
    // itself with the same one.
    EXPECT_EQ(datos.client_id, propio.client_id);
    EXPECT_EQ(datos.client_secret, propio.client_secret);
    const auto canjes = de_tipo(emulador::TOKEN);
    ASSERT_EQ(canjes.size(), 1u);
    EXPECT_EQ(canjes[0].parametro("client_id"), propio.client_id);

    // A file that is not a client registration leaves no way to sign in.
    fs::remove(ruta_token());
    std::ofstream(datos_ + "/credentials.json") << "{\"web\": {}}";
    // The stored token was removed first, so null can only come from the registration. It is not
    // replaced by the built-in client.
    EXPECT_EQ(servicio_->autenticar(), nullptr);
    // Still the one window of the first sign-in: the bad file is noticed before a browser is
    // opened.
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);
}

TEST_F(AutenticacionGoogle, EstaAutenticadoNoCambiaNada) {
    NavegadorPrueba navegador;
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        bool esperado;
    };
    // The answer comes from the file alone. An expired record with the refresh token "r" counts as
    // signed in although the emulator never issued it, and the corrupt row has the right prefix
    // over content that cannot be opened.
    const Caso casos[] = {
        {"sin archivo", [] {}, false},
        {"valido", [&] { guardar(registro(3600)); }, true},
        {"caducado con refresco", [&] { guardar(registro(-100, "r")); }, true},
        {"caducado sin refresco", [&] { guardar(registro(-100)); }, false},
        {"corrupto", [&] { std::ofstream(ruta_token()) << PREFIJO << "basura"; }, false},
    };
    for (const auto& caso : casos) {
        fs::remove(ruta_token());
        caso.preparar();
        // Noted before the call, so the check works both ways: a missing file must not be created,
        // and an existing one must neither vanish nor change.
        const bool existia = fs::exists(ruta_token());
        const std::string antes = existia ? leer_bytes(ruta_token()) : "";
        EXPECT_EQ(servicio_->esta_autenticado(), caso.esperado) << caso.nombre;
        EXPECT_EQ(fs::exists(ruta_token()), existia) << caso.nombre;
        if (existia) {
            EXPECT_EQ(leer_bytes(ruta_token()), antes) << caso.nombre;
        }
    }
    EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    EXPECT_EQ(peticiones(emulador::TOKEN | emulador::AUTORIZAR), 0u);
}

TEST_F(AutenticacionGoogle, CerrarSesion) {
    // Having nothing to delete counts as success, so a caller can sign out without looking first.
    EXPECT_TRUE(servicio_->cerrar_sesion()) << "without a file";
    guardar(registro(3600));
    EXPECT_TRUE(servicio_->cerrar_sesion());
    EXPECT_FALSE(fs::exists(ruta_token()));
    EXPECT_FALSE(servicio_->esta_autenticado());
    // Something that cannot be deleted as a file stands at the path.
    fs::create_directories(ruta_token() + "/dentro");
    // The path is now a directory with something inside, which removing a single file cannot
    // delete, so the failure has to be reported.
    EXPECT_FALSE(servicio_->cerrar_sesion());
}

TEST_F(AutenticacionGoogle, RenovacionDentroDelClienteSoloEnMemoria) {
    const std::string refresco = emu_.oauth().agregar_token_refresco();
    guardar(registro(3600, refresco));
    const std::string antes = leer_bytes(ruta_token());
    std::int64_t adelanto = 0;
    // Replaced before the credentials and the client are made. It reads adelanto by reference, so
    // changing that variable later moves the service's clock without any waiting.
    servicio_->reloj = [&] { return reloj_real() + adelanto; };
    auto credenciales = servicio_->autenticar();
    ASSERT_TRUE(credenciales);
    auto cliente = servicio_->construir_cliente(credenciales);
    ASSERT_TRUE(cliente);
    // The token was good for 3600 seconds and the clock now stands 7200 ahead, so it ran out an
    // hour ago and the next API call has to renew it.
    adelanto = 7200;  // the access token has run out
    EXPECT_FALSE(servicio_->obtener_perfil_y_almacenamiento(cliente.get()).empty());
    // One renewal, made by the client while it read the profile.
    EXPECT_EQ(peticiones(emulador::TOKEN), 1u);
    EXPECT_EQ(leer_bytes(ruta_token()), antes) << "a renewal inside a client is not written";
}

TEST_F(AutenticacionGoogle, PerfilYAlmacenamiento) {
    guardar(registro(3600));
    auto credenciales = servicio_->autenticar();
    ASSERT_TRUE(credenciales);

    nlohmann::json perfil = servicio_->obtener_perfil_y_almacenamiento(nullptr, credenciales);
    EXPECT_EQ(perfil["nombre"], "Usuario Emulado");
    EXPECT_EQ(perfil["correo"], "usuario.emulado@example.com");
    EXPECT_EQ(perfil["foto_url"], "");
    // 15 GiB is 16106127360 bytes, more than a 32-bit int can hold, so the first factor is widened
    // before the multiplication.
    EXPECT_EQ(perfil["limite_bytes"], std::int64_t{15} * 1024 * 1024 * 1024);
    EXPECT_EQ(perfil["uso_bytes"], 0);
    const auto acerca = de_tipo(emulador::ACERCA);
    ASSERT_EQ(acerca.size(), 1u);
    // Asks for these fields and no others; a field the profile needs must be added to this list.
    EXPECT_EQ(acerca[0].parametro("fields"),
              "user(displayName, emailAddress), storageQuota(limit, usageInDrive)");

    // Unlimited storage: no limit key at all.
    emulador::PerfilCuenta ilimitado;
    ilimitado.nombre = "Ana Ñúñez";
    // An account without a limit is told apart by the missing key, so a reader has to test for the
    // key and not for 0.
    ilimitado.limite_bytes.reset();
    emu_.establecer_perfil(ilimitado);
    perfil = servicio_->obtener_perfil_y_almacenamiento(nullptr, credenciales);
    EXPECT_EQ(perfil["nombre"], "Ana Ñúñez");
    EXPECT_FALSE(perfil.contains("limite_bytes"));

    // A refused read gives an empty record.
    emu_.fallos().fallar_siguientes(emulador::ACERCA, 401);
    EXPECT_TRUE(servicio_->obtener_perfil_y_almacenamiento(nullptr, credenciales).empty());
}

// ---- the sign-in thread ------------------------------------------------------------

struct Senales {
    // Slots write on the thread that emits the signal. The tests read orden and perfil without the
    // lock, once wait has seen the thread end.
    std::mutex mutex;
    // One text per signal in order of arrival, with its message where it has one. A single
    // comparison then catches missing, repeated and misplaced signals.
    std::vector<std::string> orden;
    QVariantMap perfil;

    // Call it before start, or the first signals are lost. The context object belongs to the
    // test's thread, so the connections have to be direct: queued ones would wait for an event
    // loop that these tests do not run. The slots point to this object, which must live until the
    // thread has ended.
    void conectar(HiloAutenticacionGoogle& hilo) {
        auto anotar = [this](const std::string& s) {
            std::lock_guard<std::mutex> lock(mutex);
            orden.push_back(s);
        };
        QObject::connect(
            &hilo, &HiloAutenticacionGoogle::iniciado, &hilo, [=] { anotar("iniciado"); },
            Qt::DirectConnection);
        QObject::connect(
            &hilo, &HiloAutenticacionGoogle::progreso_estado, &hilo,
            [=](const QString& m) { anotar("progreso_estado: " + m.toStdString()); },
            Qt::DirectConnection);
        QObject::connect(
            &hilo, &HiloAutenticacionGoogle::esperando_navegador, &hilo,
            [=](const QString& m) { anotar("esperando_navegador: " + m.toStdString()); },
            Qt::DirectConnection);
        QObject::connect(
            &hilo, &HiloAutenticacionGoogle::exito, &hilo,
            [=](const QVariantMap& p) {
                {
                    // The inner block frees the mutex before anotar takes it again. A std::mutex
                    // cannot be locked twice by one thread, so without the block this slot would
                    // hang.
                    std::lock_guard<std::mutex> lock(mutex);
                    perfil = p;
                }
                anotar("exito");
            },
            Qt::DirectConnection);
        QObject::connect(
            &hilo, &HiloAutenticacionGoogle::error, &hilo,
            [=](const QString& m) { anotar("error: " + m.toStdString()); }, Qt::DirectConnection);
    }
};

// Every login run here begins with these three, whether it then succeeds, fails or is cancelled.
const std::vector<std::string> INICIO_DE_SESION = {
    "iniciado",
    "progreso_estado: Preparando autorización con Google...",
    "esperando_navegador: Se abrirá tu navegador para autorizar la cuenta de Google.",
};

TEST_F(AutenticacionGoogle, HiloModoLogin) {
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        // What follows the common beginning: the refused consent expects 3 + 1 entries, the other
        // rows 3 + 2.
        std::vector<std::string> final;
        // Empty for the row that fails, which skips the profile checks below.
        QString nombre_perfil;
        QString correo;
    };
    // A profile that cannot be read does not undo the login: the credentials are there, so the
    // thread still ends with exito and uses general texts for the name and the account.
    const Caso casos[] = {
        {"perfil leido",
         [] {},
         {"progreso_estado: Obteniendo información del perfil y cuota...", "exito"},
         "Usuario Emulado",
         "usuario.emulado@example.com"},
        {"perfil no disponible",
         [&] { emu_.fallos().fallar_siguientes(emulador::ACERCA, 401); },
         {"progreso_estado: Obteniendo información del perfil y cuota...", "exito"},
         "Usuario Google",
         "Cuenta conectada"},
        {"consentimiento denegado",
         [&] { emu_.oauth().denegar_consentimiento(true); },
         {"error: No se completó la autorización de la cuenta de Google."},
         "",
         ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        fs::remove(ruta_token());
        // Faults and the refused consent live in the emulator, which all rows share, so both are
        // reset before a row sets its own.
        emu_.fallos().limpiar();
        emu_.oauth().denegar_consentimiento(false);
        caso.preparar();
        NavegadorPrueba navegador;
        // Built without a mode, which gives the same login sequence as MODO_LOGIN.
        HiloAutenticacionGoogle hilo(servicio_.get());
        Senales senales;
        senales.conectar(hilo);
        hilo.start();
        // 60 seconds leave room for two windows at the fixture's limit of 20 seconds each, so the
        // service's own limit acts first.
        ASSERT_TRUE(hilo.wait(60000));
        navegador.esperar();
        std::vector<std::string> esperado = INICIO_DE_SESION;
        esperado.insert(esperado.end(), caso.final.begin(), caso.final.end());
        EXPECT_EQ(senales.orden, esperado);
        if (!caso.nombre_perfil.isEmpty()) {
            EXPECT_EQ(senales.perfil.value("nombre").toString(), caso.nombre_perfil);
            EXPECT_EQ(senales.perfil.value("correo").toString(), caso.correo);
            // The key is present in both successful rows, so a receiver of exito finds it even
            // when the profile could not be read.
            EXPECT_TRUE(senales.perfil.contains("limite_bytes"));
            EXPECT_EQ(senales.perfil.value("uso_bytes").toLongLong(), 0);
            EXPECT_EQ(senales.perfil.value("foto_url").toString(), "");
        }
    }
}

TEST_F(AutenticacionGoogle, HiloModoLoginCancelado) {
    NavegadorPrueba navegador;
    HiloAutenticacionGoogle hilo(servicio_.get(), HiloAutenticacionGoogle::MODO_LOGIN);
    // The user gives up while the browser is open: the wait ends at once,
    // without a second window and without a final signal.
    navegador.al_abrir([&](NavegadorPrueba&, const std::string&) { hilo.cancelar(); });
    // Far longer than the 60 seconds waited below, so a thread that ends in time was stopped by
    // the cancellation and not by this limit.
    servicio_->limite_navegador = std::chrono::minutes(5);
    Senales senales;
    senales.conectar(hilo);
    hilo.start();
    ASSERT_TRUE(hilo.wait(60000));
    navegador.esperar();
    // Nothing after the common beginning: a cancelled login sends neither exito nor error, so
    // whoever cancels must not wait for one.
    EXPECT_EQ(senales.orden, INICIO_DE_SESION);
    EXPECT_EQ(navegador.direcciones_abiertas().size(), 1u);
    EXPECT_FALSE(fs::exists(ruta_token()));
}

TEST_F(AutenticacionGoogle, HiloModoRefrescar) {
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        std::vector<std::string> esperado;
    };
    // Refreshing is stricter than login: with no profile to show it ends in an error and not in
    // general texts. Without a session it fails before announcing the query.
    const Caso casos[] = {
        {"sin sesion", [] {}, {"iniciado", "error: No hay ninguna sesión activa para actualizar."}},
        {"con sesion",
         [&] { guardar(registro(3600)); },
         {"iniciado", "progreso_estado: Consultando cuota en Google Drive...", "exito"}},
        {"perfil no disponible",
         [&] {
             guardar(registro(3600));
             emu_.fallos().fallar_siguientes(emulador::ACERCA, 401);
         },
         {"iniciado", "progreso_estado: Consultando cuota en Google Drive...",
          "error: No se pudo obtener la información de la cuenta."}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        fs::remove(ruta_token());
        emu_.fallos().limpiar();
        caso.preparar();
        NavegadorPrueba navegador;
        HiloAutenticacionGoogle hilo(servicio_.get(), HiloAutenticacionGoogle::MODO_REFRESCAR);
        Senales senales;
        senales.conectar(hilo);
        hilo.start();
        ASSERT_TRUE(hilo.wait(60000));
        EXPECT_EQ(senales.orden, caso.esperado);
        // Holds for the row without a session too: a refresh reports that there is none and does
        // not start a sign-in.
        EXPECT_TRUE(navegador.direcciones_abiertas().empty());
    }
    // Another mode text does nothing after `iniciado`.
    HiloAutenticacionGoogle otro(servicio_.get(), "otro");
    Senales senales;
    senales.conectar(otro);
    otro.start();
    ASSERT_TRUE(otro.wait(60000));
    EXPECT_EQ(senales.orden, std::vector<std::string>{"iniciado"});
}

// ---- the headless front end ----------------------------------------------------------

TEST_F(AutenticacionGoogle, LineaDeOrdenesLoginYStatus) {
    // This is the built program running as its own process, so it shares nothing with the fixture
    // but the environment and the files.
    const QString programa = QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli");
    ASSERT_TRUE(fs::exists(programa.toStdString()))
        << "build the velmolark-cli target first: " << programa.toStdString();
    // Copied after SetUp, so the child inherits the emulator's addresses, the per-user folder and
    // the key store.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOLARK_DATA_DIR", QString::fromStdString(datos_));
    // The checks below read the Spanish texts.
    env.insert("LANG", "es_ES.UTF-8");
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value set on the test machine would
    // change the language of the texts.
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    // With no display there is no graphical browser to open, so the test can act as the browser
    // itself.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");

    QProcess login;
    login.setProcessEnvironment(env);
    login.start(programa, {"login"});
    ASSERT_TRUE(login.waitForStarted(10000));
    // Read the printed address and play the browser with it.
    std::string salida;
    std::string url;
    // Output may arrive in pieces, so it is collected until the address is whole. The loop also
    // ends when nothing comes for 20 seconds or the program exits.
    while (url.empty() && login.waitForReadyRead(20000)) {
        salida += login.readAllStandardOutput().toStdString();
        const auto pos = salida.find(emu_.url_autorizacion());
        const auto fin = salida.find('\n', pos);
        // The line end is required as well: without it an address cut off at the end of a piece
        // would be taken as complete. If the address is not there yet, the search for the line end
        // starts past the text and finds nothing.
        if (pos != std::string::npos && fin != std::string::npos) {
            url = salida.substr(pos, fin - pos);
        }
    }
    ASSERT_FALSE(url.empty()) << salida;
    NavegadorPrueba navegador;
    navegador.autorizar_y_volver(url);
    ASSERT_TRUE(login.waitForFinished(30000));
    // Adds what was printed after the address, so the search for secrets below covers the whole
    // output.
    salida += login.readAllStandardOutput().toStdString();
    EXPECT_EQ(login.exitCode(), 0) << salida;
    EXPECT_NE(salida.find("Usuario Emulado"), std::string::npos) << salida;

    auto leido = guardado(ruta_token());
    // The test opens a file written by another process, which works because both find the key
    // through the same LOCALAPPDATA.
    ASSERT_TRUE(leido) << "the token is stored protected and readable by this user";
    EXPECT_EQ(leer_bytes(ruta_token()).rfind(PREFIJO, 0), 0u);

    QProcess status;
    status.setProcessEnvironment(env);
    status.start(programa, {"status"});
    ASSERT_TRUE(status.waitForFinished(30000));
    const std::string estado = status.readAllStandardOutput().toStdString();
    EXPECT_EQ(status.exitCode(), 0) << estado;
    EXPECT_NE(estado.find("credencial guardada"), std::string::npos) << estado;
    EXPECT_NE(estado.find("Usuario Emulado <usuario.emulado@example.com>"), std::string::npos)
        << estado;
    // Neither token may be printed by either command. An empty token would be found at position 0
    // and fail, so this also requires both to have been stored.
    for (const std::string& secreto : {leido->token, leido->refresh_token}) {
        EXPECT_EQ(salida.find(secreto), std::string::npos);
        EXPECT_EQ(estado.find(secreto), std::string::npos);
    }
}

}  // namespace
