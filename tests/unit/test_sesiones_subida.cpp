/*
 * Checks that an upload session kept on disk is offered again only while its file, destination and
 * age still hold. The fixture gives each test a temporary folder, a 1000-byte file to upload and a
 * clock that the test moves by hand. Most of the work follows one path: open a session with one
 * manager, change something, then build another manager on the same JSON path and ask what it
 * still knows.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "services/sesiones_subida.h"

namespace fs = std::filesystem;

namespace {

class SesionesSubida : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        archivo_ = tmp_.path().toStdString() + "/video.bin";
        ruta_ = tmp_.path().toStdString() + "/sesiones_subida.json";
        std::ofstream(archivo_, std::ios::binary) << std::string(1000, 'x');
    }

    // The returned function reads ahora_ at each call through the fixture's pointer, so a test
    // moves the time simply by changing that field. It must not outlive the fixture.
    GestorSesionesSubida::Reloj reloj() {
        return [this] { return ahora_; };
    }

    QTemporaryDir tmp_;
    std::string archivo_;
    std::string ruta_;
    std::int64_t ahora_ = 1'800'000'000;
};

}  // namespace

// A kept session serves only while nothing it was opened for has moved.
TEST_F(SesionesSubida, SoloSirveMientrasNadaCambie) {
    const std::int64_t SEMANA = GestorSesionesSubida::VIGENCIA_SEGUNDOS;
    struct Caso {
        const char* nombre;
        std::function<void(SesionesSubida&)> despues;
        std::string destino;
        bool sirve;
    };
    // Age is tried on both sides of the limit: SEMANA - 1 seconds after opening the session still
    // serves, at exactly SEMANA it does not.
    const Caso casos[] = {
        {"nada cambió", [](SesionesSubida&) {}, "POST /files {}", true},
        {"casi una semana", [SEMANA](SesionesSubida& t) { t.ahora_ += SEMANA - 1; },
         "POST /files {}", true},
        {"una semana", [SEMANA](SesionesSubida& t) { t.ahora_ += SEMANA; }, "POST /files {}",
         false},
        {"otro destino", [](SesionesSubida&) {}, "PATCH /files/x {}", false},
        {"archivo reescrito",
         [](SesionesSubida& t) {
             // One appended byte makes the file 1001 bytes long and also touches its modification
             // time, so this case does not tell which of the two gives the change away.
             std::ofstream(t.archivo_, std::ios::binary | std::ios::app) << "y";
         },
         "POST /files {}", false},
        {"archivo borrado", [](SesionesSubida& t) { fs::remove(t.archivo_); }, "POST /files {}",
         false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Earlier cases append to the file or delete it, so each one starts again from no sessions
        // and 1000 bytes.
        fs::remove(ruta_);
        std::ofstream(archivo_, std::ios::binary | std::ios::trunc) << std::string(1000, 'x');
        {
            GestorSesionesSubida sesiones(ruta_, reloj());
            sesiones.abrir(archivo_, "POST /files {}", "http://127.0.0.1:1/upload?upload_id=s");
            // The offset is larger than the 1000-byte file, so the test counts on it being kept as
            // given.
            sesiones.avanzar(archivo_, 262144);
        }
        caso.despues(*this);
        // A later run reads what this one left on disk.
        GestorSesionesSubida siguiente(ruta_, reloj());
        std::optional<SesionReanudable> sesion = siguiente.buscar(archivo_, caso.destino);
        ASSERT_EQ(sesion.has_value(), caso.sirve);
        if (caso.sirve) {
            EXPECT_EQ(sesion->direccion, "http://127.0.0.1:1/upload?upload_id=s");
            EXPECT_EQ(sesion->confirmado, 262144);
        } else {
            // Forgotten on disk too.
            EXPECT_EQ(GestorSesionesSubida(ruta_, reloj()).cantidad(), 0u);
        }
        // The cases share one clock; left a week ahead, it would carry over into the cases that
        // follow.
        ahora_ = 1'800'000'000;
    }
}

TEST_F(SesionesSubida, ArchivoSoloDelDuenoYOlvidoAlTerminar) {
    GestorSesionesSubida sesiones(ruta_, reloj());
    sesiones.abrir(archivo_, "POST /files {}", "http://127.0.0.1:1/upload?upload_id=s");
    struct stat st {};
    ASSERT_EQ(::stat(ruta_.c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    sesiones.olvidar(archivo_);
    EXPECT_EQ(GestorSesionesSubida(ruta_, reloj()).cantidad(), 0u);
}

TEST_F(SesionesSubida, LaDeUnArchivoBorradoSeOlvidaAlCargar) {
    {
        GestorSesionesSubida sesiones(ruta_, reloj());
        sesiones.abrir(archivo_, "POST /files {}", "http://127.0.0.1:1/upload?upload_id=s");
        ASSERT_EQ(sesiones.cantidad(), 1u);
    }
    fs::remove(archivo_);
    // No search is made here: loading alone has to drop the entry and rewrite the file.
    GestorSesionesSubida cargadas(ruta_, reloj());
    EXPECT_EQ(cargadas.cantidad(), 0u);
    // Forgotten on disk as well.
    std::ifstream guardado(ruta_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(guardado), {}), "{}");
}

// A file that is not what this program wrote is read as no session at all.
TEST_F(SesionesSubida, ArchivoIlegibleNoTieneSesiones) {
    for (const char* contenido : {"no es json", "[]", "{\"a\": {\"direccion\": 3}}"}) {
        SCOPED_TRACE(contenido);
        std::ofstream(ruta_, std::ios::trunc) << contenido;
        GestorSesionesSubida sesiones(ruta_, reloj());
        EXPECT_EQ(sesiones.cantidad(), 0u);
        EXPECT_FALSE(sesiones.buscar("a", "POST /files {}").has_value());
    }
}
