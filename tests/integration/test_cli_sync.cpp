#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "core/cache.h"
#include "support/entorno_drive.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

std::string leer_todo(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
}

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

    int ejecutar(const QStringList& argumentos, std::string& salida,
                 const std::string& directorio_trabajo = "",
                 const QProcessEnvironment& entorno = QProcessEnvironment::systemEnvironment()) {
        const QString programa = QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli");
        QProcess proceso;
        // These checks read the Spanish texts.
        QProcessEnvironment espanol = entorno;
        espanol.insert(QStringLiteral("LANG"), QStringLiteral("es_ES.UTF-8"));
        espanol.remove(QStringLiteral("LC_ALL"));
        espanol.remove(QStringLiteral("LC_MESSAGES"));
        proceso.setProcessEnvironment(espanol);
        if (!directorio_trabajo.empty()) {
            proceso.setWorkingDirectory(QString::fromStdString(directorio_trabajo));
        }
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
    EXPECT_EQ(ejecutar({"sync", "--no-existe"}, mal), 64) << mal;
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

// Stored files as a new user leaves them: the run says what is wrong, with
// the file and the reason, never crashes, and never takes the current
// directory for a sync folder. A bad cache entry costs that entry alone.
TEST_F(CliSync, ArchivosYEntradasMalas) {
    const std::string config = datos_ + "/config_sync.json";
    const std::string cache = datos_ + "/sync_cache.json";
    // A folder beside the data directory that no entry names: a run started
    // from it must not upload it.
    fs::create_directories(base_ + "/ajeno");
    std::ofstream(base_ + "/ajeno/privado.txt") << "no es de ninguna carpeta";
    const std::string buena = R"({"local": ")" + local_ + R"(", "drive": "Respaldo"})";
    const std::string entrada_fuera = R"("/fuera/x.txt": {"mtime": 1733412345.5, "size": 12, )"
                                      R"("id": "idx", "md5": null})";

    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        int salida;
        std::vector<std::string> textos;
        bool sube;
    };
    const Caso casos[] = {
        {"configuracion que es un directorio",
         [&] {
             fs::remove(config);
             fs::create_directory(config);
         },
         1,
         {"No se puede leer la configuración " + config, "es un directorio"},
         false},
        {"configuracion que no es JSON",
         [&] { std::ofstream(config) << "{\"carpetas\": [,"; },
         1,
         {"No se puede leer la configuración " + config, "no es JSON válido"},
         false},
        {"configuracion que no es un objeto",
         [&] { std::ofstream(config) << "[1, 2]"; },
         1,
         {"no contiene un objeto JSON"},
         false},
        {"local vacio",
         [&] { std::ofstream(config) << R"({"carpetas": [{"local": ""}]})"; },
         1,
         {R"([Configuración] Se omite una carpeta sin ruta local absoluta: {"local":""})",
          "No hay carpetas configuradas"},
         false},
        {"local que no es texto",
         [&] { std::ofstream(config) << R"({"carpetas": [{"local": 5}, )" + buena + "]}"; },
         0,
         {R"(Se omite una carpeta sin ruta local absoluta: {"local":5})"},
         true},
        {"local relativo",
         [&] { std::ofstream(config) << R"({"carpetas": [{"local": "ajeno"}]})"; },
         1,
         {R"(Se omite una carpeta sin ruta local absoluta: {"local":"ajeno"})"},
         false},
        {"cache con un numero fuera de rango",
         [&] {
             std::ofstream(config) << R"({"carpetas": [)" + buena + "]}";
             std::ofstream(cache) << "{" + entrada_fuera +
                                         R"(, "/fuera/y.txt": {"mtime": 1.0, "size": 1e19}})";
         },
         0,
         {"[Caché] Se descartaron 1 entradas no válidas de " + cache},
         true},
        {"cache con una entrada de otro tipo",
         [&] {
             std::ofstream(config) << R"({"carpetas": [)" + buena + "]}";
             std::ofstream(cache) << "{" + entrada_fuera +
                                         R"(, "/fuera/y.txt": {"mtime": 1.0, "size": true}})";
         },
         0,
         {"[Caché] Se descartaron 1 entradas no válidas de " + cache},
         true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        fs::remove_all(config);
        fs::remove(cache);
        for (const auto& e : entorno_.almacen().buscar_por_nombre("Respaldo")) {
            entorno_.almacen().borrar(e.id);
        }
        caso.preparar();
        std::string salida;
        EXPECT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida,
                           base_ + "/ajeno"),
                  caso.salida)
            << salida;
        for (const auto& texto : caso.textos) {
            EXPECT_NE(salida.find(texto), std::string::npos) << texto << "\n" << salida;
        }
        if (caso.textos.front().rfind("No se puede leer", 0) == 0) {
            EXPECT_EQ(salida.find("No hay carpetas configuradas"), std::string::npos) << salida;
        }
        EXPECT_EQ(entorno_.almacen().buscar_por_nombre("Respaldo").empty(), !caso.sube) << salida;
        EXPECT_TRUE(entorno_.almacen().buscar_por_nombre("privado.txt").empty()) << salida;
        if (std::string(caso.nombre).rfind("cache", 0) == 0) {
            // The good entries of the cache survived the bad one.
            auto leida = cargar_mapa_archivos(cache);
            ASSERT_EQ(leida.count("/fuera/x.txt"), 1u);
            EXPECT_EQ(leida["/fuera/x.txt"].mtime, 1733412345.5);
            EXPECT_EQ(leida["/fuera/x.txt"].size, 12);
        }
    }
}

