/*
 * Checks which entries the synchronisation filter leaves out. FiltroExclusiones takes a
 * comma-separated pattern text and es_excluido then judges an entry by its name and its full path
 * together, with built-in names applied even when the text is empty. A second source of
 * exclusions, the program's own folders, is added with excluir_carpetas_propias before asking, and
 * its effect depends on where the sync folder lies relative to them. The last test covers how the
 * list of those folders is put together.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include "core/exclusiones.h"
#include "support/entorno_prueba.h"
#include "utils/rutas.h"

// Spaces and tabs around a pattern are trimmed and empty pieces are dropped, so a text of only
// commas and blanks gives no patterns at all. An empty pattern never reaches the matching.
TEST(Exclusiones, SeparaPatronesPorComas) {
    struct Caso {
        const char* texto;
        std::vector<std::string> esperado;
    };
    const Caso casos[] = {
        {"", {}},
        {" , ,", {}},
        {".git, node_modules ,*.tmp", {".git", "node_modules", "*.tmp"}},
        {"  /home/ana/Privado\t,~$*", {"/home/ana/Privado", "~$*"}},
        {"a,,b", {"a", "b"}},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(FiltroExclusiones::separar_patrones(caso.texto), caso.esperado) << caso.texto;
    }
}

// Name patterns are compared with the whole name, and absolute ones with the path at folder
// boundaries, so /home/ana/Data covers /home/ana/Data/sub/x.txt but not /home/ana/Database.
// Temporary names of the program are recognised by their exact shape: a dot, the final name,
// another dot and six characters. That is why .desktop.ini.A1b2C3 is left out while
// .desktop.ini.notas, with five, is an ordinary file.
TEST(Exclusiones, TablaDeCasos) {
    struct Caso {
        const char* patrones;
        const char* nombre;
        const char* ruta;
        bool excluido;
    };
    const Caso casos[] = {
        // Built-in names, prefixes and suffixes, always and case-sensitive.
        {"", "desktop.ini", "/d/desktop.ini", true},
        {"", "Desktop.ini", "/d/Desktop.ini", false},
        {"", "Thumbs.db", "/d/Thumbs.db", true},
        {"", "sync_cache.json", "/d/sync_cache.json", true},
        {"", "sync_folders.json", "/d/sync_folders.json", true},
        {"", "config_sync.json", "/d/config_sync.json", true},
        {"", ".sync_icon.ico", "/d/.sync_icon.ico", true},
        // The program's own files while they are being replaced.
        {"", "..sync_icon.ico.rcZLP6", "/d/..sync_icon.ico.rcZLP6", true},
        {"", ".desktop.ini.A1b2C3", "/d/.desktop.ini.A1b2C3", true},
        {"", ".desktop.ini.notas", "/d/.desktop.ini.notas", false},
        {"", "..sync_icon.ico.rcZLP6x", "/d/..sync_icon.ico.rcZLP6x", false},
        {"", "~$informe.docx", "/d/~$informe.docx", true},
        {"", "copia.tmp", "/d/copia.tmp", true},
        {"", "REPORT.TMP", "/d/REPORT.TMP", false},
        {"", "notas.txt~", "/d/notas.txt~", true},
        {"", "notas.txt", "/d/notas.txt", false},
        // Globs on the name alone, at any depth; Linux globs keep letter case.
        {"*.tmp", "REPORT.TMP", "/d/REPORT.TMP", false},
        {"*.log", "a.log", "/d/x/y/a.log", true},
        {"node_modules", "node_modules", "/d/p/node_modules", true},
        {"node_modules", "node_modules2", "/d/p/node_modules2", false},
        {"img?.png", "img1.png", "/d/img1.png", true},
        {"img?.png", "img10.png", "/d/img10.png", false},
        {"[ab]*.txt", "b1.txt", "/d/b1.txt", true},
        {"[!ab]*.txt", "b1.txt", "/d/b1.txt", false},
        {"[!ab]*.txt", "c1.txt", "/d/c1.txt", true},
        {".*", ".oculto", "/d/.oculto", true},
        // A leading dot is an ordinary character, as the patterns have always behaved.
        {"*.swp", ".notas.txt.swp", "/d/.notas.txt.swp", true},
        {"*", ".env", "/d/.env", true},
        {"?env", ".env", "/d/.env", true},
        {"[.]env", ".env", "/d/.env", true},
        // Absolute paths: the entry and everything below it, exact letter case.
        {"/home/ana/Data", "Data", "/home/ana/Data", true},
        {"/home/ana/Data", "x.txt", "/home/ana/Data/sub/x.txt", true},
        {"/home/ana/Data", "Database", "/home/ana/Database", false},
        {"/home/ana/Data/", "x.txt", "/home/ana/Data/x.txt", true},
        {"/home/ana/./Data/../Data", "x.txt", "/home/ana/Data/x.txt", true},
        {"/home/ana/data", "x.txt", "/home/ana/Data/x.txt", false},
        {"/", "x.txt", "/x.txt", true},
        {".git, /srv/otra", "fuente.c", "/d/fuente.c", false},
    };
    for (const auto& caso : casos) {
        FiltroExclusiones filtro(caso.patrones);
        EXPECT_EQ(filtro.es_excluido(caso.nombre, caso.ruta), caso.excluido)
            << "patrones '" << caso.patrones << "' ruta " << caso.ruta;
    }
}

// Three positions give three results. With /casa as the sync folder, /casa/datos is left out with
// everything below it. With /casa/datos itself, leaving it out whole would synchronise nothing, so
// only the program's files directly in it are skipped: token.pickle is, sub/token.pickle is not.
// With /casa/datos/docs, even a file called token.pickle is synchronised.
TEST(Exclusiones, CarpetasPropiasSegunDondeEsteLaCarpetaSincronizada) {
    const std::vector<std::string> propias = {"/casa/datos",
                                              "/casa/.local/share/VelmoLark Enterprise"};
    struct Caso {
        const char* raiz;
        const char* ruta;
        bool excluido;
    };
    const Caso casos[] = {
        // A sync folder that holds them: both folders go whole.
        {"/casa", "/casa/datos", true},
        {"/casa", "/casa/datos/token.pickle", true},
        {"/casa", "/casa/datos/sub/notas.txt", true},
        {"/casa", "/casa/.local/share/VelmoLark Enterprise/clave_maestra.key", true},
        {"/casa", "/casa/.local/share/otra/x.txt", false},
        {"/casa", "/casa/datos2/x.txt", false},
        {"/casa", "/casa/fotos/datos", false},
        // The data directory itself as the sync folder: only the program's files.
        {"/casa/datos", "/casa/datos/token.pickle", true},
        {"/casa/datos", "/casa/datos/credentials.json", true},
        {"/casa/datos", "/casa/datos/informe.txt", false},
        {"/casa/datos", "/casa/datos/sub/token.pickle", false},
        // A sync folder inside it is synchronised as usual.
        {"/casa/datos/docs", "/casa/datos/docs/a.txt", false},
        {"/casa/datos/docs", "/casa/datos/docs/token.pickle", false},
    };
    for (const auto& caso : casos) {
        FiltroExclusiones filtro("*.log");
        // The second argument lists the sync folders. A fresh filter for each case keeps the
        // folders of one case from affecting the next.
        filtro.excluir_carpetas_propias(propias, {caso.raiz});
        EXPECT_EQ(filtro.es_excluido(nombre_base(caso.ruta), caso.ruta), caso.excluido)
            << "raiz " << caso.raiz << " ruta " << caso.ruta;
        // Nothing of it becomes a user pattern, so nothing reaches the configuration.
        EXPECT_EQ(filtro.patrones(), std::vector<std::string>{"*.log"});
    }
}

// The own folder is given by its real path and the sync folder through a link, so comparing the
// texts alone would find no relation between them. Entries arrive with the link's path, and the
// exclusion has to hold for that form too.
TEST(Exclusiones, CarpetaPropiaAlcanzadaPorUnEnlace) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string base = normalizar_ruta(tmp.path().toStdString());
    std::filesystem::create_directories(base + "/real/datos");
    // The target comes first and the link second, so enlace/datos and real/datos are the same
    // folder.
    std::filesystem::create_directory_symlink(base + "/real", base + "/enlace");

    FiltroExclusiones filtro;
    filtro.excluir_carpetas_propias({base + "/real/datos"}, {base + "/enlace"});
    EXPECT_TRUE(filtro.es_excluido("datos", base + "/enlace/datos"));
    EXPECT_TRUE(filtro.es_excluido("token.pickle", base + "/enlace/datos/token.pickle"));
    // Only the own folder is left out, not everything reached through the link.
    EXPECT_FALSE(filtro.es_excluido("otro", base + "/enlace/otro"));
}

TEST(Exclusiones, CarpetasPropiasDelPrograma) {
    EntornoPrueba entorno;
    entorno.poner("LOCALAPPDATA", "/u/local");
    // The three given folders shrink to one: the trailing slash is removed, the empty entry is
    // dropped and the repeated path counts once. The per-user folders under LOCALAPPDATA follow,
    // in this order.
    EXPECT_EQ(carpetas_propias_del_programa({"/srv/datos/", "", "/srv/datos"}),
              (std::vector<std::string>{"/srv/datos", "/u/local/VelmoLark Enterprise",
                                        "/u/local/Brookvale Enterprise"}));
}
