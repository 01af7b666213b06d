#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "entorno_ventana.h"
#include "services/credenciales.h"
#include "services/drive_service.h"
#include "ui/registro_hilos.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

std::string leer(const fs::path& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
}

}  // namespace

// The tray's exit while a run is sending a file: the upload stops at its next
// progress callback, the run ends within the exit's bound, and what it did
// until then (the Drive folder it created) is on disk.
TEST(SalidaVentana, SalirDuranteUnaSubidaTerminaDentroDelLimiteConLaCacheGuardada) {
    EntornoVentana e;
    const fs::path carpeta = fs::path(e.raiz) / "Informes";
    fs::create_directories(carpeta);
    std::ofstream(carpeta / "informe.txt") << std::string(64 * 1024, 'x');

    DatosCredencial d;
    d.token = e.emu.emitir_token_acceso(3600);
    d.refresh_token = e.emu.oauth().agregar_token_refresco();
    d.token_uri = e.emu.url_token();
    d.client_id = "cliente-prueba";
    d.client_secret = "secreto-prueba";
    d.scopes = ALCANCES_GOOGLE;
    d.expiry = reloj_real() + 3600;
    ASSERT_TRUE(guardar_archivo_protegido(e.ruta_token(), d.a_json().dump()));
    std::ofstream(e.ruta_config())
        << nlohmann::json{{"carpetas", {{{"local", carpeta.string()}, {"drive", "Informes"}}}}}
               .dump(4);

    // The upload reaches the server and is held there: it is in flight.
    e.emu.fallos().retener_siguientes(emulador::SUBIDA, 1);
    VentanaPrincipal& ventana = e.ventana();
    ventana.iniciar_sincronizacion(false);
    ASSERT_TRUE(ventana.sincronizacion_activa());
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.emu.fallos().retenidas_en_espera() == 1; }, 30000));
    QPointer<WorkerThread> ejecucion(ventana.ejecucion_actual());
    ASSERT_FALSE(ejecucion.isNull());

    ventana.salir_aplicacion();
    // Every thread ended within the exit's bound: nothing was left running.
    EXPECT_TRUE(ventana.finalizar_hilos());
    EXPECT_TRUE(ejecucion.isNull() || ejecucion->isFinished());
    EXPECT_EQ(ventana.registro_hilos()->en_ejecucion(), 0);

    // The run recorded the Drive folder it created and saved it on its way
    // out; the file whose upload was cut is not taken for uploaded.
    const auto carpetas_drive =
        nlohmann::json::parse(leer(fs::path(e.datos) / "sync_folders.json"), nullptr, false);
    ASSERT_TRUE(carpetas_drive.is_object()) << leer(fs::path(e.datos) / "sync_folders.json");
    EXPECT_FALSE(carpetas_drive.empty());
    EXPECT_EQ(leer(fs::path(e.datos) / "sync_cache.json").find("informe.txt"), std::string::npos);
    e.emu.fallos().soltar_retenidas();
}
