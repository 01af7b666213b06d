#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "core/causa_fallo.h"
#include "services/http.h"
#include "support/entorno_sync.h"
#include "support/registro_guardado.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

// Names held by more than one visible item of the same folder, anywhere below.
std::size_t nombres_repetidos(EntornoSync& e, const std::string& id_carpeta) {
    std::size_t repetidos = 0;
    std::map<std::string, int> vistos;
    for (const auto& hijo : e.almacen().hijos(id_carpeta)) {
        if (hijo.papelera) {
            continue;
        }
        repetidos += ++vistos[hijo.nombre] > 1 ? 1 : 0;
        if (hijo.es_carpeta()) {
            repetidos += nombres_repetidos(e, hijo.id);
        }
    }
    return repetidos;
}

std::string leer_archivo(const std::string& ruta) {
    std::ifstream entrada(ruta, std::ios::binary);
    std::stringstream contenido;
    contenido << entrada.rdbuf();
    return contenido.str();
}

}  // namespace

// The disk fills while a run works: its uploads reach Drive but the cache
// cannot be written. The run says so and counts it as a failure, the cache
// file of the run before stays whole, and the next run, with room again,
// takes what Drive already holds without uploading it twice and saves a cache
// that the run after that trusts.
TEST(MotorFallos, DiscoLlenoAlGuardarLaCacheSeDiceYSeRecupera) {
    struct Caso {
        const char* nombre;
        std::function<void(RegistroGuardado&)> llenar;
    };
    const Caso casos[] = {
        {"sin sitio para escribir", [](auto& r) { r.llenar_disco(100); }},
        {"el volcado no encuentra sitio", [](auto& r) { r.fallar_sincronizar(ENOSPC); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        for (int i = 0; i < 20; ++i) {
            e.escribir("local/a" + std::to_string(i) + ".txt",
                       "primera tanda " + std::to_string(i));
        }
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        EjecucionSync primera = e.sincronizar({carpeta});
        ASSERT_TRUE(primera.completado);
        ASSERT_EQ(primera.con_error_final, 0);
        const std::string ruta_cache = e.cache().ruta_cache_archivos();
        const std::string cache_previa = leer_archivo(ruta_cache);
        ASSERT_FALSE(cache_previa.empty());

        for (int i = 0; i < 20; ++i) {
            e.escribir("local/b" + std::to_string(i) + ".txt",
                       "segunda tanda " + std::to_string(i));
        }
        EjecucionSync llena;
        {
            RegistroGuardado registro;
            caso.llenar(registro);
            llena = e.sincronizar({carpeta});
        }
        // The cause is named: a full disk is something the user can fix.
        const std::string aviso = "[Error] No se pudo guardar la caché de sincronización en " +
                                  directorio_padre(ruta_cache) +
                                  " (no queda espacio en el disco); la próxima sincronización "
                                  "repetirá las comprobaciones.";
        EXPECT_TRUE(llena.hay_mensaje(aviso)) << ::testing::PrintToString(llena.mensajes);
        EXPECT_GE(llena.con_error_final, 1);
        bool fallo_de_cache = false;
        for (const auto& fallo : llena.fallos) {
            fallo_de_cache = fallo_de_cache ||
                             (fallo.motivo == "no se pudo guardar la caché de sincronización" &&
                              fallo.causa == CausaFallo::DiscoLleno);
        }
        EXPECT_TRUE(fallo_de_cache) << llena.fallos.size();
        EXPECT_EQ(leer_archivo(ruta_cache), cache_previa);
        EXPECT_FALSE(fs::exists(ruta_cache + ".tmp"));
        EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));

        e.recargar_cache();
        EjecucionSync recuperada = e.sincronizar({carpeta});
        EXPECT_TRUE(recuperada.completado);
        EXPECT_EQ(recuperada.con_error_final, 0);
        EXPECT_EQ(recuperada.subidas_planificadas, 0);
        EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
        EXPECT_NE(leer_archivo(ruta_cache), cache_previa);

        e.recargar_cache();
        EjecucionSync confiada = e.sincronizar({carpeta});
        EXPECT_EQ(confiada.md5_calculados, 0);
        EXPECT_EQ(confiada.subidas_planificadas, 0);
    }
}

// Drive answering 10% of requests 503, 2% 429, 1% 403 userRateLimitExceeded,
// and dropping the connection of 1% of the creates after applying them.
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
    const std::size_t antes = e.almacen().cantidad();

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

    // A create whose answer was lost is found again, never repeated: no name
    // is held twice anywhere, and Drive made at most one item per local one
    // (fewer only when a file failed after all its retries).
    EXPECT_EQ(nombres_repetidos(e, destino), 0u);
    EXPECT_LE(e.almacen().cantidad() - antes, e.arbol_local("local").size());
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

    // A change synchronised by the surgical pass reaches the one copy of
    // every file.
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

