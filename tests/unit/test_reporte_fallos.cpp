/*
 * Checks that failures are appended to a crash log in the user's data folder and that a failing
 * log write stays silent. The fixture points LOCALAPPDATA at a temporary folder for each test, so
 * the real log is not touched.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "utils/reporte_fallos.h"
#include "utils/rutas.h"

namespace {

std::string leer(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>());
}

class ReporteFallos : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt returns a null array for an unset variable and an empty one for a variable set to
        // nothing. TearDown relies on that difference to restore the exact state.
        anterior_ = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", tmp_.path().toUtf8());
    }
    void TearDown() override {
        if (anterior_.isNull()) {
            qunsetenv("LOCALAPPDATA");
        } else {
            qputenv("LOCALAPPDATA", anterior_);
        }
    }
    QTemporaryDir tmp_;
    QByteArray anterior_;
};

}  // namespace

TEST_F(ReporteFallos, CadaFalloSeAnadeConSuCabecera) {
    const std::string ruta = tmp_.path().toStdString() + "/VelmoLark Enterprise/crash.log";
    EXPECT_EQ(ruta_reporte_fallos(), ruta);

    manejar_excepcion_global("ValueError", "valor raro", "Traza:\n  marco 1\n");
    try {
        throw std::runtime_error("fallo en un botón");
    } catch (...) {
        // Takes no argument and reads the exception being handled, so it has to be called inside
        // the catch block.
        reportar_excepcion_actual();
    }
    const std::string texto = leer(ruta);
    const std::regex formato(
        "\n--- REPORTE DE EXCEPCIÓN \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ---\n"
        "Traza:\n  marco 1\nValueError: valor raro\n"
        "\n--- REPORTE DE EXCEPCIÓN \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ---\n"
        "[\\s\\S]*std::runtime_error: fallo en un botón\n");
    // The whole file must match, so the second report has to follow the first and not replace it.
    EXPECT_TRUE(std::regex_match(texto, formato)) << texto;
}

TEST_F(ReporteFallos, UnReporteImposibleNoEsOtroFallo) {
    // The per-user folder cannot be created: a file stands where it should be.
    std::ofstream(tmp_.path().toStdString() + "/VelmoLark Enterprise") << "x";
    EXPECT_NO_THROW(manejar_excepcion_global("Error", "sin sitio", ""));
    EXPECT_EQ(leer(tmp_.path().toStdString() + "/VelmoLark Enterprise"), "x");
}