// Every command honours --data-dir and refuses what it does not know.
TEST_F(CliSync, TodasLasOrdenesUsanElMismoDirectorioDeDatos) {
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("VELMOLARK_DATA_DIR", QString::fromStdString(base_ + "/otro"));
    entorno.remove("DISPLAY");
    entorno.remove("WAYLAND_DISPLAY");
    const QString dir = QString::fromStdString(datos_);
    std::string salida;

    EXPECT_EQ(ejecutar({"status", "--data-dir", dir}, salida, "", entorno), 0) << salida;
    EXPECT_NE(salida.find("credencial guardada en " + datos_ + "/token.pickle"), std::string::npos)
        << salida;
    // A stored, valid credential: login only confirms it, in the same place.
    EXPECT_EQ(ejecutar({"login", "--data-dir", dir}, salida, "", entorno), 0) << salida;
    EXPECT_NE(salida.find("credencial guardada en " + datos_ + "/token.pickle"), std::string::npos)
        << salida;
    EXPECT_EQ(ejecutar({"sync", "--data-dir", dir}, salida, "", entorno), 0) << salida;
    EXPECT_FALSE(fs::exists(base_ + "/otro/token.pickle"));

    // Without the option they all take VELMOLARK_DATA_DIR, which is empty.
    EXPECT_EQ(ejecutar({"status"}, salida, "", entorno), 1) << salida;
    EXPECT_NE(salida.find("sin sesión en " + base_ + "/otro"), std::string::npos) << salida;

    struct Caso {
        QStringList argumentos;
        const char* uso;
    };
    const Caso casos[] = {
        {{"status", "--bogus"}, "Uso: velmolark-cli status"},
        {{"status", "--data-dir"}, "Uso: velmolark-cli status"},
        {{"login", "--data-dir", dir, "extra"}, "Uso: velmolark-cli login"},
        {{"sync", "--bogus"}, "Uso: velmolark-cli sync"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(ejecutar(caso.argumentos, salida, "", entorno), 64) << salida;
        EXPECT_NE(salida.find(caso.uso), std::string::npos) << salida;
    }
}

// A name with a newline or escape sequences is shown escaped in the per-file
// lines, and reaches Drive exact.
TEST_F(CliSync, NombresConCaracteresDeControlSeMuestranEscapados) {
    const std::string nombre = "linea\nfalsa \x1b[31mrojo\u009b.txt";
    std::ofstream(local_ + "/" + nombre) << "x";
    std::string salida;
    // The line that names the file comes with -v.
    ASSERT_EQ(ejecutar({"sync", "-v", "--data-dir", QString::fromStdString(datos_)}, salida), 0)
        << salida;
    EXPECT_NE(salida.find("linea\\nfalsa \\x1b[31mrojo\\u009b.txt"), std::string::npos) << salida;
    EXPECT_EQ(salida.find('\x1b'), std::string::npos);
    EXPECT_EQ(salida.find("\nfalsa"), std::string::npos);
    EXPECT_EQ(entorno_.almacen().buscar_por_nombre(nombre).size(), 1u);
}

// A headless run keeps the credential file current and protected: a plain
// file of an earlier release with an expired token is renewed once, stored
// protected with mode 0600, and the next run uses it without renewing again.
// A refusal by the token endpoint ends the run with the sign-in hint.
TEST_F(CliSync, CredencialCaducadaSeRenuevaYQuedaProtegida) {
    auto& emu = entorno_.emulador();
    DatosCredencial viejo = entorno_.credenciales()->instantanea();
    viejo.expiry = reloj_real() - 100;
    {
        std::ofstream plano(datos_ + "/token.pickle", std::ios::binary | std::ios::trunc);
        plano << viejo.a_json().dump();
    }
    fs::permissions(datos_ + "/token.pickle", fs::perms(0644));
    emu.registro().limpiar();

    std::string salida;
    ASSERT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 0)
        << salida;
    EXPECT_EQ(emu.registro().contar(emulador::TOKEN), 1u);
    const std::string guardado = leer_todo(datos_ + "/token.pickle");
    EXPECT_EQ(guardado.rfind("VELMO_SECURE_DPAPI_V1:", 0), 0u);
    EXPECT_EQ(fs::status(datos_ + "/token.pickle").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto leido = DatosCredencial::desde_json(
        nlohmann::json::parse(leer_archivo_protegido(datos_ + "/token.pickle"), nullptr, false));
    ASSERT_TRUE(leido);
    EXPECT_NE(leido->token, viejo.token);
    for (const std::string& secreto : {viejo.token, leido->token, viejo.refresh_token}) {
        EXPECT_EQ(guardado.find(secreto), std::string::npos) << "a token in the clear";
    }

    ASSERT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 0)
        << salida;
    EXPECT_EQ(emu.registro().contar(emulador::TOKEN), 1u) << "the stored token was still valid";

    // Now Google refuses the grant: exit 1, the sign-in hint, no browser.
    DatosCredencial revocado = *leido;
    revocado.expiry = reloj_real() - 100;
    ASSERT_TRUE(guardar_archivo_protegido(datos_ + "/token.pickle", revocado.a_json().dump()));
    emu.oauth().revocar_token_refresco(revocado.refresh_token);
    EXPECT_EQ(ejecutar({"sync", "--data-dir", QString::fromStdString(datos_)}, salida), 1);
    EXPECT_NE(salida.find("velmolark-cli login --data-dir"), std::string::npos) << salida;
    EXPECT_FALSE(fs::exists(datos_ + "/token.pickle"));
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
    const char* const propios[] = {"token.pickle",
                                   "clave_maestra.key",
                                   "credentials.json",
                                   "config_sync.json",
                                   "sync_cache.json",
                                   "sync_folders.json",
                                   "VelmoLark Enterprise",
                                   "Brookvale Enterprise",
                                   "datos",
                                   "resultados_carpetas.json",
                                   "historial_ejecuciones.json"};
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

// Each run leaves a record a person or a script can read back: what started
// it, what it did and the first failures with a cause; no secret in it.
TEST_F(CliSync, HistoryCuentaCadaEjecucionParaPersonasYScripts) {
    const QString datos = QString::fromStdString(datos_);
    std::string salida;
    ASSERT_EQ(ejecutar({"history", "--data-dir", datos}, salida), 0) << salida;
    EXPECT_NE(salida.find("Aún no hay ejecuciones"), std::string::npos) << salida;

    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 0) << salida;
    std::ofstream(local_ + "/a.txt") << "uno cambiado";
    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 0) << salida;
    // c.txt is refused for good.
    std::ofstream(local_ + "/c.txt") << "tres";
    entorno_.emulador().fallos().fallar_siguientes(emulador::TipoPeticion::SUBIDA, 400, 1);
    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 2) << salida;

    ASSERT_EQ(ejecutar({"history", "--json", "--data-dir", datos}, salida), 0) << salida;
    const nlohmann::json lista = nlohmann::json::parse(salida, nullptr, false);
    ASSERT_TRUE(lista.is_array()) << salida;
    ASSERT_EQ(lista.size(), 3u);
    const nlohmann::json& primera = lista[0];
    EXPECT_EQ(primera["trigger"], "manual");
    EXPECT_EQ(primera["full_scan"], true);
    EXPECT_EQ(primera["result"], "ok");
    EXPECT_EQ(primera["uploaded"], 2);
    EXPECT_EQ(primera["updated"], 0);
    EXPECT_EQ(primera["failed"], 0);
    EXPECT_TRUE(primera["bytes"].is_number_integer());
    EXPECT_EQ(primera["bytes"], 6);
    EXPECT_EQ(lista[1]["uploaded"], 0);
    EXPECT_EQ(lista[1]["updated"], 1);
    EXPECT_EQ(lista[1]["bytes"], 12);
    const nlohmann::json& tercera = lista[2];
    EXPECT_EQ(tercera["result"], "with_failures");
    EXPECT_EQ(tercera["uploaded"], 0);
    EXPECT_EQ(tercera["failed"], 1);
    ASSERT_EQ(tercera["failures"].size(), 1u);
    EXPECT_EQ(tercera["failures"][0]["path"], local_ + "/c.txt");
    EXPECT_EQ(tercera["failures"][0]["cause"], "other");
    EXPECT_LE(tercera["start"].get<std::string>(), tercera["end"].get<std::string>());
    // ISO 8601 with the offset, so a script in another zone reads it right.
    const std::string inicio = tercera["start"];
    EXPECT_TRUE(inicio.size() >= 20 && (inicio.back() == 'Z' || inicio[inicio.size() - 3] == ':'))
        << inicio;

    ASSERT_EQ(ejecutar({"history", "--limit", "1", "--data-dir", datos}, salida), 0) << salida;
    EXPECT_NE(salida.find("terminó con errores"), std::string::npos) << salida;
    EXPECT_NE(salida.find("1 con error"), std::string::npos) << salida;
    EXPECT_EQ(salida.find("correcta"), std::string::npos) << "only the last run: " << salida;

    const std::string historial = leer_todo(datos_ + "/historial_ejecuciones.json");
    const auto credencial = entorno_.credenciales()->instantanea();
    EXPECT_EQ(historial.find(credencial.refresh_token), std::string::npos);
    EXPECT_EQ(historial.find(credencial.token), std::string::npos);

    EXPECT_EQ(ejecutar({"history", "--limit", "0", "--data-dir", datos}, salida), 64) << salida;
}

