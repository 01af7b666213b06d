/*
 * Runs one set of provider checks against three backends by hiding each behind a small bench that
 * hands out a connected or a signed-out provider. The fixture picks the bench from the test
 * parameter, and the tests then work only through the ProveedorNube interface, so an expectation
 * written once has to hold for all three. Each bench owns its server and points the provider at
 * it, through environment variables or explicit configuration, before any provider is built. Token
 * and configuration files live in the fixture's shared scratch folders, which therefore have to
 * outlive the bench.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "services/proveedores/archivos_proveedor.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "support/emulador_dropbox.h"
#include "support/emulador_graph.h"
#include "support/entorno_proveedores.h"
#include "support/servidor_webdav.h"

// The behaviours every provider shares, run over OneDrive (Graph emulator),
// Dropbox (Dropbox emulator) and WebDAV (a real rclone server).
namespace {

class Banco {
  public:
    // The fixture deletes benches through a Banco pointer, so the destructor has to be virtual for
    // the derived bench's server to be destroyed too.
    virtual ~Banco() = default;
    virtual std::unique_ptr<ProveedorNube> conectado() = 0;
    virtual std::unique_ptr<ProveedorNube> desconectado() = 0;
};

class BancoOneDrive : public Banco {
  public:
    // The emulator is a member, so it already exists when this body runs and its URLs can be
    // published before conectado() or desconectado() builds a provider.
    explicit BancoOneDrive(CarpetasPrueba& carpetas) : carpetas_(carpetas) {
        carpetas_.entorno.poner("VELMOLARK_GRAPH_URL", emulador_.url_graph());
        carpetas_.entorno.poner("VELMOLARK_MS_LOGIN_URL", emulador_.url_login());
        emulador_.aceptar_token("ms-vigente", "ms-renovable");
    }
    std::unique_ptr<ProveedorNube> conectado() override {
        const std::string ruta = carpetas_.ruta("onedrive_token.json");
        // The two token strings have to match the pair given to aceptar_token in the constructor.
        // The third value lies 3600 ahead of the system clock, so the stored session counts as
        // current.
        escribir_tokens(
            ruta, {std::string("ms-vigente"), std::string("ms-renovable"), reloj_sistema() + 3600});
        return std::make_unique<ProveedorOneDrive>(ruta);
    }
    std::unique_ptr<ProveedorNube> desconectado() override {
        // No bench writes sin_token.json, so the provider starts with no stored session.
        return std::make_unique<ProveedorOneDrive>(carpetas_.ruta("sin_token.json"));
    }

  private:
    CarpetasPrueba& carpetas_;
    EmuladorGraph emulador_;
};

class BancoDropbox : public Banco {
  public:
    explicit BancoDropbox(CarpetasPrueba& carpetas) : carpetas_(carpetas) {
        carpetas_.entorno.poner("VELMOLARK_DROPBOX_API_URL", emulador_.url_api());
        carpetas_.entorno.poner("VELMOLARK_DROPBOX_CONTENT_URL", emulador_.url_contenido());
        carpetas_.entorno.poner("VELMOLARK_DROPBOX_OAUTH_URL", emulador_.url_oauth());
        emulador_.aceptar_token("sl.vigente");
    }
    std::unique_ptr<ProveedorNube> conectado() override {
        const std::string ruta = carpetas_.ruta("dropbox_token.json");
        // Unlike the OneDrive bench, this one stores no second token and leaves the third value at
        // 0.0.
        escribir_tokens(ruta, {std::string("sl.vigente"), std::nullopt, 0.0});
        return std::make_unique<ProveedorDropbox>(ruta);
    }
    std::unique_ptr<ProveedorNube> desconectado() override {
        return std::make_unique<ProveedorDropbox>(carpetas_.ruta("sin_token.json"));
    }

  private:
    CarpetasPrueba& carpetas_;
    EmuladorDropbox emulador_;
};

class BancoWebDAV : public Banco {
  public:
    explicit BancoWebDAV(CarpetasPrueba& carpetas) : carpetas_(carpetas) {}
    std::unique_ptr<ProveedorNube> conectado() override {
        auto proveedor = std::make_unique<ProveedorWebDAV>(carpetas_.ruta("webdav_config.json"));
        // ASSERT macros need a function returning void, so a refused connection is raised as an
        // exception, which GoogleTest reports as a failure of the running test.
        if (!proveedor->configurar_servidor(servidor_.url(), servidor_.usuario(),
                                            servidor_.contrasena())) {
            throw std::runtime_error("el servidor WebDAV rechazó la conexión");
        }
        return proveedor;
    }
    std::unique_ptr<ProveedorNube> desconectado() override {
        return std::make_unique<ProveedorWebDAV>(carpetas_.ruta("sin_config.json"));
    }

  private:
    CarpetasPrueba& carpetas_;
    ServidorWebDAV servidor_;
};

class ContratoProveedor : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "onedrive") {
            banco_ = std::make_unique<BancoOneDrive>(carpetas_);
        } else if (GetParam() == "dropbox") {
            banco_ = std::make_unique<BancoDropbox>(carpetas_);
        } else {
            // Any parameter other than the two names above ends up here, so a new provider needs
            // its own branch as well as an entry in the list of values.
            banco_ = std::make_unique<BancoWebDAV>(carpetas_);
        }
    }

    // Sorting makes the comparison independent of the order a provider lists in. The order is by
    // byte: "Fotos 2024" comes before "fotos viejas" because F is below f, and "Ñandú fotos" comes
    // last because its first UTF-8 byte is above ASCII.
    std::vector<std::string> nombres(const std::vector<nlohmann::json>& carpetas) {
        std::vector<std::string> salida;
        for (const auto& carpeta : carpetas) {
            EXPECT_EQ(carpeta.value("mimeType", ""), "application/vnd.google-apps.folder");
            salida.push_back(carpeta.value("name", ""));
        }
        std::sort(salida.begin(), salida.end());
        return salida;
    }

    // Declared before banco_ so that it is destroyed after it; the benches keep a reference to
    // this object.
    CarpetasPrueba carpetas_;
    std::unique_ptr<Banco> banco_;
};

TEST_P(ContratoProveedor, SinSesionDaLosResultadosVacios) {
    auto proveedor = banco_->desconectado();
    const std::string local = carpetas_.escribir("a.txt", "hola");
    EXPECT_FALSE(proveedor->esta_autenticado());
    nlohmann::json perfil = proveedor->obtener_perfil_usuario();
    // The fallback passed to value() is the opposite of what is expected, here and in the checks
    // below, so a missing key fails instead of passing by default.
    EXPECT_FALSE(perfil.value("autenticado", true));
    EXPECT_FALSE(perfil.value("nombre", "").empty());
    EXPECT_EQ(perfil.value("uso_bytes", -1), 0);
    EXPECT_EQ(perfil.value("limite_bytes", -1), 0);
    EXPECT_TRUE(proveedor->listar_carpetas().empty());
    EXPECT_TRUE(proveedor->crear_carpeta("x").empty());
    nlohmann::json subida = proveedor->subir_archivo(local, "a.txt", "root");
    EXPECT_FALSE(subida.value("exito", true));
    EXPECT_FALSE(subida.value("error", "").empty());
    EXPECT_FALSE(proveedor->descargar_archivo("a.txt", carpetas_.ruta("bajado.txt")));
    EXPECT_FALSE(proveedor->eliminar_elemento("a.txt"));
    EXPECT_TRUE(proveedor->cerrar_sesion());
}

TEST_P(ContratoProveedor, ListadoConFiltroSoloCarpetas) {
    auto proveedor = banco_->conectado();
    ASSERT_TRUE(proveedor->esta_autenticado());
    for (const char* nombre : {"Fotos 2024", "fotos viejas", "Documentos", "Ñandú fotos"}) {
        ASSERT_FALSE(proveedor->crear_carpeta(nombre, "root").empty()) << nombre;
    }
    // The file's name matches the "FOTOS" filter used below, so it would show up if files were not
    // left out of the listing.
    const std::string local = carpetas_.escribir("fotos.txt", "no soy carpeta");
    ASSERT_TRUE(proveedor->subir_archivo(local, "fotos.txt", "root").value("exito", false));

    EXPECT_EQ(
        nombres(proveedor->listar_carpetas("root")),
        (std::vector<std::string>{"Documentos", "Fotos 2024", "fotos viejas", "Ñandú fotos"}));
    EXPECT_EQ(nombres(proveedor->listar_carpetas("root", "FOTOS")),
              (std::vector<std::string>{"Fotos 2024", "fotos viejas", "Ñandú fotos"}));
    // Matching has to ignore case beyond ASCII: lower-case "ñandú" must find "Ñandú fotos".
    EXPECT_EQ(nombres(proveedor->listar_carpetas("root", "ñandú")),
              (std::vector<std::string>{"Ñandú fotos"}));
    EXPECT_TRUE(proveedor->listar_carpetas("root", "nada así").empty());
}

TEST_P(ContratoProveedor, IdaYVueltaDeUnArchivo) {
    auto proveedor = banco_->conectado();
    nlohmann::json perfil = proveedor->obtener_perfil_usuario();
    EXPECT_TRUE(perfil.value("autenticado", false));
    EXPECT_FALSE(perfil.value("nombre", "").empty());

    nlohmann::json carpeta = proveedor->crear_carpeta("Año 2026 #1", "root");
    ASSERT_FALSE(carpeta.value("id", "").empty());
    EXPECT_EQ(carpeta.value("name", ""), "Año 2026 #1");
    nlohmann::json sub = proveedor->crear_carpeta("dentro", carpeta["id"]);
    ASSERT_FALSE(sub.value("id", "").empty());

    // The space after \x01 ends the hex escape; without it the b of "binario" would be read as
    // another hex digit.
    const std::string contenido = "contenido con ñ y \x01 binario\n";
    const std::string local = carpetas_.escribir("origen.bin", contenido);
    // The name carries spaces, a # and a non-ASCII letter, characters that need escaping when a
    // name travels inside a URL.
    nlohmann::json subida = proveedor->subir_archivo(local, "informe #1 ñ.txt", carpeta["id"]);
    ASSERT_TRUE(subida.value("exito", false)) << subida.dump();
    EXPECT_EQ(subida.value("name", ""), "informe #1 ñ.txt");
    ASSERT_FALSE(subida.value("id", "").empty());
    ASSERT_TRUE(subida.contains("md5Checksum"));

    EXPECT_EQ(nombres(proveedor->listar_carpetas(carpeta["id"])),
              (std::vector<std::string>{"dentro"}));

    const std::string destino = carpetas_.ruta("bajadas/nueva/copia.txt");
    ASSERT_TRUE(proveedor->descargar_archivo(subida["id"], destino));
    EXPECT_EQ(leer_archivo(destino), contenido);

    // A second upload under the same name replaces the content.
    const std::string local2 = carpetas_.escribir("origen2.bin", "otra versión");
    ASSERT_TRUE(
        proveedor->subir_archivo(local2, "informe #1 ñ.txt", carpeta["id"]).value("exito", false));
    // Downloads with the id from the first upload, so replacing the content must leave that id
    // valid.
    ASSERT_TRUE(proveedor->descargar_archivo(subida["id"], destino));
    EXPECT_EQ(leer_archivo(destino), "otra versión");

    EXPECT_TRUE(proveedor->eliminar_elemento(subida["id"]));
    // A failed download leaves the earlier local file as it was.
    EXPECT_FALSE(proveedor->descargar_archivo(subida["id"], destino));
    EXPECT_EQ(leer_archivo(destino), "otra versión");
    // The subfolder "dentro" is still inside, so deleting has to work on a folder that is not
    // empty.
    EXPECT_TRUE(proveedor->eliminar_elemento(carpeta["id"]));
    EXPECT_TRUE(proveedor->listar_carpetas("root").empty());

    EXPECT_TRUE(proveedor->cerrar_sesion());
    EXPECT_FALSE(proveedor->esta_autenticado());
}

TEST_P(ContratoProveedor, SubidaDeArchivoInexistente) {
    auto proveedor = banco_->conectado();
    nlohmann::json subida =
        proveedor->subir_archivo(carpetas_.ruta("no-existe.txt"), "x.txt", "root");
    EXPECT_FALSE(subida.value("exito", true));
    EXPECT_FALSE(subida.value("error", "").empty());
}

// These strings are the ones SetUp compares against. They also become the test name suffixes, so
// each must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Proveedores, ContratoProveedor,
                         ::testing::Values("onedrive", "dropbox", "webdav"),
                         [](const auto& info) { return info.param; });

}  // namespace
