#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "support/entorno_drive.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

std::size_t veces(const std::string& texto, const std::string& parte) {
    std::size_t cuenta = 0;
    for (std::size_t i = texto.find(parte); i != std::string::npos;
         i = texto.find(parte, i + parte.size())) {
        ++cuenta;
    }
    return cuenta;
}

// `velmolark-cli watch` as a child process against the emulator, with a
// short quiet time so no test sits through the real one. Every wait below
// ends as soon as what it waits for happens.
class CliWatch : public ::testing::Test {
  protected:
    static constexpr int LIMITE_MS = 60000;

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = tmp_.path().toStdString();
        datos_ = base_ + "/datos";
        local_ = base_ + "/Documentos";
        fs::create_directories(datos_);
        fs::create_directories(local_);
        std::ofstream(local_ + "/inicial.txt") << "ya estaba";
        escribir_configuracion({local_});
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(base_ + "/local"));
        ASSERT_TRUE(guardar_archivo_protegido(
            datos_ + "/token.pickle", entorno_.credenciales()->instantanea().a_json().dump()));
    }

    void TearDown() override {
        entorno_.emulador().fallos().soltar_retenidas();
        if (watch_.state() != QProcess::NotRunning) {
            watch_.kill();
            watch_.waitForFinished(10000);
        }
        qunsetenv("LOCALAPPDATA");
    }

    void escribir_configuracion(const std::vector<std::string>& carpetas) {
        json lista = json::array();
        for (const std::string& carpeta : carpetas) {
            lista.push_back({{"local", carpeta}, {"drive", fs::path(carpeta).filename().string()}});
        }
        json config = {{"carpetas", lista}, {"ajustes", {{"hilos_velocidad", "x2"}}}};
        std::ofstream(datos_ + "/config_sync.json") << config.dump(4);
    }

    QProcessEnvironment entorno_proceso() {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert(QStringLiteral("LANG"), QStringLiteral("es_ES.UTF-8"));
        entorno.remove(QStringLiteral("LC_ALL"));
        entorno.remove(QStringLiteral("LC_MESSAGES"));
        entorno.insert(QStringLiteral("VELMOLARK_ESPERA_BLOQUEO_MS"), QStringLiteral("300"));
        return entorno;
    }

    void iniciar_watch(int espera_ms = 300, const QStringList& otras = {}) {
        watch_.setProcessEnvironment(entorno_proceso());
        watch_.setProcessChannelMode(QProcess::MergedChannels);
        watch_.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli"),
                     QStringList{"watch", "--data-dir", QString::fromStdString(datos_),
                                 "--debounce-ms", QString::number(espera_ms), "--interval", "0"} +
                         otras);
        ASSERT_TRUE(watch_.waitForStarted(10000));
    }

    // Reads the watcher's output until `listo` holds or the limit passes.
    bool esperar_salida(const std::function<bool(const std::string&)>& listo) {
        QDeadlineTimer limite(LIMITE_MS);
        while (true) {
            salida_ += watch_.readAll().toStdString();
            if (listo(salida_)) {
                return true;
            }
            if (limite.hasExpired() || watch_.state() == QProcess::NotRunning) {
                salida_ += watch_.readAll().toStdString();
                return listo(salida_);
            }
            watch_.waitForReadyRead(200);
        }
    }
    bool esperar_linea(const std::string& texto, std::size_t cuantas = 1) {
        return esperar_salida([&](const std::string& s) { return veces(s, texto) >= cuantas; });
    }

    int ejecutar(const QStringList& argumentos, std::string& salida) {
        QProcess proceso;
        proceso.setProcessEnvironment(entorno_proceso());
        proceso.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli"),
                      QStringList(argumentos) << "--data-dir" << QString::fromStdString(datos_));
        EXPECT_TRUE(proceso.waitForFinished(LIMITE_MS));
        salida = proceso.readAllStandardOutput().toStdString() +
                 proceso.readAllStandardError().toStdString();
        return proceso.exitCode();
    }

    std::set<std::string> en_drive(const std::string& carpeta) {
        std::set<std::string> nombres;
        for (const auto& destino : entorno_.almacen().buscar_por_nombre(carpeta)) {
            for (const auto& e : entorno_.almacen().hijos(destino.id)) {
                if (!e.papelera) {
                    nombres.insert(e.nombre);
                }
            }
        }
        return nombres;
    }

    bool esperar_en_drive(const std::string& carpeta, const std::set<std::string>& nombres) {
        return QTest::qWaitFor(
            [&] {
                salida_ += watch_.readAll().toStdString();
                return en_drive(carpeta) == nombres;
            },
            LIMITE_MS);
    }

    static constexpr const char* FIN_EJECUCION = "[Sync] Ejecución terminada";
    static constexpr const char* QUIRURGICA = "Disparando actualización quirúrgica";

    EntornoDriveEmulado entorno_;
    QTemporaryDir tmp_;
    std::string base_;
    std::string datos_;
    std::string local_;
    QProcess watch_;
    std::string salida_;
};

