#include <gtest/gtest.h>

#include "utils/rutas.h"

TEST(Rutas, NormalizacionLexica) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    };
    const Caso casos[] = {
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/", "/a/b"},
        {"/../a", "/a"},
        {"/", "/"},
        {"//", "/"},
        {"", "."},
        {"a/../..", ".."},
        {"./a/b/..", "a"},
        {"/Datos/Año 2026/ÑANDÚ/", "/Datos/Año 2026/ÑANDÚ"},
        {"/Mixed/CASE", "/Mixed/CASE"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(normalizar_ruta(caso.entrada), caso.esperado) << caso.entrada;
    }
}

// The Windows rules, checked on any system: both separators, the drive
// letter, and network shares whose two leading separators must survive (with
// one, "\\server\share" would become a folder on the current drive).
TEST(Rutas, NormalizacionConReglasDeWindows) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    };
    const Caso casos[] = {
        {R"(C:\Datos\\sub\.\x.txt)", R"(C:\Datos\sub\x.txt)"},
        {"C:/Datos/sub/../x.txt", R"(C:\Datos\x.txt)"},
        {R"(C:\..\Datos)", R"(C:\Datos)"},
        {R"(C:\)", R"(C:\)"},
        {R"(\\servidor\compartida\carpeta\a.txt)", R"(\\servidor\compartida\carpeta\a.txt)"},
        {"//servidor/compartida/carpeta/", R"(\\servidor\compartida\carpeta)"},
        {R"(\\servidor\compartida\..\..\x)", R"(\\servidor\compartida\x)"},
        {R"(\\servidor\compartida)", R"(\\servidor\compartida)"},
        {R"(\\servidor\compartida\Año\ÑANDÚ)", R"(\\servidor\compartida\Año\ÑANDÚ)"},
        {R"(\Datos\x)", R"(\Datos\x)"},
        {R"(relativa\..\..\x)", R"(..\x)"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(normalizar_ruta_segun(caso.entrada, true), caso.esperado) << caso.entrada;
    }
    // The rules of this system are one of the two.
#ifdef _WIN32
    EXPECT_EQ(normalizar_ruta(R"(\\s\c\x)"), R"(\\s\c\x)");
#else
    EXPECT_EQ(normalizar_ruta("//s/c/x"), "/s/c/x");
#endif
}

TEST(Rutas, NombreBaseYPadre) {
    EXPECT_EQ(nombre_base("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(nombre_base("/a/b/"), "b");
    EXPECT_EQ(directorio_padre("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(directorio_padre("/a"), "/");
}
