/*
 * Runs one synchronisation from the command line and turns its outcome into printed lines and an
 * exit status. interpretar fills an Opciones from the arguments, and ejecutar lays those over the
 * stored configuration, wires the controller's signals to the log and the progress bar, and blocks
 * until the run ends. Signal handlers reach the running worker through one atomic pointer, set
 * when the worker is created and cleared once the run is over. A finished run ends in
 * imprimir_resumen, or in the printed plan when it was a simulation.
 */
#include "cli/orden_sync.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/barra_progreso.h"
#include "cli/comun.h"
#include "core/bloqueo_datos.h"
#include "core/configuracion.h"
#include "core/controlador_ejecucion.h"
#include "core/descripcion_plan.h"
#include "core/engine.h"
#include "services/limite_subida.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

// Shared between ejecutar and the signal handler, which can interrupt at any point; null while
// there is no run to stop.
std::atomic<WorkerThread*> ejecucion_activa{nullptr};

// The first interrupt asks the run to stop (it still saves the cache); a
// second one ends the process the usual way.
extern "C" void al_interrumpir(int senal) {
    if (WorkerThread* worker = ejecucion_activa.load()) {
        worker->detener_sincronizacion();
    }
    // Resets just the signal that arrived: after a SIGINT, a first SIGTERM still comes here and
    // repeats the polite request.
    std::signal(senal, SIG_DFL);
}

}  // namespace

int OrdenSync::imprimir_resumen(const ResultadoEjecucion& resultado, std::ostream& salida) {
    for (const PapeleraRetenida& retenida : resultado.papelera_retenida) {
        salida << tr(retenida.carpeta_vacia ? "sync_papelera_carpeta_vacia"
                                            : "sync_papelera_sobre_limite",
                     {{"cantidad", retenida.cantidad}, {"carpeta", retenida.carpeta}})
               << "\n";
    }
    const auto& fallos = resultado.fallos;
    salida << tr("sync_resumen", {{"procesados", resultado.procesados},
                                  {"fallos", static_cast<int>(fallos.size())}})
           << "\n";
    for (const auto& fallo : fallos) {
        // The cause a person can act on first, then the detail behind it.
        salida << "  [Error] " << fallo.elemento << ": ";
        // Otra has no specific advice to give, so the line goes straight to the detail.
        if (fallo.causa != CausaFallo::Otra) {
            salida << describir_causa(fallo.causa).toStdString() << " — ";
        }
        salida << fallo.motivo << '\n';
    }
    salida.flush();
    // Trash moves held back give 2 even with no failed item, so a script can tell that the run
    // left something undone.
    return fallos.empty() && resultado.papelera_retenida.empty() ? 0 : 2;
}

void OrdenSync::mostrar_ayuda() {
    std::cout << tr("ayuda_sync");
}

std::optional<OrdenSync::Opciones> OrdenSync::interpretar(int argc, char** argv,
                                                          std::string& error) {
    // Parsing stops at the first bad argument. Fields whose flag is absent keep their defaults,
    // and the optional ones stay empty so that ejecutar can tell "not given" from a given value.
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
                // std::stoi stops at the first character it cannot use: "4x" yields 4 with one
                // character read out of two, so the value becomes 0 and the range check refuses
                // it.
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
        } else if (argumento == "--bwlimit") {
            bool valido = false;
            // An empty result can be a valid answer, the one for "off", so validity comes back
            // through its own flag.
            const std::optional<std::int64_t> limite =
                interpretar_limite_subida(i + 1 < argc ? argv[i + 1] : "", &valido);
            if (!valido || i + 1 >= argc) {
                error = tr("sync_bwlimit_no_valido");
                return std::nullopt;
            }
            opciones.limite_subida = limite;
            ++i;
        } else if (argumento == "--max-delete") {
            const std::string valor = i + 1 < argc ? argv[i + 1] : "";
            if (valor == "all") {
                // The inner optional is spelled out because assigning std::nullopt would empty the
                // outer one, which means that the flag was not given.
                opciones.limite_papelera = std::optional<int>();
            } else if (!valor.empty() && valor.size() <= 9 &&
                       valor.find_first_not_of("0123456789") == std::string::npos) {
                // Nine digits at most, so the largest value is 999999999, which fits a 32-bit int
                // and keeps std::stoi from throwing.
                opciones.limite_papelera = std::optional<int>(std::stoi(valor));
            } else {
                error = tr("sync_max_delete_no_valido");
                return std::nullopt;
            }
            ++i;
        } else if (argumento == "--dry-run") {
            opciones.simulacion = true;
        } else if (argumento == "--paths") {
            // Takes arguments up to the next one that starts with "--", so a path beginning that
            // way has to be written differently, for example as "./--name". Repeated --paths flags
            // add to the same list.
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                opciones.rutas.push_back(ruta_absoluta_normalizada(argv[++i]));
            }
            if (opciones.rutas.empty()) {
                error = tr("sync_paths_vacio");
                return std::nullopt;
            }
        } else if (interpretar_opcion_registro(argc, argv, i, opciones.registro, error)) {
            // A true result only says that the option belongs to the log settings; a filled error
            // says that its value was bad.
            if (!error.empty()) {
                return std::nullopt;
            }
        } else {
            error = tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        }
    }
    // Checked after the loop so that the order of the two flags does not matter.
    if (opciones.simulacion && !opciones.rutas.empty()) {
        error = tr("sync_dry_run_con_paths");
        return std::nullopt;
    }
    return opciones;
}

