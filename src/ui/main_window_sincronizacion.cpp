// Run control of the main window: starting, pausing, stopping and ending a
// sync run, and feeding the engine's signals into the Progress tab, the log
// and the toasts.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "core/controlador_ejecucion.h"
#include "core/engine.h"
#include "ui/components/circular_progress.h"
#include "ui/main_window.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

namespace {

constexpr int PESTANA_PROGRESO = 3;
const QString COLOR_EN_CURSO = QStringLiteral("#7085DE");
const QString COLOR_PAUSA = QStringLiteral("#f59e0b");
const QString COLOR_INTERRUMPIDA = QStringLiteral("#ef4444");

}  // namespace

WorkerThread* VentanaPrincipal::ejecucion_actual() const {
    return worker.data();
}

void VentanaPrincipal::establecer_preparacion_ejecucion(PreparacionEjecucion preparar) {
    controlador_->establecer_preparacion(std::move(preparar));
}

void VentanaPrincipal::iniciar_sincronizacion(bool cambiar_pestana,
                                              const QStringList& archivos_especificos,
                                              bool forzar_espejo) {
    iniciar_ejecucion(carpetas_config, cambiar_pestana, archivos_especificos, forzar_espejo);
}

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
    if ((rechazo == RechazoEjecucion::Ninguno || rechazo == RechazoEjecucion::EnCurso) &&
        cambiar_pestana) {
        tabs->setCurrentIndex(PESTANA_PROGRESO);
    }
    return rechazo == RechazoEjecucion::Ninguno;
}