// `explain` says, for one file, what the next run decides and why, from the
// configuration and the cache; a table of the answers a user meets.
TEST_F(CliSync, ExplainDiceQueHariaLaProximaEjecucionYPorQue) {
    const QString datos = QString::fromStdString(datos_);
    std::string salida;
    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 0) << salida;
    ASSERT_EQ(
        ejecutar({"settings", "set", "exclusions", "sub, *.tmp", "--data-dir", datos}, salida), 0)
        << salida;
    std::ofstream(local_ + "/nuevo.txt") << "nuevo";
    std::ofstream(local_ + "/igual.txt") << "igual";
    std::ofstream(local_ + "/otro.txt") << "otro";
    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 0) << salida;
    std::ofstream(local_ + "/nuevo2.txt") << "aun no";
    std::ofstream(local_ + "/a.txt") << "uno mas largo";
    // Same bytes, a later time: a copy that did not keep the time.
    const auto despues = fs::last_write_time(local_ + "/igual.txt") + std::chrono::hours(1);
    std::ofstream(local_ + "/igual.txt") << "igual";
    fs::last_write_time(local_ + "/igual.txt", despues);
    // Same size, other bytes.
    std::ofstream(local_ + "/otro.txt") << "OTRO";
    fs::last_write_time(local_ + "/otro.txt", despues);

    struct Caso {
        std::string ruta;
        int estado;
        const char* texto;
    };
    const Caso casos[] = {
        {local_ + "/nuevo.txt", 0, "está al día (mismo tamaño, 5 bytes"},
        {local_ + "/nuevo2.txt", 0, "aún no se ha subido desde aquí"},
        {local_ + "/a.txt", 0, "su tamaño cambió desde que se subió (3 → 13 bytes)"},
        {local_ + "/igual.txt", 0, "su contenido es el mismo que se subió (MD5 "},
        {local_ + "/otro.txt", 0, "su contenido cambió aunque su tamaño es el mismo"},
        {local_ + "/sub/b.txt", 0, "/sub coincide con la exclusión «sub»"},
        {local_ + "/borrador.tmp", 0, "temporal, de bloqueo o del propio programa"},
        {local_ + "/sub", 0, "coincide con la exclusión «sub»"},
        {local_ + "/falta.txt", 1, "no existe o no se puede leer"},
        {base_ + "/fuera.txt", 1, "no está dentro de ninguna carpeta sincronizada"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.ruta);
        EXPECT_EQ(
            ejecutar({"explain", QString::fromStdString(caso.ruta), "--data-dir", datos}, salida),
            caso.estado);
        EXPECT_NE(salida.find(caso.texto), std::string::npos) << salida;
    }
    // A relative path is taken from where the command runs.
    EXPECT_EQ(ejecutar({"explain", "a.txt", "--data-dir", datos}, salida, local_), 0);
    EXPECT_NE(salida.find("su tamaño cambió"), std::string::npos) << salida;
    EXPECT_EQ(ejecutar({"explain", "--data-dir", datos}, salida), 64) << salida;

    // Explaining changed nothing: the next run uploads exactly what it said.
    entorno_.emulador().registro().limpiar();
    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 0) << salida;
    EXPECT_EQ(entorno_.emulador().registro().contar(emulador::TipoPeticion::SUBIDA), 3u) << salida;
}

