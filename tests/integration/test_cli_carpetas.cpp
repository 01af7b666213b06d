/*
 * Starts the built velmolark-cli as a child process and checks its exit status, its printed text,
 * the JSON files in the data directory and the items in an emulated Drive. The fixture prepares a
 * temporary home with a credential and a small local tree, and its helpers run commands and look
 * up Drive children by name. Runs within a test build on what earlier ones stored, so the order of
 * the steps matters. The expected statuses are 0 for success, 1 for a command that was understood
 * but could not be carried out, and 64 for a faulty command line.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "core/bloqueo_datos.h"
#include "support/entorno_drive.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Reads in binary so that comparisons before and after a command are exact to the byte. A file
// that cannot be opened gives an empty string, not an error, so a check that some text is absent
// also passes when the file does not exist.
std::string leer_todo(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
}

bool contiene(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// `folders` and `settings` as a user runs them: the real program against the
// emulator, on a data directory with a stored credential.
class CliCarpetas : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no command runs without
        // a valid directory or, further down, without the stored credential.
        ASSERT_TRUE(tmp_.isValid());
        base_ = tmp_.path().toStdString();
        datos_ = base_ + "/datos";
        local_ = base_ + "/Fotos de niño";
        fs::create_directories(datos_);
        fs::create_directories(local_ + "/sub");
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before a child process looks at it. The other one-line writes in these tests rely on the
        // same thing.
        std::ofstream(local_ + "/a.txt") << "uno";
        std::ofstream(local_ + "/sub/b.txt") << "dos";
        // Set in the test process itself; the children receive it because entorno_proceso() starts
        // from a copy of the current environment. TearDown removes it again so that it does not
        // leak into later tests.
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(base_ + "/local"));
        ASSERT_TRUE(guardar_archivo_protegido(
            datos_ + "/token.pickle", entorno_.credenciales()->instantanea().a_json().dump()));
    }

    void TearDown() override { qunsetenv("LOCALAPPDATA"); }

    QProcessEnvironment entorno_proceso(const QString& idioma = QStringLiteral("es_ES.UTF-8")) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        // LC_ALL and LC_MESSAGES take precedence over LANG, so values left from the shell that
        // runs the tests would override the language requested here.
        entorno.remove(QStringLiteral("LC_ALL"));
        entorno.remove(QStringLiteral("LC_MESSAGES"));
        entorno.insert(QStringLiteral("LANG"), idioma);
        // Makes base_ the home folder of the child. The refusal to sync the whole personal folder
        // depends on this, since that test passes base_ as the folder to add.
        entorno.insert(QStringLiteral("HOME"), QString::fromStdString(base_));
        entorno.insert(QStringLiteral("VELMOLARK_ESPERA_BLOQUEO_MS"), QStringLiteral("300"));
        return entorno;
    }

    // Takes the arguments by value because it appends --data-dir to its own copy. The output is
    // all of stdout followed by all of stderr, so the order in which lines of the two streams were
    // written is lost. The two-minute wait is checked with EXPECT because the ASSERT macros need a
    // function that returns void.
    int ejecutar(QStringList argumentos, std::string& salida, const QProcessEnvironment& entorno) {
        argumentos << QStringLiteral("--data-dir") << QString::fromStdString(datos_);
        QProcess proceso;
        proceso.setProcessEnvironment(entorno);
        proceso.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli"), argumentos);
        EXPECT_TRUE(proceso.waitForFinished(120000));
        salida = proceso.readAllStandardOutput().toStdString() +
                 proceso.readAllStandardError().toStdString();
        return proceso.exitCode();
    }
    int ejecutar(const QStringList& argumentos, std::string& salida) {
        return ejecutar(argumentos, salida, entorno_proceso());
    }

    // Names of the children outside the trash. Being a set, it shows two children of the same name
    // as one; hijo() is the helper that notices duplicates.
    std::set<std::string> nombres_en(const std::string& id) {
        std::set<std::string> nombres;
        for (const auto& e : entorno_.almacen().hijos(id)) {
            if (!e.papelera) {
                nombres.insert(e.nombre);
            }
        }
        return nombres;
    }

    // The one folder of that name below `padre`.
    std::string hijo(const std::string& padre, const std::string& nombre) {
        // Stays empty when nothing matches, which callers must check before using the id as a
        // parent. The match is by name alone, so a file of that name would count too.
        std::string id;
        for (const auto& e : entorno_.almacen().hijos(padre)) {
            if (!e.papelera && e.nombre == nombre) {
                EXPECT_TRUE(id.empty()) << "two folders named " << nombre;
                id = e.id;
            }
        }
        return id;
    }

    // Members are destroyed in reverse order, so the emulated environment declared first outlives
    // the temporary directory.
    EntornoDriveEmulado entorno_;
    QTemporaryDir tmp_;
    std::string base_;
    std::string datos_;
    std::string local_;
};

TEST_F(CliCarpetas, AgregarConRutaDriveAnidadaYSincronizar) {
    // Quotes and "ñ" go through the Drive query language escaped.
    const std::string ruta_drive = "Copias \"Año 2026\"/O'Brien ñ/Final";
    std::string salida;
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(local_), "--drive",
                        QString::fromStdString(ruta_drive)},
                       salida),
              0)
        << salida;
    EXPECT_TRUE(contiene(salida, "Carpeta conectada: " + local_)) << salida;

    // Descends one level at a time, which proves that only the slashes split the path: the double
    // quotes, the apostrophe and the ñ must arrive as part of the folder names.
    const std::string a = hijo("root", "Copias \"Año 2026\"");
    ASSERT_FALSE(a.empty());
    const std::string b = hijo(a, "O'Brien ñ");
    ASSERT_FALSE(b.empty());
    const std::string c = hijo(b, "Final");
    ASSERT_FALSE(c.empty());

    // A second add of the same path finds the folders instead of doubling them.
    const std::string otra = base_ + "/Otra";
    fs::create_directories(otra);
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(otra), "--drive",
                        "Copias \"Año 2026\"/O'Brien ñ/Otra"},
                       salida),
              0)
        << salida;
    // Looks under the id found after the first add. Had the second add created its own copies of
    // the parents, "Otra" would hang from another id and this set would hold just "Final".
    EXPECT_EQ(nombres_en(b), (std::set<std::string>{"Final", "Otra"}));
    // Added again without a destination, a listed folder keeps its own.
    const std::string antes = leer_todo(datos_ + "/config_sync.json");
    // Without --drive a new folder would go to one of its own name at the root, so an unchanged
    // configuration file shows that the default did not replace the stored destination.
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(local_)}, salida), 0) << salida;
    EXPECT_TRUE(contiene(salida, "conserva su destino")) << salida;
    EXPECT_EQ(leer_todo(datos_ + "/config_sync.json"), antes);

    ASSERT_EQ(ejecutar({"sync"}, salida), 0) << salida;
    EXPECT_EQ(nombres_en(c), (std::set<std::string>{"a.txt", "sub"})) << salida;

    ASSERT_EQ(ejecutar({"folders", "list"}, salida), 0) << salida;
    EXPECT_TRUE(contiene(salida, local_)) << salida;
    EXPECT_TRUE(contiene(salida, "Mi unidad / Copias \"Año 2026\" / O'Brien ñ / Final")) << salida;
    EXPECT_TRUE(contiene(salida, "google_drive")) << salida;
    EXPECT_TRUE(contiene(salida, "correcto")) << salida;

    const json config = json::parse(leer_todo(datos_ + "/config_sync.json"));
    // Two entries, local_ and then otra, in the order they were added. The entry keeps the id of
    // the last folder of the path and only its name, "Final"; the full path shown by the listing
    // is not what is stored in "drive".
    ASSERT_EQ(config["carpetas"].size(), 2u);
    EXPECT_EQ(config["carpetas"][0]["id_drive"], c);
    EXPECT_EQ(config["carpetas"][0]["drive"], "Final");
}

TEST_F(CliCarpetas, QuitarLuegoSincronizarNoTocaNada) {
    std::string salida;
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(local_)}, salida), 0) << salida;
    ASSERT_EQ(ejecutar({"sync"}, salida), 0) << salida;
    // The default destination: a folder of the same name at the root.
    const std::string destino = hijo("root", "Fotos de niño");
    ASSERT_FALSE(destino.empty()) << salida;
    // Guards the checks after the removal: if the cache had never mentioned the file, finding no
    // trace of it later would prove nothing.
    ASSERT_TRUE(contiene(leer_todo(datos_ + "/sync_cache.json"), local_ + "/a.txt"));

    // The trailing slash is deliberate: the folder was added without one, and both spellings must
    // name the same entry.
    ASSERT_EQ(ejecutar({"folders", "remove", QString::fromStdString(local_ + "/")}, salida), 0)
        << salida;
    EXPECT_FALSE(contiene(leer_todo(datos_ + "/sync_cache.json"), local_)) << "file entries";
    EXPECT_FALSE(contiene(leer_todo(datos_ + "/sync_folders.json"), local_)) << "folder ids";
    EXPECT_TRUE(json::parse(leer_todo(datos_ + "/config_sync.json"))["carpetas"].empty());

    // One changed file and one new file, so a sync that still knew the folder would have something
    // to upload.
    std::ofstream(local_ + "/a.txt") << "cambiado";
    std::ofstream(local_ + "/nuevo.txt") << "nuevo";
    // Drops the requests of the earlier add and sync, so that the count below covers the next run
    // alone.
    entorno_.emulador().registro().limpiar();
    EXPECT_EQ(ejecutar({"sync"}, salida), 1) << "no folders left: nothing to run\n" << salida;
    EXPECT_EQ(entorno_.emulador().registro().contar(emulador::SUBIDA | emulador::CREAR |
                                                    emulador::ACTUALIZAR),
              0u)
        << salida;
    // Removing the folder from the list leaves what was already uploaded in Drive, and nuevo.txt
    // must not appear there.
    EXPECT_EQ(nombres_en(destino), (std::set<std::string>{"a.txt", "sub"}));

    EXPECT_EQ(ejecutar({"folders", "remove", QString::fromStdString(local_)}, salida), 1);
    EXPECT_TRUE(contiene(salida, "no es una carpeta sincronizada")) << salida;
}

// The window's refusals, with its messages; a refused folder changes neither
// the file nor Drive.
TEST_F(CliCarpetas, RechazosDeLaVentana) {
    std::string salida;
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(local_)}, salida), 0) << salida;
    // Both baselines are taken after the first add, so they already include its configuration
    // entry and the destination it created in Drive.
    const std::string antes = leer_todo(datos_ + "/config_sync.json");
    const std::size_t elementos = entorno_.almacen().cantidad();
    fs::create_directories(local_ + "/sub/dentro");

    struct Caso {
        std::string ruta;
        std::string mensaje;
    };
    // base_ also contains the folder already listed, yet the message expected for it is the one
    // about the personal folder, so that check has to win over the one for nested folders.
    const Caso casos[] = {
        {"/", "No se puede sincronizar la raíz del sistema de archivos"},
        {base_, "No se puede sincronizar la carpeta personal completa"},
        {local_ + "/sub", "ya está dentro de la carpeta sincronizada " + local_},
        {base_ + "/no-existe", "no es una carpeta existente"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.ruta);
        // The destination X/Y does not exist in Drive, so creating it before validating the local
        // folder would raise the item count compared below.
        EXPECT_EQ(ejecutar({"folders", "add", QString::fromStdString(caso.ruta), "--drive", "X/Y"},
                           salida),
                  1);
        EXPECT_TRUE(contiene(salida, caso.mensaje)) << salida;
        EXPECT_EQ(leer_todo(datos_ + "/config_sync.json"), antes);
        EXPECT_EQ(entorno_.almacen().cantidad(), elementos) << "nothing created in Drive";
    }
    // A folder around a listed one, in English this time.
    const std::string padre = base_ + "/fuera";
    fs::create_directories(padre);
    fs::rename(local_, padre + "/Fotos");
    json config = json::parse(antes);
    config["carpetas"][0]["local"] = padre + "/Fotos";
    std::ofstream(datos_ + "/config_sync.json") << config.dump(4);
    EXPECT_EQ(ejecutar({"folders", "add", QString::fromStdString(padre)}, salida,
                       entorno_proceso(QStringLiteral("en_US.UTF-8"))),
              1);
    EXPECT_TRUE(contiene(salida, "contains the sync folder " + padre + "/Fotos")) << salida;
}

TEST_F(CliCarpetas, AjustesMuestraCambiaYRechaza) {
    const std::string ruta = datos_ + "/config_sync.json";
    std::string salida;
    // No configuration file exists yet at this point, so the values listed are the defaults.
    ASSERT_EQ(ejecutar({"settings"}, salida), 0) << salida;
    // No language configured: the messages follow the system's.
    for (const char* linea : {"mirror = off", "workers = 5", "language = el del sistema (es)",
                              "interval = 60", "upload-limit = off", "trash-limit = 100"}) {
        EXPECT_TRUE(contiene(salida, linea)) << linea << "\n" << salida;
    }

    // Written as the window's controls hold them.
    struct Cambio {
        const char* clave;
        const char* valor;
        const char* miembro;
        json guardado;
    };
    // The rows run in order on the same file. The stored form often differs from the typed one:
    // workers 3 becomes "x3", interval 15 becomes "15 minutos", and 800000 without a suffix
    // becomes "800000 B/s". For the trash, "0" is a real limit kept as "0", while off is stored as
    // "Sin límite".
    const Cambio cambios[] = {
        {"mirror", "on", "modo_espejo", true},
        {"workers", "3", "hilos_velocidad", "x3"},
        {"notifications", "off", "notificaciones", false},
        {"exclusions", "*.bak, cache", "exclusiones", "*.bak, cache"},
        {"interval", "15", "frecuencia", "15 minutos"},
        // The window's own choices, or a value it then adds to its list.
        {"upload-limit", "2M", "ancho_banda", "2 MB/s"},
        {"upload-limit", "512K", "ancho_banda", "512 KB/s"},
        {"upload-limit", "800000", "ancho_banda", "800000 B/s"},
        {"upload-limit", "off", "ancho_banda", "Sin límite (Máxima velocidad)"},
        {"trash-limit", "250", "limite_papelera", "250"},
        {"trash-limit", "off", "limite_papelera", "Sin límite"},
        {"trash-limit", "0", "limite_papelera", "0"},
    };
    for (const Cambio& cambio : cambios) {
        SCOPED_TRACE(cambio.clave);
        ASSERT_EQ(ejecutar({"settings", "set", cambio.clave, cambio.valor}, salida), 0) << salida;
        // The comparison includes the JSON type: "250" must be a string, and true and false must
        // be booleans.
        EXPECT_EQ(json::parse(leer_todo(ruta))["ajustes"][cambio.miembro], cambio.guardado);
    }
    // Other members survive a change.
    json documento = json::parse(leer_todo(ruta));
    // The braces give the array [1, 2], because the elements are not key and value pairs.
    documento["miembro_futuro"] = {1, 2};
    std::ofstream(ruta) << documento.dump(4);
    ASSERT_EQ(ejecutar({"settings", "set", "language", "en"}, salida), 0) << salida;
    // The run starts with a Spanish system language, yet the confirmation is already in English:
    // the new language applies to the reply of the command that sets it.
    EXPECT_TRUE(contiene(salida, "language = en (saved)")) << salida;
    documento = json::parse(leer_todo(ruta));
    // The language sits at the top level of the document, not inside "ajustes" like the settings
    // in the table above.
    EXPECT_EQ(documento["idioma"], "en");
    EXPECT_EQ(documento["miembro_futuro"], json({1, 2}));

    // Refused with the valid choices; the file keeps every byte.
    const std::string antes = leer_todo(ruta);
    struct Rechazo {
        QStringList argumentos;
        std::string texto;
    };
    // Stored forms are not valid input: "x3" and "Sin límite" are what the file holds, but the
    // command refuses them. Nor are there synonyms for on and off. A limit of 0 is refused for
    // uploads although the trash accepts it. The last row lacks its value and must get the usage
    // line. English is the configured language by now.
    const Rechazo rechazos[] = {
        {{"settings", "set", "workers", "11"}, "1 … 10"},
        {{"settings", "set", "workers", "x3"}, "1 … 10"},
        {{"settings", "set", "mirror", "quizas"}, "on, off"},
        {{"settings", "set", "mirror", "yes"}, "on, off"},
        {{"settings", "set", "mirror", "1"}, "on, off"},
        {{"settings", "set", "notifications", "true"}, "on, off"},
        {{"settings", "set", "language", "fr"}, "es, en"},
        {{"settings", "set", "interval", "7"}, "5, 15, 30, 60, 120, 360, 720, 1440"},
        {{"settings", "set", "upload-limit", "rapido"}, "512K, 4M, off"},
        {{"settings", "set", "upload-limit", "0"}, "512K, 4M, off"},
        {{"settings", "set", "trash-limit", "-3"}, "0 … 1000000, off"},
        {{"settings", "set", "trash-limit", "Sin límite"}, "0 … 1000000, off"},
        {{"settings", "set", "colour", "blue"},
         "exclusions, mirror, workers, language, notifications, schedule, interval, "
         "upload-limit, trash-limit"},
        {{"settings", "set", "mirror"}, "settings set KEY VALUE"},
    };
    for (const Rechazo& rechazo : rechazos) {
        SCOPED_TRACE(rechazo.argumentos.join(' ').toStdString());
        EXPECT_EQ(ejecutar(rechazo.argumentos, salida), 64);
        EXPECT_TRUE(contiene(salida, rechazo.texto)) << salida;
        EXPECT_EQ(leer_todo(ruta), antes);
    }

    // A file it cannot understand is left alone, not replaced by defaults.
    std::ofstream(ruta) << "{\"carpetas\": [";
    // The key and value are valid here, so the status is 1 for the unreadable file and not the 64
    // of a faulty command line.
    EXPECT_EQ(ejecutar({"settings", "set", "mirror", "off"}, salida), 1);
    EXPECT_EQ(leer_todo(ruta), "{\"carpetas\": [");
}

// Another process holding the data directory: a writer waits its short
// bounded time, then refuses naming the holder and changes nothing.
TEST_F(CliCarpetas, DirectorioOcupadoSeRechazaConElPid) {
    // The test process holds the lock itself, which is why the pid expected in the messages is its
    // own getpid(). A wait of 0 ms is enough because nothing else uses this fresh directory.
    BloqueoDirectorioDatos bloqueo(datos_);
    ASSERT_TRUE(bloqueo.adquirir(std::chrono::milliseconds(0)));
    std::string salida;
    for (const QStringList& argumentos :
         {QStringList{"settings", "set", "mirror", "on"},
          QStringList{"folders", "add", QString::fromStdString(local_)}, QStringList{"sync"}}) {
        SCOPED_TRACE(argumentos.join(' ').toStdString());
        EXPECT_EQ(ejecutar(argumentos, salida), 1);
        EXPECT_TRUE(contiene(salida, "(pid " + std::to_string(getpid()) + ")")) << salida;
    }
    // The fixture does not create this file, so its absence shows that neither the settings change
    // nor the folder add wrote before obtaining the lock.
    EXPECT_FALSE(fs::exists(datos_ + "/config_sync.json"));
    // Reading needs no lock.
    EXPECT_EQ(ejecutar({"folders", "list"}, salida), 0) << salida;
    EXPECT_EQ(ejecutar({"settings"}, salida), 0) << salida;

    bloqueo.liberar();
    // The first refused command now succeeds unchanged, which ties the refusals to the lock and
    // not to the arguments.
    EXPECT_EQ(ejecutar({"settings", "set", "mirror", "on"}, salida), 0) << salida;
}

}  // namespace

namespace {

// The help and the messages follow the system's language until one is
// configured; the exit statuses are listed in both.
TEST_F(CliCarpetas, AyudaYMensajesEnAmbosIdiomas) {
    struct Caso {
        QString lang;
        std::vector<std::string> ayuda;
        std::string desconocida;
    };
    // The fragments keep their leading spaces, so "  64" also checks the indentation of the status
    // list. Command names such as "folders add" and "watch" stay the same in both languages; only
    // the placeholders and descriptions change.
    const Caso casos[] = {
        {QStringLiteral("en_US.UTF-8"),
         {"Usage: velmolark-cli <command>", "Exit status:", "  64  the command line",
          "folders add FOLDER", "watch"},
         "Unknown command: bogus"},
        {QStringLiteral("es_ES.UTF-8"),
         {"Uso: velmolark-cli <orden>", "Estado de salida:", "  64  la línea de órdenes",
          "folders add CARPETA", "watch"},
         "Orden desconocida: bogus"},
    };
    std::string salida;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.lang.toStdString());
        const QProcessEnvironment entorno = entorno_proceso(caso.lang);
        EXPECT_EQ(ejecutar({"--help"}, salida, entorno), 0);
        for (const std::string& texto : caso.ayuda) {
            EXPECT_TRUE(contiene(salida, texto)) << texto << "\n" << salida;
        }
        EXPECT_EQ(ejecutar({"bogus"}, salida, entorno), 64);
        EXPECT_TRUE(contiene(salida, caso.desconocida)) << salida;
    }
    // LC_ALL comes before LANG.
    QProcessEnvironment entorno = entorno_proceso(QStringLiteral("es_ES.UTF-8"));
    // Must be inserted after entorno_proceso(), which removes LC_ALL. With LANG still Spanish, an
    // English message can only come from the precedence of LC_ALL.
    entorno.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(ejecutar({"settings", "set", "workers", "0"}, salida, entorno), 64);
    EXPECT_TRUE(contiene(salida, "Invalid value for workers")) << salida;

    // A configured language wins over the system's.
    ASSERT_EQ(ejecutar({"settings", "set", "language", "en"}, salida), 0) << salida;
    // This run uses the default Spanish environment, so the English text has to come from the
    // stored setting.
    EXPECT_EQ(ejecutar({"folders", "list"}, salida), 0);
    EXPECT_TRUE(contiene(salida, "No sync folders.")) << salida;
}

TEST_F(CliCarpetas, EstadoEnJson) {
    std::string salida;
    ASSERT_EQ(ejecutar({"folders", "add", QString::fromStdString(local_)}, salida), 0) << salida;
    ASSERT_EQ(ejecutar({"sync"}, salida), 0) << salida;
    QProcessEnvironment entorno = entorno_proceso();
    // Started directly instead of through ejecutar() because that helper joins stderr to the
    // output, and here stdout alone must be a complete JSON document.
    QProcess proceso;
    proceso.setProcessEnvironment(entorno);
    proceso.start(QStringLiteral(VELMOLARK_BINARY_DIR "/src/velmolark-cli"),
                  {"status", "--json", "--data-dir", QString::fromStdString(datos_)});
    ASSERT_TRUE(proceso.waitForFinished(60000));
    EXPECT_EQ(proceso.exitCode(), 0);
    const json estado = json::parse(proceso.readAllStandardOutput().toStdString());
    EXPECT_EQ(estado["data_dir"], datos_);
    EXPECT_EQ(estado["account"]["signed_in"], true);
    EXPECT_FALSE(estado["account"]["profile"]["email"].get<std::string>().empty());
    ASSERT_EQ(estado["folders"].size(), 1u);
    EXPECT_EQ(estado["folders"][0]["local"], local_);
    EXPECT_EQ(estado["folders"][0]["drive_path"], "Mi unidad / Fotos de niño");
    EXPECT_EQ(estado["folders"][0]["exists"], true);
    // Comes from the sync above, which ran in a separate process, so the result of the last run
    // has to survive on disk between commands.
    EXPECT_EQ(estado["folders"][0]["last_run"]["result"], "ok");
    // Reported as the number 5, the default, and not in the "x5" style that the configuration file
    // uses for this setting.
    EXPECT_EQ(estado["settings"]["workers"], 5);
    EXPECT_EQ(estado["lock"]["held"], false);

    fs::remove(datos_ + "/token.pickle");
    // Without the credential the status is 1, but the JSON must still be printed so that a script
    // can read the reason.
    EXPECT_EQ(ejecutar({"status", "--json"}, salida), 1);
    // Here the joined output is parsed, so this also requires stderr to be empty: any text after
    // the document would make json::parse throw.
    EXPECT_EQ(json::parse(salida)["account"]["signed_in"], false);
}

}  // namespace
