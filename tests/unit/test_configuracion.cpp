/*
 * Checks how the configuration document is saved, set aside and read, how the data directory is
 * chosen and filled from earlier folders, and how stored settings become the limits of a run. The
 * tests use real files in temporary folders, which they prepare and inspect with plain stream
 * helpers rather than the code under test. The directory tests share a fixture that points the
 * environment into its own folder, so choosing a directory and migrating into it act on a scratch
 * tree.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/configuracion.h"
#include "support/entorno_prueba.h"
#include "support/registro_guardado.h"
#include "utils/directorio_datos.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Returns the raw bytes. A file that cannot be opened gives an empty string, so a missing file
// fails a comparison with any non-empty text.
std::string leer(const fs::path& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
}

// Makes missing parents, so a test builds a tree by writing its leaves. The unnamed stream closes
// at the end of its statement, so the text is written out before the next step looks at it.
void escribir(const fs::path& ruta, const std::string& texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

// A document large enough that writing it takes many system calls.
json documento_grande(const std::string& marca) {
    // The mark goes into each of the 4000 entries, so a mix of two documents equals neither.
    // "viejo" and "nuevo" have the same length, so file size alone could not tell them apart.
    json carpetas = json::array();
    for (int i = 0; i < 4000; ++i) {
        carpetas.push_back({{"local", "/datos/" + marca + "/" + std::to_string(i)},
                            {"drive", marca},
                            {"id_drive", nullptr}});
    }
    return json{{"carpetas", carpetas}, {"ajustes", ajustes_por_defecto()}, {"idioma", marca}};
}

}  // namespace

TEST(Configuracion, SeEscribeConCuatroEspaciosYSinEscaparLoQueNoEsAscii) {
    QTemporaryDir dir;
    const std::string ruta = dir.filePath(QStringLiteral("config_sync.json")).toStdString();
    // The extra braces make an object with one member; a lone {"local", "..."} would become an
    // array of two strings.
    const json documento = {{"carpetas", json::array({{{"local", "/Año/Ñandú"}}})},
                            {"idioma", "es"}};
    ASSERT_TRUE(guardar_archivo_configuracion(ruta, documento));
    EXPECT_EQ(leer(ruta),
              "{\n    \"carpetas\": [\n        {\n            \"local\": \"/Año/Ñandú\"\n"
              "        }\n    ],\n    \"idioma\": \"es\"\n}");
}

// Compares the steps of the save, not its content: reading the file back would look the same
// whether or not the data had reached the disk.
TEST(Configuracion, GuardadoDuradero) {
    QTemporaryDir dir;
    const std::string ruta = dir.filePath(QStringLiteral("config_sync.json")).toStdString();
    RegistroGuardado registro;
    ASSERT_TRUE(guardar_archivo_configuracion(ruta, json{{"idioma", "es"}}));
    EXPECT_EQ(registro.pasos(), RegistroGuardado::esperados(ruta));
}

TEST(Configuracion, ElTemaTempranoSoloAceptaLosTresValores) {
    QTemporaryDir dir;
    const fs::path ruta = dir.filePath(QStringLiteral("config_sync.json")).toStdString();
    // "sistema" is the fallback for an unknown name, a number, settings that are not an object and
    // broken JSON. The reader must therefore check types before using a value.
    const std::pair<std::string, std::string> casos[] = {
        {R"({"ajustes": {"tema": "oscuro"}})", "oscuro"},
        {R"({"ajustes": {"tema": "claro"}})", "claro"},
        {R"({"ajustes": {"tema": "azul"}})", "sistema"},
        {R"({"ajustes": {"tema": 1}})", "sistema"},
        {R"({"ajustes": "oscuro"})", "sistema"},
        {"{ roto", "sistema"},
    };
    for (const auto& [contenido, esperado] : casos) {
        escribir(ruta, contenido);
        EXPECT_EQ(leer_tema_guardado(ruta.string()), esperado) << contenido;
    }
    // A missing file takes the same fallback.
    fs::remove(ruta);
    EXPECT_EQ(leer_tema_guardado(ruta.string()), "sistema");
}

TEST(Configuracion, ApartarNoPisaUnArchivoYaApartado) {
    QTemporaryDir dir;
    const fs::path ruta = dir.filePath(QStringLiteral("config_sync.json")).toStdString();
    escribir(ruta, "uno");
    // The returned path is where the content now lives. ruta is free again, so the second write
    // creates a new file and the second call must find a name other than the first.
    const std::string primero = apartar_archivo_configuracion(ruta.string());
    escribir(ruta, "dos");
    const std::string segundo = apartar_archivo_configuracion(ruta.string());
    ASSERT_FALSE(primero.empty());
    ASSERT_FALSE(segundo.empty());
    EXPECT_NE(primero, segundo);
    EXPECT_EQ(leer(primero), "uno");
    EXPECT_EQ(leer(segundo), "dos");
    EXPECT_FALSE(fs::exists(ruta));
}

// A process killed at any moment of a save leaves the old document or the
// new one, whole: never a mix, never a truncated file.
TEST(Configuracion, MatarElProcesoDuranteElGuardadoDejaUnArchivoEntero) {
    QTemporaryDir dir;
    const std::string ruta = dir.filePath(QStringLiteral("config_sync.json")).toStdString();
    const json viejo = documento_grande("viejo");
    const json nuevo = documento_grande("nuevo");
    ASSERT_TRUE(guardar_archivo_configuracion(ruta, viejo));
    // The file is compared with whole serialized documents, so one missing or foreign byte fails.
    const std::set<std::string> validos = {serializar_configuracion(viejo),
                                           serializar_configuracion(nuevo)};

    // ronda % 3 makes the child report after its first, second or third save, four rounds each.
    // The save that follows writes viejo, nuevo or viejo, so the kill can interrupt a change in
    // either direction.
    for (int ronda = 0; ronda < 12; ++ronda) {
        int tuberia[2];
        ASSERT_EQ(::pipe(tuberia), 0);
        const pid_t hijo = ::fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            ::close(tuberia[0]);
            // The child never leaves this loop; SIGKILL ends it. It therefore never runs the
            // destructors of the test, which would delete the folder the parent is still using.
            for (int i = 0;; ++i) {
                guardar_archivo_configuracion(ruta, i % 2 ? viejo : nuevo);
                // Tells the parent that saves are under way, once.
                if (i == ronda % 3) {
                    const char listo = 1;
                    (void)!::write(tuberia[1], &listo, 1);
                }
            }
        }
        ::close(tuberia[1]);
        // The read blocks until the child has finished a save. The parent has closed its own write
        // end, so a child that died early gives end of file here instead of a wait without end.
        char listo = 0;
        ASSERT_EQ(::read(tuberia[0], &listo, 1), 1);
        ::close(tuberia[0]);
        ::kill(hijo, SIGKILL);
        // kill does not wait for the process to end. Only after waitpid is it certain that nobody
        // is writing the file that is read next.
        int estado = 0;
        ::waitpid(hijo, &estado, 0);
        EXPECT_EQ(validos.count(leer(ruta)), 1u) << "ronda " << ronda;
    }
}

// --- The data directory ---

class DirectorioDatos : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so no test works without its folder.
    void SetUp() override {
        ASSERT_TRUE(raiz_.isValid());
        base_ = fs::path(raiz_.path().toStdString());
        // This variable takes precedence over the other choices, so a value set on the developer's
        // machine would send the tests outside base_.
        entorno_.quitar("VELMOLARK_DATA_DIR");
        entorno_.poner("LOCALAPPDATA", (base_ / "local").string());
        fs::create_directories(base_ / "local");
    }

    // Where data is expected for an installed program. SetUp creates only the parent, so this
    // folder appears when the tested code or a test makes it.
    fs::path nueva() const { return base_ / "local" / "VelmoLark Enterprise"; }
    fs::path anterior() const { return base_ / "local" / NOMBRE_CARPETA_ANTERIOR; }

    // Members are destroyed in reverse order: entorno_ goes first and raiz_, which deletes the
    // folder, last.
    QTemporaryDir raiz_;
    fs::path base_;
    EntornoPrueba entorno_;
};

TEST_F(DirectorioDatos, LaVariableDeEntornoTienePrecedencia) {
    // Two missing levels, so the choice has to create parents as well.
    const fs::path forzada = base_ / "forzada" / "anidada";
    entorno_.poner("VELMOLARK_DATA_DIR", forzada.string());
    // Gives a migration something to copy; without it the last check would pass for want of a
    // source.
    escribir(anterior() / "config_sync.json", "{}");
    EXPECT_EQ(elegir_directorio_datos("/usr/bin"), forzada.string());
    EXPECT_TRUE(fs::is_directory(forzada));
    // Nothing is migrated into a directory the user chose.
    EXPECT_FALSE(fs::exists(forzada / "config_sync.json"));
}

TEST_F(DirectorioDatos, InstalacionCarpetaPortatilYArbolDeCompilacion) {
    // Prefixes must end at a path separator: /usrlocal/bin starts with the letters of /usr but is
    // not inside it.
    EXPECT_TRUE(es_carpeta_instalacion("/usr/bin"));
    EXPECT_TRUE(es_carpeta_instalacion("/opt/velmolark/bin"));
    EXPECT_TRUE(es_carpeta_instalacion("/snap/velmolark/12/bin"));
    EXPECT_FALSE(es_carpeta_instalacion("/usrlocal/bin"));
    EXPECT_FALSE(es_carpeta_instalacion("/home/ana/Descargas/velmolark"));

    EXPECT_EQ(elegir_directorio_datos("/usr/bin"), nueva().string());

    // A writable folder that is no installation keeps its data beside the program.
    const fs::path portatil = base_ / "Descargas" / "velmolark";
    fs::create_directories(portatil);
    EXPECT_EQ(elegir_directorio_datos(portatil.string()), portatil.string());
    // The write test leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(portatil));

    // CMakeCache.txt lies in the parent, so the search has to go upwards. This folder is writable
    // too, and would be taken for a portable one if the build tree were not recognised.
    const fs::path compilacion = base_ / "build" / "src";
    escribir(base_ / "build" / "CMakeCache.txt", "");
    fs::create_directories(compilacion);
    EXPECT_TRUE(dentro_de_arbol_compilacion(compilacion.string()));
    EXPECT_EQ(elegir_directorio_datos(compilacion.string()), nueva().string());
}

TEST_F(DirectorioDatos, MigracionCompletaConservaArbolYFechas) {
    escribir(anterior() / "config_sync.json", R"({"idioma": "en"})");
    escribir(anterior() / "token.pickle", "secreto");
    escribir(anterior() / "miniaturas" / "a" / "b.png", "png");
    // Forty days back, so a copy stamped with the current time cannot match by chance. The date is
    // set after the file is written, since writing would renew it.
    const auto fecha = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    fs::last_write_time(anterior() / "miniaturas" / "a" / "b.png", fecha);
    fs::create_symlink("/etc/passwd", anterior() / "enlace");

    // No separate call migrates: choosing the directory also fills it.
    EXPECT_EQ(elegir_directorio_datos("/usr/bin"), nueva().string());
    EXPECT_EQ(leer(nueva() / "config_sync.json"), R"({"idioma": "en"})");
    EXPECT_EQ(leer(nueva() / "token.pickle"), "secreto");
    EXPECT_EQ(leer(nueva() / "miniaturas" / "a" / "b.png"), "png");
    EXPECT_EQ(fs::last_write_time(nueva() / "miniaturas" / "a" / "b.png"), fecha);
    // A link stays a link: nothing outside the old folder is copied.
    EXPECT_TRUE(fs::is_symlink(nueva() / "enlace"));
    // The old folder is left as it was.
    EXPECT_EQ(leer(anterior() / "token.pickle"), "secreto");
    // Looks at the direct children only, where temporary names such as .historial.migrando are
    // placed.
    for (const auto& entrada : fs::directory_iterator(nueva())) {
        EXPECT_EQ(entrada.path().filename().string().find(".migrando"), std::string::npos);
    }
}

TEST_F(DirectorioDatos, MigracionParcialNoReemplazaNadaYRehaceLoInterrumpido) {
    escribir(anterior() / "config_sync.json", "viejo");
    escribir(anterior() / "sync_cache.json", "cache vieja");
    escribir(anterior() / "historial" / "1.txt", "uno");
    escribir(anterior() / "historial" / "2.txt", "dos");
    // Already in the new folder: kept.
    escribir(nueva() / "config_sync.json", "nuevo");
    // A copy cut short last time, under its temporary name.
    escribir(nueva() / ".historial.migrando" / "1.txt", "u");

    // The leftover holds "u", the start of "uno". The whole folder must be copied again, since
    // accepting the leftover would lose the rest of 1.txt and all of 2.txt.
    migrar_datos_anteriores(nueva().string(), anterior().string(), "");
    EXPECT_EQ(leer(nueva() / "config_sync.json"), "nuevo");
    EXPECT_EQ(leer(nueva() / "sync_cache.json"), "cache vieja");
    EXPECT_EQ(leer(nueva() / "historial" / "1.txt"), "uno");
    EXPECT_EQ(leer(nueva() / "historial" / "2.txt"), "dos");
    EXPECT_FALSE(fs::exists(nueva() / ".historial.migrando"));

    // A second start finds everything in place and changes nothing.
    escribir(anterior() / "sync_cache.json", "cambiada despues");
    // The file already has its final name in the new folder, so the later change in the old one is
    // ignored. Otherwise each start could overwrite current data with old data.
    migrar_datos_anteriores(nueva().string(), anterior().string(), "");
    EXPECT_EQ(leer(nueva() / "sync_cache.json"), "cache vieja");
}

TEST_F(DirectorioDatos, SinCarpetaAnteriorSoloLlegaLoDeLaCarpetaDelPrograma) {
    // The old folder is never created here, which leaves the program's folder as the only source.
    // Its files are copied, not moved, and one that already exists at the destination is kept.
    const fs::path programa = base_ / "programa";
    escribir(programa / "credentials.json", R"({"installed": {}})");
    escribir(programa / "config_sync.json", "del programa");
    escribir(nueva() / "config_sync.json", "propio");
    migrar_datos_anteriores(nueva().string(), anterior().string(), programa.string());
    EXPECT_EQ(leer(nueva() / "credentials.json"), R"({"installed": {}})");
    EXPECT_EQ(leer(nueva() / "config_sync.json"), "propio");
    EXPECT_TRUE(fs::exists(programa / "credentials.json"));

    // Nothing at all to migrate: nothing happens.
    const fs::path vacia = base_ / "vacia";
    fs::create_directories(vacia);
    migrar_datos_anteriores(vacia.string(), (base_ / "no existe").string(),
                            (base_ / "tampoco").string());
    EXPECT_TRUE(fs::is_empty(vacia));
}

// A folder where the file should be is unreadable, not a crash: reading a
// folder through a stream throws from inside it.
TEST(ConfiguracionCarpeta, UnaCarpetaEnLugarDelArchivoEsIlegible) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string ruta = tmp.path().toStdString() + "/config_sync.json";
    fs::create_directory(ruta);
    // Besides the state, the result tells the caller to set the path aside before saving, so
    // whatever stands there is not overwritten.
    EXPECT_EQ(leer_configuracion(ruta).estado, ConfiguracionLeida::Estado::Ilegible);
    EXPECT_TRUE(leer_configuracion(ruta).apartar_antes_de_guardar);
    std::string error;
    EXPECT_FALSE(leer_documento_configuracion(ruta, error).has_value());
    EXPECT_FALSE(error.empty());
    // A missing file is the window's first document, not an error.
    fs::remove(ruta);
    // error is reused from the failed call, so success is judged by the returned value.
    const auto documento = leer_documento_configuracion(ruta, error);
    ASSERT_TRUE(documento.has_value());
    EXPECT_TRUE((*documento)["carpetas"].empty());
    EXPECT_EQ((*documento)["ajustes"], ajustes_por_defecto());
}

// What a run takes from the stored settings: each value as the window or the
// command line writes it, and a value neither writes never lifts a limit.
TEST(AjustesDeEjecucion, LimitesDeSubidaYDePapelera) {
    // An absent value means no limit, which is not the same as 0: a bin limit of 0 is a limit.
    struct Caso {
        nlohmann::ordered_json ajustes;
        std::optional<std::int64_t> subida;
        std::optional<int> papelera;
    };
    // Units are powers of 1024: 500 KB/s is 500 * 1024 = 512000 bytes and 2 MB/s is 2 * 1024 *
    // 1024 = 2097152. For the bin, only the text "Sin límite" removes the limit; a missing value,
    // "muchos" or a boolean gives 100.
    const Caso casos[] = {
        {nlohmann::ordered_json::object(), std::nullopt, 100},
        {{{"ancho_banda", "500 KB/s"}, {"limite_papelera", "250"}}, 512000, 250},
        {{{"ancho_banda", "2 MB/s"}, {"limite_papelera", "Sin límite"}}, 2097152, std::nullopt},
        {{{"ancho_banda", "Sin límite (Máxima velocidad)"}, {"limite_papelera", "0"}},
         std::nullopt,
         0},
        {{{"ancho_banda", "rápido"}, {"limite_papelera", "muchos"}}, std::nullopt, 100},
        {{{"limite_papelera", true}}, std::nullopt, 100},
    };
    for (const Caso& caso : casos) {
        // The rows have no name, so the settings themselves identify a failure.
        SCOPED_TRACE(caso.ajustes.dump());
        const AjustesEjecucion ejecucion = ajustes_de_ejecucion(caso.ajustes);
        EXPECT_EQ(ejecucion.limite_subida, caso.subida);
        EXPECT_EQ(ejecucion.limite_papelera, caso.papelera);
    }
}
