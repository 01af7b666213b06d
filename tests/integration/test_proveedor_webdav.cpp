/*
 * Runs ProveedorWebDAV against an emulated server that keeps its files in a real folder, so tests
 * can check both the provider's answers and the disk. Settings go through configurar_servidor into
 * a JSON file, and a later provider built on the same path reads them back. The redirect test uses
 * two plain emulated servers and a settings file written by hand. The last test checks the
 * functions that build URLs and relative paths, with no server at all.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <QByteArray>

#include <filesystem>
#include <fstream>

#include "services/proveedores/proveedor_webdav.h"
#include "support/entorno_proveedores.h"
#include "support/servidor_emulado.h"
#include "support/servidor_webdav.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

class WebDAV : public ::testing::Test {
  protected:
    // Nothing but the settings file links one provider to the next, so a second call shows what a
    // restarted program would see.
    std::unique_ptr<ProveedorWebDAV> proveedor() {
        return std::make_unique<ProveedorWebDAV>(ruta_config_);
    }
    std::unique_ptr<ProveedorWebDAV> conectado() {
        auto dav = proveedor();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(
            dav->configurar_servidor(servidor_.url(), servidor_.usuario(), servidor_.contrasena()));
        return dav;
    }
    nlohmann::json config() {
        // Exceptions are off: a missing or broken file gives a discarded value, which the
        // is_object check of the caller then catches.
        return nlohmann::json::parse(leer_archivo(ruta_config_), nullptr, false);
    }

    CarpetasPrueba carpetas_;
    ServidorWebDAV servidor_;
    std::string ruta_config_ = carpetas_.carpeta_usuario() + "/webdav_config.json";
};

// Settings are saved only after the server accepts them. A refused attempt must leave an existing
// file byte for byte as it was and must not create one where there was none.
TEST_F(WebDAV, ContrasenaEquivocadaNoTocaElArchivo) {
    auto dav = conectado();
    const std::string antes = leer_archivo(ruta_config_);
    ASSERT_FALSE(antes.empty());

    auto otro = proveedor();
    EXPECT_FALSE(otro->configurar_servidor(servidor_.url(), servidor_.usuario(), "mala"));
    EXPECT_EQ(leer_archivo(ruta_config_), antes);
    // The refused values stay in memory, unsaved.
    EXPECT_TRUE(otro->esta_autenticado());
    EXPECT_EQ(otro->conexion().contrasena, "mala");
    EXPECT_EQ(proveedor()->conexion().contrasena, servidor_.contrasena());

    fs::remove(ruta_config_);
    EXPECT_FALSE(proveedor()->configurar_servidor(servidor_.url(), "nadie", "x"));
    EXPECT_FALSE(fs::exists(ruta_config_));
    // An empty address and a scheme that is not HTTP are both refused.
    EXPECT_FALSE(proveedor()->configurar_servidor("", "a", "b"));
    EXPECT_FALSE(proveedor()->configurar_servidor("file:///etc", "a", "b"));
}

TEST_F(WebDAV, ConfiguracionGuardadaConLaContrasenaProtegida) {
    auto dav = proveedor();
    // Spaces around all three values are dropped, and so are the slashes at the end of the
    // address. The checks below compare with the bare values, so the trailing space of the
    // password must be gone too.
    ASSERT_TRUE(dav->configurar_servidor("  " + servidor_.url() + "///  ",
                                         " " + servidor_.usuario(), servidor_.contrasena() + " "));
    nlohmann::json datos = config();
    ASSERT_TRUE(datos.is_object());
    EXPECT_EQ(datos["url_servidor"], servidor_.url());
    EXPECT_EQ(datos["usuario"], servidor_.usuario());
    const std::string guardada = datos["contrasena_b64"];
    EXPECT_FALSE(guardada.empty());
    const std::string bruto = leer_archivo(ruta_config_);
    EXPECT_EQ(bruto.find(servidor_.contrasena()), std::string::npos);
    // Despite its name, the field must not be the plain Base64 of the password, which anyone could
    // decode.
    EXPECT_NE(QByteArray::fromBase64(QByteArray::fromStdString(guardada)).toStdString(),
              servidor_.contrasena());
    EXPECT_NE(bruto.find("\n  \"usuario\""), std::string::npos) << bruto;
    // The mask keeps just the group bits, and none of them may be set.
    EXPECT_EQ(fs::status(ruta_config_).permissions() & fs::perms::group_all, fs::perms::none);

    auto recargado = proveedor();
    EXPECT_TRUE(recargado->esta_autenticado());
    EXPECT_EQ(recargado->conexion().contrasena, servidor_.contrasena());
    EXPECT_EQ(recargado->conexion().url_servidor, servidor_.url());
}

// A file whose password is only Base64 is still accepted. Loading it recovers the password, drops
// the slash at the end of the address and rewrites the file in protected form, without a call to
// configurar_servidor.
TEST_F(WebDAV, ContrasenaEnBase64DeUnaVersionAnterior) {
    fs::create_directories(fs::path(ruta_config_).parent_path());
    const std::string legado =
        QByteArray::fromStdString(servidor_.contrasena()).toBase64().toStdString();
    std::ofstream(ruta_config_) << nlohmann::json{
        {"url_servidor", servidor_.url() + "/"},
        {"usuario", servidor_.usuario()},
        {"contrasena_b64", legado}}.dump(2);
    auto dav = proveedor();
    EXPECT_EQ(dav->conexion().contrasena, servidor_.contrasena());
    EXPECT_EQ(dav->conexion().url_servidor, servidor_.url());
    EXPECT_TRUE(dav->autenticar());
    // Rewritten protected as soon as it was read.
    const std::string guardada = config()["contrasena_b64"];
    EXPECT_NE(guardada, legado);
    EXPECT_EQ(descifrar_texto_seguro(guardada), servidor_.contrasena());
    // The rewritten file has to load as well, or the conversion would lock the user out at the
    // next start.
    EXPECT_EQ(proveedor()->conexion().contrasena, servidor_.contrasena());
}

TEST_F(WebDAV, CarpetasDosVecesYBorradoDosVeces) {
    auto dav = conectado();
    nlohmann::json a = dav->crear_carpeta("Año 2026 # uno", "root");
    EXPECT_EQ(a.value("id", ""), "Año 2026 # uno");
    // "root" and "/" name the same parent. Creating a folder that already exists returns the same
    // object as the first time, so repeating the call does no harm.
    nlohmann::json b = dav->crear_carpeta("Año 2026 # uno", "/");
    EXPECT_EQ(b, a);
    EXPECT_TRUE(fs::is_directory(fs::u8path(servidor_.carpeta() + "/Año 2026 # uno")));
    nlohmann::json hija = dav->crear_carpeta("dentro", a["id"]);
    // An id is the path relative to the server's root, without a leading slash, and can be passed
    // back as the parent of the next folder.
    EXPECT_EQ(hija.value("id", ""), "Año 2026 # uno/dentro");
    EXPECT_TRUE(fs::is_directory(fs::u8path(servidor_.carpeta() + "/Año 2026 # uno/dentro")));
    // A parent that does not exist cannot hold a new folder.
    EXPECT_TRUE(dav->crear_carpeta("x", "no/existe").empty());

    EXPECT_TRUE(dav->eliminar_elemento("/Año 2026 # uno"));
    EXPECT_FALSE(fs::exists(fs::u8path(servidor_.carpeta() + "/Año 2026 # uno")));
    // Deleting something already gone counts as success, so a deletion can be repeated.
    EXPECT_TRUE(dav->eliminar_elemento("Año 2026 # uno"));
    // The server's root itself is never removed.
    EXPECT_FALSE(dav->eliminar_elemento("root"));
    EXPECT_FALSE(dav->eliminar_elemento("/"));
}

// A WebDAV listing of a folder also contains the folder itself; that entry and plain files must be
// left out, so the root shows only "base".
TEST_F(WebDAV, ListadoSinLaCarpetaNiArchivos) {
    auto dav = conectado();
    fs::create_directories(fs::u8path(servidor_.carpeta() + "/base/Sub uno"));
    fs::create_directories(fs::u8path(servidor_.carpeta() + "/base/Ñu #2"));
    std::ofstream(servidor_.carpeta() + "/base/archivo.txt") << "x";
    std::ofstream(servidor_.carpeta() + "/suelto.txt") << "x";

    auto raiz = dav->listar_carpetas();
    ASSERT_EQ(raiz.size(), 1u);
    EXPECT_EQ(raiz[0]["id"], "base");
    // Slashes before or after the parent must not change the ids that come back.
    for (const char* padre : {"base", "/base", "base/"}) {
        auto lista = dav->listar_carpetas(padre);
        std::vector<std::string> ids;
        for (const auto& e : lista) {
            ids.push_back(e["id"]);
            EXPECT_EQ(e["mimeType"], "application/vnd.google-apps.folder");
            EXPECT_EQ(e["modifiedTime"], "");
        }
        // The order of the server's answer is not fixed, so the ids are sorted before comparing.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"base/Sub uno", "base/Ñu #2"})) << padre;
    }
    // The name filter ignores case beyond ASCII too: "ÑU" finds "Ñu #2".
    EXPECT_EQ(dav->listar_carpetas("base", "ÑU").size(), 1u);
    EXPECT_TRUE(dav->listar_carpetas("no-existe").empty());
}

TEST_F(WebDAV, PerfilSinCuota) {
    auto dav = conectado();
    nlohmann::json perfil = dav->obtener_perfil_usuario();
    EXPECT_EQ(perfil["nombre"], servidor_.usuario());
    // Removes the scheme and keeps the rest of the address, port included, as the part after the
    // @.
    const std::string anfitrion = servidor_.url().substr(std::string("http://").size());
    EXPECT_EQ(perfil["correo"], servidor_.usuario() + "@" + anfitrion);
    EXPECT_EQ(perfil["uso_bytes"], 0);
    EXPECT_EQ(perfil["limite_bytes"], 0);
    EXPECT_EQ(perfil["autenticado"], true);
    EXPECT_TRUE(dav->cerrar_sesion());
    EXPECT_FALSE(fs::exists(ruta_config_));
    // After signing out, the same provider must fall back to the generic name and an empty
    // address, so the values in memory are cleared along with the file.
    nlohmann::json vacio = dav->obtener_perfil_usuario();
    EXPECT_EQ(vacio["nombre"], "Usuario WebDAV");
    EXPECT_EQ(vacio["correo"], "");
    EXPECT_EQ(vacio["autenticado"], false);
}

TEST_F(WebDAV, SubidaFallidaDaElEstadoYElCuerpo) {
    auto dav = conectado();
    const std::string local = carpetas_.escribir("a.txt", "a");
    nlohmann::json r = dav->subir_archivo(local, "a.txt", "carpeta-que-no-existe");
    EXPECT_FALSE(r.value("exito", true));
    // Only the start is compared: any 4xx status is accepted for an upload into a folder that does
    // not exist.
    EXPECT_EQ(r.value("error", "").rfind("Error HTTP 4", 0), 0u) << r.dump();
}

TEST(WebDAVRedireccion, SinCredencialesHaciaOtroAnfitrion) {
    CarpetasPrueba carpetas;
    ServidorEmulado destino([](const PeticionRegistrada&, httplib::Response& r) {
        r.status = 200;
        r.set_content("contenido redirigido", "application/octet-stream");
    });
    // Answers each request with a redirect to the same path on the other server. It captures
    // destino by reference, so destino has to be declared first and destroyed last.
    ServidorEmulado origen([&destino](const PeticionRegistrada& p, httplib::Response& r) {
        r.status = 302;
        r.set_header("Location", destino.url_otro_anfitrion() + p.ruta);
    });
    const std::string ruta = carpetas.ruta("webdav_config.json");
    // Written directly because origen redirects everything and could not confirm the settings the
    // way configurar_servidor needs.
    std::ofstream(ruta) << nlohmann::json{{"url_servidor", origen.url()},
                                          {"usuario", "ana"},
                                          {"contrasena_b64", cifrar_texto_seguro("secreto")}}
                               .dump(2);
    ProveedorWebDAV dav(ruta);
    const std::string bajado = carpetas.ruta("bajado.txt");
    ASSERT_TRUE(dav.descargar_archivo("dir/nota.txt", bajado));
    EXPECT_EQ(leer_archivo(bajado), "contenido redirigido");
    ASSERT_EQ(origen.peticiones().size(), 1u);
    // The credentials go out with the very first request, without waiting for a 401 challenge.
    EXPECT_EQ(origen.peticiones()[0].cabecera("authorization"),
              "Basic " + QByteArray("ana:secreto").toBase64().toStdString());
    ASSERT_EQ(destino.peticiones().size(), 1u);
    EXPECT_EQ(destino.peticiones()[0].ruta, "/dir/nota.txt");
    EXPECT_FALSE(destino.peticiones()[0].tiene_cabecera("authorization"));
}

TEST(WebDAVRutas, CodificacionPorSegmentos) {
    struct Caso {
        const char* relativa;
        const char* url;
    };
    // Each segment is encoded on its own and the slashes between them stay. Empty segments vanish,
    // so "a//b/" becomes a/b. Segments made of dots become %2E so that they are sent as names,
    // while the dot in "ñ?.txt" stays as it is. The letter ñ turns into its two UTF-8 bytes,
    // %C3%B1.
    const Caso casos[] = {
        {"", "https://h/dav/"},
        {"a b/c#d", "https://h/dav/a%20b/c%23d"},
        {"Año/ñ?.txt", "https://h/dav/A%C3%B1o/%C3%B1%3F.txt"},
        {"../x/./y", "https://h/dav/%2E%2E/x/%2E/y"},
        {"a//b/", "https://h/dav/a/b"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(url_webdav("https://h/dav", caso.relativa), caso.url) << caso.relativa;
    }
    // "root" stands for the empty path, so a child of it gets no leading slash, and surplus
    // slashes on either side of a parent are dropped.
    EXPECT_EQ(ruta_relativa_webdav("root"), "");
    EXPECT_EQ(ruta_relativa_webdav("//a/b"), "a/b");
    EXPECT_EQ(ruta_hija_webdav("root", "n"), "n");
    EXPECT_EQ(ruta_hija_webdav("/p/q", "n"), "p/q/n");
    EXPECT_EQ(ruta_hija_webdav("p/q//", "n"), "p/q/n");
}

}  // namespace
