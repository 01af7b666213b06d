// The run's shared write rate, on a clock the test moves: no real waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "services/ritmo_escrituras.h"

namespace {

// Virtual time: every wait the rate asks for moves the clock forward.
struct RelojVirtual {
    double ahora = 1000.0;
    double dormido = 0.0;
    RitmoEscrituras::Reloj reloj() {
        return [this] { return ahora; };
    }
    RitmoEscrituras::Dormir dormir() {
        return [this](double segundos) {
            ahora += segundos;
            dormido += segundos;
        };
    }
};

// Google's per-user limit: one second of burst, refilled at `por_segundo`
// (0: no limit).
struct CuboServidor {
    double por_segundo = 0;
    double fichas = 0;
    double actualizado = 0;
    bool admitir(double ahora) {
        if (por_segundo <= 0) {
            return true;
        }
        fichas = std::min(por_segundo, fichas + (ahora - actualizado) * por_segundo);
        actualizado = ahora;
        if (fichas < 1) {
            return false;
        }
        fichas -= 1;
        return true;
    }
};

struct Tramo {
    int exitos = 0;
    int rechazos = 0;
    double segundos = 0;
};

// `escrituras` writes one after another through the rate against the bucket;
// each write takes `duracion` seconds of round trip. A refused write counts
// and is sent again (as the retry wrapper would, its own wait aside).
Tramo escribir(RitmoEscrituras& ritmo, RelojVirtual& reloj, CuboServidor& servidor, int escrituras,
               double duracion = 0.01) {
    Tramo tramo;
    const double inicio = reloj.ahora;
    while (tramo.exitos < escrituras) {
        const double enviada = ritmo.antes_de_escribir();
        reloj.ahora += duracion;
        if (servidor.admitir(reloj.ahora)) {
            ritmo.tras_exito();
            ++tramo.exitos;
        } else {
            ritmo.tras_limite(enviada);
            ++tramo.rechazos;
        }
    }
    tramo.segundos = reloj.ahora - inicio;
    return tramo;
}

}  // namespace

TEST(RitmoEscrituras, SinLimiteNoEsperaYBajaAlPrimerRechazoHastaElLimiteDelServidor) {
    RelojVirtual reloj;
    RitmoEscrituras ritmo(reloj.reloj(), reloj.dormir());
    CuboServidor sin_limite;
    Tramo libre = escribir(ritmo, reloj, sin_limite, 200);
    EXPECT_EQ(libre.rechazos, 0);
    EXPECT_EQ(reloj.dormido, 0.0);
    EXPECT_FALSE(ritmo.ritmo());

    // 3 writes per second, as Google allows each user.
    CuboServidor servidor{3, 3, reloj.ahora};
    Tramo limitado = escribir(ritmo, reloj, servidor, 300);
    ASSERT_TRUE(ritmo.ritmo());
    EXPECT_GE(ritmo.recortes(), 1);
    // Close to the server's rate (the floor is 100 s), and a refusal now and
    // then where the rate probes for more: this writer sends a refused write
    // again at once, with no back-off of its own, so each probe costs two or
    // three.
    EXPECT_LT(limitado.rechazos, 75) << limitado.segundos << " s, " << ritmo.recortes() << " cuts";
    EXPECT_LT(limitado.segundos, 100.0 * 1.3);
}

TEST(RitmoEscrituras, VuelveASubirCuandoElLimiteDesapareceHastaSinLimite) {
    RelojVirtual reloj;
    RitmoEscrituras ritmo(reloj.reloj(), reloj.dormir());
    CuboServidor servidor{3, 3, reloj.ahora};
    escribir(ritmo, reloj, servidor, 60);
    ASSERT_TRUE(ritmo.ritmo());
    const double bajo = *ritmo.ritmo();
    EXPECT_LT(bajo, 4.5);  // about the server's 3 per second

    // The limit is lifted: the rate climbs while writes succeed, never
    // falling back, and is unlimited again within seconds.
    servidor.por_segundo = 0;
    const double levantado = reloj.ahora;
    double anterior = bajo;
    std::optional<double> actual = ritmo.ritmo();
    int tramos = 0;
    while (actual && tramos < 1000) {
        Tramo tramo = escribir(ritmo, reloj, servidor, 5);
        EXPECT_EQ(tramo.rechazos, 0);
        actual = ritmo.ritmo();
        if (actual) {
            EXPECT_GT(*actual, anterior);
            anterior = *actual;
        }
        ++tramos;
    }
    EXPECT_FALSE(actual) << "still paced at " << anterior << " writes/s";
    EXPECT_LT(reloj.ahora - levantado, 15.0);
    const double dormido = reloj.dormido;
    escribir(ritmo, reloj, servidor, 100);
    EXPECT_EQ(reloj.dormido, dormido);
}

