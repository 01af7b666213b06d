#include "core/engine.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "core/ajustes_clave.h"
#include "core/archivos_datos.h"
#include "core/cache.h"
#include "core/comparacion_cache.h"
#include "core/detector_movimientos.h"
#include "core/pool_transferencias.h"
#include "services/sesiones_subida.h"
#include "utils/guardado_atomico.h"
#include "utils/i18n.h"
#include "utils/md5_archivo.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

constexpr std::int64_t BYTES_ESTIMADOS_POR_ELEMENTO = 500000;
constexpr double VENTANA_VELOCIDAD = 0.5;
constexpr std::chrono::milliseconds PASO_RESULTADOS{100};

double reloj_monotono() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString q(const std::string& texto) {
    return QString::fromStdString(texto);
}

}  // namespace

WorkerThread::WorkerThread(std::vector<CarpetaSincronizada> carpetas,
                           const std::string& exclusiones_str, bool modo_espejo, int max_hilos,
                           std::vector<std::string> archivos_especificos, GestorCache* gestor_cache,
                           ServicioGoogleDrive* servicio_drive, QObject* parent)
    : QThread(parent),
      carpetas_(std::move(carpetas)),
      exclusiones_(exclusiones_str),
      modo_espejo_(modo_espejo),
      // A pool without threads would never finish its tasks.
      max_hilos_(max_hilos < 1 ? 1 : max_hilos),
      archivos_especificos_(std::move(archivos_especificos)),
      gestor_cache_(gestor_cache),
      servicio_drive_(servicio_drive),
      reloj_(reloj_monotono),
      reloj_ritmo_(reloj_monotono) {
    // Every wait of the run (retry back-off, the write rate, a pause step)
    // ends soon after a stop, even during a long back-off. Slices of a
    // polled flag, not a condition variable: the stop may come from a signal
    // handler, where only the atomic flag may be touched.
    control_.dormir = [this](double segundos) {
        using namespace std::chrono;
        const auto fin =
            steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(segundos));
        const steady_clock::duration paso = milliseconds(50);
        while (!control_.detener.load()) {
            const steady_clock::duration queda = fin - steady_clock::now();
            if (queda <= steady_clock::duration::zero()) {
                return;
            }
            std::this_thread::sleep_for(std::min(queda, paso));
        }
    };
}

WorkerThread::~WorkerThread() {
    control_.detener = true;
    wait();
}

void WorkerThread::establecer_fuente_credenciales(FuenteCredenciales fuente) {
    fuente_credenciales_ = std::move(fuente);
}

void WorkerThread::establecer_limite_subida(std::optional<std::int64_t> bytes_por_segundo) {
    limite_subida_ = bytes_por_segundo;
}

void WorkerThread::establecer_limite_papelera(std::optional<int> limite) {
    limite_papelera_ = limite;
}

void WorkerThread::establecer_dormir(FuncionDormir dormir) {
    control_.dormir = std::move(dormir);
}

void WorkerThread::establecer_reloj(RelojSegundos reloj) {
    reloj_ = std::move(reloj);
}

void WorkerThread::establecer_reloj_ritmo(RelojSegundos reloj) {
    reloj_ritmo_ = std::move(reloj);
}

void WorkerThread::establecer_listados_simultaneos(int simultaneos) {
    listados_simultaneos_ = simultaneos < 1 ? 1 : simultaneos;
}

void WorkerThread::establecer_listados_combinados(bool combinados) {
    listados_combinados_ = combinados;
}

bool WorkerThread::es_excluido(const std::string& nombre, const std::string& ruta_completa) const {
    return exclusiones_.es_excluido(nombre, ruta_completa);
}

std::optional<std::string> WorkerThread::calcular_md5_local(const std::string& ruta_archivo) {
    ++md5_calculados_;
    return calcular_md5_archivo(ruta_archivo);
}

void WorkerThread::detener_sincronizacion() {
    control_.detener = true;
}

bool WorkerThread::pausar_reanudar() {
    bool nueva = !control_.pausa.load();
    control_.pausa = nueva;
    if (!nueva) {
        emitir_estado("Sincronizando archivos a máxima velocidad...");
    }
    return nueva;
}

