#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "ui/fuentes.h"

TEST(Fuentes, LasCarasDeDisenoVanPrimeroYLasDelSistemaLasRespaldan) {
    const QFont titulo = fuente_interfaz(QStringLiteral("Segoe UI Variable Display"), 13);
    const QStringList familias = titulo.families();
    ASSERT_GE(familias.size(), 3);
    EXPECT_EQ(familias.at(0), QStringLiteral("Segoe UI Variable Display"));
    EXPECT_EQ(familias.at(1), QStringLiteral("Segoe UI"));
    EXPECT_EQ(familias.last(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(titulo.pointSizeF(), 13.0);

    const QFont consola = fuente_monoespaciada(10);
    EXPECT_EQ(consola.families().first(), QStringLiteral("Consolas"));
    EXPECT_EQ(consola.families().last(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // Where Consolas is missing the console still gets a fixed-pitch face.
    if (!QFontDatabase().families().contains(QStringLiteral("Consolas"))) {
        EXPECT_TRUE(QFontInfo(consola).fixedPitch()) << QFontInfo(consola).family().toStdString();
    }
}
