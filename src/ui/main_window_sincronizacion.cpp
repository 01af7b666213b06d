// Run control of the main window: starting, pausing, stopping and ending a
// sync run, and feeding the engine's signals into the Progress tab, the log
// and the toasts.
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/controlador_ejecucion.h"
#include "core/descripcion_plan.h"
#include "core/engine.h"
#include "ui/fuentes.h"
#include "ui/main_window.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

// worker is a guarded pointer that turns null when the thread object is deleted, so callers have
// to allow for null.
WorkerThread* VentanaPrincipal::ejecucion_actual() const {
    return worker.data();
}

void VentanaPrincipal::establecer_preparacion_ejecucion(PreparacionEjecucion preparar) {
    controlador_->establecer_preparacion(std::move(preparar));
}

// Starts a run over the whole configured folder list. Whether it started is not passed on;
// iniciar_ejecucion returns that.
void VentanaPrincipal::iniciar_sincronizacion(bool cambiar_pestana,
                                              const QStringList& archivos_especificos,
                                              bool forzar_espejo) {
    iniciar_ejecucion(carpetas_config, cambiar_pestana, archivos_especificos, forzar_espejo);
}

// Packs the arguments into a request and leaves the decision to the controller. The result is true
// only when this call started a run, so a request made during another run returns false.
bool VentanaPrincipal::iniciar_ejecucion(const std::vector<CarpetaSincronizada>& carpetas,
                                         bool cambiar_pestana, const QStringList& archivos,
                                         bool forzar_espejo) {
    PeticionEjecucion peticion;
    peticion.carpetas = carpetas;
    peticion.forzar_espejo = forzar_espejo;
    peticion.rutas.reserve(static_cast<std::size_t>(archivos.size()));
    for (const QString& ruta : archivos) {
        peticion.rutas.push_back(ruta.toStdString());
    }
    const RechazoEjecucion rechazo = controlador_->iniciar(peticion);
    // A run already under way also brings the Progress tab forward, since there is progress to see
    // there. Any other refusal leaves the user on the current tab.
    if ((rechazo == RechazoEjecucion::Ninguno || rechazo == RechazoEjecucion::EnCurso) &&
        cambiar_pestana) {
        tabs->setCurrentWidget(tab_progreso);
    }
    return rechazo == RechazoEjecucion::Ninguno;
}

// Meant to be called once: a second call would connect everything again, and one click would then
// run each handler twice.
void VentanaPrincipal::conectar_pestanas_de_ejecucion() {
    // Asked for from the Home tab, a run switches to the Progress tab; the two requests connected
    // below come from that tab itself and pass false.
    connect(tab_inicio, &TabInicio::sincronizar_pedido, this,
            [this] { iniciar_sincronizacion(true); });
    connect(tab_inicio, &TabInicio::pausa_pedida, this, &VentanaPrincipal::pausar_reanudar);
    connect(tab_inicio, &TabInicio::detencion_pedida, this,
            &VentanaPrincipal::detener_sincronizacion);
    connect(tab_inicio, &TabInicio::cuentas_pedidas, this,
            &VentanaPrincipal::mostrar_dialogo_cuentas);
    connect(tab_inicio, &TabInicio::inicio_sesion_pedido, this,
            &VentanaPrincipal::iniciar_autenticacion_google);
    connect(tab_inicio, &TabInicio::agregar_pedido, this, &VentanaPrincipal::pedir_carpeta_nueva);
    connect(tab_inicio, &TabInicio::carpetas_soltadas, this,
            &VentanaPrincipal::agregar_carpetas_soltadas);
    connect(tab_inicio, &TabInicio::cambio_destino_pedido, this,
            &VentanaPrincipal::elegir_destino_carpeta);
    connect(tab_inicio, &TabInicio::quitar_pedido, this, &VentanaPrincipal::eliminar_carpeta);
    connect(tab_inicio, &TabInicio::aviso, this, &VentanaPrincipal::mostrar_toast);
    connect(tab_inicio, &TabInicio::vista_previa_pedida, this,
            &VentanaPrincipal::previsualizar_sincronizacion);
    connect(tab_progreso, &TabProgreso::sincronizar_pedido, this,
            [this] { iniciar_sincronizacion(false); });
    // Only the listed files go into the retry, still with the full folder list as its base.
    connect(tab_progreso, &TabProgreso::reintentar_fallidos_pedido, this,
            [this](const QStringList& rutas) { iniciar_sincronizacion(false, rutas); });
}

