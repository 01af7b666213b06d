/*
 * Tests the lock that gives a data directory a single holder, the language taken from the
 * environment, and the message catalogue of the command line. The lock tests replace its sleep
 * with a function that only records, so waits are checked by their amounts and take no real time.
 * The environment tests change variables of the whole process and restore or unset them at the
 * end.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/bloqueo_datos.h"
#include "utils/i18n.h"
#include "utils/i18n_linea_ordenes.h"

using std::chrono::milliseconds;

TEST(BloqueoDatos, UnSoloTitularElSegundoEsperaAcotadoYNombraAlPrimero) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string directorio = tmp.path().toStdString();
    BloqueoDirectorioDatos primero(directorio);
    ASSERT_TRUE(primero.adquirir(milliseconds(0)));
    EXPECT_TRUE(primero.adquirir(milliseconds(0))) << "held already";

    // Both holders live in this process, so the lock has to refuse a second object and not just a
    // second process. A lock owned per process, such as fcntl's record locks, would let this one
    // in.
    BloqueoDirectorioDatos segundo(directorio);
    std::vector<milliseconds> pausas;
    segundo.establecer_dormir([&](milliseconds pausa) { pausas.push_back(pausa); });
    EXPECT_FALSE(segundo.adquirir(milliseconds(250)));
    // 100 + 100 + 50: the wait ends at its bound, never past it.
    EXPECT_EQ(pausas,
              (std::vector<milliseconds>{milliseconds(100), milliseconds(100), milliseconds(50)}));
    EXPECT_EQ(segundo.pid_titular(), static_cast<long>(getpid()));
    // The text is checked in English; Spanish is set again below for the tests that follow.
    ASSERT_TRUE(establecer_idioma_global("en"));
    EXPECT_NE(segundo.mensaje_rechazo().find("(pid " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << segundo.mensaje_rechazo();
    establecer_idioma_global("es");

    pausas.clear();
    EXPECT_FALSE(segundo.adquirir(milliseconds(0)));
    EXPECT_TRUE(pausas.empty()) << "zero means one try";

    primero.liberar();
    EXPECT_TRUE(segundo.adquirir(milliseconds(0)));
    // The file has to start with the new holder's pid as a plain number, or std::stol would throw.
    EXPECT_EQ(
        std::stol(std::string(std::istreambuf_iterator<char>(
                                  std::ifstream(directorio + "/" + NOMBRE_ARCHIVO_BLOQUEO).rdbuf()),
                              {})),
        static_cast<long>(getpid()));
}

TEST(BloqueoDatos, UnDirectorioQueNoSePuedeAbrirNoEspera) {
    BloqueoDirectorioDatos bloqueo("/no-existe/velmolark");
    int pausas = 0;
    bloqueo.establecer_dormir([&](milliseconds) { ++pausas; });
    // The allowance of 5000 ms goes unused: waiting helps when another holder may let go, and a
    // directory that cannot be opened is no such case.
    EXPECT_FALSE(bloqueo.adquirir(milliseconds(5000)));
    EXPECT_EQ(pausas, 0);
    EXPECT_FALSE(bloqueo.error().empty());
    EXPECT_NE(bloqueo.mensaje_rechazo().find("/no-existe/velmolark/velmolark.lock"),
              std::string::npos);
}

// Zero is a setting of its own and must not be mistaken for an unset variable; a negative number
// or a word falls back to 5000.
TEST(BloqueoDatos, EsperaPorDefectoYDelEntorno) {
    struct Caso {
        const char* valor;
        long long ms;
    };
    for (const Caso& caso : {Caso{nullptr, 5000}, Caso{"250", 250}, Caso{"0", 0}, Caso{"-3", 5000},
                             Caso{"mucho", 5000}}) {
        // nullptr stands for a variable that is not set, which setenv cannot express.
        if (caso.valor == nullptr) {
            unsetenv("VELMOLARK_ESPERA_BLOQUEO_MS");
        } else {
            setenv("VELMOLARK_ESPERA_BLOQUEO_MS", caso.valor, 1);
        }
        EXPECT_EQ(espera_bloqueo_por_defecto().count(), caso.ms) << (caso.valor ? caso.valor : "");
    }
    unsetenv("VELMOLARK_ESPERA_BLOQUEO_MS");
}

// The first variable that is set and not empty decides alone: with LC_ALL at en_US the Spanish
// values of the other two have no say, while two empty strings let LANG's es_AR through. The
// language code is compared whole, so "estonian" is not Spanish although it starts with es, and
// the rows without Spanish give English.
TEST(IdiomaEntorno, LcAllLuegoLcMessagesLuegoLang) {
    struct Caso {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* idioma;
    };
    const Caso casos[] = {
        {nullptr, nullptr, "es_ES.UTF-8", "es"},
        {nullptr, nullptr, "en_US.UTF-8", "en"},
        {nullptr, nullptr, "es", "es"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, "es_MX.UTF-8", "en_GB.UTF-8", "es"},
        {"en_US.UTF-8", "es_ES.UTF-8", "es", "en"},
        {"", "", "es_AR", "es"},
        {nullptr, nullptr, "estonian", "en"},
    };
    const char* nombres[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> previos;
    for (const char* nombre : nombres) {
        const char* valor = std::getenv(nombre);
        // The value is copied, since a later setenv may invalidate the pointer from getenv;
        // nullopt remembers a variable that was not set.
        previos.push_back(valor ? std::optional<std::string>(valor) : std::nullopt);
    }
    for (const Caso& caso : casos) {
        const char* valores[] = {caso.lc_all, caso.lc_messages, caso.lang};
        for (int i = 0; i < 3; ++i) {
            if (valores[i] == nullptr) {
                unsetenv(nombres[i]);
            } else {
                setenv(nombres[i], valores[i], 1);
            }
        }
        EXPECT_EQ(idioma_del_entorno(), caso.idioma)
            << (caso.lc_all ? caso.lc_all : "-") << " "
            << (caso.lc_messages ? caso.lc_messages : "-") << " " << (caso.lang ? caso.lang : "-");
    }
    // Reached even after a failed row, because the loop above uses EXPECT and never ASSERT.
    for (int i = 0; i < 3; ++i) {
        if (previos[i]) {
            setenv(nombres[i], previos[i]->c_str(), 1);
        } else {
            unsetenv(nombres[i]);
        }
    }
}

// Both languages of every row of the headless front end, reachable through
// `_t`, with braces that hold.
TEST(CatalogoLineaOrdenes, AmbosIdiomasYMarcadoresBienFormados) {
    std::set<std::string> claves;
    for (const EntradaCatalogo& e : catalogo_linea_ordenes()) {
        // insert reports false for a key already present, which catches duplicates while the set
        // is being filled for the last loop.
        EXPECT_TRUE(claves.insert(e.clave).second) << "duplicate " << e.clave;
        for (const std::string idioma : {"es", "en"}) {
            const std::optional<QString> texto = texto_catalogo(idioma, e.clave);
            ASSERT_TRUE(texto.has_value()) << e.clave;
            EXPECT_FALSE(texto->trimmed().isEmpty()) << e.clave;
        }
        for (const char* texto : {e.es, e.en}) {
            const QString plantilla = QString::fromUtf8(texto);
            ArgumentosI18n argumentos;
            // The placeholders are collected from the template itself and each gets a value, so a
            // refusal points to the braces or to a name outside a to z, not to a missing argument.
            QRegularExpressionMatchIterator it =
                QRegularExpression(QStringLiteral("\\{([a-z]+)\\}")).globalMatch(plantilla);
            while (it.hasNext()) {
                argumentos.emplace_back(it.next().captured(1).toStdString(), "x");
            }
            EXPECT_TRUE(sustituir_marcadores(plantilla, argumentos).has_value()) << e.clave;
        }
    }
    for (const std::string& clave : claves_catalogo("es")) {
        EXPECT_EQ(claves.count(clave), 0u) << "also a window key: " << clave;
    }
}
