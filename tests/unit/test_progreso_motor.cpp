#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/engine.h"

namespace {

struct Senales {
    std::vector<int> progreso;
    std::vector<std::tuple<int, int, qint64>> estadisticas;
    std::vector<std::pair<double, double>> velocidad;
};

void conectar(WorkerThread& worker, Senales& s) {
    QObject::connect(&worker, &WorkerThread::progreso, [&](int v) { s.progreso.push_back(v); });
    QObject::connect(&worker, &WorkerThread::estadisticas,
                     [&](int p, int t, qint64 b) { s.estadisticas.emplace_back(p, t, b); });
    QObject::connect(&worker, &WorkerThread::velocidad_transferencia,
                     [&](double v, double r) { s.velocidad.emplace_back(v, r); });
}

}  // namespace

TEST(ProgresoMotor, VelocidadYTiempoRestante) {
    struct Caso {
        int procesados_antes;
        int total;
        double ultima_medicion;
        double ahora;
        std::int64_t bytes;
        bool mide;
        double velocidad;
        double restante;
        int porcentaje;
    };
    const Caso casos[] = {
        // 10 items left at 1,000,000 B/s: each counts as 500,000 bytes, so 5 s.
        {9, 20, 100.0, 101.0, 1000000, true, 1000000.0, 5.0, 50},
        // Half a second is enough for a new measurement...
        {0, 4, 10.0, 10.5, 1000, true, 2000.0, 750.0, 25},
        // ...less is not.
        {0, 4, 10.0, 10.4, 1000, false, 0, 0, 25},
        // No bytes counted: speed 0 and no remaining time.
        {0, 3, 0.0, 2.0, 0, true, 0.0, 0.0, 33},
        // More processed than planned: never below 0 s, never above 100 %.
        {5, 5, 0.0, 1.0, 10, true, 10.0, 0.0, 100},
    };
    for (const auto& caso : casos) {
        WorkerThread worker({}, "", false);
        Senales s;
        conectar(worker, s);
        worker.establecer_reloj([&] { return caso.ahora; });
        worker.preparar_contador(caso.procesados_antes, caso.total, caso.ultima_medicion);
        worker.actualizar_progreso(caso.bytes);

        ASSERT_EQ(s.estadisticas.size(), 1u);
        EXPECT_EQ(s.estadisticas[0], std::make_tuple(caso.procesados_antes + 1, caso.total,
                                                     static_cast<qint64>(caso.bytes)));
        ASSERT_EQ(s.velocidad.size(), caso.mide ? 1u : 0u) << caso.ahora;
        if (caso.mide) {
            EXPECT_DOUBLE_EQ(s.velocidad[0].first, caso.velocidad);
            EXPECT_DOUBLE_EQ(s.velocidad[0].second, caso.restante);
        }
        ASSERT_EQ(s.progreso.size(), 1u);
        EXPECT_EQ(s.progreso[0], caso.porcentaje);
    }
}

TEST(ProgresoMotor, BytesDesdeLaUltimaMedicionSeAcumulan) {
    WorkerThread worker({}, "", false);
    Senales s;
    conectar(worker, s);
    double ahora = 0.0;
    worker.establecer_reloj([&] { return ahora; });
    worker.preparar_contador(0, 10, 0.0);
    ahora = 0.1;
    worker.actualizar_progreso(300);
    ahora = 0.2;
    worker.actualizar_progreso(700);
    ahora = 1.0;
    worker.actualizar_progreso(1000);
    // 2,000 bytes over the one second since the last measurement.
    ASSERT_EQ(s.velocidad.size(), 1u);
    EXPECT_DOUBLE_EQ(s.velocidad[0].first, 2000.0);
    EXPECT_DOUBLE_EQ(s.velocidad[0].second, 7 * 500000 / 2000.0);
    EXPECT_EQ(worker.total_bytes(), 2000);
    EXPECT_EQ(s.progreso, (std::vector<int>{10, 20, 30}));
}

// Before the transfer phase starts there is no clock to measure against: a
// monotonic clock counts from boot, and dividing by the uptime would show a
// made-up speed and remaining time.
TEST(ProgresoMotor, SinVelocidadAntesDeLaFaseDeTransferencia) {
    WorkerThread worker({}, "", false);
    Senales s;
    conectar(worker, s);
    const double arranque = 864000.0;  // ten days of uptime
    worker.establecer_reloj([&] { return arranque; });
    worker.actualizar_progreso(5000000);
    EXPECT_TRUE(s.velocidad.empty());
    EXPECT_EQ(s.estadisticas.size(), 1u);
    EXPECT_EQ(worker.total_bytes(), 5000000);
}

TEST(ProgresoMotor, SinTotalNoHayPorcentaje) {
    WorkerThread worker({}, "", false);
    Senales s;
    conectar(worker, s);
    worker.actualizar_progreso(5);
    EXPECT_TRUE(s.progreso.empty());
    EXPECT_EQ(s.estadisticas.size(), 1u);
}

TEST(ProgresoMotor, HilosDesdeTexto) {
    const std::pair<const char*, int> casos[] = {
        {"x1 (Conservador)", 1},
        {"x2", 2},
        {"x5 (Equilibrado)", 5},
        {"x9", 9},
        {"x10 (Turbo Enterprise)", 10},
        {"x10", 5},
        {"", 5},
        {"x0", 5},
        {"x5", 5},
    };
    for (const auto& [texto, hilos] : casos) {
        EXPECT_EQ(hilos_desde_texto(texto), hilos) << texto;
    }
}
