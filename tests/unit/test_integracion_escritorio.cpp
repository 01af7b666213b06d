/*
 * Checks the Linux desktop integration by calling it and then reading the files it leaves: the
 * autostart entry, the folder menu files, the folder mark and atomically written files. The
 * fixture points HOME and the XDG folders at a temporary folder, so the user's own desktop
 * settings stay out of it. Many calls are made twice, because repeating one must neither fail nor
 * leave extra files. The generated Nautilus script is also run through the shell, with a small
 * program that records the arguments it receives.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "utils/rutas.h"
#include "utils/windows.h"

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so the comparison that follows fails instead of
// throwing. Binary mode keeps zero bytes and \r\n as they are.
std::string leer(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>());
}

// Looks at the owner's execute bit only; a missing file counts as not executable.
bool ejecutable(const std::string& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// Counts direct entries, hidden ones and subfolders included, so a forgotten temporary file shows
// up. A folder that cannot be opened counts as 0.
std::size_t archivos_en(const std::string& carpeta) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(carpeta, ec); !ec && it != fs::directory_iterator();
         ++it) {
        ++n;
    }
    return n;
}

// Points the XDG folders at a private place for the test's duration.
class Escritorio : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* nombre : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            // Saved before anything is overwritten. The names are string literals, so keeping bare
            // pointers to them is enough.
            guardadas_.emplace_back(nombre, qgetenv(nombre));
        }
        home_ = tmp_.path().toStdString();
        qputenv("HOME", QByteArray::fromStdString(home_));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home_ + "/config"));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home_ + "/data"));
    }
    void TearDown() override {
        for (const auto& [nombre, valor] : guardadas_) {
            // A null value means the variable was not set at all, so it is removed again rather
            // than left behind as an empty string.
            if (valor.isNull()) {
                qunsetenv(nombre);
            } else {
                qputenv(nombre, valor);
            }
        }
    }

    QTemporaryDir tmp_;
    std::string home_;
    std::vector<std::pair<const char*, QByteArray>> guardadas_;
};

}  // namespace

TEST_F(Escritorio, InicioConElSistema) {
    const std::string entrada = home_ + "/config/autostart/velmolark-enterprise.desktop";
    // Turning off what was never on succeeds and creates nothing.
    EXPECT_TRUE(configurar_inicio_windows(false, "BrookvalePro", "/opt/x/velmolark"));
    EXPECT_FALSE(fs::exists(entrada));

    struct Caso {
        std::string ejecutable;
        std::string exec;
    };
    // In the third path the single backslash becomes two under the Exec rules, and each of those
    // doubles as a string, so the file holds four. The quote becomes \" and then \\".
    const Caso casos[] = {
        {"/opt/velmolark/velmolark", "Exec=\"/opt/velmolark/velmolark\" --hidden\n"},
        {"/home/ana/Mis Programas/velmolark",
         "Exec=\"/home/ana/Mis Programas/velmolark\" --hidden\n"},
        // ", `, $ and \ escaped for the Exec rules, then \ again as a string; % doubled.
        {"/tmp/a\"b`c$d\\e%f/vl", "Exec=\"/tmp/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f/vl\" --hidden\n"},
    };
    for (const Caso& caso : casos) {
        ASSERT_TRUE(configurar_inicio_windows(true, "BrookvalePro", caso.ejecutable));
        ASSERT_TRUE(configurar_inicio_windows(true, "BrookvalePro", caso.ejecutable));
        const std::string contenido = leer(entrada);
        EXPECT_NE(contenido.find(caso.exec), std::string::npos) << contenido;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix check.
        EXPECT_EQ(contenido.rfind("[Desktop Entry]\n", 0), 0u);
        EXPECT_NE(contenido.find("Name=BrookvalePro\n"), std::string::npos);
        EXPECT_NE(contenido.find("Type=Application\n"), std::string::npos);
        EXPECT_EQ(archivos_en(home_ + "/config/autostart"), 1u);
    }
    // Turning it off needs neither name nor program path; the entry is found by its fixed file
    // name.
    EXPECT_TRUE(configurar_inicio_windows(false));
    EXPECT_FALSE(fs::exists(entrada));
    EXPECT_TRUE(configurar_inicio_windows(false));
}

TEST_F(Escritorio, MenuContextualDeCarpetas) {
    // The space and the apostrophe are deliberate: the path must survive both the Exec quoting and
    // the shell script.
    const std::string exe = home_ + "/Mis Programas/it's/velmolark";
    const std::string aplicacion =
        home_ + "/data/applications/velmolark-enterprise-carpeta.desktop";
    const std::string kde = home_ + "/data/kio/servicemenus/velmolark-enterprise.desktop";
    const std::string scripts = home_ + "/data/nautilus/scripts";

    ASSERT_TRUE(registrar_menu_contextual(true, "Sincronizar con Brookvale Enterprise", exe));
    ASSERT_TRUE(registrar_menu_contextual(true, "Sincronizar con Brookvale Enterprise", exe));
    const std::string exec = "Exec=\"" + exe + "\" %f\n";
    const std::string texto_aplicacion = leer(aplicacion);
    EXPECT_NE(texto_aplicacion.find(exec), std::string::npos) << texto_aplicacion;
    EXPECT_NE(texto_aplicacion.find("MimeType=inode/directory;\n"), std::string::npos);
    EXPECT_NE(texto_aplicacion.find("Name=Sincronizar con Brookvale Enterprise\n"),
              std::string::npos);
    const std::string texto_kde = leer(kde);
    EXPECT_NE(texto_kde.find(exec), std::string::npos) << texto_kde;
    EXPECT_NE(texto_kde.find("[Desktop Action sincronizarVelmoLark]"), std::string::npos);
    EXPECT_TRUE(ejecutable(kde));
    ASSERT_EQ(archivos_en(scripts), 1u);
    const std::string script = scripts + "/Sincronizar con Brookvale Enterprise";
    // Nautilus offers only executable files from its scripts folder.
    EXPECT_TRUE(ejecutable(script));

    // A new menu text replaces the old script instead of adding a second one;
    // a foreign script stays.
    std::ofstream(scripts + "/otro script") << "#!/bin/sh\necho hola\n";
    // A slash cannot be part of a file name, so the script's name carries "-" in its place. The
    // count of 2 is this script plus the foreign one.
    ASSERT_TRUE(registrar_menu_contextual(true, "Sync with Brookvale/Enterprise", exe));
    EXPECT_EQ(archivos_en(scripts), 2u);
    EXPECT_TRUE(fs::exists(scripts + "/Sync with Brookvale-Enterprise"));

    // The text given here is not the one last registered, yet that script goes too: removal must
    // not depend on the menu text.
    ASSERT_TRUE(registrar_menu_contextual(false, "Sincronizar con Brookvale Enterprise", exe));
    EXPECT_FALSE(fs::exists(aplicacion));
    EXPECT_FALSE(fs::exists(kde));
    EXPECT_EQ(archivos_en(scripts), 1u);
    EXPECT_TRUE(fs::exists(scripts + "/otro script"));
    EXPECT_TRUE(registrar_menu_contextual(false));
}

// The Nautilus script passes exactly one absolute folder path, however odd
// its name, and only folders.
TEST_F(Escritorio, ScriptDeNautilusPasaLaCarpetaComoUnSoloArgumento) {
    const std::string programa = home_ + "/bin dir/it's \"prog\"";
    const std::string salida = home_ + "/argumentos.txt";
    fs::create_directories(home_ + "/bin dir");
    // Writes the argument count and then each argument, all ended by "|", so one folder gives
    // "1|folder|". Two arguments, or a path split at its space, would change the count.
    std::ofstream(programa) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << salida << "'\n";
    fs::permissions(programa, fs::perms::owner_all);
    ASSERT_TRUE(registrar_menu_contextual(true, "Sincronizar", programa));
    const std::string script = home_ + "/data/nautilus/scripts/Sincronizar";

    // Starts like an option and holds a command substitution. If the script let the shell evaluate
    // the name, a file called pwned would appear in home_, which the last check looks for.
    const std::string carpeta = home_ + "/--hidden $(touch pwned)";
    fs::create_directories(carpeta);
    struct Caso {
        std::string comando;
        std::string esperado;
    };
    const std::string cd = "cd '" + home_ + "' && ";
    // The two ways a selection arrives: a list of absolute paths ended by line breaks in the
    // environment, or names relative to the current folder as arguments. Both must reach the
    // program as the same absolute path.
    const Caso casos[] = {
        {cd + "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS='" + carpeta + "\n' '" + script + "'",
         "1|" + carpeta + "|"},
        {cd + "'" + script + "' '--hidden $(touch pwned)'", "1|" + carpeta + "|"},
    };
    for (const Caso& caso : casos) {
        // Removed before each run, so an old result cannot pass for a new one.
        fs::remove(salida);
        ASSERT_EQ(std::system(caso.comando.c_str()), 0) << caso.comando;
        EXPECT_EQ(leer(salida), caso.esperado);
    }
    fs::remove(salida);
    std::ofstream(home_ + "/archivo.txt") << "x";
    // For a plain file the script still exits with 0 but does not start the program, so no output
    // file appears.
    ASSERT_EQ(std::system((cd + "'" + script + "' archivo.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(salida));
    EXPECT_FALSE(fs::exists(home_ + "/pwned"));
}

TEST_F(Escritorio, MarcaDeCarpeta) {
    const std::string carpeta = home_ + "/Mis Fotos";
    fs::create_directories(carpeta);
    const std::string icono = carpeta + "/.sync_icon.ico";
    // The length is explicit because the data begins with a zero byte, where a plain C string
    // would end. It counts the literal's closing zero too, so a shorter text needs a smaller
    // number.
    const std::string datos("\0\0\1\0\1\0 icon bytes", 18);

    // A folder that does not exist is left alone, not created.
    aplicar_icono_carpeta(home_ + "/no existe", datos);
    EXPECT_FALSE(fs::exists(home_ + "/no existe"));

    aplicar_icono_carpeta(carpeta, datos);
    aplicar_icono_carpeta(carpeta, datos);
    EXPECT_EQ(leer(icono), datos);
    EXPECT_EQ(archivos_en(carpeta), 1u);  // no desktop.ini on Linux, no leftovers

    // Icon bytes that cannot be written: the mark goes instead.
    aplicar_icono_carpeta(carpeta, "");
    EXPECT_FALSE(fs::exists(icono));

    // Removal keeps a desktop.ini of the user's own, and takes ours out of one
    // written by the Windows build.
    const std::string propio = "[.ShellClassInfo]\r\nInfoTip=Mías\r\n";
    std::ofstream(carpeta + "/desktop.ini", std::ios::binary)
        << "[.ShellClassInfo]\r\nIconResource=.sync_icon.ico,0\r\nInfoTip=Carpeta Sincronizada "
           "con Brookvale Enterprise\r\nVelmoLarkPrevio.InfoTip=InfoTip=Mías\r\n";
    aplicar_icono_carpeta(carpeta, datos);
    // Our IconResource and InfoTip lines go, and what follows "VelmoLarkPrevio.InfoTip=" is the
    // user's whole earlier line, "InfoTip=Mías", which returns to its place.
    reparar_icono_carpeta(carpeta);
    EXPECT_FALSE(fs::exists(icono));
    EXPECT_EQ(leer(carpeta + "/desktop.ini"), propio);
    // With nothing of ours left, a second removal must leave the user's file byte for byte the
    // same.
    reparar_icono_carpeta(carpeta);
    EXPECT_EQ(leer(carpeta + "/desktop.ini"), propio);

    EXPECT_FALSE(_establecer_atributos_win32(carpeta, 2, 0));
}

TEST(EscrituraAtomica, ReemplazaSinRestosYConPermisos) {
    QTemporaryDir tmp;
    const std::string ruta = tmp.path().toStdString() + "/archivo";
    ASSERT_TRUE(escribir_archivo_atomico(ruta, "uno"));
    // The third argument makes the file executable, even though the one it replaces was written
    // without it.
    ASSERT_TRUE(escribir_archivo_atomico(ruta, "dos", true));
    EXPECT_EQ(leer(ruta), "dos");
    EXPECT_TRUE(ejecutable(ruta));
    EXPECT_EQ(archivos_en(tmp.path().toStdString()), 1u);
    // Missing parent folders are not created; the write reports failure.
    EXPECT_FALSE(escribir_archivo_atomico(tmp.path().toStdString() + "/no/existe", "x"));
}
