/*
 * Checks that a pixmap applied to a folder is stored there as a readable 256 x 256 .ico file, and
 * that a null pixmap takes that file away.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <filesystem>

#include "ui/icono_carpeta.h"

namespace fs = std::filesystem;

TEST(IconoCarpeta, PixmapSeEscribeComoIcoYSinPixmapSeQuitaLaMarca) {
    QTemporaryDir tmp;
    const std::string carpeta = tmp.path().toStdString();
    const QString icono = tmp.path() + QStringLiteral("/.sync_icon.ico");

    QPixmap pixmap(256, 256);
    pixmap.fill(QColor(56, 189, 248));
    aplicar_icono_carpeta(carpeta, pixmap);
    QImage leida(icono, "ico");
    ASSERT_FALSE(leida.isNull());
    EXPECT_EQ(leida.size(), QSize(256, 256));
    EXPECT_EQ(leida.pixelColor(128, 128), QColor(56, 189, 248));

    // Runs on the folder that just received its icon, so a missing file here proves removal.
    aplicar_icono_carpeta(carpeta, QPixmap());
    EXPECT_FALSE(fs::exists(icono.toStdString()));
    EXPECT_TRUE(icono_a_ico(QPixmap()).empty());
}
