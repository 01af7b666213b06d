/*
 * Runs the Dropbox provider against a local emulator and checks both what it returns and the
 * requests it sent. The fixture points the API, content and OAuth addresses at the emulator
 * through environment variables, then builds providers over one token file and a fake clock, so
 * expiry and waits are tested without real time passing. Tests either sign in by pasting a code or
 * a token, or start from tokens already written to that file. The last test needs no fixture: it
 * checks the argument and path helpers by themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "services/http.h"
#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "support/emulador_dropbox.h"
#include "support/entorno_proveedores.h"

namespace {

// Compares the whole path. "/2/files/upload" is also the beginning of
// "/2/files/upload_session/start", so a prefix match would count session requests as direct
// uploads.
std::size_t exactas(const ServidorEmulado& servidor, const std::string& ruta) {
    std::size_t n = 0;
    for (const auto& peticion : servidor.peticiones()) {
        n += peticion.ruta == ruta ? 1 : 0;
    }
    return n;
}

// The constructor body runs once the members exist, so the emulator's addresses can be read there,
// and before the test body, so a provider built in a test finds them in place. GoogleTest makes a
// new fixture for each test, so the emulator and the clock start afresh.
class Dropbox : public ::testing::Test {
  protected:
    Dropbox() {
        carpetas_.entorno.poner("VELMOLARK_DROPBOX_API_URL", emulador_.url_api());
        carpetas_.entorno.poner("VELMOLARK_DROPBOX_CONTENT_URL", emulador_.url_contenido());
        carpetas_.entorno.poner("VELMOLARK_DROPBOX_OAUTH_URL", emulador_.url_oauth());
    }

    // Calling this twice in one test gives two providers over the same token file, which shows
    // what survives outside the object. The lambdas hold the fixture's address, so a provider must
    // not outlive it.
    std::unique_ptr<ProveedorDropbox> proveedor() {
        return std::make_unique<ProveedorDropbox>(
            ruta_token_, [this] { return reloj_.leer(); }, [this](double s) { reloj_.dormir(s); });
    }

    // The token has to be known to the emulator and on disk before the provider is built. There is
    // no refresh token, so a test that starts here cannot pass thanks to a renewal.
    std::unique_ptr<ProveedorDropbox> conectado() {
        emulador_.aceptar_token("sl.vigente");
        escribir_tokens(ruta_token_, {std::string("sl.vigente"), std::nullopt, 0.0});
        return proveedor();
    }

    // Plays the user's browser: opens the authorization page and reads the
    // code Dropbox shows.
    std::string codigo_de_la_pagina(const std::string& url) {
        ClienteHttp http;
        PeticionHttp peticion;
        peticion.url = url;
        RespuestaHttp respuesta = http.enviar(peticion);
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(respuesta.estado, 200) << respuesta.cuerpo;
        return respuesta.cuerpo;
    }

    CarpetasPrueba carpetas_;
    EmuladorDropbox emulador_;
    RelojFalso reloj_;
    // Built from carpetas_, so it has to stay declared after it: members are initialised in
    // declaration order.
    std::string ruta_token_ = carpetas_.carpeta_usuario() + "/dropbox_token.json";
};

TEST_F(Dropbox, CodigoPegadoSeCanjeaConPkce) {
    auto db = proveedor();
    const std::string url = db->url_autorizacion();
    // rfind from position 0 can match only at the very beginning, so this is a prefix test: 0 on a
    // match, npos otherwise.
    EXPECT_EQ(url.rfind(emulador_.url_oauth() + "/oauth2/authorize?", 0), 0u) << url;
    for (const char* parte : {"response_type=code", "token_access_type=offline",
                              "code_challenge_method=S256", "code_challenge=", "client_id="}) {
        EXPECT_NE(url.find(parte), std::string::npos) << parte;
    }
    const std::string codigo = codigo_de_la_pagina(url);

    // The padding imitates a careless paste. The exchange checked below must carry the bare code,
    // so the provider has to trim first.
    ASSERT_TRUE(db->establecer_token_manual("  " + codigo + "\n"));
    TokensGuardados tokens = db->tokens();
    ASSERT_TRUE(tokens.access_token);
    EXPECT_EQ(tokens.access_token->rfind("sl.dbx-acceso-", 0), 0u);
    ASSERT_TRUE(tokens.refresh_token);
    // Expiry is an absolute time on the fake clock: its reading plus 14400 seconds, four hours.
    // Nothing moves the clock in between, so the sum is exact.
    EXPECT_DOUBLE_EQ(tokens.expires_at, reloj_.ahora + 14400);

    auto canjes = emulador_.oauth().peticiones_a("/oauth2/token");
    ASSERT_EQ(canjes.size(), 1u);
    EXPECT_EQ(canjes[0].parametros.at("grant_type"), "authorization_code");
    EXPECT_EQ(canjes[0].parametros.at("code"), codigo);
    // The authorization page saw only the challenge derived from this verifier. The verifier
    // itself travels with the exchange, so it has to be kept from url_autorizacion until the code
    // is pasted.
    EXPECT_EQ(canjes[0].parametros.at("code_verifier").size(), 64u);
    // A code that is exchanged needs no account call to confirm it, unlike a pasted access token.
    EXPECT_TRUE(emulador_.api().peticiones().empty());

    // Stored protected: the file shows neither token.
    auto guardados = leer_tokens(ruta_token_);
    ASSERT_TRUE(guardados);
    EXPECT_EQ(guardados->access_token, tokens.access_token);
    // leer_tokens gives the tokens back in clear, so only the raw bytes can show that the file
    // hides them.
    const std::string bruto = leer_archivo(ruta_token_);
    EXPECT_EQ(bruto.find(*tokens.access_token), std::string::npos);
    EXPECT_EQ(bruto.find(*tokens.refresh_token), std::string::npos);
    EXPECT_EQ(db->obtener_perfil_usuario().value("nombre", ""), "Lucía Gómez");
}

TEST_F(Dropbox, TokenDeAccesoPegadoSeComprueba) {
    emulador_.aceptar_token("sl.pegado");
    auto db = proveedor();
    ASSERT_TRUE(db->establecer_token_manual("  sl.pegado  "));
    EXPECT_EQ(db->tokens().access_token, std::optional<std::string>("sl.pegado"));
    EXPECT_EQ(db->tokens().refresh_token, std::nullopt);
    // A pasted token arrives without a lifetime, so the expiry is counted locally from the moment
    // of the paste.
    EXPECT_DOUBLE_EQ(db->tokens().expires_at, reloj_.ahora + 14400);
    // Tried as a code first, refused, then checked with the account call.
    EXPECT_EQ(emulador_.oauth().peticiones_a("/oauth2/token").size(), 1u);
    auto comprobacion = emulador_.api().peticiones_a("/2/users/get_current_account");
    ASSERT_EQ(comprobacion.size(), 1u);
    EXPECT_EQ(comprobacion[0].cabecera("authorization"), "Bearer sl.pegado");
    // The call takes no arguments, and its body is the JSON literal null rather than an empty one.
    EXPECT_EQ(comprobacion[0].cuerpo, "null");

    // Without a refresh token the session ends with its local expiry.
    reloj_.ahora += 14399;
    // One second before the limit the session still counts. At exactly 14400 seconds it does not,
    // so the expiry moment itself is already outside.
    EXPECT_TRUE(db->esta_autenticado());
    reloj_.ahora += 1;
    EXPECT_FALSE(db->esta_autenticado());
    // A second provider, reading the same token file, must agree that the session is over.
    EXPECT_FALSE(proveedor()->esta_autenticado());
}

TEST_F(Dropbox, TextoQueDropboxNoAceptaNoSeGuarda) {
    auto db = proveedor();
    EXPECT_FALSE(db->establecer_token_manual("ni código ni token"));
    EXPECT_FALSE(db->establecer_token_manual("   "));
    EXPECT_FALSE(db->esta_autenticado());
    // A refused text must leave no token file behind, or a later start could find a session that
    // was never accepted.
    EXPECT_FALSE(std::filesystem::exists(ruta_token_));
    // A network failure is a refusal too.
    carpetas_.entorno.poner("VELMOLARK_DROPBOX_API_URL", "http://127.0.0.1:9");
    // Both addresses have to be unreachable, because a pasted text is tried as a code at the OAuth
    // address and then as a token at the API.
    carpetas_.entorno.poner("VELMOLARK_DROPBOX_OAUTH_URL", "http://127.0.0.1:9");
    EXPECT_FALSE(proveedor()->establecer_token_manual("sl.algo"));
}

TEST_F(Dropbox, RenovacionAntesDeCaducar) {
    emulador_.aceptar_token("sl.viejo");
    emulador_.aceptar_renovacion("dbx-renovable");
    // Sixty seconds are left, so the token has not expired yet: the provider is expected to renew
    // ahead of the limit, not at it.
    escribir_tokens(ruta_token_,
                    {std::string("sl.viejo"), std::string("dbx-renovable"), reloj_.ahora + 60});
    auto db = proveedor();
    // With the old token revoked, the profile call can succeed only with a renewed one.
    emulador_.revocar_token("sl.viejo");
    EXPECT_EQ(db->obtener_perfil_usuario().value("correo", ""), "lucia@example.com");
    auto renovaciones = emulador_.oauth().peticiones_a("/oauth2/token");
    ASSERT_EQ(renovaciones.size(), 1u);
    EXPECT_EQ(renovaciones[0].parametros.at("grant_type"), "refresh_token");
    EXPECT_EQ(renovaciones[0].parametros.at("refresh_token"), "dbx-renovable");
    EXPECT_FALSE(renovaciones[0].parametros.at("client_id").empty());
    auto guardados = leer_tokens(ruta_token_);
    ASSERT_TRUE(guardados);
    EXPECT_NE(guardados->access_token, std::optional<std::string>("sl.viejo"));
    // The refresh token must stay beside the new access token; without it the next expiry would
    // end the session.
    EXPECT_EQ(guardados->refresh_token, std::optional<std::string>("dbx-renovable"));
    EXPECT_DOUBLE_EQ(guardados->expires_at, reloj_.ahora + 14400);
}

TEST_F(Dropbox, PerfilYCuota) {
    auto db = conectado();
    struct Caso {
        std::string nombre;
        std::string correo;
        std::string tipo;
        std::string nombre_esperado;
        std::int64_t limite;
    };
    // The shown name falls back from the account name to the mail address and then to a fixed
    // text. Individual and team allocations report their limit; another kind gives 0.
    const Caso casos[] = {
        {"Lucía", "l@example.com", "individual", "Lucía", 2147483648},
        {"", "l@example.com", "team", "l@example.com", 2147483648},
        {"", "", "other", "Usuario Dropbox", 0},
    };
    for (const auto& caso : casos) {
        emulador_.poner_cuenta(caso.nombre, caso.correo, 777, 2147483648, caso.tipo);
        nlohmann::json perfil = db->obtener_perfil_usuario();
        EXPECT_EQ(perfil.value("nombre", ""), caso.nombre_esperado);
        // The default "?" differs from the empty address of the last case, so a missing field
        // fails instead of passing as empty.
        EXPECT_EQ(perfil.value("correo", "?"), caso.correo);
        EXPECT_EQ(perfil.value("uso_bytes", 0), 777);
        // 2147483648 is one more than a signed 32-bit integer can hold, so the limit is read as 64
        // bits.
        EXPECT_EQ(perfil["limite_bytes"].get<std::int64_t>(), caso.limite);
        EXPECT_TRUE(perfil.value("autenticado", false));
    }
}

TEST_F(Dropbox, ArgumentoConCaracteresNoAscii) {
    auto db = conectado();
    const std::string local = carpetas_.escribir("origen.txt", "hola");
    nlohmann::json r = db->subir_archivo(local, "Informe ñandú 😀.txt", "/Año");
    ASSERT_TRUE(r.value("exito", false)) << r.dump();
    // The id is the lower-cased path, accented letters included, while the request below keeps the
    // case as given.
    EXPECT_EQ(r.value("id", ""), "/año/informe ñandú 😀.txt");
    auto subidas = emulador_.contenido().peticiones_a("/2/files/upload");
    ASSERT_EQ(subidas.size(), 1u);
    ASSERT_EQ(subidas[0].ruta, "/2/files/upload");
    const std::string arg = subidas[0].cabecera("dropbox-api-arg");
    // The argument travels in an HTTP header, so everything outside ASCII is escaped. The emoji
    // lies beyond U+FFFF and therefore takes two escapes, the surrogate pair d83d and de00.
    EXPECT_NE(arg.find(R"("path":"/A\u00f1o/Informe \u00f1and\u00fa \ud83d\ude00.txt")"),
              std::string::npos)
        << arg;
    EXPECT_NE(arg.find(R"("mode":"overwrite")"), std::string::npos);
    EXPECT_EQ(subidas[0].cabecera("content-type"), "application/octet-stream");

    const std::string destino = carpetas_.ruta("x/y.txt");
    ASSERT_TRUE(db->descargar_archivo(r["id"], destino));
    EXPECT_EQ(leer_archivo(destino), "hola");
}

TEST_F(Dropbox, SubidaDirectaHastaCienMiBYSesionPorEncima) {
    auto db = conectado();
    // 100 * 1024 * 1024 bytes. A file of exactly this size still goes in one request; one byte
    // more switches to a session.
    const std::int64_t limite = 104857600;
    const std::string exacto = carpetas_.archivo_disperso("exacto.bin", limite);
    nlohmann::json r = db->subir_archivo(exacto, "exacto.bin", "root");
    ASSERT_TRUE(r.value("exito", false)) << r.dump();
    EXPECT_EQ(exactas(emulador_.contenido(), "/2/files/upload"), 1u);
    EXPECT_TRUE(emulador_.contenido().peticiones_a("/2/files/upload_session").empty());
    EXPECT_EQ(emulador_.entrada("/exacto.bin").tamano, limite);

    // Without this, the direct upload of the first file would still be counted in the checks for
    // the second.
    emulador_.contenido().limpiar_registro();
    const std::string mas_uno = carpetas_.archivo_disperso("mas_uno.bin", limite + 1);
    r = db->subir_archivo(mas_uno, "mas_uno.bin", "root");
    ASSERT_TRUE(r.value("exito", false)) << r.dump();
    EXPECT_EQ(r.value("id", ""), "/mas_uno.bin");
    EXPECT_FALSE(r.value("md5Checksum", "").empty());
    EXPECT_EQ(emulador_.entrada("/mas_uno.bin").tamano, limite + 1);
    EXPECT_EQ(exactas(emulador_.contenido(), "/2/files/upload"), 0u);

    auto inicio = emulador_.contenido().peticiones_a("/2/files/upload_session/start");
    auto anexos = emulador_.contenido().peticiones_a("/2/files/upload_session/append_v2");
    auto fin = emulador_.contenido().peticiones_a("/2/files/upload_session/finish");
    ASSERT_EQ(inicio.size(), 1u);
    EXPECT_EQ(inicio[0].tamano_cuerpo, 4194304u);
    EXPECT_EQ(inicio[0].cabecera("dropbox-api-arg"), R"({"close":false})");
    // The 104857601 bytes make 25 full blocks of 4194304 and one byte over. The start request
    // carries the first block, the appends the other 24, and the finish request the last byte.
    ASSERT_EQ(anexos.size(), 24u);
    for (std::size_t i = 0; i < anexos.size(); ++i) {
        EXPECT_EQ(anexos[i].tamano_cuerpo, 4194304u);
        nlohmann::json arg = nlohmann::json::parse(anexos[i].cabecera("dropbox-api-arg"));
        // The offset is what Dropbox already holds before this block: 4194304 for the first
        // append, since the start request sent one block.
        EXPECT_EQ(arg["cursor"]["offset"], 4194304 * (i + 1));
        EXPECT_EQ(arg["close"], false);
    }
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0].tamano_cuerpo, 1u);
    nlohmann::json arg = nlohmann::json::parse(fin[0].cabecera("dropbox-api-arg"));
    EXPECT_EQ(arg["cursor"]["offset"], limite);
    EXPECT_EQ(arg["commit"]["path"], "/mas_uno.bin");
    EXPECT_EQ(arg["commit"]["mode"], "overwrite");
}

TEST_F(Dropbox, FallosDeLaSesionDeSubida) {
    auto db = conectado();
    // Two blocks above the direct limit, so the upload takes the session path and passes through
    // start, append and finish.
    const std::string local = carpetas_.archivo_disperso("g.bin", 104857600 + 4194304 * 2);
    struct Caso {
        const char* prefijo;
        const char* error;
    };
    const Caso casos[] = {
        {"/2/files/upload_session/start", "Fallo inicio sesión: "},
        {"/2/files/upload_session/append_v2", "Fallo al anexar chunk en 4194304"},
        {"/2/files/upload_session/finish", "Fallo al finalizar sesión: "},
    };
    for (const auto& caso : casos) {
        // Each fault is used up by its own case; otherwise the next iteration would stop again at
        // the earlier phase. The first append starts at 4194304, which is the offset its message
        // names.
        emulador_.contenido().inyectar_fallo({"POST", caso.prefijo, 500, {}, "roto", 1});
        nlohmann::json r = db->subir_archivo(local, "g.bin", "root");
        EXPECT_FALSE(r.value("exito", true));
        EXPECT_EQ(r.value("error", "").rfind(caso.error, 0), 0u) << r.dump();
    }
    // A one-byte file goes through the direct request, whose error carries both the status and the
    // response body.
    emulador_.contenido().inyectar_fallo({"POST", "/2/files/upload", 400, {}, "malo", 1});
    const std::string pequeno = carpetas_.escribir("p.txt", "p");
    EXPECT_EQ(db->subir_archivo(pequeno, "p.txt", "root").value("error", ""),
              "Error HTTP 400: malo");
}

TEST_F(Dropbox, RutasDeListadoYCreacion) {
    auto db = conectado();
    emulador_.crear_carpeta("/Raíz A");
    emulador_.crear_carpeta("/carpeta");
    emulador_.crear_carpeta("/carpeta/Sub");
    emulador_.crear_archivo("/carpeta/f.txt", "x");
    // Three spellings of the root give the same two folders; the nested Sub is not among them, as
    // the listing does not descend.
    for (const char* raiz : {"root", "", "/"}) {
        auto lista = db->listar_carpetas(raiz);
        EXPECT_EQ(lista.size(), 2u) << raiz;
    }
    auto sub = db->listar_carpetas("carpeta");
    // f.txt lies in the same folder and is left out: only folders are listed.
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0]["id"], "/carpeta/sub");
    EXPECT_EQ(sub[0]["name"], "Sub");
    nlohmann::json arg =
        nlohmann::json::parse(emulador_.api().peticiones_a("/2/files/list_folder").back().cuerpo);
    EXPECT_EQ(arg["path"], "/carpeta");
    EXPECT_EQ(arg["limit"], 100);
    EXPECT_EQ(arg["include_mounted_folders"], true);

    // The trailing slash of the parent must not end up doubled in the new path. The id is
    // lower-cased, the name keeps its case.
    nlohmann::json creada = db->crear_carpeta("Nueva", "/carpeta/");
    EXPECT_EQ(creada.value("id", ""), "/carpeta/nueva");
    EXPECT_EQ(creada.value("name", ""), "Nueva");
    // An existing folder is not created again.
    EXPECT_TRUE(db->crear_carpeta("Nueva", "/carpeta").empty());
}

TEST_F(Dropbox, RespetaRetryAfter) {
    auto db = conectado();
    emulador_.api().inyectar_fallo({"POST",
                                    "/2/files/list_folder",
                                    429,
                                    {{"Retry-After", "3"}},
                                    R"({"error_summary":"too_many_requests/"})",
                                    1});
    emulador_.crear_carpeta("/c");
    EXPECT_EQ(db->listar_carpetas().size(), 1u);
    // The wait went to the fake clock, which recorded it: one pause of the 3 seconds the header
    // asked for, then a retry that succeeded.
    EXPECT_EQ(reloj_.esperas, (std::vector<double>{3}));
}

TEST(DropboxRutas, ArgumentoYRutas) {
    EXPECT_EQ(argumento_api_dropbox({{"path", "/Año/😀"}}), R"({"path":"/A\u00f1o/\ud83d\ude00"})");
    // Quote, backslash and line break take the short JSON escapes, so a name cannot end the string
    // early or break the header line.
    EXPECT_EQ(argumento_api_dropbox({{"path", "/a\"b\\c\n"}}), R"({"path":"/a\"b\\c\n"})");
    struct Caso {
        const char* padre;
        const char* nombre;
        const char* hija;
        const char* ruta_padre;
    };
    // The three root spellings give an empty parent path. "x/y" gains a leading slash, "/x/" does
    // not double the one it ends with in the child path, and an "id:" reference is left without a
    // leading slash.
    const Caso casos[] = {
        {"root", "a", "/a", ""},     {"", "a", "/a", ""},
        {"/", "a", "/a", ""},        {"x/y", "a", "/x/y/a", "/x/y"},
        {"/x/", "a", "/x/a", "/x/"}, {"id:abc", "a", "id:abc/a", "id:abc"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(ruta_hija_dropbox(caso.padre, caso.nombre), caso.hija) << caso.padre;
        EXPECT_EQ(ruta_padre_dropbox(caso.padre), caso.ruta_padre) << caso.padre;
    }
}

}  // namespace
