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

constexpr double PASO_AVANCE = 0.1;
constexpr double PASO_VELOCIDAD = 0.5;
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

void WorkerThread::establecer_hilos_md5(int hilos) {
    hilos_md5_ = hilos < 1 ? 1 : hilos;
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
        emitir_estado(traducir("progreso_sincronizando"));
    }
    return nueva;
}

void WorkerThread::preparar_contador(int procesados, int total, std::int64_t bytes_por_enviar) {
    archivos_procesados_global_ = procesados;
    total_archivos_ = total;
    iniciar_transferencia();
    bytes_por_enviar_ = bytes_por_enviar;
    plan_completo_ = true;
}

void WorkerThread::actualizar_progreso(std::int64_t size_bytes) {
    ++archivos_procesados_global_;
    total_bytes_ += size_bytes;
    avance_pendiente_ = true;
    emitir_avance(false);
}

void WorkerThread::emitir_avance(bool forzar) {
    const double ahora = reloj_();
    const bool ultimo = archivos_procesados_global_ >= total_archivos_;
    if (!forzar && !ultimo && ahora - ultimo_avance_ < PASO_AVANCE) {
        return;
    }
    ultimo_avance_ = ahora;
    avance_pendiente_ = false;
    Q_EMIT estadisticas(archivos_procesados_global_, total_archivos_, total_bytes_);
    if (total_archivos_ > 0) {
        long long porcentaje =
            static_cast<long long>(archivos_procesados_global_) * 100 / total_archivos_;
        porcentaje = porcentaje < 0 ? 0 : (porcentaje > 100 ? 100 : porcentaje);
        Q_EMIT progreso(static_cast<int>(porcentaje));
    }
}

void WorkerThread::medir_velocidad(bool forzar) {
    // Only the transfer phase is measured: files found current while
    // planning were not sent, and there is no start to divide by yet.
    if (!transferencia_iniciada_) {
        return;
    }
    const double ahora = reloj_();
    if (!forzar && ahora - ultima_velocidad_ < PASO_VELOCIDAD) {
        return;
    }
    ultima_velocidad_ = ahora;
    const std::int64_t enviados = control_.bytes_enviados->load();
    medidor_.anotar(ahora, enviados);
    // While the tree is still being planned, what is left to send is not
    // known yet: a speed, but no time left.
    Q_EMIT velocidad_transferencia(
        medidor_.velocidad(),
        plan_completo_ ? medidor_.segundos_restantes(bytes_por_enviar_ - enviados) : -1.0);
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
        cerrar_pool(/*descartar=*/true);
        emitir_estado(traducir("motor_interrumpida"));
        emitir_mensaje(traducir("motor_fallo_critico", {{"detalle", fallo.what()}}));
        Q_EMIT completado(false);
    } catch (...) {
        cerrar_pool(/*descartar=*/true);
        emitir_estado(traducir("motor_interrumpida"));
        emitir_mensaje(
            traducir("motor_fallo_critico", {{"detalle", traducir("error_desconocido")}}));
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
            emitir_mensaje(
                traducir("motor_carpeta_sin_ruta", {{"carpeta", carpeta.descripcion()}}));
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
        emitir_mensaje(traducir("motor_sin_carpetas"));
        Q_EMIT completado(false);
        return;
    }

    emitir_estado(traducir("motor_conectando"));
    std::shared_ptr<Credenciales> credenciales =
        fuente_credenciales_ ? fuente_credenciales_()
                             : servicio().autenticar(/*permitir_navegador=*/false);
    if (!credenciales) {
        emitir_mensaje(traducir("motor_sin_autenticar"));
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
    credenciales_ = credenciales;
    std::unique_ptr<ClienteDrive> cliente = construir_cliente(credenciales);

    const bool quirurgica = !archivos_especificos_.empty();
    if (quirurgica) {
        procesar_archivos_quirurgicos(*cliente);
    } else {
        planificar_escaneo_completo(*cliente);
    }

    if (simulacion_) {
        cerrar_pool(/*descartar=*/false);
        anotar_plan_simulado();
        emitir_estado(traducir("motor_simulacion_terminada"));
        Q_EMIT completado(!control_.detener);
        return;
    }

    const std::size_t subidas = tareas_pendientes_.size();
    const std::size_t limpiezas = tareas_eliminar_.size();
    const bool hubo_plan = subidas + limpiezas > 0;
    if (hubo_plan && !control_.detener) {
        ejecutar_plan();
    } else if (!hubo_plan && total_archivos_ > 0) {
        archivos_procesados_global_ = total_archivos_;
        avance_pendiente_ = true;
    }
    // After a stop, uploads sent during the planning that have not begun
    // return at once.
    cerrar_pool(/*descartar=*/false);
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
    if (avance_pendiente_) {
        emitir_avance(true);
    }
    if (transferencia_iniciada_) {
        // A finished run moves nothing: the last speed must not stay on screen.
        Q_EMIT velocidad_transferencia(0.0, -1.0);
    }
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
            traducir("motor_cache_no_guardada", {{"carpeta", carpeta}, {"causa", causa}}));
        registrar_fallo(carpeta, traducir("motor_fallo_cache_no_guardada"),
                        lleno ? CausaFallo::DiscoLleno : CausaFallo::GuardadoLocal);
    }
    if (control_.detener) {
        // What was done is recorded; the run still did not finish its plan.
        emitir_estado(traducir("motor_detenida"));
        Q_EMIT completado(false);
        return;
    }
    const int con_error = elementos_con_error();
    // The notice counts what the ring counts, so the two never disagree.
    if (con_error == 0) {
        if (hubo_plan) {
            Q_EMIT notificacion(
                _t("motor_finalizada", {{"procesados", archivos_procesados_global_}}), false);
        }
        emitir_estado(traducir(quirurgica ? "motor_quirurgica_terminada" : "motor_al_dia"));
    } else {
        Q_EMIT notificacion(
            _t("motor_finalizada_con_errores",
               {{"procesados", archivos_procesados_global_}, {"errores", con_error}}),
            true);
        emitir_estado(traducir("motor_estado_con_errores", {{"errores", con_error}}));
    }
    Q_EMIT resultado_ejecucion(elementos_procesados_, con_error);
    Q_EMIT completado(true);
}

