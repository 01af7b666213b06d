/*
 * Checks the pool that runs transfers on a fixed number of threads, and how single upload and
 * delete jobs react to a stop. Tasks go in with enviar, receive a function that yields their
 * thread's client, and their results come out through tomar_resultado in the order they finish.
 * Closing the pool waits for the tasks still running, and their results can be taken afterwards.
 * The last test calls the two workers directly, without a pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/pool_transferencias.h"
#include "core/transferencias.h"

namespace {

using namespace std::chrono_literals;

// Builds a successful result in which only the name varies, so tests can tell tasks apart by it.
ResultadoOperacion resultado(const std::string& nombre) {
    ResultadoOperacion r;
    r.exito = true;
    r.tipo = "delete";
    r.nombre = nombre;
    return r;
}

}  // namespace

TEST(PoolTransferencias, ExactamenteMaxHilosConUnClienteCadaUno) {
    for (int hilos : {1, 3, 5}) {
        std::atomic<int> clientes{0};
        PoolTransferencias pool(hilos, [&] {
            ++clientes;
            return std::make_unique<ClienteDrive>(nullptr);
        });
        EXPECT_EQ(pool.hilos(), hilos);

        std::mutex mutex;
        std::condition_variable cambio;
        int en_curso = 0;
        int maximo = 0;
        bool soltar = false;
        std::map<std::thread::id, std::set<ClienteDrive*>> clientes_por_hilo;
        // More tasks than threads, 13 for 3 threads, so threads have to take several tasks and
        // show whether they keep the same client.
        const int tareas = hilos * 4 + 1;
        for (int i = 0; i < tareas; ++i) {
            // The index is copied because the loop changes it while tasks run. The rest is shared
            // by reference and guarded by the mutex.
            pool.enviar([&, i](const ObtenerCliente& obtener) {
                ClienteDrive* cliente = &obtener();
                std::unique_lock<std::mutex> bloqueo(mutex);
                clientes_por_hilo[std::this_thread::get_id()].insert(cliente);
                maximo = std::max(maximo, ++en_curso);
                cambio.notify_all();
                // The first wave holds its threads until every thread is busy.
                cambio.wait_for(bloqueo, 5s, [&] { return soltar || en_curso == hilos; });
                // From here on later tasks pass straight through. Without it, the last ones would
                // wait out the 5 seconds, since too few remain to fill every thread.
                soltar = true;
                cambio.notify_all();
                --en_curso;
                return resultado(std::to_string(i));
            });
        }
        std::set<std::string> vistos;
        for (int i = 0; i < tareas; ++i) {
            auto r = pool.tomar_resultado(10s);
            ASSERT_TRUE(r.has_value());
            vistos.insert(r->nombre);
        }
        pool.cerrar();
        // A set drops repeated names, so its size matches only if each task returned exactly one
        // result.
        EXPECT_EQ(vistos.size(), static_cast<std::size_t>(tareas));
        // A lower figure would mean idle threads, a higher one more threads than asked for.
        EXPECT_EQ(maximo, hilos);
        EXPECT_EQ(clientes.load(), static_cast<int>(clientes_por_hilo.size()));
        EXPECT_LE(clientes.load(), hilos);
        for (const auto& [hilo, usados] : clientes_por_hilo) {
            EXPECT_EQ(usados.size(), 1u);
        }
    }
}

TEST(PoolTransferencias, ResultadosEnOrdenDeTerminoYCierreEsperaATodas) {
    PoolTransferencias pool(2, [] { return std::make_unique<ClienteDrive>(nullptr); });
    std::atomic<bool> soltar_lenta{false};
    pool.enviar([&](const ObtenerCliente&) {
        while (!soltar_lenta) {
            std::this_thread::yield();
        }
        return resultado("lenta");
    });
    // The first task occupies one of the two threads, so this one finishes first although it was
    // sent later.
    pool.enviar([](const ObtenerCliente&) { return resultado("rapida"); });
    auto primera = pool.tomar_resultado(10s);
    ASSERT_TRUE(primera);
    EXPECT_EQ(primera->nombre, "rapida");
    EXPECT_FALSE(pool.tomar_resultado(1ms).has_value());
    // The release has to come before closing, which waits for the slow task and would otherwise
    // never return.
    soltar_lenta = true;
    pool.cerrar();
    auto segunda = pool.tomar_resultado(0ms);
    ASSERT_TRUE(segunda);
    EXPECT_EQ(segunda->nombre, "lenta");
}

TEST(PoolTransferencias, TareasNoComenzadasTrasDetenerVuelvenCanceladas) {
    ControlEjecucion control;
    int pasos = 0;
    control.pausa = true;
    // Each pause step is one call; the third one asks for the stop.
    control.dormir = [&](double segundos) {
        EXPECT_DOUBLE_EQ(segundos, 0.1);
        if (++pasos == 3) {
            // The pause stays on, so this also shows that a stop ends the waiting of a paused job.
            control.detener = true;
        }
    };
    TareaSubida tarea;
    tarea.ruta_local = "/no/importa.txt";
    tarea.nombre_archivo = "importa.txt";
    bool cliente_pedido = false;
    // Records any request for a client and throws, so a cancelled job that touches the network
    // layer is noticed.
    ObtenerCliente obtener = [&]() -> ClienteDrive& {
        cliente_pedido = true;
        throw std::runtime_error("no debe pedirse");
    };
    ResultadoOperacion subida = worker_subida(tarea, obtener, control);
    EXPECT_EQ(pasos, 3);
    EXPECT_FALSE(subida.exito);
    EXPECT_EQ(subida.tipo, "upload");
    EXPECT_EQ(subida.mensaje, "Cancelado");
    EXPECT_EQ(subida.ruta_local, tarea.ruta_local);
    EXPECT_EQ(subida.tamano_bytes, 0);
    EXPECT_TRUE(subida.ruta_visual.empty());

    ServicioGoogleDrive servicio("", "");
    // The control still carries the stop from the upload above, so the deletion is cancelled too.
    // Its text goes in error, while the upload puts its own in mensaje.
    ResultadoOperacion borrado = worker_eliminar("id1", "viejo.txt", servicio, obtener, control);
    EXPECT_FALSE(borrado.exito);
    EXPECT_EQ(borrado.tipo, "delete");
    EXPECT_EQ(borrado.nombre, "viejo.txt");
    EXPECT_EQ(borrado.error, "Cancelado por usuario");
    EXPECT_FALSE(cliente_pedido);
}
