/*
 * Runs ProveedorOneDrive against an emulated login service, Graph API and content host, with a
 * fake clock in place of real waiting. The fixture points the provider at the emulator through two
 * environment variables, and its tests share one token file on disk. A test either scripts the
 * device-code sign-in or writes tokens first and then builds a provider over them. It then checks
 * the result together with the requests the emulator recorded, the waits the clock recorded and
 * what is left in the file. The last test covers the token file format without a provider.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "support/emulador_graph.h"
#include "support/entorno_proveedores.h"
#include "utils/seguridad_local.h"

namespace {

// The lambdas handed to each provider capture this fixture, so a provider must not outlive the
// test that built it. Both environment variables are set in the constructor, before a test can
// build a provider.
class OneDrive : public ::testing::Test {
  protected:
    OneDrive() {
        carpetas_.entorno.poner("VELMOLARK_GRAPH_URL", emulador_.url_graph());
        carpetas_.entorno.poner("VELMOLARK_MS_LOGIN_URL", emulador_.url_login());
        // Seconds between polls as announced by the emulator; the expected waits in
        // CodigoDeDispositivo count up from this 5.
        emulador_.intervalo = 5;
    }

    // Each call builds a new provider over the same token file, so a second call within a test
    // stands for a restart of the program. Time and sleeping go through reloj_, which is why tests
    // can assert exact waits.
    std::unique_ptr<ProveedorOneDrive> proveedor() {
        return std::make_unique<ProveedorOneDrive>(
            ruta_token_, [this] { return reloj_.leer(); }, [this](double s) { reloj_.dormir(s); },
            [this](const std::string& url) {
                // Records the address and reports success, so no real browser is started.
                navegador_.push_back(url);
                return true;
            });
    }

    // The lifetime is in seconds from the fake clock's present, and a negative value gives a token
    // that has already expired. The emulator must know the pair before the provider uses it, and
    // the file must be written before the provider is built.
    std::unique_ptr<ProveedorOneDrive> conectado(double vida_restante = 3600) {
        emulador_.aceptar_token("ms-vigente", "ms-renovable");
        escribir_tokens(ruta_token_, {std::string("ms-vigente"), std::string("ms-renovable"),
                                      reloj_.ahora + vida_restante});
        return proveedor();
    }

    CarpetasPrueba carpetas_;
    EmuladorGraph emulador_;
    RelojFalso reloj_;
    std::vector<std::string> navegador_;
    // Initialised from carpetas_, so it has to stay declared after it: members are built in
    // declaration order.
    std::string ruta_token_ = carpetas_.carpeta_usuario() + "/onedrive_token.json";
};

TEST_F(OneDrive, CodigoDeDispositivo) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> guion;
        int vida;
        bool conectado;
        std::vector<double> esperas;
    };
    // A wait comes before each poll, and slow_down adds 5 seconds to all later waits. In the
    // second case the provider waits 5 and is slowed to 10, waits 10 and is told pending, waits 10
    // and is slowed to 15, then waits 15 and is granted. In the last case the code lives 12
    // seconds: after two waits only 10 have passed, so a third wait and poll still happen, and at
    // 15 it gives up.
    const Caso casos[] = {
        {"pendiente y concedido", {"authorization_pending", "concedido"}, 900, true, {5, 5}},
        {"frenar suma cinco segundos",
         {"slow_down", "authorization_pending", "slow_down", "concedido"},
         900,
         true,
         {5, 10, 10, 15}},
        {"rechazado por el usuario",
         {"authorization_pending", "authorization_declined"},
         900,
         false,
         {5, 5}},
        {"código caducado", {"expired_token"}, 900, false, {5}},
        // Never entered: polls until the code's lifetime has passed.
        {"nunca introducido", {}, 12, false, {5, 5, 5}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A token left by an earlier case would let autenticar succeed at once without asking for
        // a code.
        borrar_archivo(ruta_token_);
        reloj_.esperas.clear();
        emulador_.login().limpiar_registro();
        emulador_.guion_sondeo(caso.guion);
        emulador_.vida_codigo = caso.vida;
        auto od = proveedor();
        std::vector<std::pair<std::string, std::string>> mostrados;
        bool resultado = od->autenticar([&](const std::string& url, const std::string& codigo) {
            mostrados.emplace_back(url, codigo);
        });
        EXPECT_EQ(resultado, caso.conectado);
        EXPECT_EQ(od->esta_autenticado(), caso.conectado);
        EXPECT_EQ(reloj_.esperas, caso.esperas);
        // Must stop the test on failure, because the next lines index the first entry.
        ASSERT_EQ(mostrados.size(), 1u);
        EXPECT_EQ(mostrados[0].first, "https://microsoft.com/devicelogin");
        EXPECT_EQ(mostrados[0].second, "ABCD-EFGH");
        // With a callback, showing the address is left to the caller and the opener is not used.
        EXPECT_TRUE(navegador_.empty());

        auto sondeos = emulador_.login().peticiones_a("/common/oauth2/v2.0/token");
        // One poll per wait, including the poll that ends the sign-in.
        EXPECT_EQ(sondeos.size(), caso.esperas.size());
        for (const auto& sondeo : sondeos) {
            EXPECT_EQ(sondeo.parametros.at("grant_type"),
                      "urn:ietf:params:oauth:grant-type:device_code");
            EXPECT_EQ(sondeo.parametros.at("device_code"), "dc-emulado");
        }
        auto codigo = emulador_.login().peticiones_a("/common/oauth2/v2.0/devicecode");
        ASSERT_EQ(codigo.size(), 1u);
        // offline_access is the scope that makes Microsoft issue a refresh token; without it the
        // session could not be renewed later.
        EXPECT_EQ(codigo[0].parametros.at("scope"), "Files.ReadWrite.All User.Read offline_access");

        auto guardados = leer_tokens(ruta_token_);
        // A sign-in that fails leaves no token file behind.
        EXPECT_EQ(guardados.has_value(), caso.conectado);
        if (caso.conectado) {
            EXPECT_EQ(guardados->access_token, emulador_.ultimo_token_emitido());
            // No wait follows the grant, so the clock still shows the moment the token was issued
            // and the expiry can be compared exactly.
            EXPECT_DOUBLE_EQ(guardados->expires_at, reloj_.ahora + 3600);
            // The file on disk never shows a token in the clear.
            const std::string bruto = leer_archivo(ruta_token_);
            EXPECT_EQ(bruto.find(*guardados->access_token), std::string::npos);
            EXPECT_EQ(bruto.find(*guardados->refresh_token), std::string::npos);
        }
    }
}

// Without a callback the verification address goes to the opener passed at construction, and
// polling then runs to the grant as usual.
TEST_F(OneDrive, SinRetrollamadaAbreElNavegador) {
    emulador_.guion_sondeo({"concedido"});
    auto od = proveedor();
    EXPECT_TRUE(od->autenticar());
    EXPECT_EQ(navegador_, (std::vector<std::string>{"https://microsoft.com/devicelogin"}));
}

// An hour of remaining life is enough for autenticar to return true at once: no code is shown and
// the login service receives no request.
TEST_F(OneDrive, ConTokenVigenteNoContactaConMicrosoft) {
    auto od = conectado();
    bool llamada = false;
    EXPECT_TRUE(od->autenticar([&](const std::string&, const std::string&) { llamada = true; }));
    EXPECT_FALSE(llamada);
    EXPECT_TRUE(emulador_.login().peticiones().empty());
}

TEST_F(OneDrive, RenovacionDentroDeLosCientoVeinteSegundos) {
    struct Caso {
        double vida_restante;
        bool renueva;
    };
    // The values lie on both sides of the 120-second margin: 100 seconds left is inside it and
    // renews, -50 has already expired and renews too, 200 is outside and keeps the token.
    for (const Caso& caso : {Caso{100, true}, Caso{-50, true}, Caso{200, false}}) {
        SCOPED_TRACE(caso.vida_restante);
        emulador_.login().limpiar_registro();
        emulador_.graph().limpiar_registro();
        // Registers and writes the original pair again, since the previous case may have replaced
        // both tokens in the file.
        auto od = conectado(caso.vida_restante);
        nlohmann::json perfil = od->obtener_perfil_usuario();
        EXPECT_EQ(perfil.value("nombre", ""), "Ana Pérez");
        auto renovaciones = emulador_.login().peticiones_a("/common/oauth2/v2.0/token");
        ASSERT_EQ(renovaciones.size(), caso.renueva ? 1u : 0u);
        auto guardados = leer_tokens(ruta_token_);
        ASSERT_TRUE(guardados);
        // The first Graph request is the one that matters: renewal has to be finished before it is
        // sent, so it must already carry the new token.
        const std::string enviado = emulador_.graph().peticiones().at(0).cabecera("authorization");
        if (caso.renueva) {
            EXPECT_EQ(renovaciones[0].parametros.at("grant_type"), "refresh_token");
            EXPECT_EQ(renovaciones[0].parametros.at("refresh_token"), "ms-renovable");
            EXPECT_EQ(guardados->access_token, emulador_.ultimo_token_emitido());
            // The login service hands out a new refresh token with each renewal, and the stored
            // one has to be replaced by it.
            EXPECT_NE(guardados->refresh_token, std::optional<std::string>("ms-renovable"));
            EXPECT_DOUBLE_EQ(guardados->expires_at, reloj_.ahora + 3600);
            EXPECT_EQ(enviado, "Bearer " + emulador_.ultimo_token_emitido());
        } else {
            EXPECT_EQ(guardados->access_token, std::optional<std::string>("ms-vigente"));
            EXPECT_EQ(enviado, "Bearer ms-vigente");
        }
    }
}

// With 60 seconds left the token is inside the renewal margin, but the emulator was never told of
// this refresh token and refuses it. The access token is still valid, so the call goes ahead with
// it and neither token is dropped.
TEST_F(OneDrive, RenovacionRechazadaConservaLosTokens) {
    emulador_.aceptar_token("ms-vigente");
    escribir_tokens(ruta_token_,
                    {std::string("ms-vigente"), std::string("desconocido"), reloj_.ahora + 60});
    auto od = proveedor();
    EXPECT_EQ(od->obtener_perfil_usuario().value("nombre", ""), "Ana Pérez");
    EXPECT_EQ(od->tokens().access_token, std::optional<std::string>("ms-vigente"));
    EXPECT_EQ(od->tokens().refresh_token, std::optional<std::string>("desconocido"));
}

TEST_F(OneDrive, RespetaRetryAfter) {
    auto od = conectado();
    // The last field is how many requests the fault answers. One refusal means one wait of the 7
    // seconds given in Retry-After, then a repeat that succeeds.
    emulador_.graph().inyectar_fallo({"GET",
                                      "/v1.0/me/drive",
                                      429,
                                      {{"Retry-After", "7"}},
                                      R"({"error":{"code":"tooMany"}})",
                                      1});
    nlohmann::json perfil = od->obtener_perfil_usuario();
    EXPECT_EQ(perfil.value("correo", ""), "ana@contoso.example");
    EXPECT_EQ(perfil.value("uso_bytes", 0), 1024);
    // 5368709120 does not fit in 32 bits, so it has to be read as a 64-bit integer.
    EXPECT_EQ(perfil["limite_bytes"].get<std::int64_t>(), 5368709120);
    EXPECT_EQ(reloj_.esperas, (std::vector<double>{7}));
    EXPECT_EQ(emulador_.graph().peticiones_a("/v1.0/me/drive").size(), 2u);

    // A throttle that does not end gives up after a few waits.
    reloj_.esperas.clear();
    // Ten faults outlast the provider's patience: it waits three times for 2 seconds and then
    // stops trying.
    emulador_.graph().inyectar_fallo(
        {"GET", "/v1.0/me/drive", 503, {{"Retry-After", "2"}}, "", 10});
    // The fault hits only the drive path, yet the name falls back to the generic one as well.
    EXPECT_EQ(od->obtener_perfil_usuario().value("nombre", ""), "Usuario OneDrive");
    EXPECT_EQ(reloj_.esperas, (std::vector<double>{2, 2, 2}));
}

// Up to and including 4194304 bytes a file goes in a single PUT; one byte more opens an upload
// session with chunks of 3276800 bytes. For 4194305 bytes the second chunk holds the remaining
// 917505. 6553601 is two full chunks plus one byte, which checks a last chunk whose range starts
// and ends at the same offset.
TEST_F(OneDrive, SubidaEnUnaPeticionOSesionSegunElTamano) {
    struct Caso {
        std::int64_t tamano;
        std::vector<std::string> rangos;  // empty: one PUT to .../content
    };
    const Caso casos[] = {
        {4194304, {}},
        {4194305, {"bytes 0-3276799/4194305", "bytes 3276800-4194304/4194305"}},
        {6553601,
         {"bytes 0-3276799/6553601", "bytes 3276800-6553599/6553601",
          "bytes 6553600-6553600/6553601"}},
    };
    auto od = conectado();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.tamano);
        emulador_.graph().limpiar_registro();
        emulador_.contenido().limpiar_registro();
        std::string datos(static_cast<std::size_t>(caso.tamano), '\0');
        // Letters that change with the offset make swapped, lost or repeated chunks show up when
        // the stored content is compared.
        for (std::size_t i = 0; i < datos.size(); i += 4093) {
            datos[i] = static_cast<char>('a' + i % 26);
        }
        const std::string local = carpetas_.escribir("grande.bin", datos);
        nlohmann::json r =
            od->subir_archivo(local, "grande #" + std::to_string(caso.tamano) + ".bin", "root");
        ASSERT_TRUE(r.value("exito", false)) << r.dump();
        EXPECT_EQ(emulador_.item(r["id"]).contenido, datos);

        // The single PUT and the opening of a session share this path prefix, so exactly one
        // request is expected in both cases.
        auto sesiones = emulador_.graph().peticiones_a("/v1.0/me/drive/root:/");
        auto fragmentos = emulador_.contenido().peticiones_a("/sesion/");
        if (caso.rangos.empty()) {
            ASSERT_EQ(sesiones.size(), 1u);
            EXPECT_EQ(sesiones[0].metodo, "PUT");
            // Paths are recorded decoded. A # sent unencoded would have started a URL fragment and
            // cut the name short. The number in the name ties this check to the first case.
            EXPECT_EQ(sesiones[0].ruta, "/v1.0/me/drive/root:/grande #4194304.bin:/content");
            EXPECT_EQ(sesiones[0].cabecera("content-type"), "application/octet-stream");
            EXPECT_FALSE(r.value("md5Checksum", "").empty());
            EXPECT_TRUE(fragmentos.empty());
            continue;
        }
        ASSERT_EQ(sesiones.size(), 1u);
        EXPECT_EQ(sesiones[0].metodo, "POST");
        EXPECT_NE(sesiones[0].ruta.find(":/createUploadSession"), std::string::npos);
        ASSERT_EQ(fragmentos.size(), caso.rangos.size());
        for (std::size_t i = 0; i < fragmentos.size(); ++i) {
            EXPECT_EQ(fragmentos[i].cabecera("content-range"), caso.rangos[i]);
            EXPECT_EQ(fragmentos[i].cabecera("content-length"),
                      std::to_string(fragmentos[i].tamano_cuerpo));
            // The session address carries its own authorization.
            EXPECT_FALSE(fragmentos[i].tiene_cabecera("authorization"));
        }
        EXPECT_EQ(fragmentos[0].tamano_cuerpo, 3276800u);
    }
}

// The file is one byte over the single-PUT limit, which forces a session, and the first chunk is
// answered with 500. The default of true makes a missing exito key fail the test as well.
TEST_F(OneDrive, SesionDeSubidaInterrumpida) {
    auto od = conectado();
    emulador_.contenido().inyectar_fallo({"PUT", "/sesion/", 500, {}, "", 1});
    const std::string local = carpetas_.archivo_disperso("g.bin", 4194305);
    nlohmann::json r = od->subir_archivo(local, "g.bin", "root");
    EXPECT_FALSE(r.value("exito", true));
    EXPECT_EQ(r.value("error", ""), "Fallo de transferencia en OneDrive");
}

TEST_F(OneDrive, DescargaSigueLaRedireccionSinElToken) {
    auto od = conectado();
    const std::string id = emulador_.crear_item("root", "nota.txt", false, "texto remoto");
    const std::string destino = carpetas_.ruta("a/b/nota.txt");
    ASSERT_TRUE(od->descargar_archivo(id, destino));
    EXPECT_EQ(leer_archivo(destino), "texto remoto");
    // Graph gets the bearer token and answers with a redirect. The content host it points to must
    // be asked exactly once, without the token.
    auto en_graph = emulador_.graph().peticiones_a("/v1.0/me/drive/items/" + id + "/content");
    ASSERT_EQ(en_graph.size(), 1u);
    EXPECT_EQ(en_graph[0].cabecera("authorization"), "Bearer ms-vigente");
    auto en_contenido = emulador_.contenido().peticiones_a("/descarga/");
    ASSERT_EQ(en_contenido.size(), 1u);
    EXPECT_FALSE(en_contenido[0].tiene_cabecera("authorization"));
}

TEST_F(OneDrive, CarpetaConNombreExistenteRecibeOtroNombre) {
    auto od = conectado();
    nlohmann::json a = od->crear_carpeta("Proyectos");
    nlohmann::json b = od->crear_carpeta("Proyectos");
    EXPECT_EQ(a.value("name", ""), "Proyectos");
    EXPECT_EQ(b.value("name", ""), "Proyectos 1");
    EXPECT_NE(a.value("id", ""), b.value("id", ""));
    // The last request is the second creation. Its conflict behaviour asks the server to choose a
    // free name, which is where "Proyectos 1" comes from.
    auto peticion = emulador_.graph().peticiones_a("/v1.0/me/drive/root/children").back();
    EXPECT_EQ(nlohmann::json::parse(peticion.cuerpo).value("@microsoft.graph.conflictBehavior", ""),
              "rename");
    EXPECT_EQ(peticion.cabecera("content-type"), "application/json");
}

TEST_F(OneDrive, ListadoPideSoloCarpetasConFiltroCodificado) {
    auto od = conectado();
    const std::string padre = emulador_.crear_item("root", "Padre", true);
    emulador_.crear_item(padre, "Hija", true);
    emulador_.crear_item(padre, "archivo.txt", false, "x");
    auto carpetas = od->listar_carpetas(padre);
    ASSERT_EQ(carpetas.size(), 1u);
    EXPECT_EQ(carpetas[0]["name"], "Hija");
    EXPECT_EQ(carpetas[0]["modifiedTime"], "2026-01-02T03:04:05Z");
    auto peticion = emulador_.graph().peticiones_a("/v1.0/me/drive/items/").back();
    // Parameters are compared after decoding, so this holds only if the $ and the spaces survived
    // the encoding in the URL.
    EXPECT_EQ(peticion.parametros.at("$filter"), "folder ne null");
    // An identifier cannot reach another Graph path.
    EXPECT_TRUE(od->listar_carpetas("../../root").empty());
}

// Covers three ways to be unreadable: the protected prefix with a body that cannot be decrypted,
// broken JSON, and valid JSON that is not an object. Each must give a closed session and not an
// exception.
TEST_F(OneDrive, ArchivoDeTokensIlegibleDejaLaSesionCerrada) {
    for (const std::string& contenido :
         {std::string("VELMO_SECURE_DPAPI_V1:basura que no se descifra"),
          std::string("{ no es json"), std::string("[1,2,3]")}) {
        std::filesystem::create_directories(std::filesystem::path(ruta_token_).parent_path());
        std::ofstream(ruta_token_, std::ios::binary | std::ios::trunc) << contenido;
        // Confirms the bad content is really on disk; a missing file would also read as signed out
        // and make the check pass for nothing.
        ASSERT_EQ(leer_archivo(ruta_token_), contenido);
        EXPECT_FALSE(proveedor()->esta_autenticado()) << contenido;
    }
}

TEST_F(OneDrive, CerrarSesionBorraElArchivo) {
    auto od = conectado();
    ASSERT_TRUE(std::filesystem::exists(ruta_token_));
    EXPECT_TRUE(od->cerrar_sesion());
    EXPECT_FALSE(od->esta_autenticado());
    EXPECT_FALSE(std::filesystem::exists(ruta_token_));
    // A new provider finds nothing to load, so the sign-out outlasts a restart.
    EXPECT_FALSE(proveedor()->esta_autenticado());
}

// Without a refresh token the renewal margin does not count against the session: 10 seconds left
// is still signed in. Moving the clock 11 seconds passes the expiry, and the same provider must
// notice it, so the check is made at call time and not only on loading.
TEST_F(OneDrive, TokenCaducadoSinRenovacionNoCuenta) {
    emulador_.aceptar_token("ms-vigente");
    escribir_tokens(ruta_token_, {std::string("ms-vigente"), std::nullopt, reloj_.ahora + 10});
    auto od = proveedor();
    EXPECT_TRUE(od->esta_autenticado());
    reloj_.ahora += 11;
    EXPECT_FALSE(od->esta_autenticado());
}

}  // namespace

namespace {

// Pins the decrypted text byte for byte: key order, two-space indentation, null for a missing
// token, ñ unescaped and no final newline. The .5 has an exact binary form, so the expiry prints
// and reads back unchanged.
TEST(ArchivoDeTokens, FormatoExacto) {
    CarpetasPrueba carpetas;
    const std::string ruta = carpetas.ruta("tokens.json");
    ASSERT_TRUE(escribir_tokens(ruta, {std::string("acceso-ñ"), std::nullopt, 1781000000.5}));
    EXPECT_EQ(leer_archivo_protegido(ruta),
              "{\n  \"access_token\": \"acceso-ñ\",\n  \"refresh_token\": null,\n"
              "  \"expires_at\": 1781000000.5\n}");
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the prefix.
    EXPECT_EQ(leer_archivo(ruta).rfind("VELMO_SECURE_DPAPI_V1:", 0), 0u);
    // Matches only the token's value, since the key is spelled access_token.
    EXPECT_EQ(leer_archivo(ruta).find("acceso"), std::string::npos);
    auto leidos = leer_tokens(ruta);
    ASSERT_TRUE(leidos);
    EXPECT_EQ(leidos->access_token, std::optional<std::string>("acceso-ñ"));
    EXPECT_EQ(leidos->refresh_token, std::nullopt);
    EXPECT_DOUBLE_EQ(leidos->expires_at, 1781000000.5);
}

}  // namespace