void WorkerThread::preparar_contador(int procesados, int total, double ultima_medicion) {
    archivos_procesados_global_ = procesados;
    total_archivos_ = total;
    tiempo_inicio_transferencia_ = ultima_medicion;
    tiempo_ultima_medicion_ = ultima_medicion;
    transferencia_iniciada_ = true;
}

void WorkerThread::actualizar_progreso(std::int64_t size_bytes) {
    ++archivos_procesados_global_;
    total_bytes_ += size_bytes;

    // Speed is what the transfer phase moves, measured from its start. Items
    // counted while planning (files found current) reach the statistics but
    // not the speed: there is no clock to divide them by yet.
    const double ahora = reloj_();
    const double transcurrido = ahora - tiempo_ultima_medicion_;
    if (transferencia_iniciada_) {
        bytes_transferidos_recientes_ += size_bytes;
    }
    if (transferencia_iniciada_ && transcurrido >= VENTANA_VELOCIDAD) {
        double velocidad = static_cast<double>(bytes_transferidos_recientes_) / transcurrido;
        std::int64_t restantes =
            static_cast<std::int64_t>(total_archivos_ - archivos_procesados_global_) *
            BYTES_ESTIMADOS_POR_ELEMENTO;
        if (restantes < 0) {
            restantes = 0;
        }
        double segundos = velocidad > 0 ? static_cast<double>(restantes) / velocidad : 0.0;
        Q_EMIT velocidad_transferencia(velocidad, segundos);
        bytes_transferidos_recientes_ = 0;
        tiempo_ultima_medicion_ = ahora;
    }

    Q_EMIT estadisticas(archivos_procesados_global_, total_archivos_, total_bytes_);
    if (total_archivos_ > 0) {
        long long porcentaje =
            static_cast<long long>(archivos_procesados_global_) * 100 / total_archivos_;
        porcentaje = porcentaje < 0 ? 0 : (porcentaje > 100 ? 100 : porcentaje);
        Q_EMIT progreso(static_cast<int>(porcentaje));
    }
}

void WorkerThread::emitir_mensaje(const std::string& texto) {
    // Names in the text are shown escaped: a log line stays one line.
    Q_EMIT mensaje(q(texto_visible(texto)));
}

void WorkerThread::emitir_estado(const std::string& texto) {
    Q_EMIT estado_general(q(texto));
}

ServicioGoogleDrive& WorkerThread::servicio() {
    return servicio_drive_ ? *servicio_drive_ : servicio_propio_;
}

std::unique_ptr<ClienteDrive> WorkerThread::construir_cliente(
    const std::shared_ptr<Credenciales>& credenciales) {
    // The credentials are already at hand, so building the client is what
    // construir_cliente does with them; done here to hand it the run's wait
    // and the run's write rate.
    auto cliente = std::make_unique<ClienteDrive>(credenciales, control_.dormir);
    cliente->establecer_ritmo(ritmo_);
    return cliente;
}

void WorkerThread::run() {
    try {
        ejecutar();
    } catch (const std::exception& fallo) {
        emitir_estado("Sincronización interrumpida por error.");
        emitir_mensaje(std::string("[Error Crítico] Fallo en motor de sincronización: ") +
                       fallo.what());
        Q_EMIT completado(false);
    } catch (...) {
        emitir_estado("Sincronización interrumpida por error.");
        emitir_mensaje("[Error Crítico] Fallo en motor de sincronización: error desconocido");
        Q_EMIT completado(false);
    }
}

std::vector<std::string> WorkerThread::directorios_de_datos() const {
    std::vector<std::string> directorios;
    auto agregar = [&directorios](const std::string& archivo) {
        if (!archivo.empty()) {
            directorios.push_back(directorio_padre(ruta_absoluta_normalizada(archivo)));
        }
    };
    if (gestor_cache_) {
        agregar(gestor_cache_->ruta_cache_archivos());
        agregar(gestor_cache_->ruta_cache_carpetas());
    }
    if (servicio_drive_) {
        agregar(servicio_drive_->ruta_token_actual());
        agregar(servicio_drive_->ruta_credenciales);
    }
    return directorios;
}

