#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/entorno_sync.h"

using emulador::TipoPeticion;

namespace {

// What a run's end looks like from outside: the closing status line, the
// toast, the count handed to the front ends and what stayed out of Drive.
struct CasoFinal {
    const char* nombre;
    bool espejo;
    // Arms the emulator once the local tree and the destination exist.
    std::function<void(EntornoSync&)> armar;
    int procesados;
    int con_error;
    std::string estado;
    std::string notificacion;
    bool notificacion_error;
    std::map<std::string, std::string> drive;  // what Drive holds afterwards
    std::vector<std::string> fallidos;         // local paths (relative) or Drive names
    std::string motivo;                        // of the first failure, when one is expected
};

}  // namespace

TEST(MotorResultados, UnaEjecucionConFallosNoSeDaPorBuena) {
    const std::map<std::string, std::string> completo = {
        {"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}};
    const CasoFinal casos[] = {
        {"sin fallos",
         false,
         [](EntornoSync&) {},
         3,
         0,
         "¡Estructura 100% sincronizada y al día!",
         "Sincronización finalizada: 3 elementos procesados.",
         false,
         completo,
         {},
         ""},
        // Google's per-user write limit on every attempt for one file, past
        // the budget rate-limit answers have: the other two get through,
        // this one is reported and missing in Drive.
        {"límite de escritura en cada intento",
         false,
         [](EntornoSync& e) {
             e.drive().fallos().fallar_siguientes(TipoPeticion::CREAR, 403,
                                                  PresupuestoReintentos::MAX_LIMITES,
                                                  "userRateLimitExceeded", 1);
         },
         2,
         1,
         "Sincronización finalizada con 1 elementos con error.",
         "Sincronización finalizada: 2 elementos procesados, 1 elementos con error.",
         true,
         {{"a.txt", "A"}, {"c.txt", "C"}},
         {"local/b.txt"},
         "HTTP 403: User Rate Limit Exceeded (userRateLimitExceeded)"},
        // Refused at once (no retry): the same honest end.
        {"creación rechazada",
         false,
         [](EntornoSync& e) { e.drive().fallos().fallar_siguientes(TipoPeticion::CREAR, 400, 1); },
         2,
         1,
         "Sincronización finalizada con 1 elementos con error.",
         "Sincronización finalizada: 2 elementos procesados, 1 elementos con error.",
         true,
         {{"b.txt", "B"}, {"c.txt", "C"}},
         {"local/a.txt"},
         "HTTP 400: Bad Request (badRequest)"},
        // A trash move that fails is an item with an error too.
        {"papelera rechazada",
         true,
         [](EntornoSync& e) {
             e.drive().fallos().fallar_siguientes(TipoPeticion::ACTUALIZAR, 404, 1);
         },
         3,
         1,
         "Sincronización finalizada con 1 elementos con error.",
         "Sincronización finalizada: 3 elementos procesados, 1 elementos con error.",
         true,
         {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}, {"huérfano.txt", "h"}},
         {"huérfano.txt"},
         "no se pudo mover a la papelera: Error desconocido"},
    };

    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        e.escribir("local/a.txt", "A");
        e.escribir("local/b.txt", "B");
        e.escribir("local/c.txt", "C");
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        if (caso.espejo) {
            e.almacen().crear_archivo("huérfano.txt", destino, "h");
        }
        caso.armar(e);

        // One worker: the uploads go in planning order, so the faults hit
        // the file the case names.
        EjecucionSync ejecucion = e.sincronizar({carpeta}, {"", caso.espejo, 1});

        EXPECT_TRUE(ejecucion.completado) << ::testing::PrintToString(ejecucion.mensajes);
        EXPECT_EQ(ejecucion.procesados_final, caso.procesados);
        EXPECT_EQ(ejecucion.con_error_final, caso.con_error);
        ASSERT_FALSE(ejecucion.estados.empty());
        EXPECT_EQ(ejecucion.estados.back(), caso.estado);
        ASSERT_EQ(ejecucion.notificaciones.size(), 1u);
        EXPECT_EQ(ejecucion.notificaciones[0], caso.notificacion);
        EXPECT_EQ(ejecucion.notificaciones_error[0], caso.notificacion_error);
        EXPECT_EQ(e.arbol_drive(destino), caso.drive);

        std::vector<std::string> fallidos;
        for (const auto& fallo : ejecucion.fallos) {
            EXPECT_FALSE(fallo.motivo.empty());
            fallidos.push_back(fallo.elemento);
        }
        std::vector<std::string> esperados;
        for (const auto& f : caso.fallidos) {
            esperados.push_back(f.rfind("local/", 0) == 0 ? e.ruta(f) : f);
        }
        EXPECT_EQ(fallidos, esperados);
        if (!caso.motivo.empty() && !ejecucion.fallos.empty()) {
            EXPECT_EQ(ejecucion.fallos[0].motivo, caso.motivo);
        }
        // The failure count always reaches the log too, one line each, and
        // no line carries a response body across several console lines.
        int lineas_fallo = 0;
        for (const auto& m : ejecucion.mensajes) {
            lineas_fallo += m.rfind("[Fallo]", 0) == 0 ? 1 : 0;
            EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        }
        EXPECT_EQ(lineas_fallo, caso.con_error);
    }
}

