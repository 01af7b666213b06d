/*
 * Checks that the folder mark can be merged into a desktop.ini and taken out again without losing
 * what was there. Most tests work on strings: the output of fusionar_marca_desktop_ini goes into
 * retirar_marca_desktop_ini, which must give back the original bytes, or no value when the mark
 * was all there was. The last test makes the same round trip on disk, where a file holding only
 * the mark disappears.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "utils/desktop_ini.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CRLF intact for byte comparisons. A file that cannot be opened reads as an
// empty string, so deletion is checked with fs::exists instead.
std::string leer(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>());
}

// Builds little-endian UTF-16 with its byte order mark, low byte first: U+00CD becomes CD 00.
// Searches for a fragment drop the first two bytes with substr(2), because the mark stands only at
// the start of the text.
std::string utf16(const std::u16string& texto) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : texto) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

}  // namespace

TEST(DesktopIni, CarpetaSinArchivoRecibeLasTresLineas) {
    const std::string esperado =
        "[.ShellClassInfo]\r\nIconResource=.sync_icon.ico,0\r\n"
        "InfoTip=Carpeta Sincronizada con Brookvale Enterprise\r\n";
    EXPECT_EQ(fusionar_marca_desktop_ini(""), esperado);
    EXPECT_EQ(fusionar_marca_desktop_ini("\r\n  \r\n"), esperado);
    EXPECT_EQ(fusionar_marca_desktop_ini(esperado), esperado);
    // Nothing is left once the mark is out, and that is reported as no value rather than as an
    // empty string.
    EXPECT_FALSE(retirar_marca_desktop_ini(esperado).has_value());
}

// Merging keeps what the folder's own file says, and removing the mark gives
// back the very same bytes.
TEST(DesktopIni, FusionConservaYRetiradaRestauraExactamente) {
    struct Caso {
        const char* nombre;
        std::string original;
        std::vector<std::string> tras_fusion;  // lines that must be present
    };
    const std::vector<Caso> casos = {
        {"carpeta especial de Windows",
         "\r\n[.ShellClassInfo]\r\nLocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-"
         "21770\r\n"
         "IconResource=%SystemRoot%\\system32\\imageres.dll,-112\r\nIconFile=%SystemRoot%"
         "\\system32\\shell32.dll\r\n"
         "IconIndex=-235\r\n",
         {"LocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21770",
          "IconResource=.sync_icon.ico,0",
          "VelmoLarkPrevio.IconResource=IconResource=%SystemRoot%\\system32\\imageres.dll,-112",
          "InfoTip=Carpeta Sincronizada con Brookvale Enterprise"}},
        {"solo otras secciones, fin de línea LF",
         "[ViewState]\nMode=\nVid=\nFolderType=Pictures\n",
         {"[.ShellClassInfo]", "FolderType=Pictures", "IconResource=.sync_icon.ico,0"}},
        {"consejo propio con espacios y mayúsculas",
         "[.shellclassinfo]\r\nInfoTip = Fotos de la "
         "familia\r\nConfirmFileOp=0\r\n[ViewState]\r\nMode=4",
         {"InfoTip=Carpeta Sincronizada con Brookvale Enterprise",
          "VelmoLarkPrevio.InfoTip=InfoTip = Fotos de la familia", "ConfirmFileOp=0", "Mode=4"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::string fusionado = fusionar_marca_desktop_ini(caso.original);
        for (const std::string& linea : caso.tras_fusion) {
            EXPECT_NE(fusionado.find(linea), std::string::npos) << linea << "\n" << fusionado;
        }
        EXPECT_EQ(fusionar_marca_desktop_ini(fusionado), fusionado);
        auto restaurado = retirar_marca_desktop_ini(fusionado);
        ASSERT_TRUE(restaurado.has_value());
        // The leading blank line of the first case, the LF endings of the second and the missing
        // final newline of the third must all come back.
        EXPECT_EQ(*restaurado, caso.original);
        // Text that was never marked comes back unchanged, not as no value.
        EXPECT_EQ(retirar_marca_desktop_ini(caso.original), caso.original);
    }
}

TEST(DesktopIni, ArchivoUtf16SigueSiendoUtf16) {
    const std::string original =
        utf16(u"[.ShellClassInfo]\r\nLocalizedResourceName=Documentos de Íñigo\r\n");
    const std::string fusionado = fusionar_marca_desktop_ini(original);
    ASSERT_EQ(fusionado.rfind("\xFF\xFE", 0), 0u);
    EXPECT_NE(fusionado.find(utf16(u"IconResource=.sync_icon.ico,0").substr(2)), std::string::npos);
    EXPECT_NE(fusionado.find(utf16(u"Íñigo").substr(2)), std::string::npos);
    EXPECT_EQ(retirar_marca_desktop_ini(fusionado), original);
}

// Removal undoes only what still holds the mark's own value: InfoTip goes back to Antiguo, while
// the edited icon stays. The helper keys that kept the earlier values go in either case.
TEST(DesktopIni, ValorCambiadoPorElUsuarioTrasMarcarSeRespeta) {
    std::string fusionado = fusionar_marca_desktop_ini("[.ShellClassInfo]\r\nInfoTip=Antiguo\r\n");
    // The user sets an icon of their own after the mark was applied.
    const std::string cambiado = fusionado.replace(fusionado.find("IconResource=.sync_icon.ico,0"),
                                                   29, "IconResource=C:\\mio.ico,0");
    auto restaurado = retirar_marca_desktop_ini(cambiado);
    ASSERT_TRUE(restaurado.has_value());
    EXPECT_NE(restaurado->find("IconResource=C:\\mio.ico,0"), std::string::npos);
    EXPECT_NE(restaurado->find("InfoTip=Antiguo"), std::string::npos);
    EXPECT_EQ(restaurado->find("VelmoLark"), std::string::npos);
}

TEST(DesktopIni, EnDiscoEsIdempotenteYReversible) {
    QTemporaryDir tmp;
    const std::string carpeta = tmp.path().toStdString();
    const std::string ini = unir_ruta(carpeta, "desktop.ini");

    EXPECT_TRUE(quitar_marca_desktop_ini(carpeta));  // never marked: nothing happens
    EXPECT_FALSE(fs::exists(ini));

    ASSERT_TRUE(escribir_marca_desktop_ini(carpeta));
    ASSERT_TRUE(escribir_marca_desktop_ini(carpeta));
    EXPECT_EQ(leer(ini), CONTENIDO_DESKTOP_INI);
    // A single entry means that neither call left a temporary file beside desktop.ini.
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 1);
    EXPECT_TRUE(quitar_marca_desktop_ini(carpeta));
    EXPECT_FALSE(fs::exists(ini));

    const std::string propio = "[.ShellClassInfo]\r\nIconResource=mio.ico,0\r\n";
    // The unnamed stream closes at the end of this statement, so the next call finds the complete
    // file.
    std::ofstream(ini, std::ios::binary) << propio;
    ASSERT_TRUE(escribir_marca_desktop_ini(carpeta));
    EXPECT_NE(leer(ini).find("IconResource=.sync_icon.ico,0"), std::string::npos);
    EXPECT_TRUE(quitar_marca_desktop_ini(carpeta));
    EXPECT_EQ(leer(ini), propio);
}
