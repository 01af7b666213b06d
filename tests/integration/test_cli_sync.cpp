#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "support/entorno_drive.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

// The headless front end as a user runs it: a data directory with a
// configuration and a stored credential, the real program, the emulator.
class CliSync : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = tmp_.path().toStdString();
        datos_ = base_ + "/datos";
        local_ = base_ + "/Documentos";
        fs::create_directories(datos_);
        fs::create_directories(local_ + "/sub");
        std::ofstream(local_ + "/a.txt") << "uno";
        std::ofstream(local_ + "/sub/b.txt") << "dos";
        std::ofstream(local_ + "/borrador.tmp") << "excluido";

        nlohmann::ordered_json config = {
            {"carpetas", {{{"local", local_}, {"drive", "Respaldo"}}}},
            {"ajustes", {{"exclusiones", "*.tmp"}, {"hilos_velocidad", "x2"}}}};
        std::ofstream(datos_ + "/config_sync.json") << config.dump(4);

        // The key file of the protected store lives under the per-user folder;
        // the program inherits the same place.
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(base_ + "/local"));
        ASSERT_TRUE(guardar_archivo_protegido(
            datos_ + "/token.pickle", entorno_.credenciales()->instantanea().a_json().dump()));
    }

    void TearDown() override { qunsetenv("LOCALAPPDATA"); }

    int ejecutar(const QStringList& argumentos, std::string& salida) {
        const QString programa = QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli");
        QProcess proceso;
        proceso.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        proceso.start(programa, argumentos);
        EXPECT_TRUE(proceso.waitForFinished(120000));
        salida = proceso.readAllStandardOutput().toStdString() +
                 proceso.readAllStandardError().toStdString();
        return proceso.exitCode();
    }

    std::set<std::string> nombres_en(const std::string& id) {
        std::set<std::string> nombres;
        for (const auto& e : entorno_.almacen().hijos(id)) {
            if (!e.papelera) {
                nombres.insert(e.nombre);
            }
        }
        return nombres;
    }

    EntornoDriveEmulado entorno_;
    QTemporaryDir tmp_;
    std::string base_;
    std::string datos_;
    std::string local_;
};

TEST_F(CliSync, SubeLoNuevoYUnaSegundaEjecucionNoRepite) {
    std::string salida;
    ASSERT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 0)
        << salida;

    auto destinos = entorno_.almacen().buscar_por_nombre("Respaldo");
    ASSERT_EQ(destinos.size(), 1u) << salida;
    const std::string respaldo = destinos[0].id;
    EXPECT_EQ(nombres_en(respaldo), (std::set<std::string>{"a.txt", "sub"}));
    auto sub = entorno_.almacen().buscar_por_nombre("sub");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(nombres_en(sub[0].id), (std::set<std::string>{"b.txt"}));
    EXPECT_TRUE(fs::exists(datos_ + "/sync_cache.json"));

    const std::size_t antes = entorno_.almacen().cantidad();
    ASSERT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 0)
        << salida;
    EXPECT_EQ(entorno_.almacen().cantidad(), antes) << "an unchanged tree creates nothing";

    // Secrets never reach the output.
    const auto credencial = entorno_.credenciales()->instantanea();
    EXPECT_EQ(salida.find(credencial.refresh_token), std::string::npos);
}

// The exit status tells a script whether everything got through: 0 clean, 2
// finished with failed items (named in the closing summary), 1 failed or
// never started. The faults here are refused at once, so no retry waits.
TEST_F(CliSync, EstadoDeSalidaYResumenFinal) {
    struct Caso {
        const char* nombre;
        std::function<void(emulador::InyectorFallos&)> armar;
        int estado;
        std::vector<std::string> en_salida;
        std::set<std::string> en_respaldo;
    };
    const Caso casos[] = {
        {"limpia",
         [](emulador::InyectorFallos&) {},
         0,
         {"Resumen: 2 elementos procesados, 0 elementos con error."},
         {"a.txt", "sub"}},
        // One upload refused: the run ends, lists the file and exits 2
        // (folder creations do not go through the upload address).
        {"una subida rechazada",
         [](emulador::InyectorFallos& f) {
             f.fallar_siguientes(emulador::TipoPeticion::SUBIDA, 400, 1);
         },
         2,
         {"Resumen: 1 elementos procesados, 1 elementos con error.", "a.txt: HTTP 400"},
         {"sub"}},
        // The destination cannot even be looked up: the run fails.
        {"destino inalcanzable",
         [](emulador::InyectorFallos& f) {
             f.fallar_siguientes(emulador::TipoPeticion::LISTAR, 400, 1);
         },
         1,
         {"[Error Crítico] Fallo en motor de sincronización: HTTP 400"},
         {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        for (const auto& e : entorno_.almacen().buscar_por_nombre("Respaldo")) {
            entorno_.almacen().borrar(e.id);
        }
        fs::remove(datos_ + "/sync_cache.json");
        fs::remove(datos_ + "/sync_folders.json");
        entorno_.emulador().fallos().limpiar();
        caso.armar(entorno_.emulador().fallos());

        // One worker, so the refused upload is the first one planned (a.txt).
        std::string salida;
        EXPECT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_), "--workers", "1"},
                           salida),
                  caso.estado)
            << salida;
        for (const auto& texto : caso.en_salida) {
            EXPECT_NE(salida.find(texto), std::string::npos) << texto << "\n" << salida;
        }
        auto destinos = entorno_.almacen().buscar_por_nombre("Respaldo");
        if (caso.en_respaldo.empty()) {
            EXPECT_TRUE(destinos.empty());
            EXPECT_EQ(salida.find("Resumen:"), std::string::npos) << salida;
        } else {
            ASSERT_EQ(destinos.size(), 1u) << salida;
            EXPECT_EQ(nombres_en(destinos[0].id), caso.en_respaldo);
        }
    }

    std::string ayuda;
    EXPECT_EQ(ejecutar({"sync", "--help"}, ayuda), 0);
    for (const char* texto : {"Estado de salida", "  0 ", "  2 ", "  1 "}) {
        EXPECT_NE(ayuda.find(texto), std::string::npos) << texto << "\n" << ayuda;
    }
    std::string mal;
    EXPECT_EQ(ejecutar({"sync", "--no-existe"}, mal), 1) << mal;
}

