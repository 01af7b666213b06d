#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "core/transferencias.h"
#include "services/credenciales.h"
#include "services/subida_drive.h"
#include "support/entorno_prueba.h"
#include "support/entorno_sync.h"
#include "support/servidor_emulado.h"
#include "utils/md5_archivo.h"

using emulador::TipoPeticion;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

std::string contenido_aleatorio(std::int64_t tamano) {
    std::mt19937 generador(11);
    std::string datos(static_cast<std::size_t>(tamano), '\0');
    for (auto& c : datos) {
        c = static_cast<char>(generador() & 0xFF);
    }
    return datos;
}

std::vector<std::string> rangos_enviados(EntornoSync& e) {
    std::vector<std::string> rangos;
    for (const auto& p : e.drive().registro().de_tipo(TipoPeticion::SUBIDA)) {
        if (p.metodo == "PUT") {
            rangos.push_back(p.cabecera("content-range") + (p.inyectada ? " (fallo)" : "") +
                             (p.cortada ? " (cortada)" : ""));
        }
    }
    return rangos;
}

}  // namespace

TEST(SubidaDrive, ReanudableSigueDesdeLoQueElServidorTiene) {
    const std::int64_t tamano = 20 * MiB + 5;
    const std::string total = std::to_string(tamano);
    struct Caso {
        const char* nombre;
        std::set<std::int64_t> armar_en;  // chunk offsets, each armed once
        std::function<void(emulador::InyectorFallos&)> armar;
        std::vector<std::string> rangos;
        std::size_t esperas;
    };
    const auto fallar_503 = [](emulador::InyectorFallos& f) {
        f.fallar_siguientes(TipoPeticion::SUBIDA, 503, 1);
    };
    const Caso casos[] = {
        // The server took the last chunk and made the file, the answer was lost:
        // the status query finds the upload complete and nothing is sent again.
        {"conexión cortada tras aplicar el último fragmento",
         {16 * MiB},
         [](emulador::InyectorFallos& f) { f.cortar_tras_aplicar(TipoPeticion::SUBIDA, 1); },
         {"bytes 0-8388607/" + total, "bytes 8388608-16777215/" + total,
          "bytes 16777216-" + std::to_string(tamano - 1) + "/" + total + " (cortada)",
          "bytes */" + total},
         1},
        // The server refused the second chunk: it says it holds the first one,
        // and the upload goes on from there.
        {"503 en el segundo fragmento",
         {8 * MiB},
         fallar_503,
         {"bytes 0-8388607/" + total, "bytes 8388608-16777215/" + total + " (fallo)",
          "bytes */" + total, "bytes 8388608-16777215/" + total,
          "bytes 16777216-" + std::to_string(tamano - 1) + "/" + total},
         1},
        // A chunk that went through starts a fresh count: failures spread over a
        // long file neither add up to the attempt limit nor lengthen the wait.
        {"503 en el segundo y en el tercer fragmento",
         {8 * MiB, 16 * MiB},
         fallar_503,
         {"bytes 0-8388607/" + total, "bytes 8388608-16777215/" + total + " (fallo)",
          "bytes */" + total, "bytes 8388608-16777215/" + total,
          "bytes 16777216-" + std::to_string(tamano - 1) + "/" + total + " (fallo)",
          "bytes */" + total, "bytes 16777216-" + std::to_string(tamano - 1) + "/" + total},
         2},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        const std::string ruta = e.escribir("grande.bin", contenido_aleatorio(tamano));
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        std::vector<double> esperas;
        ClienteDrive cliente(e.credenciales(), [&](double s) { esperas.push_back(s); });
        SubidaDrive subida(cliente);
        std::set<std::int64_t> pendientes = caso.armar_en;
        subida.observar_fragmentos([&](std::int64_t desde, std::int64_t) {
            if (pendientes.erase(desde) > 0) {
                caso.armar(e.drive().fallos());
            }
        });
        nlohmann::json respuesta = subida.crear(ruta, "grande.bin", destino);
        EXPECT_EQ(rangos_enviados(e), caso.rangos);
        EXPECT_EQ(respuesta.value("md5Checksum", ""), calcular_md5_archivo(ruta).value());
        EXPECT_EQ(respuesta.value("name", ""), "grande.bin");
        EXPECT_EQ(respuesta.value("size", ""), total);
        // Every retry after the first back-off step only: the server took
        // more bytes in between, so the count started afresh.
        ASSERT_EQ(esperas.size(), caso.esperas);
        for (double espera : esperas) {
            EXPECT_GE(espera, base_espera_reintento(0) / 2);
            EXPECT_LE(espera, base_espera_reintento(0));
        }
        ASSERT_EQ(e.hijos_llamados(destino, "grande.bin").size(), 1u);
    }
}