// A failed upload is not remembered: the next run tries it again and, once it
// gets through, the run ends clean.
TEST(MotorResultados, LoQueFallaSeReintentaEnLaSiguienteEjecucion) {
    EntornoSync e;
    e.escribir("local/a.txt", "A");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;

    e.drive().fallos().fallar_siguientes(TipoPeticion::CREAR, 400, 1);
    EjecucionSync primera = e.sincronizar({carpeta});
    EXPECT_EQ(primera.con_error_final, 1);
    EXPECT_FALSE(e.cache().obtener_archivo(e.ruta("local/a.txt")));

    EjecucionSync segunda = e.sincronizar({carpeta});
    EXPECT_EQ(segunda.con_error_final, 0);
    EXPECT_EQ(segunda.estados.back(), "¡Estructura 100% sincronizada y al día!");
    EXPECT_EQ(e.arbol_drive(destino), (std::map<std::string, std::string>{{"a.txt", "A"}}));
}

// The first speed sample is taken from the start of the transfers: files
// found current while planning count in the statistics, not in the speed.
TEST(MotorResultados, LaPrimeraVelocidadCuentaDesdeElInicioDeLasTransferencias) {
    EntornoSync e;
    e.escribir("local/actual.bin", std::string(4000, 'a'));
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    ASSERT_EQ(e.sincronizar({carpeta}).con_error_final, 0);
    e.escribir("local/nuevo.bin", std::string(1000, 'n'));

    std::vector<std::pair<double, double>> velocidades;
    OpcionesSync opciones("", false, 1);
    opciones.preparar = [&velocidades](WorkerThread& w) {
        // A clock that starts ten days after boot and moves one second on
        // every reading.
        auto segundos = std::make_shared<double>(864000.0);
        w.establecer_reloj([segundos] { return *segundos += 1.0; });
        QObject::connect(
            &w, &WorkerThread::velocidad_transferencia, &w,
            [&velocidades](double v, double r) { velocidades.emplace_back(v, r); },
            Qt::DirectConnection);
    };
    EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);
    ASSERT_EQ(ejecucion.con_error_final, 0);
    // Only what the transfer phase sent counts, over seconds since it began:
    // the 1,000 bytes and their request's framing, never the 4,000 bytes
    // found current nor ten days of uptime. The run's end clears the figure.
    ASSERT_FALSE(velocidades.empty());
    for (const auto& [velocidad, restante] : velocidades) {
        EXPECT_LT(velocidad, 4000.0);
        EXPECT_LT(restante, 10.0);
    }
    EXPECT_EQ(velocidades.back(), std::make_pair(0.0, -1.0));
}