void WorkerThread::registrar_fallo(const std::string& elemento, const std::string& motivo,
                                   CausaFallo causa) {
    fallos_.push_back({elemento, motivo, causa});
}

void WorkerThread::ejecutar_plan() {
    const std::size_t subidas = tareas_pendientes_.size();
    const std::size_t limpiezas = tareas_eliminar_.size();
    total_archivos_ += static_cast<int>(limpiezas);
    emitir_estado(
        traducir("motor_plan_en_curso",
                 {{"subidas", subidas}, {"limpiezas", limpiezas}, {"hilos", max_hilos_}}));
    iniciar_transferencia();
    // The whole plan is known now: from here a time left once the speed is
    // steady (what is left to send grows as each upload is sent).
    plan_completo_ = true;

    // Files that take content Drive already holds go before any trash move,
    // and the trash moves wait for them: one may come out of a folder the
    // trash moves below are about to empty.
    for (const TareaSubida& tarea : tareas_pendientes_) {
        if (!tarea.id_origen.empty()) {
            enviar_subida(tarea);
        }
    }
    if (!tomar_resultados_hasta([this] { return traslados_en_curso_.empty(); })) {
        return;
    }
    for (const auto& [id, nombre] : tareas_eliminar_) {
        enviar_limpieza(id, nombre);
    }
    if (!subiendo_al_planificar_) {
        for (const TareaSubida& tarea : tareas_pendientes_) {
            if (tarea.id_origen.empty()) {
                enviar_subida(tarea);
            }
        }
    }
    tomar_resultados_hasta([this] { return tomadas_ == enviadas_; });
}

PoolTransferencias& WorkerThread::pool_transferencias() {
    if (!pool_) {
        std::shared_ptr<Credenciales> credenciales = credenciales_;
        pool_ = std::make_unique<PoolTransferencias>(
            max_hilos_, [this, credenciales] { return construir_cliente(credenciales); });
    }
    return *pool_;
}

