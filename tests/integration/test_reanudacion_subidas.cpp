// A large upload cut short by a killed process goes on, in the next run,
// from what Drive confirmed; a changed file or a session Drive forgot starts
// over. The program is run as a user runs it (velmolark-cli sync) and killed
// by the test while Drive holds back one of its chunks.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/archivos_datos.h"
#include "services/subida_drive.h"
#include "support/entorno_drive.h"
#include "utils/md5_archivo.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

constexpr std::int64_t FRAGMENTO = TAMANO_FRAGMENTO_REANUDABLE;
constexpr std::int64_t TAMANO = 5 * FRAGMENTO;

class ReanudacionSubidas : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = tmp_.path().toStdString();
        datos_ = base_ + "/datos";
        local_ = base_ + "/Videos";
        fs::create_directories(datos_);
        fs::create_directories(local_);
        escribir_grande('a');
        nlohmann::ordered_json config = {{"carpetas", {{{"local", local_}, {"drive", "Respaldo"}}}},
                                         {"ajustes", {{"hilos_velocidad", "x1"}}}};
        std::ofstream(datos_ + "/config_sync.json") << config.dump(4);
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(base_ + "/local"));
        ASSERT_TRUE(guardar_archivo_protegido(
            datos_ + "/token.pickle", entorno_.credenciales()->instantanea().a_json().dump()));
    }

    void TearDown() override { qunsetenv("LOCALAPPDATA"); }

    void escribir_grande(char relleno) {
        std::ofstream archivo(local_ + "/pelicula.bin", std::ios::binary | std::ios::trunc);
        std::string bloque(static_cast<std::size_t>(FRAGMENTO), relleno);
        for (std::int64_t i = 0; i < TAMANO / FRAGMENTO; ++i) {
            bloque[0] = static_cast<char>(i);
            archivo << bloque;
        }
    }

    void iniciar(QProcess& proceso) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert(QStringLiteral("LANG"), QStringLiteral("es_ES.UTF-8"));
        entorno.remove(QStringLiteral("LC_ALL"));
        proceso.setProcessEnvironment(entorno);
        proceso.setProcessChannelMode(QProcess::MergedChannels);
        proceso.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli"),
                      {"sync", "--data-dir", QString::fromStdString(datos_)});
        ASSERT_TRUE(proceso.waitForStarted());
    }

    std::string ruta_sesiones() const { return datos_ + "/" + ARCHIVO_SESIONES_SUBIDA; }

    // Bytes of file content the emulator received since the log was cleared.
    std::int64_t bytes_recibidos() {
        std::int64_t bytes = 0;
        for (const auto& peticion : entorno_.emulador().registro().de_tipo(TipoPeticion::SUBIDA)) {
            if (peticion.parametro("upload_id").empty()) {
                continue;  // opening a session carries only metadata
            }
            bytes += static_cast<std::int64_t>(peticion.tamano_cuerpo);
        }
        return bytes;
    }

    std::size_t sesiones_abiertas() {
        std::size_t abiertas = 0;
        for (const auto& peticion : entorno_.emulador().registro().de_tipo(TipoPeticion::SUBIDA)) {
            abiertas += peticion.parametro("uploadType") == "resumable" &&
                                peticion.parametro("upload_id").empty()
                            ? 1
                            : 0;
        }
        return abiertas;
    }

    EntornoDriveEmulado entorno_;
    QTemporaryDir tmp_;
    std::string base_;
    std::string datos_;
    std::string local_;
};

}  // namespace

TEST_F(ReanudacionSubidas, ProcesoMatadoALaMitad) {
    struct Caso {
        const char* nombre;
        std::function<void(ReanudacionSubidas&)> entre_ejecuciones;
        bool reanuda;
    };
    const Caso casos[] = {
        {"archivo sin cambios", [](ReanudacionSubidas&) {}, true},
        {"archivo cambiado", [](ReanudacionSubidas& t) { t.escribir_grande('b'); }, false},
        {"sesión caducada en Drive",
         [](ReanudacionSubidas& t) { t.entorno_.emulador().subidas().expirar_todas(); }, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        escribir_grande('a');
        fs::remove(ruta_sesiones());
        fs::remove(datos_ + "/" + ARCHIVO_CACHE);
        entorno_.emulador().registro().limpiar();

        // The opening and two chunks get through; the third chunk is held
        // while the program is killed, then let go: Drive takes it although
        // the program never heard so.
        auto& fallos = entorno_.emulador().fallos();
        fallos.retener_siguientes(TipoPeticion::SUBIDA, 1, 3);
        QProcess primera;
        iniciar(primera);
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fallos.retenidas_en_espera() < 1 && std::chrono::steady_clock::now() < limite &&
               primera.state() == QProcess::Running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(fallos.retenidas_en_espera(), 1) << primera.readAll().toStdString();
        primera.kill();
        primera.waitForFinished();
        fallos.soltar_retenidas();
        // The held chunk is counted once the server has taken it, before the
        // next run's requests are.
        while (entorno_.emulador().registro().contar(TipoPeticion::SUBIDA) < 4 &&
               std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(entorno_.emulador().registro().contar(TipoPeticion::SUBIDA), 4u);
        const std::string salida_primera = primera.readAll().toStdString();

        // What the killed run left: the session, owner-only, with the two
        // chunks Drive confirmed to it.
        ASSERT_TRUE(fs::exists(ruta_sesiones()));
        struct stat datos_archivo {};
        ASSERT_EQ(::stat(ruta_sesiones().c_str(), &datos_archivo), 0);
        EXPECT_EQ(datos_archivo.st_mode & 0777, 0600u);
        std::ifstream leido(ruta_sesiones());
        const nlohmann::json sesiones = nlohmann::json::parse(leido, nullptr, false);
        ASSERT_TRUE(sesiones.is_object());
        ASSERT_EQ(sesiones.size(), 1u);
        EXPECT_EQ(sesiones.begin()->value("confirmado", std::int64_t{-1}), 2 * FRAGMENTO);

        caso.entre_ejecuciones(*this);
        entorno_.emulador().registro().limpiar();
        QProcess segunda;
        iniciar(segunda);
        ASSERT_TRUE(segunda.waitForFinished(120000));
        const std::string salida = segunda.readAll().toStdString();
        EXPECT_EQ(segunda.exitCode(), 0) << salida;

        if (caso.reanuda) {
            // Drive holds three chunks: at most the rest and one chunk go again.
            EXPECT_EQ(sesiones_abiertas(), 0u);
            EXPECT_LE(bytes_recibidos(), TAMANO - 2 * FRAGMENTO + FRAGMENTO);
        } else {
            EXPECT_EQ(sesiones_abiertas(), 1u);
            EXPECT_EQ(bytes_recibidos(), TAMANO);
        }
        auto subidos = entorno_.almacen().buscar_por_nombre("pelicula.bin");
        ASSERT_FALSE(subidos.empty());
        EXPECT_EQ(subidos.back().md5, calcular_md5_archivo(local_ + "/pelicula.bin").value_or(""));
        EXPECT_FALSE(fs::exists(ruta_sesiones()) &&
                     nlohmann::json::parse(std::ifstream(ruta_sesiones()), nullptr, false).size() >
                         0)
            << "a finished upload forgets its session";
        // The address is a bearer of upload rights: no output shows it.
        EXPECT_EQ(salida_primera.find("upload_id"), std::string::npos);
        EXPECT_EQ(salida.find("upload_id"), std::string::npos);

        for (const auto& e : entorno_.almacen().buscar_por_nombre("pelicula.bin")) {
            entorno_.almacen().borrar(e.id);
        }
    }
}
