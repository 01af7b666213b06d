#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/engine.h"
#include "core/medidor_velocidad.h"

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

// The meter on a virtual clock: what it shows at each reading of a transfer.
TEST(MedidorVelocidad, PromedioDeLaVentanaYTiempoRestanteSoloConVelocidadEstable) {
    struct Caso {
        const char* que;
        std::vector<std::pair<double, std::int64_t>> lecturas;  // (time, bytes sent so far)
        std::int64_t pendientes;
        double velocidad;
        double restante;
    };
    const Caso casos[] = {
        {"one reading: no speed yet", {{0, 0}}, 1000, 0.0, -1.0},
        {"steady 1 MB/s for 4 s",
         {{0, 0}, {1, 1000000}, {2, 2000000}, {4, 4000000}},
         8000000,
         1000000.0,
         8.0},
        {"under 3 s of measuring: a speed but no time left",
         {{0, 0}, {1, 1000000}, {2.5, 2500000}},
         8000000,
         1000000.0,
         -1.0},
        // A burst long ago does not count: only the last 5 s do.
        {"old burst left out",
         {{0, 0}, {1, 50000000}, {2, 50000000}, {7, 55000000}, {8, 56000000}},
         2000000,
         1000000.0,
         2.0},
        {"nothing left to send", {{0, 0}, {4, 4000}}, 0, 1000.0, -1.0},
        {"nothing sent for the whole window", {{0, 0}, {4, 0}, {10, 0}}, 5000, 0.0, -1.0},
    };
    for (const Caso& caso : casos) {
        MedidorVelocidad medidor;
        medidor.empezar(caso.lecturas.front().first, caso.lecturas.front().second);
        for (std::size_t i = 1; i < caso.lecturas.size(); ++i) {
            medidor.anotar(caso.lecturas[i].first, caso.lecturas[i].second);
        }
        EXPECT_DOUBLE_EQ(medidor.velocidad(), caso.velocidad) << caso.que;
        EXPECT_DOUBLE_EQ(medidor.segundos_restantes(caso.pendientes), caso.restante) << caso.que;
    }
}

// After a pause the measurement starts again: the paused minutes do not pull
// the speed down, and the time left waits for a steady figure once more.
TEST(MedidorVelocidad, UnaPausaEmpiezaDeNuevo) {
    MedidorVelocidad medidor;
    medidor.empezar(0, 0);
    medidor.anotar(4, 4000);
    ASSERT_GT(medidor.segundos_restantes(4000), 0);
    medidor.empezar(600, 4000);
    medidor.anotar(601, 6000);
    EXPECT_DOUBLE_EQ(medidor.velocidad(), 2000.0);
    EXPECT_DOUBLE_EQ(medidor.segundos_restantes(4000), -1.0);
    medidor.anotar(604, 12000);
    EXPECT_DOUBLE_EQ(medidor.segundos_restantes(4000), 2.0);
}

// The engine reports what the transport sent, never a figure made from item
// counts: 20 s into sending 100 MB at 1 MB/s, 80 s are left; at the end and
// while nothing was sent there is no time left.
TEST(ProgresoMotor, VelocidadDeLoEnviadoYTiempoRestante) {
    WorkerThread worker({}, "", false);
    Senales s;
    conectar(worker, s);
    double ahora = 864000.0;  // ten days after boot
    worker.establecer_reloj([&] { return ahora; });
    worker.preparar_contador(0, 10, 100000000);
    for (int segundo = 1; segundo <= 20; ++segundo) {
        ahora += 1.0;
        worker.bytes_enviados() += 1000000;
        worker.medir_velocidad(false);
    }
    ASSERT_EQ(s.velocidad.size(), 20u);
    EXPECT_DOUBLE_EQ(s.velocidad.back().first, 1000000.0);
    EXPECT_DOUBLE_EQ(s.velocidad.back().second, 80.0);
    // The first readings have a speed but no time left yet.
    EXPECT_DOUBLE_EQ(s.velocidad.front().second, -1.0);
    for (const auto& [velocidad, restante] : s.velocidad) {
        EXPECT_LE(velocidad, 1000000.0);
        EXPECT_LE(restante, 100.0);
    }
}

// A run of many small files reaches the front ends a few times per second of
// the run's clock, and the last item always shows.
TEST(ProgresoMotor, ElAvanceSeAgrupaYElUltimoSiempreLlega) {
    WorkerThread worker({}, "", false);
    Senales s;
    conectar(worker, s);
    double ahora = 50.0;
    worker.establecer_reloj([&] { return ahora; });
    worker.preparar_contador(0, 10000, 0);
    for (int i = 0; i < 10000; ++i) {
        ahora += 0.0001;  // one second for the whole run
        worker.actualizar_progreso(10);
    }
    EXPECT_LE(s.estadisticas.size(), 12u);
    EXPECT_GE(s.estadisticas.size(), 9u);
    ASSERT_FALSE(s.estadisticas.empty());
    EXPECT_EQ(s.estadisticas.back(), std::make_tuple(10000, 10000, static_cast<qint64>(100000)));
    ASSERT_FALSE(s.progreso.empty());
    EXPECT_EQ(s.progreso.back(), 100);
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
    worker.medir_velocidad(true);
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