void VentanaPrincipal::al_terminar_ejecucion(const ResultadoEjecucion& resultado) {
    if (resultado.papelera_retenida.empty()) {
        return;
    }
    // Not modal: a run started by the watcher or the schedule may end while
    // nobody is there, and the window must go on meanwhile.
    QString texto = _t("papelera_retenida_intro");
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
    caja->setDefaultButton(conservar);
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

void VentanaPrincipal::al_rechazar_ejecucion(RechazoEjecucion rechazo, const QString& mensaje) {
    if (mensaje.isEmpty()) {
        return;
    }
    if (rechazo == RechazoEjecucion::DatosOcupados) {
        log(QStringLiteral("[Datos] ") + mensaje);
    }
    mostrar_toast(mensaje, true);
}

void VentanaPrincipal::al_crear_ejecucion(WorkerThread* hilo) {
    tab_progreso->reset();
    tab_inicio->btn_sincronizar->setEnabled(false);
    tab_inicio->btn_pausar->setEnabled(true);
    tab_inicio->btn_detener->setEnabled(true);
    tab_inicio->btn_pausar->setText(QStringLiteral(" ") + _t("btn_pausar"));
    tab_progreso->btn_sync_ahora->setEnabled(false);
    tab_progreso->establecer_color_estado(COLOR_EN_CURSO);

    connect(hilo, &WorkerThread::progreso, tab_progreso->progress_ring,
            &CircularProgress::set_value);
    connect(hilo, &WorkerThread::estado_general, this, &VentanaPrincipal::al_estado_ejecucion);
    connect(hilo, &WorkerThread::mensaje, this, &VentanaPrincipal::log);
    connect(hilo, &WorkerThread::estadisticas, this,
            &VentanaPrincipal::actualizar_estadisticas_worker);
    connect(hilo, &WorkerThread::velocidad_transferencia, this,
            &VentanaPrincipal::actualizar_velocidad_worker);
    connect(hilo, &WorkerThread::archivo_actual, this, &VentanaPrincipal::log);
    connect(hilo, &WorkerThread::notificacion, this, &VentanaPrincipal::mostrar_toast);
    connect(hilo, &WorkerThread::resultado_ejecucion, this,
            [this](int, int con_error) { fallos_ultima_ejecucion_ = con_error; });
    connect(hilo, &WorkerThread::completado, this, &VentanaPrincipal::fin_sync);
    connect(hilo, &QThread::finished, this, [this, hilo] { al_terminar_hilo_ejecucion(hilo); });

    worker = hilo;
    sincronizacion_en_curso_ = true;
    detencion_solicitada_ = false;
    en_pausa_ = false;
    fallos_ultima_ejecucion_ = 0;
}

void VentanaPrincipal::al_terminar_hilo_ejecucion(WorkerThread* hilo) {
    // The engine always ends with `completado`; should a thread ever end
    // without it, the window must not stay locked in a run that is gone.
    if (sincronizacion_en_curso_ && worker.data() == hilo) {
        log(QStringLiteral("[Sync] La sincronización terminó sin informar su resultado."));
        fin_sync(false);
    }
}

void VentanaPrincipal::al_estado_ejecucion(const QString& texto) {
    // A paused run keeps saying so: the engine announces its next phase
    // even while it waits there, and its resume status follows the resume.
    if (en_pausa_ && !detencion_solicitada_) {
        return;
    }
    tab_progreso->lbl_archivo->setText(texto);
}

void VentanaPrincipal::pausar_reanudar() {
    if (worker.isNull() || !sincronizacion_activa()) {
        return;
    }
    const bool en_pausa = controlador_->pausar_reanudar();
    en_pausa_ = en_pausa;
    tab_inicio->btn_pausar->setText(en_pausa ? QStringLiteral(" ") + _t("btn_reanudar")
                                             : QStringLiteral(" ") + _t("btn_pausar"));
    tab_progreso->lbl_archivo->setText(en_pausa ? _t("progreso_en_pausa")
                                                : _t("progreso_sincronizando"));
    tab_progreso->establecer_color_estado(en_pausa ? COLOR_PAUSA : COLOR_EN_CURSO);
}

void VentanaPrincipal::detener_sincronizacion() {
    if (worker.isNull() || !sincronizacion_activa()) {
        return;
    }
    detencion_solicitada_ = true;
    controlador_->detener();
    tab_inicio->btn_detener->setEnabled(false);
    tab_inicio->btn_pausar->setEnabled(false);
    log(QStringLiteral("[Sync] Deteniendo sincronización..."));
    mostrar_toast(_t("toast_sync_cancelada"), true);
}

void VentanaPrincipal::fin_sync(bool exito) {
    sincronizacion_en_curso_ = false;
    en_pausa_ = false;
    const bool detenida = detencion_solicitada_;
    detencion_solicitada_ = false;

    // Sync now needs an account and a folder, whatever the run did.
    tab_inicio->actualizar_boton_sincronizar();
    tab_inicio->btn_pausar->setEnabled(false);
    tab_inicio->btn_detener->setEnabled(false);
    tab_inicio->btn_pausar->setText(QStringLiteral(" ") + _t("btn_pausar"));
    // An account lost during the run locked the tab meanwhile.
    tab_progreso->btn_sync_ahora->setEnabled(!tab_progreso->bloqueado());

    if (exito && fallos_ultima_ejecucion_ > 0) {
        // Not a clean success: the engine's status and error toast say how
        // many items failed; the ring stays where the finished items left it.
        tab_progreso->establecer_color_estado(COLOR_INTERRUMPIDA);
        tab_progreso->mostrar_fallos(fallos_ultima_ejecucion_);
        tab_ajustes->actualizar_info_cuenta();
    } else if (exito) {
        tab_progreso->establecer_color_estado(COLOR_EN_CURSO);
        tab_progreso->progress_ring->set_value(100);
        tab_ajustes->actualizar_info_cuenta();
    } else if (detenida) {
        // The engine's own "detenida por el usuario" stays: it was not a fault.
        tab_progreso->establecer_color_estado(COLOR_EN_CURSO);
    } else {
        tab_progreso->lbl_archivo->setText(_t("progreso_interrumpida"));
        tab_progreso->establecer_color_estado(COLOR_INTERRUMPIDA);
    }
}

void VentanaPrincipal::actualizar_estadisticas_worker(int procesados, int total, qint64 bytes) {
    tab_progreso->actualizar_estadisticas(procesados, total, bytes);
}

void VentanaPrincipal::actualizar_velocidad_worker(double velocidad, double segundos) {
    tab_progreso->actualizar_velocidad_y_eta(velocidad, segundos);
}
