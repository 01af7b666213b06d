#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <string>

#include "utils/tema_sistema.h"

using namespace std::chrono_literals;

namespace {

// Puts a fake `gsettings` alone on PATH for the life of the fixture. Each run
// appends its key to a log, so a test can tell which commands were tried.
class GsettingsFalso : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(carpeta.isValid());
        path_original = qgetenv("PATH");
        qputenv("PATH", carpeta.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", path_original); }

    // `respuesta_esquema` and `respuesta_gtk` are shell commands run for the
    // color-scheme and gtk-theme keys.
    void instalar(const std::string& respuesta_esquema, const std::string& respuesta_gtk) {
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "echo \"$3\" >> '%1'\n"
                                   "case \"$1 $2 $3\" in\n"
                                   "  'get org.gnome.desktop.interface color-scheme') %2 ;;\n"
                                   "  'get org.gnome.desktop.interface gtk-theme') %3 ;;\n"
                                   "  *) exit 2 ;;\n"
                                   "esac\n")
                                   .arg(ruta_log(), QString::fromStdString(respuesta_esquema),
                                        QString::fromStdString(respuesta_gtk));
        QFile archivo(carpeta.filePath(QStringLiteral("gsettings")));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
        archivo.write(script.toUtf8());
        archivo.close();
        archivo.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString ruta_log() const { return carpeta.filePath(QStringLiteral("llamadas.log")); }

    QByteArray llamadas() const {
        QFile log(ruta_log());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    QTemporaryDir carpeta;
    QByteArray path_original;
};

}  // namespace

TEST_F(GsettingsFalso, LeeEsquemaDeColorYTemaGtk) {
    struct Caso {
        const char* nombre;
        const char* esquema;
        const char* gtk;
        bool oscuro;
        const char* llamadas;
    };
    const Caso casos[] = {
        {"esquema oscuro", "echo \"'prefer-dark'\"", "echo \"'Adwaita'\"", true, "color-scheme\n"},
        {"tema gtk oscuro", "echo \"'default'\"", "echo \"'Adwaita-dark'\"", true,
         "color-scheme\ngtk-theme\n"},
        {"mayúsculas", "echo \"'PREFER-DARK'\"", "echo \"'Adwaita'\"", true, "color-scheme\n"},
        {"todo claro", "echo \"'default'\"", "echo \"'Adwaita'\"", false,
         "color-scheme\ngtk-theme\n"},
        {"preferencia clara", "echo \"'prefer-light'\"", "echo \"'Yaru'\"", false,
         "color-scheme\ngtk-theme\n"},
        // An older desktop lacks the key: gsettings fails with status 1 and
        // the theme name still decides.
        {"sin clave de esquema", "echo 'No such key' >&2; exit 1", "echo \"'Yaru-dark'\"", true,
         "color-scheme\ngtk-theme\n"},
        {"sin clave alguna", "exit 1", "exit 1", false, "color-scheme\ngtk-theme\n"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QFile::remove(ruta_log());
        instalar(caso.esquema, caso.gtk);
        EXPECT_EQ(es_modo_oscuro_linux(), caso.oscuro);
        EXPECT_EQ(llamadas(), QByteArray(caso.llamadas));
    }
}

TEST_F(GsettingsFalso, SinComandoEsClaro) {
    EXPECT_FALSE(es_modo_oscuro_linux());
    EXPECT_FALSE(detectar_modo_oscuro_sistema());
    EXPECT_EQ(obtener_tema_efectivo(), "claro");
}

// Long enough for a shell to start and answer on a loaded machine, well below
// the hung commands' sleep: the probe's limit is waited out once per test.
constexpr auto LIMITE_PRUEBA = 1000ms;

TEST_F(GsettingsFalso, ComandoColgadoSeAbandonaSinProbarElSegundo) {
    // Would print a dark answer after the sleep; the marker proves the probe
    // gave up instead of waiting for it.
    instalar("/bin/sleep 5; echo fin >> '" + ruta_log().toStdString() + "'; echo prefer-dark",
             "echo \"'Adwaita-dark'\"");
    EXPECT_FALSE(es_modo_oscuro_linux(LIMITE_PRUEBA));
    EXPECT_EQ(llamadas(), QByteArray("color-scheme\n"));
}

TEST_F(GsettingsFalso, SegundoComandoColgadoEsClaro) {
    instalar("echo \"'default'\"", "exec /bin/sleep 5");
    EXPECT_FALSE(es_modo_oscuro_linux(LIMITE_PRUEBA));
    EXPECT_EQ(llamadas(), QByteArray("color-scheme\ngtk-theme\n"));
}

TEST_F(GsettingsFalso, TemaEfectivoSegunPreferencia) {
    instalar("echo \"'prefer-dark'\"", "echo \"'Adwaita'\"");
    struct Caso {
        const char* preferencia;
        const char* tema;
    };
    // Exact comparison: "Oscuro" and "CLARO" are not choices, so they follow
    // the (dark) system like "sistema" does.
    const Caso casos[] = {{"oscuro", "oscuro"}, {"claro", "claro"},  {"sistema", "oscuro"},
                          {"Oscuro", "oscuro"}, {"CLARO", "oscuro"}, {"", "oscuro"},
                          {"azul", "oscuro"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.preferencia);
        EXPECT_EQ(obtener_tema_efectivo(caso.preferencia), caso.tema);
    }
    EXPECT_EQ(obtener_tema_efectivo(), "oscuro");

    instalar("echo \"'default'\"", "echo \"'Adwaita'\"");
    EXPECT_EQ(obtener_tema_efectivo("Oscuro"), "claro");
    EXPECT_EQ(obtener_tema_efectivo("oscuro"), "oscuro");
}

TEST(TemaSistema, SinInterfazLaPaletaNoDecide) {
    // The core alone has no GUI palette to read: a light system.
    establecer_sonda_luminosidad_ventana(nullptr);
    EXPECT_FALSE(modo_oscuro_por_paleta());
    establecer_sonda_luminosidad_ventana([] { return std::optional<int>(40); });
    EXPECT_TRUE(modo_oscuro_por_paleta());
    establecer_sonda_luminosidad_ventana([] { return std::optional<int>(128); });
    EXPECT_FALSE(modo_oscuro_por_paleta());
    establecer_sonda_luminosidad_ventana([]() -> std::optional<int> { return std::nullopt; });
    EXPECT_FALSE(modo_oscuro_por_paleta());
    establecer_sonda_luminosidad_ventana(nullptr);
}
