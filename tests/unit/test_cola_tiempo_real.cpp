#include <gtest/gtest.h>

#include <QTimer>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "core/cola_tiempo_real.h"

namespace {

// The queue on a clock of its own: its timer is read, never waited for, and
// fired when the clock reaches the instant it was started for.
struct ColaEnTiempoSimulado {
    std::int64_t ahora = 0;
    std::int64_t vence = -1;  // when the started timer fires; -1: not started
    std::function<bool(std::int64_t)> ocupada = [](std::int64_t) { return false; };
    std::vector<std::int64_t> despachos;
    std::set<QString> despachadas;
    std::size_t repetidas = 0;
    ColaTiempoReal cola;

    ColaEnTiempoSimulado()
        : cola({[this] { return ocupada(ahora); },
                [] { return std::vector<CarpetaSincronizada>{}; },
                [this](const QStringList& rutas) {
                    despachos.push_back(ahora);
                    for (const QString& ruta : rutas) {
                        repetidas += despachadas.insert(ruta).second ? 0 : 1;
                    }
                    return true;
                },
                [](const std::vector<CarpetaSincronizada>&) { return true; },
                [](const QString&) {}}) {
        cola.establecer_reloj([this] { return ahora; });
        cola.establecer_tiempos(1500, 4000, 30000);
    }

    void anotar_temporizador() {
        vence = cola.temporizador()->isActive() ? ahora + cola.temporizador()->interval() : -1;
        // The real timer is never let run: the simulated clock fires it.
        cola.temporizador()->stop();
    }
    void encolar(const QString& ruta) {
        cola.encolar(ruta);
        anotar_temporizador();
    }
    // Moves the clock to `hasta`, firing the timer on its instant.
    void avanzar(std::int64_t hasta) {
        while (vence >= 0 && vence <= hasta) {
            ahora = vence;
            vence = -1;
            cola.procesar();
            anotar_temporizador();
        }
        ahora = hasta;
    }
};

}  // namespace

// When the quiet time comes, the batch goes. Changes that never pause for it
// (a file written every half second somewhere in the tree) still reach Drive:
// a batch goes at the latest the longest wait after its first path. A busy
// run is tried again every retry interval however the changes go on. No path
// is lost or sent twice.
TEST(ColaTiempoReal, DespachoTrasLaCalmaOAlLlegarALaEsperaMaxima) {
    struct Caso {
        const char* nombre;
        std::int64_t paso_ms;    // between two changes
        std::int64_t ultimo_ms;  // the last change
        std::int64_t ocupada_hasta;
        std::vector<std::int64_t> despachos;
    };
    const Caso casos[] = {
        {"una ráfaga y después calma", 100, 900, 0, {2400}},
        {"cambios sin pausa", 500, 64500, 0, {30000, 60000, 66000}},
        {"cambios sin pausa con una ejecución en curso", 500, 39500, 35000, {38000, 41000}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ColaEnTiempoSimulado simulada;
        simulada.ocupada = [&](std::int64_t t) { return t < caso.ocupada_hasta; };
        int cambios = 0;
        for (std::int64_t t = 0; t <= caso.ultimo_ms; t += caso.paso_ms, ++cambios) {
            simulada.avanzar(t);
            simulada.encolar(QStringLiteral("/datos/registro/%1.log").arg(cambios));
        }
        simulada.avanzar(caso.ultimo_ms + 120000);
        EXPECT_EQ(simulada.despachos, caso.despachos);
        EXPECT_EQ(simulada.despachadas.size(), static_cast<std::size_t>(cambios));
        EXPECT_EQ(simulada.repetidas, 0u);
        EXPECT_TRUE(simulada.cola.pendientes().isEmpty());
    }
}
