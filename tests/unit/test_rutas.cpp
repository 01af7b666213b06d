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

TEST(Rutas, NombreBaseYPadre) {
    EXPECT_EQ(nombre_base("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(nombre_base("/a/b/"), "b");
    EXPECT_EQ(directorio_padre("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(directorio_padre("/a"), "/");
}
