#include <gtest/gtest.h>

#include <filesystem>

#include "support/entorno_sync.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

// Drive answering 10% of requests 503, 2% 429, 1% 403 userRateLimitExceeded,
// and dropping the connection of 1% of the creates after applying them (so
// the retried create leaves a duplicate behind).
TEST(MotorFallos, DosMilArchivosConFallosInyectados) {
    EntornoSync e;
    const int cantidad = 2000;
    for (int i = 0; i < cantidad; ++i) {
        e.escribir("local/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt",
                   "archivo número " + std::to_string(i));
    }
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;

    std::vector<int> estados;
    estados.insert(estados.end(), 10, 503);
    estados.insert(estados.end(), 2, 429);
    estados.insert(estados.end(), 1, 403);
    auto armar = [&](std::uint32_t semilla) {
        e.drive().fallos().limpiar();
        e.drive().fallos().fallar_al_azar(0.13, semilla, estados);
    };
    OpcionesSync opciones;
    opciones.hilos = 5;

    armar(1);
    OpcionesSync con_cortes = opciones;
    con_cortes.preparar = [&](WorkerThread& w) {
        // One create in a hundred loses its answer after Drive applied it.
        auto vistos = std::make_shared<int>(0);
        QObject::connect(
            &w, &WorkerThread::archivo_actual, &w,
            [&e, vistos](const QString&) {
                if (++*vistos % 100 == 0) {
                    e.drive().fallos().cortar_tras_aplicar(TipoPeticion::CREAR, 1);
                }
            },
            Qt::DirectConnection);
    };
    EjecucionSync primera = e.sincronizar({carpeta}, con_cortes);
    EXPECT_TRUE(primera.completado) << ::testing::PrintToString(primera.mensajes);
    std::size_t cortadas = 0;
    for (const auto& p : e.drive().registro().de_tipo(TipoPeticion::CREAR)) {
        cortadas += p.cortada ? 1 : 0;
    }
    EXPECT_GE(cortadas, 15u);
    EXPECT_GT(e.esperas().size(), 100u);  // retried, never slept for real

    // The drops are what the second run has to clean up; it makes none of its own.
    armar(2);
    EjecucionSync segunda = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(segunda.completado);

    // Exactly one visible copy of every file, with its content.
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));

    armar(3);
    e.drive().registro().limpiar();
    EjecucionSync tercera = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(tercera.completado);
    EXPECT_EQ(tercera.subidas_planificadas, 0);
    EXPECT_EQ(tercera.limpiezas_planificadas, 0);
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), 0u);

    // A change synchronised by the surgical pass reaches the visible copy for
    // every file, duplicates trashed by the full scan included.
    e.drive().fallos().limpiar();
    std::vector<std::string> cambiadas;
    for (int i = 0; i < cantidad; i += 7) {
        cambiadas.push_back(
            e.escribir("local/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt",
                       "cambiado " + std::to_string(i)));
    }
    opciones.rutas = cambiadas;
    EjecucionSync quirurgica = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(quirurgica.completado);
    EXPECT_EQ(quirurgica.archivos.size(), cambiadas.size());
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
}
