/*
 * Exercises the provider registry: how it resolves an id to a provider, which provider is active,
 * what it lists and where its providers read their saved files. The fixture gives each test its
 * own folders and registry, so a provider registered or activated in one test is not seen by the
 * next. Lookup and activation treat ids differently: lookup normalises and falls back to Google
 * Drive, while activation wants the exact id. Providers pick up their files when they are built,
 * so tests that prepare a file write it before creating the provider or registry that should see
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "services/drive_service.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_google.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "support/entorno_proveedores.h"

namespace {

class Registro : public ::testing::Test {
  protected:
    // Declared before the registry so that it is built first and destroyed last: the folders exist
    // for as long as the registry does.
    CarpetasPrueba carpetas_;
    GestorProveedores gestor_;
};

// Ids are trimmed and lowercased before the lookup, so "  OneDrive " becomes "onedrive". What
// still matches no provider, the empty id included, yields Google Drive instead of null.
TEST_F(Registro, IdentificadoresNormalizados) {
    struct Caso {
        const char* id;
        const char* esperado;
    };
    const Caso casos[] = {
        {"  OneDrive ", "onedrive"}, {"DROPBOX", "dropbox"}, {"webdav", "webdav"},
        {"ftp", "google_drive"},     {"", "google_drive"},   {"\tGoogle_Drive\n", "google_drive"},
        {"base", "google_drive"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(gestor_.obtener_proveedor(caso.id)->id_proveedor(), caso.esperado) << caso.id;
    }
    // The id is only a string; the cast proves that the object behind it is of the right class.
    EXPECT_NE(dynamic_cast<ProveedorOneDrive*>(gestor_.obtener_proveedor(" onedrive").get()),
              nullptr);
    EXPECT_EQ(gestor_.obtener_proveedor(), gestor_.obtener_proveedor("google_drive"));
}

TEST_F(Registro, UnaInstanciaPorProveedor) {
    auto a = gestor_.obtener_proveedor("dropbox");
    auto b = gestor_.obtener_proveedor("dropbox");
    EXPECT_EQ(a, b);
    // An unknown id shares the Google Drive instance; it does not get a second one of its own.
    EXPECT_EQ(gestor_.obtener_proveedor("ftp"), gestor_.obtener_proveedor("google_drive"));
    EXPECT_EQ(&GestorProveedores::obtener_instancia(), &GestorProveedores::obtener_instancia());
}

// Unlike the lookup, activation takes the id as it stands: a leading space or a capital is
// refused, and a refusal leaves the previous provider active.
TEST_F(Registro, ProveedorActivoSinNormalizar) {
    EXPECT_FALSE(gestor_.establecer_proveedor_activo(" dropbox"));
    EXPECT_FALSE(gestor_.establecer_proveedor_activo("Dropbox"));
    EXPECT_EQ(gestor_.obtener_proveedor_activo()->id_proveedor(), "google_drive");
    EXPECT_TRUE(gestor_.establecer_proveedor_activo("dropbox"));
    EXPECT_EQ(gestor_.obtener_proveedor_activo()->id_proveedor(), "dropbox");
}

TEST_F(Registro, ListadoDeLosCuatro) {
    auto lista = gestor_.listar_proveedores_disponibles();
    // Fatal on a mismatch, because the loop below indexes four entries.
    ASSERT_EQ(lista.size(), 4u);
    struct Esperado {
        const char* id;
        const char* nombre;
        const char* icono;
        const char* color;
    };
    const Esperado esperados[] = {
        {"google_drive", "Google Drive", "google", "#38bdf8"},
        {"onedrive", "Microsoft OneDrive", "onedrive", "#0078d4"},
        {"dropbox", "Dropbox", "dropbox", "#0061ff"},
        {"webdav", "WebDAV / Nextcloud", "webdav", "#0082c9"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lista[i]["id"], esperados[i].id);
        EXPECT_EQ(lista[i]["nombre"], esperados[i].nombre);
        EXPECT_EQ(lista[i]["icono"], esperados[i].icono);
        EXPECT_EQ(lista[i]["color"], esperados[i].color);
        // A fresh registry has Google Drive active, and it is listed first.
        EXPECT_EQ(lista[i]["activo"], i == 0);
        EXPECT_EQ(lista[i]["autenticado"], false);
        EXPECT_EQ(lista[i]["descripcion"], descripcion_proveedor(esperados[i].id));
    }
    // The loop compares against the function that supplies the text; these literals pin the text
    // itself.
    EXPECT_EQ(lista[0]["descripcion"],
              "Sincronización con Google Workspace y cuentas personales @gmail.com");
    EXPECT_EQ(lista[1]["descripcion"],
              "Integración nativa con Microsoft 365 y OneDrive Personal / Corporativo");
    EXPECT_EQ(lista[2]["descripcion"],
              "Sincronización ágil y segura con Dropbox Basic, Plus y Business");
    EXPECT_EQ(lista[3]["descripcion"],
              "Nube privada soberana, Nextcloud, ownCloud y servidores NAS corporativos");
}

TEST_F(Registro, ProveedoresCreadosCargaSuArchivoDeLaCarpetaDeUsuario) {
    // A WebDAV configuration in the per-user folder makes the registry's
    // provider report the account as connected, without any request.
    ProveedorWebDAV escritor;
    EXPECT_EQ(escritor.ruta_config, carpetas_.carpeta_usuario() + "/webdav_config.json");
    auto lista = gestor_.listar_proveedores_disponibles();
    EXPECT_EQ(lista[3]["autenticado"], false);
    // The temporary stream closes at the end of this statement, so the whole JSON is on disk
    // before the next registry reads it.
    std::ofstream(escritor.ruta_config) << R"({"url_servidor":"https://nube.example/dav/",)"
                                           R"("usuario":"ana","contrasena_b64":"c2VjcmV0bw=="})";
    // The first registry was listed before the file existed; a new one builds its WebDAV provider
    // afterwards.
    GestorProveedores otro;
    lista = otro.listar_proveedores_disponibles();
    EXPECT_EQ(lista[3]["autenticado"], true);
    // The earlier release's plain base64 was rewritten protected on reading.
    EXPECT_EQ(leer_archivo(escritor.ruta_config).find("c2VjcmV0bw=="), std::string::npos);
}

TEST_F(Registro, ArchivosDeLaCarpetaAnteriorSeCopian) {
    const std::string anterior = carpetas_.carpeta_usuario() + "/../Brookvale Enterprise";
    std::filesystem::create_directories(anterior);
    escribir_tokens(anterior + "/onedrive_token.json",
                    {std::string("antiguo"), std::string("renovable"), 0.0});
    // Moved back 30 hours so that a copy stamped with the current time could not pass the
    // comparison below.
    const auto fecha = std::filesystem::last_write_time(anterior + "/onedrive_token.json") -
                       std::chrono::hours(30);
    std::filesystem::last_write_time(anterior + "/onedrive_token.json", fecha);
    // Construction alone brings the token file over from the older folder, keeping its
    // modification time.
    ProveedorOneDrive onedrive;
    EXPECT_EQ(onedrive.ruta_token, carpetas_.carpeta_usuario() + "/onedrive_token.json");
    EXPECT_EQ(onedrive.tokens().access_token, std::optional<std::string>("antiguo"));
    EXPECT_EQ(std::filesystem::last_write_time(onedrive.ruta_token), fecha);
    EXPECT_TRUE(onedrive.esta_autenticado());
}

// Registering an instance makes the registry hand out that same adapter and its service.
// Registration has no fallback: "ftp" is refused here, although looking up "ftp" afterwards finds
// the adapter under Google Drive.
TEST_F(Registro, AdaptadorDeLaVentanaCompartido) {
    auto servicio = std::make_shared<ServicioGoogleDrive>(carpetas_.ruta("credentials.json"),
                                                          carpetas_.ruta("token.pickle"));
    auto adaptador = std::make_shared<ProveedorGoogleDrive>(servicio);
    EXPECT_TRUE(gestor_.registrar_instancia("google_drive", adaptador));
    EXPECT_FALSE(gestor_.registrar_instancia("ftp", adaptador));
    auto registrado =
        std::dynamic_pointer_cast<ProveedorGoogleDrive>(gestor_.obtener_proveedor("ftp"));
    ASSERT_TRUE(registrado);
    EXPECT_EQ(registrado->servicio, servicio);
    EXPECT_EQ(gestor_.listar_proveedores_disponibles()[0]["autenticado"],
              servicio->esta_autenticado());
}

TEST_F(Registro, GoogleSinSesionDaResultadosVacios) {
    // With a null service the adapter builds its own from the two paths.
    ProveedorGoogleDrive google(nullptr, carpetas_.ruta("credentials.json"),
                                carpetas_.ruta("token.pickle"));
    EXPECT_EQ(google.servicio->ruta_token, carpetas_.ruta("token.pickle"));
    EXPECT_FALSE(google.esta_autenticado());
    EXPECT_TRUE(google.listar_carpetas().empty());
    EXPECT_TRUE(google.crear_carpeta("x").empty());
    // The file to upload really exists, so the error can only come from the missing session.
    nlohmann::json subida = google.subir_archivo(carpetas_.escribir("a", "a"), "a", "root");
    EXPECT_EQ(subida, (nlohmann::json{{"exito", false}, {"error", "No autenticado"}}));
    EXPECT_FALSE(google.descargar_archivo("id", carpetas_.ruta("b")));
    EXPECT_FALSE(google.eliminar_elemento("id"));
    nlohmann::json perfil = google.obtener_perfil_usuario();
    EXPECT_EQ(perfil["nombre"], "Usuario Google Drive");
    EXPECT_EQ(perfil["autenticado"], false);
}

}  // namespace