TEST(SubidaDrive, SinSesionQueAvanceTerminaConElUltimoFallo) {
    EntornoSync e;
    const std::string ruta = e.escribir("grande.bin", std::string(6 * MiB, 'x'));
    std::vector<double> esperas;
    ClienteDrive cliente(e.credenciales(), [&](double s) { esperas.push_back(s); });
    SubidaDrive subida(cliente);
    subida.observar_fragmentos([&](std::int64_t, std::int64_t) {
        e.drive().fallos().fallar_siguientes(TipoPeticion::SUBIDA, 503, 100);
    });
    try {
        subida.crear(ruta, "grande.bin", "root");
        ADD_FAILURE() << "la subida debía fallar";
    } catch (const ErrorHttp& fallo) {
        EXPECT_EQ(fallo.estado(), 503);
    }
    // The retry wrapper's growing schedule, then the failure.
    ASSERT_EQ(esperas.size(), 4u);
    for (std::size_t i = 0; i < esperas.size(); ++i) {
        EXPECT_GE(esperas[i], base_espera_reintento(static_cast<int>(i)) / 2);
        EXPECT_LE(esperas[i], base_espera_reintento(static_cast<int>(i)));
    }
}

// A rate-limit answer asks the run to slow down; it is not the file failing.
// A file refused that way more often than other failures may happen is still
// sent (the shared write rate brings the run under the quota meanwhile), with
// waits that grow to 8 s at most; the budget is finite all the same. A server
// error keeps its five attempts.
TEST(SubidaDrive, LasRespuestasDeLimiteTienenSuPropioPresupuesto) {
    struct Caso {
        const char* nombre;
        int estado;
        const char* razon;
        int rechazos;
        bool sube;
        std::size_t esperas;
    };
    const Caso casos[] = {
        {"7 límites de ritmo, luego aceptada", 403, "userRateLimitExceeded", 7, true, 7},
        {"429 nueve veces, luego aceptada", 429, "rateLimitExceeded", 9, true, 9},
        {"límite de ritmo en cada intento", 403, "userRateLimitExceeded", 100, false,
         PresupuestoReintentos::MAX_LIMITES - 1},
        {"503 en cada intento: cinco intentos", 503, "backendError", 100, false, 4},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        const std::string ruta = e.escribir("informe.txt", "contenido");
        e.drive().fallos().fallar_siguientes(TipoPeticion::CREAR, caso.estado, caso.rechazos,
                                             caso.razon);
        std::vector<double> esperas;
        ClienteDrive cliente(e.credenciales(), [&](double s) { esperas.push_back(s); });
        SubidaDrive subida(cliente);
        bool subida_hecha = true;
        try {
            subida.crear(ruta, "informe.txt", "root");
        } catch (const ErrorHttp& fallo) {
            subida_hecha = false;
            EXPECT_EQ(fallo.estado(), caso.estado);
        }
        EXPECT_EQ(subida_hecha, caso.sube);
        EXPECT_EQ(esperas.size(), caso.esperas);
        for (std::size_t i = 0; i < esperas.size(); ++i) {
            const int escalon = std::min(static_cast<int>(i), 5);
            EXPECT_GE(esperas[i], base_espera_reintento(escalon) / 2) << i;
            EXPECT_LE(esperas[i], base_espera_reintento(escalon)) << i;
        }
    }
}