// Drive carries out one create in twenty and the answer never arrives:
// folders, small files in one request, resumable sessions and their last
// chunks alike. The run takes what the lost create made instead of making it
// again, so no duplicate ever exists, not even one a later full scan would
// trash. The answer is lost both ways a connection can lose it: a broken
// body, and a close without a byte, which an HTTP client meets on a
// kept-alive connection as a stale connection and would silently re-send.
TEST(MotorFallos, CreacionesSinRespuestaNoDejanDuplicados) {
    struct Forma {
        const char* nombre;
        emulador::FormaCorte forma;
    };
    const Forma formas[] = {
        {"cuerpo_incompleto", emulador::FormaCorte::CUERPO_INCOMPLETO},
        {"sin_respuesta", emulador::FormaCorte::SIN_RESPUESTA},
    };
    for (const auto& [nombre_forma, forma] : formas) {
        SCOPED_TRACE(nombre_forma);
        EntornoSync e;
        const int cantidad = 300;
        for (int i = 0; i < cantidad; ++i) {
            e.escribir("local/d" + std::to_string(i % 15) + "/s" + std::to_string(i % 3) + "/f" +
                           std::to_string(i) + ".txt",
                       "archivo número " + std::to_string(i));
        }
        for (int i = 0; i < 3; ++i) {
            e.escribir("local/grande" + std::to_string(i) + ".bin",
                       std::string(5 * 1024 * 1024 + 1 + i, static_cast<char>('a' + i)));
        }
        const std::size_t elementos_locales = e.arbol_local("local").size();
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        const std::size_t antes = e.almacen().cantidad();

        e.drive().fallos().cortar_al_azar(TipoPeticion::CREAR, 0.05, 20240611, forma);
        OpcionesSync opciones("", false, 5);
        int ejecuciones = 0;
        EjecucionSync ultima;
        do {
            ultima = e.sincronizar({carpeta}, opciones);
            ++ejecuciones;
            ASSERT_TRUE(ultima.completado) << ::testing::PrintToString(ultima.mensajes);
        } while (ultima.con_error_final != 0 && ejecuciones < 3);
        EXPECT_EQ(ultima.con_error_final, 0);

        std::size_t cortadas = 0;
        for (const auto& p : e.drive().registro().de_tipo(TipoPeticion::CREAR)) {
            cortadas += p.cortada ? 1 : 0;
        }
        EXPECT_GE(cortadas, 8u);

        // Every item Drive ever made, trashed ones included, against what
        // exists locally: the difference is the duplicates the lost answers
        // caused.
        const std::size_t creados = e.almacen().cantidad() - antes;
        const long duplicados = static_cast<long>(creados) - static_cast<long>(elementos_locales);
        RecordProperty(std::string("creaciones_cortadas_") + nombre_forma,
                       static_cast<int>(cortadas));
        RecordProperty(std::string("duplicados_") + nombre_forma, static_cast<int>(duplicados));
        std::cout << "[ MEDIDA   ] " << nombre_forma << ": creaciones cortadas: " << cortadas
                  << ", duplicados: " << duplicados << ", ejecuciones: " << ejecuciones << "\n";
        EXPECT_EQ(duplicados, 0);
        EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
    }
}

// A refusal that stays for hours (a full Drive, Google's daily limit, a
// permission) is not retried, and after a full Drive or a spent daily limit
// the run stops uploading at once: every file left says why, not a minute of
// retries each.
TEST(MotorFallos, UnaNegativaDuraderaTerminaLasSubidasConSuCausa) {
    struct Caso {
        const char* razon;
        CausaFallo causa;
        bool detiene;  // the other uploads are not even tried
    };
    const Caso casos[] = {
        {"storageQuotaExceeded", CausaFallo::DriveLleno, true},
        {"dailyLimitExceeded", CausaFallo::LimiteDiario, true},
        {"insufficientFilePermissions", CausaFallo::PermisoDenegado, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.razon);
        EntornoSync e;
        const int cantidad = 12;
        for (int i = 0; i < cantidad; ++i) {
            e.escribir("local/f" + std::to_string(i) + ".txt", "archivo " + std::to_string(i));
        }
        const std::string destino = e.almacen().crear_carpeta("Respaldo");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        e.drive().fallos().fallar_siguientes(TipoPeticion::SUBIDA, 403, 1000, caso.razon);
        OpcionesSync opciones;
        opciones.hilos = 1;
        EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);
        EXPECT_TRUE(ejecucion.completado);
        ASSERT_EQ(ejecucion.fallos.size(), static_cast<std::size_t>(cantidad));
        for (const FalloElemento& fallo : ejecucion.fallos) {
            EXPECT_EQ(fallo.causa, caso.causa) << fallo.elemento << ": " << fallo.motivo;
        }
        EXPECT_TRUE(e.esperas().empty()) << "retried a lasting refusal";
        EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA),
                  caso.detiene ? 1u : static_cast<std::size_t>(cantidad));
    }
}