// `sync --dry-run` plans as a run does, against Drive's real listings, and
// writes nothing anywhere; what it prints is what the next run does.
TEST_F(CliSync, DryRunDiceLoQueHariaYNoEscribeNada) {
    const QString datos = QString::fromStdString(datos_);
    using emulador::TipoPeticion;
    const unsigned escrituras = TipoPeticion::CREAR | TipoPeticion::ACTUALIZAR |
                                TipoPeticion::SUBIDA | TipoPeticion::BORRAR |
                                TipoPeticion::COPIAR;
    std::string salida;
    ASSERT_EQ(ejecutar({"sync", "--dry-run", "--data-dir", datos}, salida), 0) << salida;
    for (const std::string& linea :
         {"crear carpeta en Drive: " + local_, "crear carpeta en Drive: " + local_ + "/sub",
          "subir (nuevo): " + local_ + "/a.txt", "subir (nuevo): " + local_ + "/sub/b.txt",
          std::string("Simulación: 2 carpetas por crear, 2 subidas, 0 actualizaciones")}) {
        EXPECT_NE(salida.find(linea), std::string::npos) << linea << "\n" << salida;
    }
    EXPECT_EQ(salida.find("borrador.tmp"), std::string::npos) << salida;
    EXPECT_EQ(entorno_.emulador().registro().contar(escrituras), 0u);
    EXPECT_TRUE(entorno_.almacen().buscar_por_nombre("Respaldo").empty());
    EXPECT_FALSE(fs::exists(datos_ + "/sync_cache.json"));
    EXPECT_FALSE(fs::exists(datos_ + "/historial_ejecuciones.json"));

    ASSERT_EQ(ejecutar({"sync", "--data-dir", datos}, salida), 0) << salida;
    std::ofstream(local_ + "/a.txt") << "uno, más largo";
    std::ofstream(local_ + "/c.txt") << "tres";
    fs::remove(local_ + "/sub/b.txt");
    const std::string cache_antes = leer_todo(datos_ + "/sync_cache.json");
    entorno_.emulador().registro().limpiar();
    ASSERT_EQ(ejecutar({"sync", "--mirror", "--dry-run", "--data-dir", datos}, salida), 0)
        << salida;
    for (const std::string& linea :
         {"actualizar (cambió el tamaño): " + local_ + "/a.txt",
          "subir (nuevo): " + local_ + "/c.txt", std::string("A la papelera de Drive:\n  b.txt"),
          std::string("Simulación: 0 carpetas por crear, 1 subidas, 1 actualizaciones, 0 movidos "
                      "o copiados en Drive, 1 a la papelera.")}) {
        EXPECT_NE(salida.find(linea), std::string::npos) << linea << "\n" << salida;
    }
    EXPECT_EQ(entorno_.emulador().registro().contar(escrituras), 0u);
    EXPECT_EQ(leer_todo(datos_ + "/sync_cache.json"), cache_antes);

    // The real run does just that.
    ASSERT_EQ(ejecutar({"sync", "--mirror", "--data-dir", datos}, salida), 0) << salida;
    EXPECT_EQ(entorno_.emulador().registro().contar(TipoPeticion::SUBIDA), 2u);
    const auto respaldo = entorno_.almacen().buscar_por_nombre("Respaldo");
    ASSERT_EQ(respaldo.size(), 1u);
    EXPECT_EQ(nombres_en(respaldo[0].id), (std::set<std::string>{"a.txt", "c.txt", "sub"}));

    EXPECT_EQ(ejecutar({"sync", "--dry-run", "--paths", QString::fromStdString(local_),
                        "--data-dir", datos},
                       salida),
              64)
        << salida;
}

}  // namespace