// What a run could not do or keep ends it with status 2 and is named: a sync
// folder that is not there, a cache that cannot be saved. A path given with
// --paths outside every sync folder is named too.
TEST_F(CliSync, CarpetasAusentesYCacheSinGuardarNoSonExito) {
    const std::string ausente = base_ + "/Desenchufado";
    nlohmann::ordered_json config = {
        {"carpetas",
         {{{"local", local_}, {"drive", "Respaldo"}}, {{"local", ausente}, {"drive", "Otro"}}}},
        {"ajustes", {{"exclusiones", "*.tmp"}}}};
    std::ofstream(datos_ + "/config_sync.json") << config.dump(4);
    fs::create_directories(datos_ + "/sync_cache.json");

    std::string salida;
    EXPECT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 2)
        << salida;
    EXPECT_NE(salida.find("[Advertencia] Carpeta sincronizada omitida: " + ausente),
              std::string::npos)
        << salida;
    EXPECT_NE(salida.find("[Error] No se pudo guardar la caché de sincronización"),
              std::string::npos)
        << salida;
    EXPECT_NE(salida.find("2 elementos procesados, 2 elementos con error."), std::string::npos)
        << salida;

    fs::remove_all(datos_ + "/sync_cache.json");
    const std::string fuera = base_ + "/suelto.txt";
    std::ofstream(fuera) << "suelto";
    EXPECT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_), "--paths",
                        QString::fromStdString(fuera)},
                       salida),
              0)
        << salida;
    EXPECT_NE(
        salida.find("[Advertencia] Ruta fuera de las carpetas sincronizadas, se omite: " + fuera),
        std::string::npos)
        << salida;
    EXPECT_TRUE(entorno_.almacen().buscar_por_nombre("suelto.txt").empty());
}

TEST_F(CliSync, SinCredencialExplicaComoEntrarYNoAbreNavegador) {
    fs::remove(datos_ + "/token.pickle");
    std::string salida;
    EXPECT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 1);
    EXPECT_NE(salida.find("velmolark-cli login"), std::string::npos) << salida;
    EXPECT_TRUE(entorno_.almacen().buscar_por_nombre("Respaldo").empty());
}

// Whatever the layout, none of the program's own files reaches Drive: the data
// directory and the per-user folder inside a sync folder (a home folder), the
// data directory as the sync folder itself, and both reached through a link.
TEST_F(CliSync, LosArchivosPropiosDelProgramaNuncaSeSuben) {
    std::ofstream(datos_ + "/credentials.json") << R"({"installed": {"client_id": "x"}})";
    fs::create_directories(base_ + "/local/Brookvale Enterprise");
    std::ofstream(base_ + "/local/Brookvale Enterprise/token.pickle") << "de otra version";
    ASSERT_TRUE(fs::exists(base_ + "/local/VelmoLark Enterprise/clave_maestra.key"));
    fs::create_directory_symlink(base_, base_ + "/enlace");

    struct Caso {
        const char* drive;
        std::string local;
        const char* del_usuario;
    };
    const Caso casos[] = {
        {"Casa", base_, "en_casa.txt"},
        {"SoloDatos", datos_, "informe.txt"},
        {"PorEnlace", base_ + "/enlace", "enlazado.txt"},
    };
    const char* const propios[] = {
        "token.pickle",         "clave_maestra.key",    "credentials.json",
        "config_sync.json",     "sync_cache.json",      "sync_folders.json",
        "VelmoLark Enterprise", "Brookvale Enterprise", "datos"};
    for (const auto& caso : casos) {
        // A file of the user's beside the program's, which must be uploaded.
        std::ofstream(caso.local + "/" + caso.del_usuario) << caso.drive;
        nlohmann::ordered_json config = {
            {"carpetas", {{{"local", caso.local}, {"drive", caso.drive}}}}};
        std::ofstream(datos_ + "/config_sync.json") << config.dump(4);
        std::string salida;
        ASSERT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 0)
            << caso.drive << "\n"
            << salida;
        EXPECT_FALSE(entorno_.almacen().buscar_por_nombre(caso.del_usuario).empty())
            << caso.drive << "\n"
            << salida;
        for (const char* propio : propios) {
            for (const auto& elemento : entorno_.almacen().buscar_por_nombre(propio)) {
                EXPECT_TRUE(elemento.papelera) << caso.drive << ": " << propio << " in Drive";
            }
        }
    }
}

}  // namespace
