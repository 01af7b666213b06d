// The run's shared upload limit, on a clock the test moves: no real waiting.
#include <gtest/gtest.h>

#include "services/limite_subida.h"

namespace {

// Sleeping only adds the requested seconds to ahora, so the time a test measures is the sum of the
// waits the limit asked for. Both lambdas capture this, so the clock has to outlive the
// LimiteSubida that holds them.
struct RelojVirtual {
    double ahora = 500.0;
    LimiteSubida::Reloj reloj() {
        return [this] { return ahora; };
    }
    LimiteSubida::Dormir dormir() {
        return [this](double segundos) { ahora += segundos; };
    }
};

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

}  // namespace

TEST(LimiteSubida, ElTiempoDeUnaSubidaEsElDeSusBytesAlLimite) {
    struct Caso {
        std::int64_t limite;
        std::int64_t total;
        std::int64_t trozo;  // what libcurl reports sent at a time
        int remitentes;      // workers taking turns on the same limit
    };
    // The first row allows 4 MiB at 512 KiB/s, so 8 s ideal, and accepts up to 10.4 s. The last
    // row sends its 300 KiB in a single call and still has to take about 3 s.
    const Caso casos[] = {
        {512 * KiB, 4 * MiB, 64 * KiB, 1},
        {512 * KiB, 4 * MiB, 16 * KiB, 5},
        {2 * MiB, 16 * MiB, 1 * MiB, 3},
        {100 * KiB, 300 * KiB, 300 * KiB, 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.limite);
        RelojVirtual reloj;
        LimiteSubida limite(caso.limite, reloj.reloj(), reloj.dormir());
        const double inicio = reloj.ahora;
        for (std::int64_t enviado = 0; enviado < caso.total; enviado += caso.trozo) {
            limite.consumir(caso.trozo);
        }
        const double ideal = static_cast<double>(caso.total) / static_cast<double>(caso.limite);
        const double tiempo = reloj.ahora - inicio;
        // The limit may run ahead by HOLGURA_SEGUNDOS; the extra 1e-9 absorbs rounding from adding
        // many small waits to a double.
        EXPECT_GE(tiempo, ideal - LimiteSubida::HOLGURA_SEGUNDOS - 1e-9);
        EXPECT_LE(tiempo, ideal * 1.3);
    }
}

TEST(LimiteSubida, UnRatoSinEnviarNoPermiteUnaRafaga) {
    RelojVirtual reloj;
    LimiteSubida limite(1 * MiB, reloj.reloj(), reloj.dormir());
    limite.consumir(1 * MiB);
    reloj.ahora += 60;  // a minute without uploads
    const double antes = reloj.ahora;
    // At 1 MiB/s this takes 2 s less the slack. If the idle minute were saved up as credit, it
    // would pass without a wait.
    limite.consumir(2 * MiB);
    EXPECT_GE(reloj.ahora - antes, 2.0 - LimiteSubida::HOLGURA_SEGUNDOS - 1e-9);
    // A small body right after a long pause passes without a wait.
    reloj.ahora += 60;
    const double pausa = reloj.ahora;
    limite.consumir(50 * KiB);
    EXPECT_DOUBLE_EQ(reloj.ahora, pausa);
}

TEST(LimiteSubida, TextosDeLosAjustesYDeLaLineaDeOrdenes) {
    struct Caso {
        const char* texto;
        bool valido;
        std::optional<std::int64_t> bytes;
    };
    // No value comes back both for "off" and for "0"; only the flag tells no limit from a rejected
    // text. K and KB/s both count 1024 bytes, so "512K" is 524288.
    const Caso casos[] = {
        {"500 KB/s", true, 500 * KiB},
        {"2 MB/s", true, 2 * MiB},
        {"10 MB/s", true, 10 * MiB},
        {"512K", true, 512 * KiB},
        {"4M", true, 4 * MiB},
        {"4m", true, 4 * MiB},
        {"800000", true, 800000},
        {"off", true, std::nullopt},
        {"", true, std::nullopt},
        {"Sin límite (Máxima velocidad)", true, std::nullopt},
        {"0", false, std::nullopt},
        {"-5M", false, std::nullopt},
        {"rápido", false, std::nullopt},
        {"4G", false, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        bool valido = false;
        EXPECT_EQ(interpretar_limite_subida(caso.texto, &valido), caso.bytes);
        EXPECT_EQ(valido, caso.valido);
    }
}
