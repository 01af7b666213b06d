// A file written while it is being uploaded may reach Drive old, new or half
// of each: the run must not record it as up to date, and the next run brings
// Drive to the file's final content.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/comparacion_cache.h"
#include "support/entorno_sync.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

TEST(MotorCambioDuranteSubida, NoQuedaAlDiaYLaSiguienteEjecucionLoCorrige) {
    struct Caso {
        const char* nombre;
        std::size_t tamano;  // over 5 MiB: a resumable upload, held before its first chunk
    };
    const Caso casos[] = {
        {"en una petición", 1000},
        {"reanudable", 6 * 1024 * 1024},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        const std::string ruta = e.escribir("A/datos.bin", std::string(caso.tamano, 'a'));
        const std::string id_a = e.almacen().crear_carpeta("RespA");
        CarpetaSincronizada a = e.carpeta("A", "RespA");
        a.id_drive = id_a;

        // The upload's first request waits at the server until the file has
        // been rewritten (longer, so its time and size both move).
        e.drive().fallos().retener_siguientes(TipoPeticion::SUBIDA, 1);
        std::atomic<bool> reescrito{false};
        std::thread escritor([&] {
            while (e.drive().fallos().retenidas_en_espera() < 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            e.escribir("A/datos.bin", std::string(caso.tamano + 10, 'b'));
            reescrito = true;
            e.drive().fallos().soltar_retenidas();
        });
        EjecucionSync primera = e.sincronizar({a});
        escritor.join();
        ASSERT_TRUE(reescrito);
        ASSERT_TRUE(primera.completado);
        EXPECT_TRUE(primera.hay_mensaje("[Cambio] " + ruta +
                                        " cambió mientras se subía; se sincronizará de nuevo en "
                                        "la próxima ejecución."));
        std::optional<EntradaCache> entrada = e.cache().obtener_archivo(ruta);
        ASSERT_TRUE(entrada.has_value());
        EXPECT_EQ(entrada->mtime, MTIME_SIN_CONFIRMAR);
        // Its Drive file is known, so the next run writes to it, not beside it.
        EXPECT_TRUE(entrada->id.has_value());

        ASSERT_TRUE(e.sincronizar({a}).completado);
        EXPECT_EQ(e.arbol_drive(id_a), e.arbol_local("A"));

        e.drive().registro().limpiar();
        EjecucionSync tercera = e.sincronizar({a});
        ASSERT_TRUE(tercera.completado);
        EXPECT_EQ(tercera.md5_calculados, 0);
        EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), 0u);
    }
}
