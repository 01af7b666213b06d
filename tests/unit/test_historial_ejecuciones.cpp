// The history of runs: bounded, oldest first, and never in the way of a run
// when its file is damaged.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/historial_ejecuciones.h"

namespace fs = std::filesystem;

namespace {

// Derives the counters and the start time from n, so a test can tell by value which run it got
// back: n = 5 gives subidos 5, bytes 5000000005 and second 05. Only the last digit of n enters the
// time, which keeps it well formed from 10 on.
RegistroEjecucion registro_numero(int n) {
    RegistroEjecucion registro;
    registro.inicio = "2026-12-17T10:00:0" + std::to_string(n % 10) + "+01:00";
    registro.fin = registro.inicio;
    registro.disparo = "manual";
    registro.resultado = "ok";
    registro.subidos = n;
    registro.bytes = 5000000000LL + n;  // beyond 32 bits: kept whole
    return registro;
}

class Historial : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    // Only names the path. The file does not exist until a test writes it, and the folder is new
    // for each test.
    std::string ruta() const {
        return tmp_.filePath(QStringLiteral("historial.json")).toStdString();
    }

    QTemporaryDir tmp_;
};

TEST_F(Historial, GuardaLasUltimasEnOrdenYLasLeeIguales) {
    HistorialEjecuciones historial(ruta(), 3);
    // With no file yet, reading gives an empty history rather than an error.
    EXPECT_TRUE(historial.leer().empty());
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(historial.anotar(registro_numero(n)));
    }
    // A new object over the same path, so the records must come from disk. Five runs with a limit
    // of 3 leave 3, 4 and 5, oldest first.
    const std::vector<RegistroEjecucion> registros = HistorialEjecuciones(ruta(), 3).leer();
    ASSERT_EQ(registros.size(), 3u);
    EXPECT_EQ(registros[0].subidos, 3);
    EXPECT_EQ(registros[2].subidos, 5);
    EXPECT_EQ(registros[2].bytes, 5000000005LL);
    EXPECT_EQ(registros[2].inicio, "2026-12-17T10:00:05+01:00");
    EXPECT_TRUE(HistorialEjecuciones(ruta(), 3).apartado().empty());
}

TEST_F(Historial, GuardaSoloLosPrimerosFallosYCuentaTodos) {
    RegistroEjecucion registro = registro_numero(1);
    registro.resultado = "with_failures";
    registro.fallidos = 25;
    for (int i = 0; i < 25; ++i) {
        registro.primeros_fallos.push_back({"/datos/f" + std::to_string(i), "network"});
    }
    HistorialEjecuciones historial(ruta());
    ASSERT_TRUE(historial.anotar(registro));
    const std::vector<RegistroEjecucion> registros = historial.leer();
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0].fallidos, 25);
    // The list is cut but fallidos stays at 25, so the total must be read from the counter, not
    // from the list's size. The check needs a limit of at most 25, as no more failures are
    // supplied.
    ASSERT_EQ(registros[0].primeros_fallos.size(), HistorialEjecuciones::FALLOS_POR_REGISTRO);
    EXPECT_EQ(registros[0].primeros_fallos[0].ruta, "/datos/f0");
    EXPECT_EQ(registros[0].primeros_fallos[0].causa, "network");
}

// Whatever is in the file, the next run is recorded: what cannot be read is
// kept aside for whoever wants to look at it, and the history starts again.
TEST_F(Historial, UnArchivoDanadoSeApartaYLaHistoriaSigue) {
    // In turn: cut-off JSON, a root that is not an object, runs that is not a list, and bytes that
    // are not JSON.
    const char* const danados[] = {"{\"runs\": [", "[1, 2, 3]", "{\"runs\": 7}", "\x01\x02"};
    for (const char* contenido : danados) {
        std::ofstream(ruta(), std::ios::binary | std::ios::trunc) << contenido;
        HistorialEjecuciones historial(ruta());
        ASSERT_TRUE(historial.anotar(registro_numero(1))) << contenido;
        const std::string apartado = historial.apartado();
        ASSERT_FALSE(apartado.empty()) << contenido;
        EXPECT_TRUE(fs::exists(apartado)) << contenido;
        // Both files go before the next round, so that it cannot pass on leftovers.
        fs::remove(apartado);
        const std::vector<RegistroEjecucion> registros = historial.leer();
        ASSERT_EQ(registros.size(), 1u) << contenido;
        EXPECT_EQ(registros[0].subidos, 1);
        fs::remove(ruta());
    }

    // Records with odd members keep what they can; unknown members are
    // ignored by this reader, as a newer program's would be.
    std::ofstream(ruta(), std::ios::binary | std::ios::trunc)
        << R"({"version": 2, "runs": [{"uploaded": "tres", "failed": 2, "extra": true}, 4]})";
    HistorialEjecuciones historial(ruta());
    const std::vector<RegistroEjecucion> registros = historial.leer();
    ASSERT_EQ(registros.size(), 1u);
    // The text "tres" is no number, so subidos falls back to 0 while failed is still read. The
    // bare 4 is no record and is dropped, leaving one of two entries.
    EXPECT_EQ(registros[0].subidos, 0);
    EXPECT_EQ(registros[0].fallidos, 2);
    EXPECT_TRUE(historial.apartado().empty());
}

// The second flag wins over everything: even a run with true first and no failures is "stopped".
// Without it, a false first flag gives "failed", and only then does the failure count separate
// "ok" from "with_failures".
TEST(ResultadoDeEjecucion, UnaDetenidaEsDetenidaYUnaConFallosNoEsCorrecta) {
    EXPECT_EQ(RegistroEjecucion::resultado_de(true, false, 0), "ok");
    EXPECT_EQ(RegistroEjecucion::resultado_de(true, false, 2), "with_failures");
    EXPECT_EQ(RegistroEjecucion::resultado_de(false, false, 0), "failed");
    EXPECT_EQ(RegistroEjecucion::resultado_de(false, true, 3), "stopped");
    EXPECT_EQ(RegistroEjecucion::resultado_de(true, true, 0), "stopped");
}

}  // namespace
