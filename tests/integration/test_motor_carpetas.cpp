#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "support/entorno_sync.h"
#include "support/sin_privilegios.h"

namespace fs = std::filesystem;

namespace {

bool contiene(const std::vector<std::string>& lineas, const std::string& parte) {
    for (const auto& l : lineas) {
        if (l.find(parte) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A sync folder that is not there (or cannot be read) is named, the other
// folders go on, the run does not end as a clean success, and its Drive
// counterpart keeps everything, in mirror mode too.
TEST(MotorCarpetas, CarpetaSincronizadaAusenteOIlegible) {
    struct Caso {
        const char* nombre;
        // Leaves "perdida" in the state of the case; what it returns lives
        // as long as the run.
        std::function<std::unique_ptr<SinPrivilegiosDeArchivos>(EntornoSync&)> preparar;
        const char* motivo;
    };
    const Caso casos[] = {
        {"no existe",
         [](EntornoSync& e) -> std::unique_ptr<SinPrivilegiosDeArchivos> {
             fs::remove_all(e.ruta("perdida"));
             return nullptr;
         },
         "la carpeta no existe"},
        {"es un archivo",
         [](EntornoSync& e) -> std::unique_ptr<SinPrivilegiosDeArchivos> {
             fs::remove_all(e.ruta("perdida"));
             e.escribir("perdida", "no soy una carpeta");
             return nullptr;
         },
         "no es una carpeta"},
        {"sin permiso de lectura",
         [](EntornoSync& e) {
             auto sin_privilegios = std::make_unique<SinPrivilegiosDeArchivos>();
             cambiar_modo(e.ruta("perdida"), 0);
             return sin_privilegios;
         },
         "no se puede leer"},
    };
    for (bool espejo : {false, true}) {
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(caso.nombre) + (espejo ? ", espejo" : ""));
            EntornoSync e;
            e.escribir("buena/a.txt", "A");
            e.escribir("perdida/p.txt", "P");
            e.escribir("perdida/sub/q.txt", "Q");
            const std::string id_buena = e.almacen().crear_carpeta("Buena");
            const std::string id_perdida = e.almacen().crear_carpeta("Perdida");
            CarpetaSincronizada buena = e.carpeta("buena", "Buena");
            buena.id_drive = id_buena;
            CarpetaSincronizada perdida = e.carpeta("perdida", "Perdida");
            perdida.id_drive = id_perdida;

            // A first clean run puts both folders in Drive and in the folder map.
            ASSERT_EQ(e.sincronizar({buena, perdida}).con_error_final, 0);
            const auto antes = e.arbol_drive(id_perdida);
            ASSERT_EQ(antes.size(), 3u);

            e.escribir("buena/b.txt", "B");
            auto sin_privilegios = caso.preparar(e);
            if (sin_privilegios && !sin_privilegios->permisos_efectivos()) {
                cambiar_modo(e.ruta("perdida"), 0755);
                std::cout << "[ SKIPPED  ] " << caso.nombre
                          << ": mode bits do not keep this process out of a folder\n";
                continue;
            }
            EjecucionSync ejecucion = e.sincronizar({buena, perdida}, {"", espejo, 2});
            sin_privilegios.reset();
            cambiar_modo(e.ruta("perdida"), 0755);

            EXPECT_TRUE(ejecucion.completado);
            EXPECT_TRUE(
                contiene(ejecucion.mensajes,
                         "[Advertencia] Carpeta sincronizada omitida: " + e.ruta("perdida")))
                << ::testing::PrintToString(ejecucion.mensajes);
            EXPECT_EQ(ejecucion.con_error_final, 1);
            ASSERT_EQ(ejecucion.fallos.size(), 1u);
            EXPECT_EQ(ejecucion.fallos[0].elemento, e.ruta("perdida"));
            EXPECT_NE(ejecucion.fallos[0].motivo.find(caso.motivo), std::string::npos)
                << ejecucion.fallos[0].motivo;
            EXPECT_EQ(ejecucion.estados.back(),
                      "Sincronización finalizada con 1 elementos con error.");
            ASSERT_EQ(ejecucion.notificaciones_error.size(), 1u);
            EXPECT_TRUE(ejecucion.notificaciones_error[0]);

            // The readable folder went on; the other one's Drive copy is untouched.
            EXPECT_EQ(e.arbol_drive(id_buena),
                      (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
            EXPECT_EQ(e.arbol_drive(id_perdida), antes);
        }
    }
}

// With nothing readable at all the run still says so instead of "al día".
TEST(MotorCarpetas, UnicaCarpetaAusente) {
    EntornoSync e;
    EjecucionSync ejecucion = e.sincronizar({e.carpeta("no_esta", "Nada")}, {"", true, 1});
    EXPECT_TRUE(ejecucion.completado);
    EXPECT_EQ(ejecucion.con_error_final, 1);
    EXPECT_EQ(ejecucion.notificaciones,
              (std::vector<std::string>{
                  "Sincronización finalizada: 0 elementos procesados, 1 elementos con error."}));
    EXPECT_EQ(ejecucion.estados.back(), "Sincronización finalizada con 1 elementos con error.");
    EXPECT_EQ(e.drive().registro().total(), 0u);
}

// A cache that cannot be written costs the next run all its comparisons: the
// run says so and does not end clean.
TEST(MotorCarpetas, CacheQueNoSePuedeGuardar) {
    struct Caso {
        const char* nombre;
        std::function<std::unique_ptr<SinPrivilegiosDeArchivos>(EntornoSync&)> preparar;
    };
    const Caso casos[] = {
        {"el nombre lo ocupa una carpeta",
         [](EntornoSync& e) -> std::unique_ptr<SinPrivilegiosDeArchivos> {
             fs::remove(fs::path(e.dir_datos()) / "sync_folders.json");
             fs::create_directories(fs::path(e.dir_datos()) / "sync_folders.json" / "x");
             return nullptr;
         }},
        {"directorio de datos de solo lectura",
         [](EntornoSync& e) {
             auto sin_privilegios = std::make_unique<SinPrivilegiosDeArchivos>();
             cambiar_modo(e.dir_datos(), 0555);
             return sin_privilegios;
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        e.escribir("local/a.txt", "A");
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;

        auto sin_privilegios = caso.preparar(e);
        if (sin_privilegios && !sin_privilegios->permisos_efectivos()) {
            cambiar_modo(e.dir_datos(), 0755);
            std::cout << "[ SKIPPED  ] " << caso.nombre
                      << ": mode bits do not keep this process out of a folder\n";
            continue;
        }
        EjecucionSync ejecucion = e.sincronizar({carpeta});
        sin_privilegios.reset();
        cambiar_modo(e.dir_datos(), 0755);

        EXPECT_TRUE(ejecucion.completado);
        EXPECT_TRUE(
            contiene(ejecucion.mensajes,
                     "[Error] No se pudo guardar la caché de sincronización en " + e.dir_datos()))
            << ::testing::PrintToString(ejecucion.mensajes);
        EXPECT_EQ(ejecucion.con_error_final, 1);
        EXPECT_EQ(ejecucion.estados.back(), "Sincronización finalizada con 1 elementos con error.");
        // The upload itself got through.
        EXPECT_EQ(e.arbol_drive(destino), (std::map<std::string, std::string>{{"a.txt", "A"}}));
        EXPECT_FALSE(fs::exists(fs::path(e.dir_datos()) / "sync_cache.json.tmp"));
    }
}

// A path handed to the surgical pass that lies in no sync folder is named and
// left alone, whether it exists or not.
TEST(MotorCarpetas, RutaFueraDeLasCarpetasSincronizadas) {
    EntornoSync e;
    e.escribir("local/dentro.txt", "D");
    const std::string fuera = e.escribir("otra/fuera.txt", "F");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    // Known to the cache from an earlier life, to show that mirror mode does
    // not reach outside the sync folders either.
    const std::string id_viejo = e.almacen().crear_archivo("vieja.txt", destino, "V");
    EntradaCache vieja;
    vieja.id = id_viejo;
    e.cache().actualizar_archivo(e.ruta("otra/vieja.txt"), vieja);

    EjecucionSync ejecucion = e.sincronizar(
        {carpeta}, {"", true, 1, {fuera, e.ruta("otra/vieja.txt"), e.ruta("local/dentro.txt")}});
    EXPECT_TRUE(ejecucion.completado);
    EXPECT_TRUE(ejecucion.hay_mensaje(
        "[Advertencia] Ruta fuera de las carpetas sincronizadas, se omite: " + fuera));
    EXPECT_TRUE(
        ejecucion.hay_mensaje("[Advertencia] Ruta fuera de las carpetas sincronizadas, se omite: " +
                              e.ruta("otra/vieja.txt")));
    EXPECT_EQ(e.arbol_drive(destino),
              (std::map<std::string, std::string>{{"dentro.txt", "D"}, {"vieja.txt", "V"}}));
}

// A sub-folder that cannot be read costs that sub-folder only: one warning,
// its subtree skipped (its Drive copy untouched, in mirror mode too), the
// rest synchronised, and the run reports the folder as an item with an error.
TEST(MotorCarpetas, SubcarpetaIlegibleSoloOmiteEsaCarpeta) {
    for (bool espejo : {false, true}) {
        SCOPED_TRACE(espejo ? "espejo" : "sin espejo");
        EntornoSync e;
        e.escribir("local/a.txt", "A");
        e.escribir("local/cerrada/c.txt", "C");
        e.escribir("local/cerrada/dentro/d.txt", "D");
        e.escribir("local/abierta/b.txt", "B");
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        ASSERT_EQ(e.sincronizar({carpeta}).con_error_final, 0);
        const auto antes = e.arbol_drive(destino);
        ASSERT_EQ(antes.size(), 7u);

        e.escribir("local/nuevo.txt", "N");
        SinPrivilegiosDeArchivos sin_privilegios;
        if (!sin_privilegios.permisos_efectivos()) {
            GTEST_SKIP() << "mode bits do not keep this process out of a folder";
        }
        const std::string cerrada = e.ruta("local/cerrada");
        cambiar_modo(cerrada, 0);
        EjecucionSync completa = e.sincronizar({carpeta}, {"", espejo, 2});
        // The surgical pass cannot tell whether a path below it still exists:
        // it names the path and trashes nothing.
        EjecucionSync quirurgica = e.sincronizar(
            {carpeta}, {"", espejo, 2, {e.ruta("local/cerrada/c.txt"), e.ruta("local/nuevo.txt")}});
        cambiar_modo(cerrada, 0755);

        EXPECT_TRUE(completa.completado);
        EXPECT_EQ(completa.con_error_final, 1);
        ASSERT_EQ(completa.fallos.size(), 1u);
        EXPECT_EQ(completa.fallos[0].elemento, cerrada);
        int avisos = 0;
        for (const auto& m : completa.mensajes) {
            avisos += m.rfind("[Advertencia]", 0) == 0 && m.find(cerrada) != std::string::npos;
        }
        EXPECT_EQ(avisos, 1) << ::testing::PrintToString(completa.mensajes);
        EXPECT_EQ(completa.estados.back(), "Sincronización finalizada con 1 elementos con error.");

        EXPECT_TRUE(quirurgica.completado);
        EXPECT_EQ(quirurgica.con_error_final, 1);
        EXPECT_TRUE(contiene(quirurgica.mensajes, "[Advertencia] No se puede comprobar " +
                                                      e.ruta("local/cerrada/c.txt")))
            << ::testing::PrintToString(quirurgica.mensajes);
        EXPECT_TRUE(e.cache().obtener_archivo(e.ruta("local/cerrada/c.txt")));

        auto despues = antes;
        despues["nuevo.txt"] = "N";
        EXPECT_EQ(e.arbol_drive(destino), despues);
    }
}

// A folder that disappears while the scan is under way is skipped like an
// unreadable one; the run goes on.
TEST(MotorCarpetas, CarpetaBorradaDuranteElEscaneo) {
    EntornoSync e;
    e.escribir("local/a.txt", "A");
    e.escribir("local/efimera/e.txt", "E");
    e.escribir("local/z.txt", "Z");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;

    OpcionesSync opciones("", true, 1);
    opciones.preparar = [&e](WorkerThread& w) {
        // Announced just before the scan goes into it: it is gone by then.
        QObject::connect(
            &w, &WorkerThread::mensaje, &w,
            [&e](const QString& texto) {
                if (texto.endsWith(QStringLiteral("subcarpeta en Drive: efimera"))) {
                    fs::remove_all(e.ruta("local/efimera"));
                }
            },
            Qt::DirectConnection);
    };
    EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(ejecucion.completado) << ::testing::PrintToString(ejecucion.mensajes);
    EXPECT_EQ(ejecucion.con_error_final, 1);
    EXPECT_EQ(e.arbol_drive(destino), (std::map<std::string, std::string>{
                                          {"a.txt", "A"}, {"efimera/", ""}, {"z.txt", "Z"}}));
}
