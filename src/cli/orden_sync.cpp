#include "cli/orden_sync.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cli/barra_progreso.h"
#include "cli/comun.h"
#include "cli/resultados_carpetas.h"
#include "core/bloqueo_datos.h"
#include "core/cache.h"
#include "core/engine.h"
#include "services/drive_service.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

namespace fs = std::filesystem;

const char* const EXCLUSIONES_PREDETERMINADAS =
    ".git, node_modules, env, venv, __pycache__, *.tmp, .sync_icon.ico, desktop.ini, Thumbs.db, "
    "~$*";

std::atomic<WorkerThread*> ejecucion_activa{nullptr};

// The first interrupt asks the run to stop (it still saves the cache); a
// second one ends the process the usual way.
extern "C" void al_interrumpir(int senal) {
    if (WorkerThread* worker = ejecucion_activa.load()) {
        worker->detener_sincronizacion();
    }
    std::signal(senal, SIG_DFL);
}

struct Configuracion {
    std::vector<CarpetaSincronizada> carpetas;
    std::string exclusiones = EXCLUSIONES_PREDETERMINADAS;
    bool modo_espejo = false;
    int hilos = 5;
};

// A missing file leaves the defaults, as the window does. A file that is
// there but cannot be read, or is not a JSON object, is an error with its
// reason: running on defaults would look like "no folders" and hide it.
std::optional<Configuracion> leer_configuracion(const std::string& ruta, std::string& error) {
    Configuracion configuracion;
    std::error_code ec;
    const fs::path camino = fs::u8path(ruta);
    const fs::file_status estado = fs::status(camino, ec);
    if (estado.type() == fs::file_type::not_found) {
        return configuracion;
    }
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    if (fs::is_directory(estado)) {
        error = tr("sync_config_es_directorio");
        return std::nullopt;
    }
    std::ifstream archivo(camino, std::ios::binary);
    if (!archivo) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string texto((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
    if (archivo.bad()) {
        error = tr("sync_config_error_lectura");
        return std::nullopt;
    }
    nlohmann::ordered_json documento;
    try {
        documento = nlohmann::ordered_json::parse(texto);
    } catch (const nlohmann::json::exception& fallo) {
        error = tr("sync_config_no_json", {{"detalle", fallo.what()}});
        return std::nullopt;
    }
    if (!documento.is_object()) {
        error = tr("config_no_objeto");
        return std::nullopt;
    }
    auto carpetas = documento.find("carpetas");
    if (carpetas != documento.end() && carpetas->is_array()) {
        for (const auto& entrada : *carpetas) {
            if (entrada.is_object()) {
                configuracion.carpetas.push_back(CarpetaSincronizada::desde_json(entrada));
            }
        }
    }
    auto ajustes = documento.find("ajustes");
    if (ajustes != documento.end() && ajustes->is_object()) {
        auto exclusiones = ajustes->find("exclusiones");
        if (exclusiones != ajustes->end() && exclusiones->is_string()) {
            configuracion.exclusiones = exclusiones->get<std::string>();
        }
        auto espejo = ajustes->find("modo_espejo");
        if (espejo != ajustes->end() && espejo->is_boolean()) {
            configuracion.modo_espejo = espejo->get<bool>();
        }
        auto hilos = ajustes->find("hilos_velocidad");
        if (hilos != ajustes->end() && hilos->is_string()) {
            configuracion.hilos = hilos_desde_texto(hilos->get<std::string>());
        }
    }
    return configuracion;
}

}  // namespace

int OrdenSync::imprimir_resumen(const WorkerThread& worker, std::ostream& salida) {
    const auto& fallos = worker.fallos();
    salida << tr("sync_resumen", {{"procesados", worker.elementos_procesados()},
                                  {"fallos", static_cast<int>(fallos.size())}})
           << "\n";
    for (const auto& fallo : fallos) {
        salida << "  [Error] " << fallo.elemento << ": " << fallo.motivo << '\n';
    }
    salida.flush();
    return fallos.empty() ? 0 : 2;
}

void OrdenSync::mostrar_ayuda() {
    std::cout << tr("ayuda_sync");
}

std::optional<OrdenSync::Opciones> OrdenSync::interpretar(int argc, char** argv,
                                                          std::string& error) {
    Opciones opciones;
    for (int i = 0; i < argc; ++i) {
        std::string argumento = argv[i];
        if (argumento == "--data-dir") {
            if (i + 1 >= argc) {
                error = tr("cli_opcion_sin_valor", {{"opcion", argumento}});
                return std::nullopt;
            }
            opciones.directorio_datos = argv[++i];
        } else if (argumento == "--mirror") {
            opciones.espejo = true;
        } else if (argumento == "--workers") {
            int valor = 0;
            try {
                std::size_t leidos = 0;
                valor = i + 1 < argc ? std::stoi(argv[i + 1], &leidos) : 0;
                if (leidos != std::string(argv[i + 1]).size()) {
                    valor = 0;
                }
            } catch (const std::exception&) {
                valor = 0;
            }
            if (valor < 1 || valor > 10) {
                error = tr("sync_workers_no_valido");
                return std::nullopt;
            }
            opciones.hilos = valor;
            ++i;
        } else if (argumento == "--paths") {
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                opciones.rutas.push_back(ruta_absoluta_normalizada(argv[++i]));
            }
            if (opciones.rutas.empty()) {
                error = tr("sync_paths_vacio");
                return std::nullopt;
            }
        } else {
            error = tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        }
    }
    return opciones;
}