// A stop asked for while a file is being sent ends the upload at once, held
// request or next chunk alike, and is never retried.
TEST(SubidaDrive, CancelarDetieneLaSubidaEnCursoSinReintentar) {
    EntornoSync e;
    struct Caso {
        const char* nombre;
        std::int64_t tamano;
        bool cancelar_en_segundo_fragmento;
    };
    const Caso casos[] = {
        {"petición única retenida en el servidor", 64 * 1024, false},
        {"reanudable, antes del segundo fragmento", 9 * MiB, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        e.drive().registro().limpiar();
        const std::string ruta = e.escribir("archivo.bin", std::string(caso.tamano, 'x'));
        std::vector<double> esperas;
        ClienteDrive cliente(e.credenciales(), [&](double s) { esperas.push_back(s); });
        SubidaDrive subida(cliente);
        std::atomic<bool> detener{false};
        subida.cancelar_si([&] { return detener.load(); });
        std::thread soltar;
        if (caso.cancelar_en_segundo_fragmento) {
            subida.observar_fragmentos([&](std::int64_t desde, std::int64_t) {
                if (desde > 0) {
                    detener = true;
                }
            });
        } else {
            // The request reaches the server and waits there; the stop comes
            // while it is in flight.
            e.drive().fallos().retener_siguientes(TipoPeticion::SUBIDA, 1);
            soltar = std::thread([&] {
                while (e.drive().fallos().retenidas_en_espera() == 0) {
                    std::this_thread::yield();
                }
                detener = true;
            });
        }
        EXPECT_THROW(subida.crear(ruta, "archivo.bin", "root"), ErrorCancelado);
        if (soltar.joinable()) {
            soltar.join();
        }
        e.drive().fallos().soltar_retenidas();
        EXPECT_TRUE(esperas.empty());
        // A released request is recorded when the server has finished it,
        // which may be after the client gave up on it: wait for that (a
        // request that never comes still ends the wait) before counting.
        const std::size_t esperadas = caso.cancelar_en_segundo_fragmento ? 2u : 1u;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (e.drive().registro().contar(TipoPeticion::SUBIDA) < esperadas &&
               std::chrono::steady_clock::now() < limite) {
            std::this_thread::yield();
        }
        const auto subidas = e.drive().registro().de_tipo(TipoPeticion::SUBIDA);
        EXPECT_EQ(subidas.size(), esperadas);
    }
}

TEST(SubidaDrive, SesionEnOtroAnfitrionNoRecibeElToken) {
    // The upload service answers the session opening with an address it
    // chooses; a second server records whatever reaches it.
    ServidorEmulado ajeno(
        [](const PeticionRegistrada&, httplib::Response& r) { responder_json(r, 200, "{}"); });
    std::string ubicacion;
    ServidorEmulado servicio([&](const PeticionRegistrada& p, httplib::Response& r) {
        if (p.metodo == "POST") {
            r.status = 200;
            r.set_header("Location", ubicacion + "/upload/drive/v3/files?upload_id=s1");
        } else {
            responder_json(r, 200, "{\"id\": \"x\"}");
        }
    });
    EntornoPrueba entorno;
    entorno.poner("VELMOLARK_GOOGLE_API_URL", servicio.url());
    QTemporaryDir tmp;
    const std::string ruta = tmp.path().toStdString() + "/grande.bin";
    std::ofstream(ruta, std::ios::binary) << std::string(6 * MiB, 'x');

    const std::pair<const char*, std::string> casos[] = {
        {"otro servidor", ajeno.url()},
        {"el mismo puerto con otro nombre", servicio.url_otro_anfitrion()},
    };
    for (const auto& [nombre, destino] : casos) {
        SCOPED_TRACE(nombre);
        ubicacion = destino;
        servicio.limpiar_registro();
        ajeno.limpiar_registro();
        std::vector<double> esperas;
        DatosCredencial datos;
        datos.token = "token-de-acceso";
        ClienteDrive cliente(std::make_shared<Credenciales>(datos),
                             [&](double s) { esperas.push_back(s); });
        SubidaDrive subida(cliente);
        EXPECT_THROW(subida.crear(ruta, "grande.bin", "root"), ErrorRed);
        EXPECT_TRUE(esperas.empty()) << "refused at once, not retried";
        EXPECT_TRUE(ajeno.peticiones().empty());
        // Only the session opening carried the token.
        auto recibidas = servicio.peticiones();
        ASSERT_EQ(recibidas.size(), 1u);
        EXPECT_EQ(recibidas[0].metodo, "POST");
        EXPECT_EQ(recibidas[0].cabecera("authorization"), "Bearer token-de-acceso");
    }
}

TEST(SubidaDrive, ActualizarUnArchivoQueYaNoExisteCreaUnoNuevo) {
    EntornoSync e;
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    const std::string borrado = e.almacen().crear_archivo("nota.txt", destino, "vieja");
    e.almacen().borrar(borrado);
    const std::string ruta = e.escribir("nota.txt", "nueva");

    ControlEjecucion control;
    control.dormir = [](double) {};
    ClienteDrive cliente(e.credenciales(), [](double) {});
    TareaSubida tarea;
    tarea.ruta_local = ruta;
    tarea.nombre_archivo = "nota.txt";
    tarea.id_directorio_padre = destino;
    tarea.id_remoto = borrado;
    tarea.tamano_bytes = 5;
    tarea.fecha_modificacion = 123.5;
    tarea.ruta_visual = "Respaldo / nota.txt";
    ResultadoOperacion resultado = worker_subida(
        tarea, [&]() -> ClienteDrive& { return cliente; }, control);
    ASSERT_TRUE(resultado.exito) << resultado.mensaje;
    auto copias = e.hijos_llamados(destino, "nota.txt");
    ASSERT_EQ(copias.size(), 1u);
    EXPECT_NE(copias[0].id, borrado);
    EXPECT_EQ(resultado.id_archivo, copias[0].id);
    EXPECT_EQ(resultado.hash_md5, copias[0].md5);
    EXPECT_EQ(resultado.tamano_bytes, 5);
    EXPECT_EQ(resultado.fecha_modificacion, 123.5);
    EXPECT_EQ(resultado.ruta_visual, "Respaldo / nota.txt");
    EXPECT_EQ(e.almacen().contenido(copias[0].id), "nueva");

    // Neither works: a failed result that names the file.
    tarea.id_directorio_padre = "carpeta-inexistente";
    ResultadoOperacion fallido = worker_subida(
        tarea, [&]() -> ClienteDrive& { return cliente; }, control);
    EXPECT_FALSE(fallido.exito);
    EXPECT_EQ(fallido.mensaje.rfind("[Fallo] Error al subir nota.txt: HTTP 4", 0), 0u)
        << fallido.mensaje;
    EXPECT_EQ(fallido.tamano_bytes, 0);
    EXPECT_TRUE(fallido.ruta_visual.empty());
    EXPECT_TRUE(fallido.id_archivo.empty());
}

TEST(SubidaDrive, TipoDeContenidoPorExtension) {
    const std::pair<const char*, const char*> casos[] = {
        {"foto.jpg", "image/jpeg"},
        {"informe.pdf", "application/pdf"},
        {"notas.txt", "text/plain"},
        {"datos.extensiondesconocida", "application/octet-stream"},
        {"sin_extension", "application/octet-stream"},
        // The same extension asked again, in another case, compound, or after
        // a leading dot that is no extension.
        {"otra foto.jpg", "image/jpeg"},
        {"FOTO.JPG", "image/jpeg"},
        {"copia.tar.gz", "application/x-compressed-tar"},
        {"copia.gz", "application/gzip"},
        {".oculto", "application/octet-stream"},
        {"termina en punto.", "application/octet-stream"},
    };
    for (const auto& [nombre, tipo] : casos) {
        EXPECT_EQ(tipo_contenido_por_nombre(nombre), tipo) << nombre;
    }
}