int OrdenSync::ejecutar(const Opciones& opciones) {
    const std::string directorio = opciones.directorio_datos.empty()
                                       ? directorio_datos_por_defecto()
                                       : ruta_absoluta_normalizada(opciones.directorio_datos);
    const ArchivosDatos archivos{directorio};
    const ConfiguracionLeida configuracion = leer_configuracion(archivos.configuracion());
    if (configuracion.estado == ConfiguracionLeida::Estado::Ilegible) {
        // Running on defaults would look like "no folders" and hide it.
        std::cerr << tr("sync_config_ilegible", {{"ruta", texto_visible(archivos.configuracion())},
                                                 {"error", texto_visible(configuracion.motivo)}})
                  << "\n";
        return 1;
    }
    AjustesEjecucion ajustes = ajustes_de_ejecucion(configuracion.ajustes);
    ajustes.hilos = opciones.hilos.value_or(ajustes.hilos);
    // The outer optional tells whether the flag was given. With 50 in the configuration, no flag
    // keeps 50, "--max-delete 10" gives 10 and "--max-delete all" leaves the limit empty. The
    // upload limit below works the same way.
    if (opciones.limite_papelera) {
        ajustes.limite_papelera = *opciones.limite_papelera;
    }
    if (opciones.limite_subida) {
        ajustes.limite_subida = *opciones.limite_subida;
    }

    ControladorEjecucion::Opciones opciones_controlador;
    opciones_controlador.directorio_datos = directorio;
    opciones_controlador.espera_bloqueo = espera_bloqueo_por_defecto();
    ControladorEjecucion controlador(opciones_controlador);
    // The lambda holds its own copy of the settings, so they are final from here on; a later
    // change to the local variable would not reach the controller.
    controlador.establecer_ajustes([ajustes] { return ajustes; });

    RegistroSalida registro(opciones.registro.nivel, false);
    if (!opciones.registro.archivo.empty()) {
        std::string error;
        if (!registro.abrir_archivo(opciones.registro.archivo, error)) {
            imprimir_error("sync", error);
            return 1;
        }
    }
    // A quiet run draws no bar either: what it prints is what went wrong.
    BarraProgreso barra(opciones.registro.nivel == NivelRegistro::Silencioso ? nullptr : stderr);
    // The bar is drawn on stderr, so it is wiped before a log line. Standard output is buffered
    // separately, and flushing it keeps the two streams in order on a shared terminal.
    registro.antes_de_escribir([&barra] {
        barra.borrar();
        if (barra.activa()) {
            std::cout.flush();
        }
    });
    // Every signal comes from the engine's threads; the log serialises them.
    QObject::connect(&controlador, &ControladorEjecucion::ejecucion_creada, [&](WorkerThread* w) {
        // Direct connections run these lambdas in the thread that emits, without waiting for an
        // event loop. Whatever they call must therefore cope with calls from several threads, and
        // the locals they capture by reference must outlive the run.
        QObject::connect(
            w, &WorkerThread::mensaje, w,
            [&](const QString& texto) { registro.linea(texto.toStdString()); },
            Qt::DirectConnection);
        QObject::connect(
            w, &WorkerThread::elemento_escrito, w,
            [&](const QString& accion, const QString& ruta) {
                registro.elemento(accion.toStdString(), ruta.toStdString());
            },
            Qt::DirectConnection);
        QObject::connect(
            w, &WorkerThread::estadisticas, w,
            [&](int procesados, int total, qint64 bytes) {
                barra.estadisticas(procesados, total, bytes);
            },
            Qt::DirectConnection);
        QObject::connect(
            w, &WorkerThread::velocidad_transferencia, w,
            [&](double velocidad, double restante) { barra.velocidad(velocidad, restante); },
            Qt::DirectConnection);
        QObject::connect(
            w, &WorkerThread::progreso, w, [&](int valor) { barra.porcentaje(valor); },
            Qt::DirectConnection);
        ejecucion_activa = w;
    });
    QObject::connect(&controlador, &ControladorEjecucion::registro,
                     [&](const QString& linea) { registro.error(linea.toStdString()); });
    QObject::connect(&controlador, &ControladorEjecucion::rechazada,
                     [&](RechazoEjecucion rechazo, const QString& mensaje) {
                         // These two refusals are reported after the run, together with whatever
                         // else is missing; printing them here would say the same thing twice.
                         if (rechazo != RechazoEjecucion::SinCuenta &&
                             rechazo != RechazoEjecucion::SinCarpetas) {
                             registro.error(mensaje.toStdString());
                         }
                     });

    PeticionEjecucion peticion;
    peticion.carpetas = configuracion.carpetas;
    peticion.rutas = opciones.rutas;
    peticion.forzar_espejo = opciones.espejo;
    peticion.simulacion = opciones.simulacion;
    ResultadoEjecucion resultado;
    // The handlers cover just the blocking call. Afterwards the default action returns before the
    // pointer is cleared, so an interrupt during the summary ends the process at once.
    std::signal(SIGINT, al_interrumpir);
    std::signal(SIGTERM, al_interrumpir);
    const RechazoEjecucion rechazo = controlador.ejecutar_hasta_terminar(peticion, resultado);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ejecucion_activa = nullptr;
    barra.terminar();
    std::cout.flush();

    // A missing account can show up as a refusal before the start or in the result of the run, so
    // both are checked. With neither account nor folders, both messages appear whichever refusal
    // came first.
    if (rechazo == RechazoEjecucion::SinCuenta || rechazo == RechazoEjecucion::SinCarpetas ||
        resultado.sin_cuenta) {
        // Everything that is missing at once, not one thing per attempt.
        if (rechazo == RechazoEjecucion::SinCuenta || resultado.sin_cuenta ||
            !controlador.servicio().esta_autenticado()) {
            registro.error(tr("cli_sin_cuenta", {{"directorio", texto_visible(directorio)}}));
        }
        if (configuracion.carpetas.empty()) {
            registro.error(tr("cli_sin_carpetas", {{"directorio", texto_visible(directorio)}}));
        }
        return 1;
    }
    // Other refusals have their message logged by the handler connected above, so only the status
    // is left to give.
    if (rechazo != RechazoEjecucion::Ninguno) {
        return 1;
    }
    // Only a notice: the exit status still depends on the checks that follow.
    if (resultado.no_renovada) {
        registro.error(tr("sync_no_renovada"));
    }
    if (!resultado.exito) {
        return 1;
    }
    // The plan is the requested output, so it goes to standard output directly and does not pass
    // through the log and its level.
    if (resultado.simulacion) {
        std::cout << describir_plan(resultado) << std::flush;
        return SALIDA_HECHO;
    }
    // Collected in a string first, so the log receives the summary as one block and the status
    // comes from the same pass over the result.
    std::ostringstream resumen;
    const int estado = imprimir_resumen(resultado, resumen);
    registro.resumen(resumen.str());
    return estado;
}