// Goes straight to the controller because iniciar_ejecucion does not set simulacion. The plan is
// not available on return: al_terminar_ejecucion recognises the simulation by the same mark in the
// result and opens the preview.
void VentanaPrincipal::previsualizar_sincronizacion() {
    PeticionEjecucion peticion;
    peticion.carpetas = carpetas_config;
    peticion.simulacion = true;
    controlador_->iniciar(peticion);
}

void VentanaPrincipal::mostrar_vista_previa(const ResultadoEjecucion& resultado) {
    // Not modal, like every end of a run: the window goes on meanwhile.
    auto* dialogo = new QDialog(this);
    // No pointer to the dialog is kept, so closing it has to free it, and its child widgets go
    // with it.
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setObjectName(QStringLiteral("dialogo_vista_previa"));
    dialogo->setWindowTitle(_t("vista_previa_titulo"));
    dialogo->resize(760, 480);
    auto* columna = new QVBoxLayout(dialogo);
    auto* texto = new QPlainTextEdit(dialogo);
    texto->setObjectName(QStringLiteral("texto_vista_previa"));
    texto->setReadOnly(true);
    texto->setFont(fuente_monoespaciada(10));
    texto->setPlainText(QString::fromStdString(describir_plan(resultado)));
    columna->addWidget(texto);
    auto* botones = new QDialogButtonBox(QDialogButtonBox::Close, dialogo);
    // A Close button has the reject role, so the box reports it through rejected and not accepted.
    connect(botones, &QDialogButtonBox::rejected, dialogo, &QDialog::close);
    columna->addWidget(botones);
    // open returns at once, unlike exec, so al_terminar_ejecucion can finish while the plan is on
    // screen.
    dialogo->open();
}

// Brings the window back to rest after a run or a simulation. The flags and the Home tab are reset
// before the two cases part, so both leave the same idle state.
void VentanaPrincipal::al_terminar_ejecucion(const ResultadoEjecucion& resultado) {
    en_pausa_ = false;
    detencion_solicitada_ = false;
    // Sync now needs an account and a folder, whatever the run did.
    tab_inicio->mostrar_ejecucion(TabInicio::EstadoEjecucion::Ninguna);
    if (resultado.simulacion) {
        // The engine's own words say nothing was written; the ring and the
        // cards are not a run's.
        tab_progreso->mostrar_final(
            resultado.exito ? TabProgreso::Final::Detenida : TabProgreso::Final::Interrumpida, {});
        if (resultado.exito) {
            mostrar_vista_previa(resultado);
        }
        // A simulation ends here, without the list of failures, the refresh of the folder cards or
        // the offer about the trash.
        return;
    }
    // Interrumpida is what remains when the run neither succeeded nor was stopped. Success is
    // tested first, so a result marked both exito and detenida counts as complete.
    TabProgreso::Final final = TabProgreso::Final::Interrumpida;
    if (resultado.exito) {
        final = TabProgreso::Final::Completa;
        mostrar_cuenta_en_ajustes();
    } else if (resultado.detenida) {
        final = TabProgreso::Final::Detenida;
    }
    tab_progreso->mostrar_final(final, resultado.fallos);
    // The cards show each folder's last run.
    _refrescar_lista_carpetas();
    ofrecer_papelera_retenida(resultado);
}

// Tells the user which folders had deletions held back, and offers a second run that carries them
// out. Nothing is shown when the list is empty.
void VentanaPrincipal::ofrecer_papelera_retenida(const ResultadoEjecucion& resultado) {
    if (resultado.papelera_retenida.empty()) {
        return;
    }
    // Not modal: a run started by the watcher or the schedule may end while
    // nobody is there, and the window must go on meanwhile.
    QString texto = _t("papelera_retenida_intro");
    // Only the folders named in the result go into that second run, not the whole configured list.
    std::vector<CarpetaSincronizada> carpetas;
    for (const PapeleraRetenida& retenida : resultado.papelera_retenida) {
        QStringList ejemplos;
        for (const std::string& nombre : retenida.ejemplos) {
            ejemplos << QString::fromStdString(nombre);
        }
        texto += QStringLiteral("\n\n") +
                 _t(retenida.carpeta_vacia ? "papelera_retenida_vacia" : "papelera_retenida_limite",
                    {{"carpeta", QString::fromStdString(retenida.carpeta)},
                     {"cantidad", retenida.cantidad},
                     {"ejemplos", ejemplos.join(QStringLiteral(", "))}});
        for (const CarpetaSincronizada& carpeta : resultado.carpetas) {
            // The result is matched by normalised path, so the folder's own path is normalised
            // before comparing. Entries that share one local path all match and are all taken.
            if (normalizar_ruta(carpeta.local) == retenida.carpeta) {
                carpetas.push_back(carpeta);
            }
        }
    }
    auto* caja = new QMessageBox(QMessageBox::Warning, _t("papelera_retenida_titulo"), texto,
                                 QMessageBox::NoButton, this);
    caja->setTextFormat(Qt::PlainText);
    caja->setAttribute(Qt::WA_DeleteOnClose);
    caja->setObjectName(QStringLiteral("dialogo_papelera_retenida"));
    QPushButton* mover = caja->addButton(_t("papelera_retenida_mover"), QMessageBox::AcceptRole);
    mover->setObjectName(QStringLiteral("btn_mover_papelera"));
    QPushButton* conservar =
        caja->addButton(_t("papelera_retenida_conservar"), QMessageBox::RejectRole);
    conservar->setObjectName(QStringLiteral("btn_conservar"));
    // Enter then picks the button that changes nothing. Escape does too, as it is the only one
    // with the reject role.
    caja->setDefaultButton(conservar);
    // The folder list is captured by copy: open returns at once, so the local vector is gone by
    // the time the button is pressed.
    connect(mover, &QPushButton::clicked, this, [this, carpetas] {
        // Only for this list, this once: the next run keeps the limit.
        PeticionEjecucion peticion;
        peticion.carpetas = carpetas;
        peticion.forzar_espejo = true;
        peticion.sin_limite_papelera = true;
        controlador_->iniciar(peticion);
    });
    caja->open();
}

