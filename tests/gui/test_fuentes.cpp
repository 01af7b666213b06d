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
}

TEST(Fuentes, LaConsolaUsaUnaCaraDePasoFijoMedida) {
    const QFont consola = fuente_monoespaciada(10);
    EXPECT_EQ(consola.families().first(), QStringLiteral("Consolas"));
    // Judged by measurement as the program judges it: a face such as Noto Sans
    // Mono is monospaced although Qt does not report it fixed-pitch.
    EXPECT_TRUE(es_de_paso_fijo(consola)) << QFontInfo(consola).family().toStdString();
}

TEST(Fuentes, LaMedidaDistingueUnaCaraProporcional) {
    // A proportional face must not pass for a fixed one; the test is only
    // meaningful where the resolved face really is proportional.
    const QFont texto = fuente_interfaz(QStringLiteral("Segoe UI"), 10);
    if (QFontInfo(texto).fixedPitch()) {
        GTEST_SKIP() << "the only face installed is monospaced";
    }
    EXPECT_FALSE(es_de_paso_fijo(texto)) << QFontInfo(texto).family().toStdString();
}
