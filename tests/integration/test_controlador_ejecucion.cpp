// The run controller that the window, `sync` and `watch` share, against the
// Drive emulator: a refused dispatch keeps its paths, a failed full scan is
// tried again on its schedule, and what a run did is recorded.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/bloqueo_datos.h"
#include "core/cola_tiempo_real.h"
#include "core/controlador_ejecucion.h"
#include "core/resultados_carpetas.h"
#include "support/entorno_drive.h"
#include "utils/rutas.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;
using std::chrono::milliseconds;

namespace {

class ControladorEjecucionPrueba : public ::testing::Test {
  protected:
    static constexpr int LIMITE_MS = 30000;

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = normalizar_ruta(tmp_.path().toStdString());
        datos_ = base_ + "/datos";
        local_ = base_ + "/Documentos";
        fs::create_directories(datos_);
        fs::create_directories(local_);
        guardar_credencial();
        carpetas_ = {CarpetaSincronizada::desde_json(
            nlohmann::json{{"local", local_}, {"drive", "Respaldo"}})};

        ControladorEjecucion::Opciones opciones;
        opciones.directorio_datos = datos_;
        controlador_ = std::make_unique<ControladorEjecucion>(opciones);
        controlador_->establecer_carpetas([this] { return carpetas_; });
        // The runs' back-off waits are recorded, never slept.
        controlador_->establecer_preparacion(
            [this](WorkerThread& hilo) { hilo.establecer_dormir(esperas_.funcion()); });
        // Out of reach: each test dispatches and retries by itself.
        controlador_->cola()->establecer_tiempos(3600000, 3600000);
        controlador_->establecer_reintento_rechazo(3600000);
        QObject::connect(controlador_.get(), &ControladorEjecucion::rechazada,
                         [this](RechazoEjecucion rechazo, const QString&) {
                             rechazos_.push_back(rechazo);
                         });
        QObject::connect(controlador_.get(), &ControladorEjecucion::ejecucion_terminada,
                         [this](const ResultadoEjecucion& r) { resultados_.push_back(r); });
    }

    void guardar_credencial() {
        ASSERT_TRUE(guardar_archivo_protegido(
            datos_ + "/token.pickle", entorno_.credenciales()->instantanea().a_json().dump()));
    }

    std::string escribir(const std::string& relativa, const std::string& contenido) {
        const fs::path ruta = fs::u8path(local_) / fs::u8path(relativa);
        fs::create_directories(ruta.parent_path());
        std::ofstream(ruta) << contenido;
        return normalizar_ruta(ruta.u8string());
    }

    bool esperar_resultados(std::size_t cuantos) {
        return QTest::qWaitFor([&] { return resultados_.size() >= cuantos; }, LIMITE_MS);
    }

    std::size_t en_drive(const std::string& nombre) {
        return entorno_.almacen().buscar_por_nombre(nombre).size();
    }

    EntornoDriveEmulado entorno_;
    QTemporaryDir tmp_;
    std::string base_;
    std::string datos_;
    std::string local_;
    std::vector<CarpetaSincronizada> carpetas_;
    GrabadorEsperas esperas_;
    std::unique_ptr<ControladorEjecucion> controlador_;
    std::vector<RechazoEjecucion> rechazos_;
    std::vector<ResultadoEjecucion> resultados_;
};

}  // namespace

// A dispatch refused while the data directory is held by another process or
// before there is an account keeps every path, says so once, and runs them
// once the cause is gone.
TEST_F(ControladorEjecucionPrueba, UnRepartoRechazadoConservaSusRutasYLasSubeDespues) {
    struct Caso {
        const char* nombre;
        RechazoEjecucion rechazo;
        std::function<std::function<void()>()> impedir;  // gives what lifts it
    };
    const Caso casos[] = {
        {"directorio de datos ocupado", RechazoEjecucion::DatosOcupados,
         [this]() -> std::function<void()> {
             auto otro = std::make_shared<BloqueoDirectorioDatos>(datos_);
             EXPECT_TRUE(otro->adquirir(milliseconds(0)));
             return [otro] { otro->liberar(); };
         }},
        {"sin cuenta todavía", RechazoEjecucion::SinCuenta,
         [this]() -> std::function<void()> {
             fs::remove(datos_ + "/token.pickle");
             return [this] { guardar_credencial(); };
         }},
    };
    int numero = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        rechazos_.clear();
        resultados_.clear();
        const std::string nombre = "nuevo" + std::to_string(++numero) + ".txt";
        const QString ruta = QString::fromStdString(escribir(nombre, "contenido"));
        const std::function<void()> levantar = caso.impedir();

        controlador_->cola()->encolar(ruta);
        controlador_->cola()->procesar();
        controlador_->cola()->procesar();  // the retry, refused again
        EXPECT_EQ(rechazos_, std::vector<RechazoEjecucion>{caso.rechazo}) << "said once";
        EXPECT_TRUE(controlador_->cola()->pendientes().contains(ruta));
        EXPECT_TRUE(controlador_->cola()->temporizador()->isActive()) << "tried again later";
        EXPECT_FALSE(controlador_->activa());
        EXPECT_EQ(en_drive(nombre), 0u);

        levantar();
        controlador_->cola()->procesar();
        ASSERT_TRUE(esperar_resultados(1));
        EXPECT_TRUE(resultados_.back().exito);
        EXPECT_FALSE(resultados_.back().completa);
        EXPECT_TRUE(controlador_->cola()->pendientes().isEmpty());
        EXPECT_EQ(en_drive(nombre), 1u);
    }
}

