// The mass-trash guard of mirror mode: a sync folder that looks emptied (an
// unmounted disk, a mistaken delete) or that would send more than the limit
// to the Drive trash keeps every item this run.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/entorno_sync.h"

namespace fs = std::filesystem;

namespace {

std::size_t en_papelera(EntornoSync& e, const std::string& id_carpeta) {
    std::size_t cantidad = 0;
    for (const auto& hijo : e.almacen().hijos(id_carpeta)) {
        cantidad += hijo.papelera ? 1 : 0;
    }
    return cantidad;
}

}  // namespace

TEST(MotorPapelera, LimiteYCarpetaVaciadaConservanLoDeDrive) {
    struct Caso {
        const char* nombre;
        int borrados;  // of the 10 files, removed locally before the mirror run
        std::optional<int> limite;
        std::size_t a_la_papelera;
        bool retenida;
        bool vacia;
    };
    const Caso casos[] = {
        {"pocos, bajo el límite", 3, 100, 3, false, false},
        {"justo en el límite", 6, 6, 6, false, false},
        {"sobre el límite", 6, 5, 0, true, false},
        {"carpeta vaciada", 10, 100, 0, true, true},
        {"carpeta vaciada sin límite (--max-delete all)", 10, std::nullopt, 10, false, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        for (int i = 0; i < 10; ++i) {
            e.escribir("local/f" + std::to_string(i) + ".txt", "archivo " + std::to_string(i));
        }
        // A second folder with changes of its own: the guard of one folder
        // does not hold back the other's uploads.
        e.escribir("otra/x.txt", "x");
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        const std::string destino_otra = e.almacen().crear_carpeta("Otra");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        CarpetaSincronizada otra = e.carpeta("otra", "Otra");
        otra.id_drive = destino_otra;
        ASSERT_TRUE(e.sincronizar({carpeta, otra}).completado);

        for (int i = 0; i < caso.borrados; ++i) {
            fs::remove(e.ruta("local/f" + std::to_string(i) + ".txt"));
        }
        e.escribir("otra/y.txt", "y");
        OpcionesSync opciones("", /*espejo=*/true);
        const std::optional<int> limite = caso.limite;
        std::vector<PapeleraRetenida> retenidas;
        opciones.preparar = [&](WorkerThread& w) {
            w.establecer_limite_papelera(limite);
            QObject::connect(&w, &WorkerThread::completado, &w,
                             [&w, &retenidas](bool) { retenidas = w.papelera_retenida(); },
                             Qt::DirectConnection);
        };
        EjecucionSync ejecucion = e.sincronizar({carpeta, otra}, opciones);
        EXPECT_TRUE(ejecucion.completado);
        EXPECT_EQ(en_papelera(e, destino), caso.a_la_papelera);
        ASSERT_EQ(retenidas.size(), caso.retenida ? 1u : 0u);
        if (caso.retenida) {
            EXPECT_EQ(retenidas[0].carpeta, e.ruta("local"));
            EXPECT_EQ(retenidas[0].cantidad, caso.borrados);
            EXPECT_EQ(retenidas[0].carpeta_vacia, caso.vacia);
            EXPECT_FALSE(retenidas[0].ejemplos.empty());
            bool dicho = false;
            for (const std::string& linea : ejecucion.mensajes) {
                dicho = dicho || linea.rfind("[Papelera] Se conservan en Drive " +
                                                 std::to_string(caso.borrados) + " elementos de " +
                                                 e.ruta("local"),
                                             0) == 0;
            }
            EXPECT_TRUE(dicho) << ::testing::PrintToString(ejecucion.mensajes);
        }
        EXPECT_EQ(e.hijos_llamados(destino_otra, "y.txt").size(), 1u) << "uploads go on";
        // A trash move is called one in the log, never a deletion.
        for (const std::string& linea : ejecucion.archivos) {
            EXPECT_EQ(linea.find("Eliminado"), std::string::npos) << linea;
        }
    }
}