TEST(RitmoEscrituras, LosRechazosSueltosNoBajanElRitmo) {
    // Drive refuses a few requests at random well below any quota. Each
    // costs its own retry; the shared rate stays unlimited.
    struct Caso {
        int cada;  // one refusal every `cada` writes
        double duracion;
    };
    const Caso casos[] = {{50, 0.01}, {20, 0.01}, {10, 0.05}, {50, 0.2}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.cada);
        RelojVirtual reloj;
        RitmoEscrituras ritmo(reloj.reloj(), reloj.dormir());
        for (int i = 1; i <= 2000; ++i) {
            const double enviada = ritmo.antes_de_escribir();
            reloj.ahora += caso.duracion;
            if (i % caso.cada == 0) {
                ritmo.tras_limite(enviada);
            } else {
                ritmo.tras_exito();
            }
        }
        EXPECT_EQ(ritmo.recortes(), 0);
        EXPECT_FALSE(ritmo.ritmo());
        EXPECT_EQ(reloj.dormido, 0.0);
    }
}

TEST(RitmoEscrituras, LosRechazosDeUnaRafagaHacenUnSoloRecorteYLasEsperasSeReparten) {
    RelojVirtual reloj;
    RitmoEscrituras ritmo(reloj.reloj(), reloj.dormir());
    // Ten writes leave together, four get through, six are refused.
    const double enviadas = ritmo.antes_de_escribir();
    reloj.ahora += 0.05;
    for (int i = 0; i < 4; ++i) {
        ritmo.tras_exito();
    }
    for (int i = 0; i < 6; ++i) {
        ritmo.tras_limite(enviadas);
    }
    EXPECT_EQ(ritmo.recortes(), 1);
    ASSERT_TRUE(ritmo.ritmo());
    EXPECT_NEAR(*ritmo.ritmo(), 4 * RitmoEscrituras::FACTOR_RECORTE, 1e-9);

    // Writers waiting together leave one interval apart, not all at once.
    const double intervalo = 1.0 / *ritmo.ritmo();
    std::vector<double> salidas;
    for (int i = 0; i < 5; ++i) {
        salidas.push_back(ritmo.antes_de_escribir());
    }
    for (std::size_t i = 1; i < salidas.size(); ++i) {
        EXPECT_NEAR(salidas[i] - salidas[i - 1], intervalo, 1e-9);
    }

    // Refusals of writes sent after the cut, and nothing else: they persist,
    // so they cut again and again, halving the rate, never below the floor.
    for (int i = 0; i < 40; ++i) {
        const double enviada = ritmo.antes_de_escribir();
        reloj.ahora += 0.01;
        ritmo.tras_limite(enviada);
    }
    EXPECT_GT(ritmo.recortes(), 5);
    EXPECT_DOUBLE_EQ(*ritmo.ritmo(), RitmoEscrituras::RITMO_MINIMO);
}

TEST(RitmoEscrituras, QueRespuestasSonDeLimite) {
    struct Caso {
        int estado;
        const char* cuerpo;
        bool limite;
    };
    const Caso casos[] = {
        {429, "", true},
        {403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})", true},
        {403, R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})", true},
        {403, R"({"error":{"errors":[{"reason":"insufficientFilePermissions"}]}})", false},
        {403, R"({"error":{"errors":[{"reason":"dailyLimitExceeded"}]}})", false},
        {503, "", false},
        {200, "userRateLimitExceeded", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(RitmoEscrituras::es_respuesta_de_limite(caso.estado, caso.cuerpo), caso.limite)
            << caso.estado << " " << caso.cuerpo;
    }
}