// A refusal without a message stays silent. The others show an error toast, and DatosOcupados is
// written to the log as well.
void VentanaPrincipal::al_rechazar_ejecucion(RechazoEjecucion rechazo, const QString& mensaje) {
    if (mensaje.isEmpty()) {
        return;
    }
    if (rechazo == RechazoEjecucion::DatosOcupados) {
        log(_t("consola_datos", {{"detalle", mensaje}}));
    }
    mostrar_toast(mensaje, true);
}

// Ties the thread of a new run to the window. The connections belong to this one thread object, so
// the next run's thread has to be wired again.
void VentanaPrincipal::al_crear_ejecucion(WorkerThread* hilo) {
    tab_progreso->mostrar_inicio();
    tab_inicio->mostrar_ejecucion(TabInicio::EstadoEjecucion::EnCurso);

    // Signals emitted from the run's thread are queued to the window's thread, so the widgets are
    // touched only there.
    connect(hilo, &WorkerThread::progreso, tab_progreso, &TabProgreso::establecer_progreso);
    connect(hilo, &WorkerThread::estado_general, tab_progreso, &TabProgreso::mostrar_estado);
    connect(hilo, &WorkerThread::mensaje, this, &VentanaPrincipal::log);
    connect(hilo, &WorkerThread::estadisticas, tab_progreso, &TabProgreso::actualizar_estadisticas);
    connect(hilo, &WorkerThread::velocidad_transferencia, tab_progreso,
            &TabProgreso::actualizar_velocidad_y_eta);
    connect(hilo, &WorkerThread::archivo_actual, this, &VentanaPrincipal::log);
    connect(hilo, &WorkerThread::notificacion, this, &VentanaPrincipal::mostrar_toast);

    // From here on pausing and stopping have a run to act on. The flags are lowered so that a
    // pause or stop of the previous run does not carry over.
    worker = hilo;
    detencion_solicitada_ = false;
    en_pausa_ = false;
}

void VentanaPrincipal::pausar_reanudar() {
    // Both are tested because the thread object may still exist when its run is no longer active.
    if (worker.isNull() || !sincronizacion_activa()) {
        return;
    }
    // The controller returns the new state, true for paused, and both tabs are drawn from it, so
    // they cannot disagree with each other.
    en_pausa_ = controlador_->pausar_reanudar();
    tab_inicio->mostrar_ejecucion(en_pausa_ ? TabInicio::EstadoEjecucion::EnPausa
                                            : TabInicio::EstadoEjecucion::EnCurso);
    tab_progreso->mostrar_pausa(en_pausa_);
}

// Only requests the stop and returns. The Home tab shows Deteniendo until al_terminar_ejecucion
// sets it back to Ninguna.
void VentanaPrincipal::detener_sincronizacion() {
    if (worker.isNull() || !sincronizacion_activa()) {
        return;
    }
    // Raised before the call, so anything that runs during detener already finds it set.
    detencion_solicitada_ = true;
    controlador_->detener();
    tab_inicio->mostrar_ejecucion(TabInicio::EstadoEjecucion::Deteniendo);
    log(_t("consola_deteniendo"));
    mostrar_toast(_t("toast_sync_cancelada"), true);
}