void WorkerThread::ejecutar() {
    std::vector<CarpetaSincronizada> validas;
    for (auto& carpeta : carpetas_) {
        if (carpeta.tiene_ruta_local_valida()) {
            validas.push_back(std::move(carpeta));
        } else {
            emitir_mensaje("[Configuración] Se omite una carpeta sin ruta local absoluta: " +
                           carpeta.descripcion());
        }
    }
    carpetas_ = std::move(validas);
    if (gestor_cache_) {
        const std::string aviso = gestor_cache_->tomar_aviso_carga();
        if (!aviso.empty()) {
            emitir_mensaje(aviso);
        }
    }

    std::vector<std::string> raices;
    for (const auto& carpeta : carpetas_) {
        raices.push_back(carpeta.local);
    }
    exclusiones_.excluir_carpetas_propias(carpetas_propias_del_programa(directorios_de_datos()),
                                          raices);

    if (carpetas_.empty()) {
        emitir_mensaje("[Configuración] No hay carpetas configuradas para sincronizar.");
        Q_EMIT completado(false);
        return;
    }

    emitir_estado("Conectando con Google Drive...");
    std::shared_ptr<Credenciales> credenciales =
        fuente_credenciales_ ? fuente_credenciales_()
                             : servicio().autenticar(/*permitir_navegador=*/false);
    if (!credenciales) {
        emitir_mensaje(
            "[Auth] No fue posible autenticar con Google Drive. Revisa tu conexión o sesión.");
        Q_EMIT completado(false);
        return;
    }
    // One write rate for every client of the run: a rate-limit answer to any
    // of them slows all of them.
    ritmo_ = std::make_shared<RitmoEscrituras>(reloj_ritmo_, control_.dormir);
    if (limite_subida_) {
        control_.limite_subida =
            std::make_shared<LimiteSubida>(*limite_subida_, reloj_ritmo_, control_.dormir);
    }
    if (gestor_cache_) {
        // Beside the cache: the data directory, owner-only like the rest.
        control_.sesiones_subida = std::make_shared<GestorSesionesSubida>(unir_ruta(
            directorio_padre(gestor_cache_->ruta_cache_archivos()), ARCHIVO_SESIONES_SUBIDA));
    }
    std::unique_ptr<ClienteDrive> cliente = construir_cliente(credenciales);

    const bool quirurgica = !archivos_especificos_.empty();
    if (quirurgica) {
        procesar_archivos_quirurgicos(*cliente);
    } else {
        planificar_escaneo_completo(*cliente);
    }

    if (simulacion_) {
        anotar_plan_simulado();
        emitir_estado("Simulación terminada: no se escribió nada.");
        Q_EMIT completado(!control_.detener);
        return;
    }

    const std::size_t subidas = tareas_pendientes_.size();
    const std::size_t limpiezas = tareas_eliminar_.size();
    const bool hubo_plan = subidas + limpiezas > 0;
    if (hubo_plan && !control_.detener) {
        ejecutar_plan(credenciales);
    } else if (!hubo_plan) {
        archivos_procesados_global_ = total_archivos_;
        if (total_archivos_ > 0) {
            Q_EMIT progreso(100);
        }
    }
    if (!quirurgica && modo_espejo_ && gestor_cache_ && !control_.detener) {
        olvidar_lo_que_ya_no_existe();
    }
    terminar_ejecucion(quirurgica, hubo_plan);
}

namespace {

// Only what the system says is gone: a path that cannot be looked at may
// still be there.
bool ya_no_existe(const std::string& ruta) {
    std::error_code ec;
    return std::filesystem::status(std::filesystem::u8path(ruta), ec).type() ==
           std::filesystem::file_type::not_found;
}

}  // namespace