TEST_F(CliWatch, PonerseAlDiaSubirTrasLaCalmaYUnaRafagaEsUnaEjecucion) {
    iniciar_watch(800);
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION)) << salida_;
    EXPECT_EQ(en_drive("Documentos"), (std::set<std::string>{"inicial.txt"})) << "catch-up run";
    // Every line carries the time of day.
    EXPECT_NE(salida_.find("] [Watch] Vigilando el directorio de datos " + datos_),
              std::string::npos)
        << salida_;

    std::ofstream(local_ + "/nuevo.txt") << "nuevo";
    ASSERT_TRUE(esperar_en_drive("Documentos", {"inicial.txt", "nuevo.txt"})) << salida_;
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION, 2)) << salida_;
    EXPECT_EQ(veces(salida_, QUIRURGICA), 1u) << salida_;

    // A burst inside one quiet period is one run.
    std::set<std::string> esperados = {"inicial.txt", "nuevo.txt"};
    for (int i = 0; i < 15; ++i) {
        const std::string nombre = "rafaga_" + std::to_string(i) + ".txt";
        std::ofstream(local_ + "/" + nombre) << i;
        esperados.insert(nombre);
    }
    ASSERT_TRUE(esperar_en_drive("Documentos", esperados)) << salida_;
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION, 3)) << salida_;
    EXPECT_EQ(veces(salida_, QUIRURGICA), 2u) << salida_;
    EXPECT_EQ(entorno_.almacen().buscar_por_nombre("nuevo.txt").size(), 1u);
    // The journal names every file that went up, once, with its path.
    for (const std::string& nombre : esperados) {
        EXPECT_EQ(veces(salida_, "[Drive] uploaded: " + local_ + "/" + nombre), 1u)
            << nombre << "\n"
            << salida_;
    }

    watch_.terminate();
    ASSERT_TRUE(watch_.waitForFinished(LIMITE_MS));
    EXPECT_EQ(watch_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch_.exitCode(), 0) << salida_;
}

// SIGTERM while an upload is in flight: the run stops, the process ends
// within its bound with exit 0 and releases the directory, and a later run
// finds everything the earlier ones recorded (it uploads only the file that
// was cut off).
// A first full scan that fails is tried again on its own, and says when.
TEST_F(CliWatch, UnPrimerEscaneoFallidoSeReintentaSolo) {
    // Refused at once (a 400 is not retried inside the run), so the run
    // fails without back-off waits; the retry waits are shortened.
    entorno_.emulador().fallos().fallar_siguientes(emulador::TipoPeticion::LISTAR, 400, 1);
    qputenv("VELMOLARK_ESPERAS_REINTENTO_MS", "300,600");
    iniciar_watch();
    qunsetenv("VELMOLARK_ESPERAS_REINTENTO_MS");
    ASSERT_TRUE(esperar_linea("se vuelve a intentar en 1 min")) << salida_;
    ASSERT_TRUE(esperar_en_drive("Documentos", {"inicial.txt"})) << salida_;
    EXPECT_EQ(veces(salida_, "se vuelve a intentar"), 1u) << salida_;
}

