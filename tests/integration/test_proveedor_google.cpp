/*
 * Checks the Google Drive adapter end to end against a Drive emulator, using the real service
 * class between them. The adapter and the tests share one service object, so a test can sign out
 * through the service as the application window would and see what the adapter does. Signing in is
 * replaced by writing a protected credential file that the service picks up. The last test reaches
 * the same service through the provider registry.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "emulador_drive.h"
#include "services/drive_service.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_google.h"
#include "support/entorno_proveedores.h"
#include "support/entorno_prueba.h"
#include "utils/seguridad_local.h"

namespace {

// The Google adapter over a Drive service whose credential file holds a
// credential the emulator accepts.
class AdaptadorGoogle : public ::testing::Test {
  protected:
    // Order matters: the emulator has to be started before its addresses are read, and the
    // variables are set before the service is built.
    void SetUp() override {
        entorno_.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");
        emu_.iniciar();
        entorno_.poner("VELMOLARK_GOOGLE_AUTH_URL", emu_.url_autorizacion());
        entorno_.poner("VELMOLARK_GOOGLE_TOKEN_URL", emu_.url_token());
        entorno_.poner("VELMOLARK_GOOGLE_API_URL", emu_.url_base());
        servicio_ = std::make_shared<ServicioGoogleDrive>(carpetas_.ruta("credentials.json"),
                                                          carpetas_.ruta("token.pickle"));
        google_ = std::make_unique<ProveedorGoogleDrive>(servicio_);
    }

    // Stands in for a finished sign-in and can be repeated within a test. An ASSERT that fails
    // here leaves only this helper; the test that called it goes on.
    void guardar_credencial() {
        DatosCredencial d;
        d.token = emu_.emitir_token_acceso(3600);
        d.token_uri = emu_.url_token();
        d.client_id = "cliente-prueba";
        d.client_secret = "secreto-prueba";
        d.scopes = ALCANCES_GOOGLE;
        // Measured on the real clock and matched to the 3600 seconds the emulator granted, so the
        // credential is still current when the service loads it.
        d.expiry = reloj_real() + 3600;
        ASSERT_TRUE(guardar_archivo_protegido(carpetas_.ruta("token.pickle"), d.a_json().dump()));
    }

    // Members are destroyed in reverse order, so the adapter and the service go before the
    // emulator and the environment they were set up with.
    CarpetasPrueba carpetas_;
    EntornoPrueba entorno_;
    emulador::EmuladorDrive emu_;
    std::shared_ptr<ServicioGoogleDrive> servicio_;
    std::unique_ptr<ProveedorGoogleDrive> google_;
};

TEST_F(AdaptadorGoogle, SinCredencialNoAbreElNavegador) {
    EXPECT_FALSE(google_->esta_autenticado());
    // Without a credential the operations answer with an empty list, a placeholder name or an
    // error text instead of throwing.
    EXPECT_TRUE(google_->listar_carpetas().empty());
    EXPECT_EQ(google_->obtener_perfil_usuario()["nombre"], "Usuario Google Drive");
    EXPECT_EQ(google_->subir_archivo(carpetas_.escribir("a", "a"), "a", "root").value("error", ""),
              "No autenticado");
    // Nothing reached the emulator: no sign-in was started behind the caller's back.
    EXPECT_EQ(emu_.registro().total(), 0u);
}

TEST_F(AdaptadorGoogle, OperacionesConCredencialGuardada) {
    // The adapter was already built in SetUp, so it has to notice a credential that appears later.
    guardar_credencial();
    ASSERT_TRUE(google_->esta_autenticado());

    nlohmann::json perfil = google_->obtener_perfil_usuario();
    EXPECT_EQ(perfil["nombre"], "Usuario Emulado");
    EXPECT_EQ(perfil["correo"], "usuario.emulado@example.com");
    // 15 GiB is more than 32 bits can hold. The cast on the first factor makes the whole product
    // 64-bit; in plain int it would overflow.
    EXPECT_EQ(perfil["limite_bytes"].get<std::int64_t>(), std::int64_t{15} * 1024 * 1024 * 1024);
    EXPECT_EQ(perfil["autenticado"], true);

    nlohmann::json carpeta = google_->crear_carpeta("Informes ñ", "root");
    ASSERT_FALSE(carpeta.value("id", "").empty());
    EXPECT_EQ(carpeta["mimeType"], "application/vnd.google-apps.folder");
    // A plain file beside the folder: the unfiltered listing below must still return one entry.
    emu_.almacen().crear_archivo("suelto.txt", "root", "x");
    // The lower-case fragment finds "Informes ñ", so the search ignores case and accepts part of a
    // name.
    auto carpetas = google_->listar_carpetas("root", "informes");
    ASSERT_EQ(carpetas.size(), 1u);
    EXPECT_EQ(carpetas[0]["id"], carpeta["id"]);
    EXPECT_EQ(google_->listar_carpetas("root").size(), 1u);

    const std::string local = carpetas_.escribir("origen.txt", "primera");
    nlohmann::json subida = google_->subir_archivo(local, "nota.txt", carpeta["id"]);
    ASSERT_TRUE(subida.value("exito", false)) << subida.dump();
    EXPECT_EQ(subida["name"], "nota.txt");
    // Compared with the checksum the emulator keeps for the stored file, not with one worked out
    // here.
    EXPECT_EQ(subida["md5Checksum"], emu_.almacen().obtener(subida["id"])->md5);

    // With the item to replace, the same file gets the new content.
    const std::string local2 = carpetas_.escribir("origen2.txt", "segunda versión");
    nlohmann::json reemplazo =
        google_->subir_archivo(local2, "nota.txt", carpeta["id"], subida["id"]);
    ASSERT_TRUE(reemplazo.value("exito", false)) << reemplazo.dump();
    // The same id shows that the content was replaced in place and no second nota.txt was made.
    EXPECT_EQ(reemplazo["id"], subida["id"]);
    EXPECT_EQ(emu_.almacen().contenido(subida["id"]),
              std::optional<std::string>("segunda versión"));

    const std::string destino = carpetas_.ruta("bajada/nota.txt");
    ASSERT_TRUE(google_->descargar_archivo(subida["id"], destino));
    EXPECT_EQ(leer_archivo(destino), "segunda versión");

    // Removal moves the item to the trash.
    EXPECT_TRUE(google_->eliminar_elemento(subida["id"]));
    // Still retrievable by id, so it was not deleted for good; this also guards the dereference
    // that follows.
    ASSERT_TRUE(emu_.almacen().obtener(subida["id"]));
    EXPECT_TRUE(emu_.almacen().obtener(subida["id"])->papelera);

    // Signing out through the adapter ends its own session at once, unlike signing out through the
    // service, as the next test does.
    EXPECT_TRUE(google_->cerrar_sesion());
    EXPECT_FALSE(google_->esta_autenticado());
}

TEST_F(AdaptadorGoogle, OlvidarCredencialesTrasCerrarSesionEnLaVentana) {
    guardar_credencial();
    emu_.almacen().crear_carpeta("Fotos", "root");
    // This call makes the adapter take up the credentials; without it there would be nothing to
    // forget later on.
    ASSERT_EQ(google_->listar_carpetas("root").size(), 1u);

    // The window signs out through the shared service: the file goes, but the
    // adapter still holds the credentials it was handed until told to forget.
    ASSERT_TRUE(servicio_->cerrar_sesion());
    EXPECT_EQ(google_->listar_carpetas("root").size(), 1u);
    google_->olvidar_credenciales();
    // Taken right before the call, so any request the listing sends would show up as a difference.
    const std::size_t antes = emu_.registro().total();
    EXPECT_TRUE(google_->listar_carpetas("root").empty());
    EXPECT_EQ(emu_.registro().total(), antes) << "nothing is sent for the old account";

    // Signed in again: the new stored credential is taken up.
    guardar_credencial();
    // The same adapter object is used, so forgetting is not final: it reads the stored credential
    // again.
    EXPECT_EQ(google_->listar_carpetas("root").size(), 1u);
}

TEST_F(AdaptadorGoogle, ElRegistroVeElInicioDeSesionDeLaVentana) {
    GestorProveedores gestor;
    ASSERT_TRUE(gestor.registrar_instancia("google_drive",
                                           std::make_shared<ProveedorGoogleDrive>(servicio_)));
    // The state is asked for on every listing, not fixed at registration: it changes from false to
    // true without registering again.
    EXPECT_EQ(gestor.listar_proveedores_disponibles()[0]["autenticado"], false);
    guardar_credencial();  // what the window's sign-in stores through the shared service
    EXPECT_EQ(gestor.listar_proveedores_disponibles()[0]["autenticado"], true);
    // Compares pointers, not contents: the registry must hand back an adapter over the very
    // service object the window uses.
    EXPECT_EQ(std::dynamic_pointer_cast<ProveedorGoogleDrive>(gestor.obtener_proveedor())->servicio,
              servicio_);
}

}  // namespace