void WorkerThread::olvidar_lo_que_ya_no_existe() {
    std::vector<std::string> raices;
    for (const CarpetaSincronizada& carpeta : carpetas_) {
        const std::string raiz = normalizar_ruta(carpeta.local);
        std::error_code ec;
        bool retenida = false;
        for (const PapeleraRetenida& r : papelera_retenida_) {
            retenida = retenida || r.carpeta == raiz;
        }
        // A folder that is not there (an unmounted disk) or that this run
        // kept whole in Drive keeps its entries for when it comes back.
        if (!retenida && std::filesystem::is_directory(std::filesystem::u8path(raiz), ec)) {
            raices.push_back(raiz);
        }
    }
    auto dentro = [&](const std::string& ruta) {
        for (const std::string& raiz : raices) {
            if (ruta != raiz && ruta_dentro_de(ruta, raiz)) {
                return true;
            }
        }
        return false;
    };
    // A Drive item trashed by a run that was killed before it saved the cache
    // is no longer listed, so no trash move of this run forgets its entry.
    std::vector<std::string> archivos;
    std::vector<std::string> carpetas;
    // Only entries whose Drive file this scan neither listed nor wrote: a file
    // deleted or renamed while the run worked keeps its entry, so that the
    // real-time pass the watcher starts for it finds what to trash or move.
    gestor_cache_->visitar_archivos([&](const std::string& ruta, const EntradaAlmacenada& entrada) {
        if (!dentro(ruta)) {
            return;
        }
        const std::optional<std::string> id = entrada.a_entrada().id;
        if (id && ids_vistos_.count(*id) != 0) {
            return;
        }
        if (ya_no_existe(ruta)) {
            archivos.push_back(ruta);
        }
    });
    for (const std::string& ruta : archivos) {
        gestor_cache_->eliminar_archivo(ruta);
    }
}

void WorkerThread::anotar_plan_simulado() {
    for (const TareaSubida& tarea : tareas_pendientes_) {
        PasoPlan paso;
        paso.ruta = tarea.ruta_local;
        if (!tarea.id_origen.empty()) {
            paso.tipo = PasoPlan::Tipo::Trasladar;
            paso.detalle = tarea.mover_origen ? "move" : "copy";
        } else if (tarea.id_remoto.empty()) {
            paso.tipo = PasoPlan::Tipo::Subir;
            paso.detalle = "new";
        } else {
            paso.tipo = PasoPlan::Tipo::Actualizar;
            const std::optional<EntradaCache> entrada =
                gestor_cache_ ? gestor_cache_->obtener_archivo(tarea.ruta_local) : std::nullopt;
            paso.detalle = entrada && entrada->size != tarea.tamano_bytes ? "size" : "content";
        }
        plan_simulado_.push_back(std::move(paso));
    }
    for (const auto& [id, nombre] : tareas_eliminar_) {
        plan_simulado_.push_back({PasoPlan::Tipo::Papelera, nombre, id});
    }
}

void WorkerThread::terminar_ejecucion(bool quirurgica, bool hubo_plan) {
    if (gestor_cache_ && !gestor_cache_->guardar_todo()) {
        // The work is done in Drive but not remembered: the next run hashes
        // and compares all of it again. A full disk is the usual cause and
        // the one the user can act on, so it is named.
        const std::string carpeta = directorio_padre(gestor_cache_->ruta_cache_archivos());
        const int error = gestor_cache_->error_guardado();
        const bool lleno = es_disco_lleno(error);
        const QString causa =
            lleno ? _t("guardado_sin_espacio") : QString::fromLocal8Bit(std::strerror(error));
        emitir_mensaje(
            _t("motor_cache_no_guardada", {{"carpeta", carpeta}, {"causa", causa}}).toStdString());
        registrar_fallo(carpeta, "no se pudo guardar la caché de sincronización",
                        lleno ? CausaFallo::DiscoLleno : CausaFallo::GuardadoLocal);
    }
    if (control_.detener) {
        // What was done is recorded; the run still did not finish its plan.
        emitir_estado("Sincronización detenida por el usuario.");
        Q_EMIT completado(false);
        return;
    }
    const int con_error = elementos_con_error();
    if (con_error == 0) {
        if (hubo_plan) {
            Q_EMIT notificacion(q("Sincronización finalizada: " +
                                  std::to_string(elementos_procesados_) + " elementos procesados."),
                                false);
        }
        emitir_estado(quirurgica ? "Actualización quirúrgica finalizada instantáneamente."
                                 : "¡Estructura 100% sincronizada y al día!");
    } else {
        const std::string errores = std::to_string(con_error) + " elementos con error";
        Q_EMIT notificacion(
            q("Sincronización finalizada: " + std::to_string(elementos_procesados_) +
              " elementos procesados, " + errores + "."),
            true);
        emitir_estado("Sincronización finalizada con " + errores + ".");
    }
    Q_EMIT resultado_ejecucion(elementos_procesados_, con_error);
    Q_EMIT completado(true);
}