int OrdenSync::ejecutar(const Opciones& opciones) {
    const std::string directorio = opciones.directorio_datos.empty()
                                       ? directorio_datos_por_defecto()
                                       : ruta_absoluta_normalizada(opciones.directorio_datos);
    // Held until the cache is saved: another writer would keep its own copy
    // of the cache and the later save would forget this run's uploads.
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo = tomar_directorio_datos(directorio);
    if (!bloqueo) {
        return 1;
    }
    const std::string ruta_configuracion = unir_ruta(directorio, "config_sync.json");
    std::string error_configuracion;
    std::optional<Configuracion> leida =
        leer_configuracion(ruta_configuracion, error_configuracion);
    if (!leida) {
        std::cerr << tr("sync_config_ilegible", {{"ruta", texto_visible(ruta_configuracion)},
                                                 {"error", texto_visible(error_configuracion)}})
                  << "\n";
        return 1;
    }
    const Configuracion& configuracion = *leida;
    const bool espejo = opciones.espejo || configuracion.modo_espejo;
    const int hilos = opciones.hilos.value_or(configuracion.hilos);

    GestorCache cache(unir_ruta(directorio, "sync_cache.json"),
                      unir_ruta(directorio, "sync_folders.json"));
    ServicioGoogleDrive servicio(unir_ruta(directorio, "credentials.json"),
                                 unir_ruta(directorio, "token.pickle"));

    WorkerThread worker(configuracion.carpetas, configuracion.exclusiones, espejo, hilos,
                        opciones.rutas, &cache, &servicio);
    // Only the stored credential is used: a headless run has nobody to sign
    // in, so the browser is never opened. An expired token is renewed and
    // stored protected, as the window does, so a file in the old plain form
    // does not stay in the clear and the next run need not renew again.
    ServicioGoogleDrive::EstadoCredencial estado_credencial =
        ServicioGoogleDrive::EstadoCredencial::Usable;
    std::shared_ptr<Credenciales> credenciales;
    int renovaciones_iniciales = 0;
    worker.establecer_fuente_credenciales([&]() -> std::shared_ptr<Credenciales> {
        credenciales = servicio.autenticar_sin_navegador(&estado_credencial);
        if (credenciales) {
            renovaciones_iniciales = credenciales->renovaciones();
        }
        return credenciales;
    });

    BarraProgreso barra(stderr);
    bool exito = false;
    // Every signal comes from the engine thread alone, so the output needs no lock.
    auto linea = [&](const QString& texto) {
        barra.borrar();
        std::cout << texto_visible(texto.toStdString()) << '\n';
        if (barra.activa()) {
            std::cout.flush();
        }
    };
    QObject::connect(&worker, &WorkerThread::mensaje, &worker, linea, Qt::DirectConnection);
    QObject::connect(&worker, &WorkerThread::archivo_actual, &worker, linea, Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::estadisticas, &worker,
        [&](int procesados, int total, qint64 bytes) {
            barra.estadisticas(procesados, total, bytes);
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::velocidad_transferencia, &worker,
        [&](double velocidad, double restante) { barra.velocidad(velocidad, restante); },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::progreso, &worker, [&](int valor) { barra.porcentaje(valor); },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkerThread::completado, &worker, [&](bool valor) { exito = valor; },
        Qt::DirectConnection);

    ejecucion_activa = &worker;
    std::signal(SIGINT, al_interrumpir);
    std::signal(SIGTERM, al_interrumpir);
    worker.start();
    worker.wait();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ejecucion_activa = nullptr;
    barra.terminar();
    std::cout.flush();

    // A token the run's clients renewed along the way is kept too.
    if (credenciales && credenciales->renovaciones() > renovaciones_iniciales) {
        servicio.guardar_credenciales_renovadas(*credenciales);
    }
    using Estado = ServicioGoogleDrive::EstadoCredencial;
    if (estado_credencial == Estado::Ninguna || estado_credencial == Estado::Rechazada) {
        std::cerr << tr("cli_sin_cuenta", {{"directorio", texto_visible(directorio)}}) << "\n";
    } else if (estado_credencial == Estado::NoRenovada) {
        std::cerr << tr("sync_no_renovada") << "\n";
    }
    if (!registrar_resultados(directorio, configuracion.carpetas, exito, worker.detenida(),
                              worker.fallos())) {
        std::cerr << tr("cli_resultados_no_guardados", {{"directorio", texto_visible(directorio)}})
                  << "\n";
    }
    if (!exito) {
        return 1;
    }
    return imprimir_resumen(worker, std::cout);
}