void WorkerThread::iniciar_transferencia() {
    if (transferencia_iniciada_) {
        return;
    }
    control_.bytes_enviados->store(0);
    medidor_.empezar(reloj_(), 0);
    ultima_velocidad_ = reloj_();
    transferencia_iniciada_ = true;
}

void WorkerThread::enviar_subida(const TareaSubida& tarea) {
    iniciar_transferencia();
    if (!tarea.id_origen.empty()) {
        traslados_en_curso_.insert(tarea.ruta_local);
    } else {
        bytes_por_enviar_ += tarea.tamano_bytes;
    }
    ++enviadas_;
    // A copy: the plan is still growing and is sorted once it is complete.
    pool_transferencias().enviar([this, tarea](const ObtenerCliente& obtener_cliente) {
        return worker_subida(tarea, obtener_cliente, control_);
    });
}

void WorkerThread::enviar_limpieza(const std::string& id, const std::string& nombre) {
    ++enviadas_;
    pool_transferencias().enviar([this, id, nombre](const ObtenerCliente& obtener_cliente) {
        return worker_eliminar(id, nombre, servicio(), obtener_cliente, control_);
    });
}

bool WorkerThread::tomar_resultados_hasta(const std::function<bool()>& basta) {
    while (!basta()) {
        if (control_.detener) {
            return false;
        }
        if (control_.pausa) {
            // Nothing moves while paused: no speed, no time left; the
            // measurement starts afresh on resuming.
            Q_EMIT velocidad_transferencia(0.0, -1.0);
            if (!control_.esperar_reanudacion()) {
                return false;
            }
            medidor_.empezar(reloj_(), control_.bytes_enviados->load());
        }
        std::optional<ResultadoOperacion> resultado =
            pool_transferencias().tomar_resultado(PASO_RESULTADOS);
        medir_velocidad(false);
        if (resultado) {
            tomar_un_resultado(*resultado);
        }
    }
    return true;
}

void WorkerThread::tomar_resultados_listos() {
    if (!pool_) {
        return;
    }
    // A paused run takes nothing: the planning waits at its next entry.
    while (!control_.detener && !control_.pausa) {
        std::optional<ResultadoOperacion> resultado =
            pool_->tomar_resultado(std::chrono::milliseconds(0));
        medir_velocidad(false);
        if (!resultado) {
            return;
        }
        tomar_un_resultado(*resultado);
    }
}

void WorkerThread::tomar_un_resultado(const ResultadoOperacion& resultado) {
    ++tomadas_;
    if (resultado.tipo != "delete") {
        traslados_en_curso_.erase(resultado.ruta_local);
    }
    tratar_resultado(resultado);
}

void WorkerThread::cerrar_pool(bool descartar) {
    if (!pool_) {
        return;
    }
    if (descartar) {
        pool_->descartar_pendientes();
    }
    pool_->cerrar();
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
        // Like a failed upload, a failed trash move does not advance the
        // ring: it and the finished notice count what got done.
        if (resultado.exito) {
            actualizar_progreso(0);
            ++elementos_procesados_;
            ++recuento_.a_papelera;
            olvidar_lo_enviado_a_la_papelera(resultado.id_archivo);
            Q_EMIT archivo_actual(
                q(texto_visible(traducir("motor_a_papelera", {{"nombre", resultado.nombre}}))));
            Q_EMIT elemento_escrito(QStringLiteral("trashed"), q(resultado.nombre));
        } else {
            const std::string error =
                resultado.error.empty() ? traducir("error_desconocido") : resultado.error;
            emitir_mensaje(traducir("motor_papelera_fallida",
                                    {{"nombre", resultado.nombre}, {"detalle", error}}));
            registrar_fallo(resultado.nombre,
                            traducir("motor_fallo_papelera", {{"detalle", error}}));
        }
        return;
    }
    if (!resultado.exito) {
        emitir_mensaje(resultado.mensaje.empty() ? traducir("error_desconocido")
                                                 : resultado.mensaje);
        registrar_fallo(resultado.ruta_local,
                        resultado.error.empty() ? traducir("error_desconocido") : resultado.error,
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
        emitir_mensaje(traducir("motor_cambio_durante_subida", {{"ruta", resultado.ruta_local}}));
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