void WorkerThread::registrar_fallo(const std::string& elemento, const std::string& motivo,
                                   CausaFallo causa) {
    fallos_.push_back({elemento, motivo, causa});
}

void WorkerThread::ejecutar_plan(const std::shared_ptr<Credenciales>& credenciales) {
    const std::size_t subidas = tareas_pendientes_.size();
    const std::size_t limpiezas = tareas_eliminar_.size();
    total_archivos_ += static_cast<int>(limpiezas);
    emitir_estado("Sincronizando: " + std::to_string(subidas) + " subidas y " +
                  std::to_string(limpiezas) + " limpiezas (Hilos: x" + std::to_string(max_hilos_) +
                  ")");
    tiempo_inicio_transferencia_ = reloj_();
    tiempo_ultima_medicion_ = tiempo_inicio_transferencia_;
    bytes_transferidos_recientes_ = 0;
    transferencia_iniciada_ = true;

    PoolTransferencias pool(max_hilos_,
                            [this, credenciales] { return construir_cliente(credenciales); });
    // The plans are not touched again until the pool is closed, so the tasks
    // can refer to them instead of copying them.
    auto enviar_subida = [this, &pool](const TareaSubida& tarea) {
        const TareaSubida* tarea_ptr = &tarea;
        pool.enviar([this, tarea_ptr](const ObtenerCliente& obtener_cliente) {
            return worker_subida(*tarea_ptr, obtener_cliente, control_);
        });
    };
    // Files that take content Drive already holds go first, and alone: one
    // may come out of a folder the trash moves below are about to empty.
    std::size_t traslados = 0;
    for (const TareaSubida& tarea : tareas_pendientes_) {
        if (!tarea.id_origen.empty()) {
            enviar_subida(tarea);
            ++traslados;
        }
    }
    if (!tomar_resultados(pool, traslados)) {
        pool.cerrar();
        return;
    }
    for (const auto& [id, nombre] : tareas_eliminar_) {
        const std::string* id_ptr = &id;
        const std::string* nombre_ptr = &nombre;
        pool.enviar([this, id_ptr, nombre_ptr](const ObtenerCliente& obtener_cliente) {
            return worker_eliminar(*id_ptr, *nombre_ptr, servicio(), obtener_cliente, control_);
        });
    }
    for (const TareaSubida& tarea : tareas_pendientes_) {
        if (tarea.id_origen.empty()) {
            enviar_subida(tarea);
        }
    }
    tomar_resultados(pool, subidas + limpiezas - traslados);
    pool.cerrar();
}

bool WorkerThread::tomar_resultados(PoolTransferencias& pool, std::size_t cantidad) {
    std::size_t tomados = 0;
    while (tomados < cantidad) {
        if (control_.detener || !control_.esperar_reanudacion()) {
            return false;
        }
        std::optional<ResultadoOperacion> resultado = pool.tomar_resultado(PASO_RESULTADOS);
        if (!resultado) {
            continue;
        }
        ++tomados;
        tratar_resultado(*resultado);
    }
    return true;
}