// One create whose answer is lost after Drive carried it out, of each kind:
// the run takes what that create made, ends clean, and Drive holds exactly
// one item per local one.
// New content for a file Drive has goes into that file. Only when Drive no
// longer has it is a new one made; a refused update is a failed item, never
// a second file of the same name beside the first.
TEST(MotorResultados, UnaActualizacionRechazadaNoDejaDosArchivos) {
    EntornoSync e;
    e.escribir("local/a.txt", "A");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    ASSERT_EQ(e.sincronizar({carpeta}, {"", false, 1}).con_error_final, 0);

    e.escribir("local/a.txt", "AA");
    e.drive().fallos().fallar_siguientes(TipoPeticion::ACTUALIZAR, 400, 1);
    EjecucionSync rechazada = e.sincronizar({carpeta}, {"", false, 1});
    EXPECT_EQ(rechazada.con_error_final, 1) << ::testing::PrintToString(rechazada.mensajes);
    EXPECT_EQ(e.hijos_llamados(destino, "a.txt").size(), 1u);
    EXPECT_EQ(e.arbol_drive(destino), (std::map<std::string, std::string>{{"a.txt", "A"}}));

    // The next run sends it into the same file.
    EXPECT_EQ(e.sincronizar({carpeta}, {"", false, 1}).con_error_final, 0);
    ASSERT_EQ(e.hijos_llamados(destino, "a.txt").size(), 1u);
    EXPECT_EQ(e.arbol_drive(destino), (std::map<std::string, std::string>{{"a.txt", "AA"}}));

    // Deleted in Drive meanwhile: a new file takes its place.
    e.almacen().borrar(e.hijos_llamados(destino, "a.txt").at(0).id);
    e.escribir("local/a.txt", "AAA");
    EXPECT_EQ(e.sincronizar({carpeta}, {"", false, 1}).con_error_final, 0);
    EXPECT_EQ(e.hijos_llamados(destino, "a.txt").size(), 1u);
    EXPECT_EQ(e.arbol_drive(destino), (std::map<std::string, std::string>{{"a.txt", "AAA"}}));
}

TEST(MotorResultados, CreacionSinRespuestaNoDuplicaNada) {
    struct Caso {
        const char* nombre;
        int saltar;  // creates served normally before the one cut
    };
    // Planning order with one worker: the folder "sub" is created while
    // planning, then a.txt (one request), grande.bin (resumable: the session,
    // then the chunk that completes it) and sub/b.txt.
    const Caso casos[] = {
        {"carpeta", 0},
        {"archivo en una petición", 1},
        {"apertura de la sesión reanudable", 2},
        {"último fragmento", 3},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        e.escribir("local/a.txt", "A");
        e.escribir("local/grande.bin", std::string(5 * 1024 * 1024 + 3, 'g'));
        e.escribir("local/sub/b.txt", "B");
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        const std::size_t antes = e.almacen().cantidad();
        e.drive().fallos().cortar_tras_aplicar(emulador::CREAR, 1, caso.saltar);

        EjecucionSync ejecucion = e.sincronizar({carpeta}, {"", false, 1});

        EXPECT_TRUE(ejecucion.completado);
        EXPECT_EQ(ejecucion.con_error_final, 0) << ::testing::PrintToString(ejecucion.mensajes);
        std::size_t cortadas = 0;
        for (const auto& p : e.drive().registro().de_tipo(emulador::CREAR)) {
            cortadas += p.cortada ? 1 : 0;
        }
        EXPECT_EQ(cortadas, 1u);
        EXPECT_EQ(e.almacen().cantidad() - antes, 4u);
        EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
        // The cache points at the one copy.
        auto entrada = e.cache().obtener_archivo(e.ruta("local/a.txt"));
        ASSERT_TRUE(entrada);
        EXPECT_EQ(entrada->id, e.hijos_llamados(destino, "a.txt").at(0).id);
    }
}