TEST(CausaFallo, DeCadaFalloUnaCausaYSiSeReintenta) {
    auto http = [](long estado, const std::string& razon) -> std::function<void()> {
        const std::string cuerpo =
            razon.empty() ? "{}"
                          : R"({"error":{"errors":[{"reason":")" + razon + R"("}],"code":)" +
                                std::to_string(estado) + "}}";
        return [estado, cuerpo] { throw ErrorHttp(estado, cuerpo); };
    };
    struct Caso {
        const char* que;
        std::function<void()> lanzar;
        CausaFallo causa;
        AccionReintento reintento;
    };
    const Caso casos[] = {
        {"lleno", http(403, "storageQuotaExceeded"), CausaFallo::DriveLleno,
         AccionReintento::Lanzar},
        {"límite diario", http(403, "dailyLimitExceeded"), CausaFallo::LimiteDiario,
         AccionReintento::Lanzar},
        {"ritmo 403", http(403, "userRateLimitExceeded"), CausaFallo::Ritmo,
         AccionReintento::ReintentarConExtra},
        {"ritmo 429", http(429, ""), CausaFallo::Ritmo, AccionReintento::ReintentarConExtra},
        {"permiso", http(403, "insufficientFilePermissions"), CausaFallo::PermisoDenegado,
         AccionReintento::Lanzar},
        {"servidor", http(503, ""), CausaFallo::Servidor, AccionReintento::ReintentarConExtra},
        {"archivo", [] { throw ErrorArchivoLocal("no se pudo leer x"); },
         CausaFallo::ArchivoIlegible, AccionReintento::Lanzar},
        {"red", [] { throw ErrorRed("error de red"); }, CausaFallo::Red,
         AccionReintento::ReintentarSinExtra},
        {"otra", http(400, "badRequest"), CausaFallo::Otra, AccionReintento::Lanzar},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        try {
            caso.lanzar();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& fallo) {
            EXPECT_EQ(clasificar_causa(fallo), caso.causa);
            EXPECT_EQ(clasificar_fallo(fallo), caso.reintento);
        }
        EXPECT_FALSE(describir_causa(caso.causa).isEmpty());
    }
}

// The upload limit holds for both kinds of upload (single requests and the
// chunks of a resumable one): the run's waits, on a virtual clock, add up to
// its bytes at the limit. One worker, so that waits taken together do not
// move the shared virtual clock twice; the sharing itself is the limit's own
// test.
TEST(MotorLimiteSubida, LasEsperasDeUnaEjecucionSonSusBytesAlLimite) {
    EntornoSync e;
    std::int64_t bytes = 0;
    const std::string grande(6 * 1024 * 1024 + 123, 'g');  // resumable, in chunks
    e.escribir("local/grande.bin", grande);
    bytes += static_cast<std::int64_t>(grande.size());
    for (int i = 0; i < 20; ++i) {
        const std::string pequeno(40 * 1024, static_cast<char>('a' + i));
        e.escribir("local/p" + std::to_string(i) + ".bin", pequeno);
        bytes += static_cast<std::int64_t>(pequeno.size());
    }
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;

    const std::int64_t limite = 1024 * 1024;
    auto ahora = std::make_shared<std::atomic<double>>(100.0);
    auto dormido = std::make_shared<std::atomic<double>>(0.0);
    OpcionesSync opciones;
    opciones.hilos = 1;
    opciones.preparar = [&](WorkerThread& w) {
        w.establecer_limite_subida(limite);
        w.establecer_reloj_ritmo([ahora] { return ahora->load(); });
        w.establecer_dormir([ahora, dormido](double segundos) {
            double previo = ahora->load();
            while (!ahora->compare_exchange_weak(previo, previo + segundos)) {
            }
            previo = dormido->load();
            while (!dormido->compare_exchange_weak(previo, previo + segundos)) {
            }
        });
    };
    EjecucionSync ejecucion = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(ejecucion.completado);
    EXPECT_TRUE(ejecucion.fallos.empty());
    EXPECT_EQ(e.almacen().hijos(destino).size(), 21u);
    const double ideal = static_cast<double>(bytes) / static_cast<double>(limite);
    EXPECT_GE(dormido->load(), ideal * 0.9);
    EXPECT_LE(dormido->load(), ideal * 1.3);
}