void WorkerThread::olvidar_lo_enviado_a_la_papelera(const std::string& id) {
    auto it = rutas_papelera_.find(id);
    if (it == rutas_papelera_.end() || !gestor_cache_) {
        return;
    }
    const auto& [ruta, es_carpeta] = it->second;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::u8path(ruta), ec) || ec) {
        return;  // a duplicate beside a local item that stays
    }
    // Left behind, an entry would take a file that comes back with its old
    // time and size (restored, or a folder moved out and back in) for the
    // copy now in the trash, and the real-time pass would never send it.
    if (es_carpeta) {
        gestor_cache_->olvidar_bajo_ruta(ruta);
    } else {
        gestor_cache_->eliminar_archivo(ruta);
    }
}

void WorkerThread::tratar_resultado(const ResultadoOperacion& resultado) {
    if (resultado.tipo == "delete") {
        actualizar_progreso(0);
        if (resultado.exito) {
            ++elementos_procesados_;
            ++recuento_.a_papelera;
            olvidar_lo_enviado_a_la_papelera(resultado.id_archivo);
            Q_EMIT archivo_actual(
                q(texto_visible("[Limpieza] Movido a la papelera de Drive: " + resultado.nombre)));
            Q_EMIT elemento_escrito(QStringLiteral("trashed"), q(resultado.nombre));
        } else {
            const std::string error =
                resultado.error.empty() ? "Error desconocido" : resultado.error;
            emitir_mensaje("[Fallo] No fue posible limpiar '" + resultado.nombre + "': " + error);
            registrar_fallo(resultado.nombre, "no se pudo mover a la papelera: " + error);
        }
        return;
    }
    if (!resultado.exito) {
        emitir_mensaje(resultado.mensaje.empty() ? "Error desconocido" : resultado.mensaje);
        registrar_fallo(resultado.ruta_local,
                        resultado.error.empty() ? "Error desconocido" : resultado.error,
                        resultado.causa);
        return;
    }
    ++elementos_procesados_;
    if (resultado.via != ViaContenido::Enviado) {
        ++recuento_.trasladados;
    } else {
        ++(resultado.actualizacion ? recuento_.actualizados : recuento_.subidos);
        recuento_.bytes += resultado.tamano_bytes;
    }
    if (gestor_cache_) {
        EntradaCache entrada;
        entrada.mtime =
            resultado.cambio_durante_subida ? MTIME_SIN_CONFIRMAR : resultado.fecha_modificacion;
        entrada.size = resultado.tamano_bytes;
        if (!resultado.id_archivo.empty()) {
            entrada.id = resultado.id_archivo;
            ids_vistos_.insert(resultado.id_archivo);
        }
        if (!resultado.hash_md5.empty()) {
            entrada.md5 = resultado.hash_md5;
        }
        gestor_cache_->actualizar_archivo(resultado.ruta_local, entrada);
    }
    if (resultado.cambio_durante_subida) {
        emitir_mensaje(
            _t("motor_cambio_durante_subida", {{"ruta", resultado.ruta_local}}).toStdString());
    }
    actualizar_progreso(resultado.tamano_bytes);
    switch (resultado.via) {
        case ViaContenido::Enviado:
            Q_EMIT archivo_actual(q(texto_visible(resultado.ruta_visual)));
            Q_EMIT elemento_escrito(
                resultado.actualizacion ? QStringLiteral("updated") : QStringLiteral("uploaded"),
                q(resultado.ruta_local));
            break;
        case ViaContenido::Movido:
            Q_EMIT archivo_actual(q(texto_visible(
                _t("motor_movido_en_drive", {{"ruta", resultado.ruta_visual}}).toStdString())));
            Q_EMIT elemento_escrito(QStringLiteral("moved"), q(resultado.ruta_local));
            break;
        case ViaContenido::Copiado:
            Q_EMIT archivo_actual(q(texto_visible(
                _t("motor_copiado_en_drive", {{"ruta", resultado.ruta_visual}}).toStdString())));
            Q_EMIT elemento_escrito(QStringLiteral("copied"), q(resultado.ruta_local));
            break;
    }
}

int hilos_desde_texto(const std::string& texto) {
    for (int hilos = 1; hilos <= 10; ++hilos) {
        if (texto_hilos(hilos) == texto) {
            return hilos;
        }
    }
    return 5;
}