// A full scan that fails is tried again after a growing wait, and once one
// succeeds the count starts afresh. The waits are the controller's own,
// shortened here.
TEST_F(ControladorEjecucionPrueba, UnEscaneoCompletoFallidoSeReintentaConEsperaCreciente) {
    escribir("a.txt", "A");
    const std::vector<milliseconds> esperas{milliseconds(30), milliseconds(60),
                                            milliseconds(90)};
    controlador_->establecer_esperas_reintento(esperas);
    std::vector<int> intervalos;
    QObject::connect(controlador_.get(), &ControladorEjecucion::reintento_programado,
                     [this, &intervalos](int) {
                         intervalos.push_back(controlador_->temporizador_reintento()->interval());
                     });

    // Drive answers nothing but 503 for four full scans.
    entorno_.emulador().fallos().fallar_siguientes(TipoPeticion::CUALQUIERA, 503, 1000000);
    ASSERT_EQ(controlador_->iniciar_escaneo_completo(DisparoEjecucion::Manual),
              RechazoEjecucion::Ninguno);
    ASSERT_TRUE(esperar_resultados(4));
    EXPECT_FALSE(resultados_[0].exito);
    EXPECT_EQ(resultados_[0].disparo, DisparoEjecucion::Manual);
    EXPECT_EQ(resultados_[1].disparo, DisparoEjecucion::Reintento);
    EXPECT_EQ(intervalos, (std::vector<int>{30, 60, 90, 90}));

    entorno_.emulador().fallos().limpiar();
    ASSERT_TRUE(esperar_resultados(5));
    EXPECT_TRUE(resultados_[4].exito);
    EXPECT_FALSE(controlador_->temporizador_reintento()->isActive());
    EXPECT_EQ(en_drive("a.txt"), 1u);

    // The next failure waits the first step again.
    entorno_.emulador().fallos().fallar_siguientes(TipoPeticion::CUALQUIERA, 503, 1000000);
    ASSERT_EQ(controlador_->iniciar_escaneo_completo(DisparoEjecucion::Programado),
              RechazoEjecucion::Ninguno);
    ASSERT_TRUE(esperar_resultados(6));
    controlador_->detener();
    entorno_.emulador().fallos().limpiar();
    EXPECT_EQ(intervalos.back(), 30);

    // Each run left its outcome for the folder.
    const ResultadosCarpetas registro = leer_resultados_carpetas(datos_);
    ASSERT_TRUE(registro.contains(local_));
    EXPECT_EQ(registro[local_].value("estado", ""), "fallida");
}

// A full scan asked for while a surgical run is going waits for it, then runs.
TEST_F(ControladorEjecucionPrueba, UnEscaneoPedidoDuranteOtraEjecucionLaSigue) {
    escribir("a.txt", "A");
    const std::string b = escribir("b.txt", "B");
    entorno_.emulador().fallos().retener_siguientes(TipoPeticion::CUALQUIERA, 1);
    PeticionEjecucion quirurgica;
    quirurgica.carpetas = carpetas_;
    quirurgica.rutas = {b};
    quirurgica.disparo = DisparoEjecucion::TiempoReal;
    ASSERT_EQ(controlador_->iniciar(quirurgica), RechazoEjecucion::Ninguno);
    controlador_->pedir_escaneo_completo(DisparoEjecucion::Programado);
    EXPECT_EQ(controlador_->iniciar(quirurgica), RechazoEjecucion::EnCurso);
    entorno_.emulador().fallos().soltar_retenidas();
    ASSERT_TRUE(esperar_resultados(2));
    EXPECT_FALSE(resultados_[0].completa);
    EXPECT_TRUE(resultados_[1].completa);
    EXPECT_EQ(resultados_[1].disparo, DisparoEjecucion::Programado);
    EXPECT_EQ(en_drive("a.txt"), 1u);
    EXPECT_EQ(en_drive("b.txt"), 1u);
}