TEST_F(CliWatch, SigtermDuranteUnaSubida) {
    iniciar_watch();
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION)) << salida_;

    entorno_.emulador().fallos().retener_siguientes(emulador::SUBIDA, 1);
    std::ofstream(local_ + "/cortado.txt") << "a medias";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return entorno_.emulador().fallos().retenidas_en_espera() == 1; }, LIMITE_MS))
        << salida_;

    // The other process is refused with the watcher's pid while it holds
    // the directory, and nothing of the watcher's is lost.
    std::string otra;
    EXPECT_EQ(ejecutar({"sync"}, otra), 1) << otra;
    EXPECT_NE(otra.find("(pid " + std::to_string(watch_.processId()) + ")"), std::string::npos)
        << otra;

    watch_.terminate();
    ASSERT_TRUE(watch_.waitForFinished(LIMITE_MS));
    salida_ += watch_.readAll().toStdString();
    EXPECT_EQ(watch_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch_.exitCode(), 0) << salida_;
    EXPECT_NE(salida_.find("[Watch] Fin."), std::string::npos) << salida_;
    entorno_.emulador().fallos().soltar_retenidas();

    // The held request, let go after the watcher ended, may still land in
    // Drive; either way the next run leaves exactly one copy of the file.
    entorno_.emulador().registro().limpiar();
    std::string sync;
    ASSERT_EQ(ejecutar({"sync"}, sync), 0) << sync;
    EXPECT_LE(entorno_.emulador().registro().contar(emulador::SUBIDA), 1u) << sync;
    EXPECT_EQ(en_drive("Documentos"), (std::set<std::string>{"inicial.txt", "cortado.txt"}));
    std::size_t copias = 0;
    for (const auto& destino : entorno_.almacen().buscar_por_nombre("Documentos")) {
        for (const auto& e : entorno_.almacen().hijos(destino.id)) {
            copias += (!e.papelera && e.nombre == "cortado.txt") ? 1 : 0;
        }
    }
    EXPECT_EQ(copias, 1u) << sync;
}

// A folder added while the watcher waits is picked up without a restart: its
// files go up in a full run and its changes are watched from then on.
TEST_F(CliWatch, RecogeLaConfiguracionNueva) {
    iniciar_watch();
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION)) << salida_;

    const std::string otra = base_ + "/Musica";
    fs::create_directories(otra);
    std::ofstream(otra + "/cancion.txt") << "la la";
    std::string salida;
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(otra)}, salida), 0) << salida;
    ASSERT_TRUE(esperar_linea("[Config] Configuración recargada.")) << salida_;
    ASSERT_TRUE(esperar_en_drive("Musica", {"cancion.txt"})) << salida_;
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION, 2)) << salida_;

    std::ofstream(otra + "/otra.txt") << "mas";
    ASSERT_TRUE(esperar_en_drive("Musica", {"cancion.txt", "otra.txt"})) << salida_;

    // Removing it stops its uploads.
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION, 3)) << salida_;
    ASSERT_EQ(ejecutar({"folders", "remove", QString::fromStdString(otra)}, salida), 0) << salida;
    ASSERT_TRUE(esperar_linea("[Config] Configuración recargada.", 2)) << salida_;
    std::ofstream(otra + "/despues.txt") << "no";
    std::ofstream(local_ + "/testigo.txt") << "si";
    ASSERT_TRUE(esperar_en_drive("Documentos", {"inicial.txt", "testigo.txt"})) << salida_;
    EXPECT_EQ(en_drive("Musica"), (std::set<std::string>{"cancion.txt", "otra.txt"}));
}

// -q leaves the end of each run and what failed: no progress, no item lines.
TEST_F(CliWatch, SilenciosoSoloDiceComoTerminaCadaEjecucion) {
    iniciar_watch(300, {"-q"});
    ASSERT_TRUE(esperar_linea(FIN_EJECUCION)) << salida_;
    EXPECT_EQ(en_drive("Documentos"), (std::set<std::string>{"inicial.txt"}));
    EXPECT_EQ(salida_.find("[Watch] Vigilando"), std::string::npos) << salida_;
    EXPECT_EQ(salida_.find("[Drive] uploaded:"), std::string::npos) << salida_;
    watch_.terminate();
    ASSERT_TRUE(watch_.waitForFinished(LIMITE_MS));
    EXPECT_EQ(watch_.exitCode(), 0) << salida_;
}

TEST_F(CliWatch, SinCuentaNoEmpieza) {
    fs::remove(datos_ + "/token.pickle");
    iniciar_watch();
    ASSERT_TRUE(watch_.waitForFinished(LIMITE_MS));
    EXPECT_EQ(watch_.exitCode(), 1);
    EXPECT_NE(watch_.readAll().toStdString().find("velmolark-cli login"), std::string::npos);
}

}  // namespace
