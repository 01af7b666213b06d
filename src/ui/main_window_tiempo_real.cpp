// Real-time queue and automatic sync of the main window: the watcher's
// reports become surgical runs once the changes have been quiet for a while,
// and a timer repeats the full scan on the Schedule tab's interval.
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "core/cola_tiempo_real.h"
#include "core/controlador_ejecucion.h"
#include "core/watcher.h"
#include "ui/icono_carpeta.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_programacion.h"
#include "utils/i18n.h"
#include "utils/rutas.h"
#include "utils/windows.h"

namespace {

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// u8path reads the bytes as UTF-8, without which accented folder names would be misread on
// Windows.
bool es_directorio(const std::string& ruta) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::u8path(ruta), ec);
}

// Splits seconds into zero-padded fields: 3725 gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725
// % 60 = 5, so "01:02:05". Hours do not wrap into days: 86400 reads "24:00:00".
QString cuenta_atras(int segundos) {
    return QStringLiteral("%1:%2:%3")
        .arg(segundos / 3600, 2, 10, QLatin1Char('0'))
        .arg(segundos / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(segundos % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The queue and the controller's retry after a rejection share one retry time, so the two are
// changed together here.
void VentanaPrincipal::establecer_tiempos_cola(int espera_ms, int reintento_ms) {
    controlador_->cola()->establecer_tiempos(espera_ms, reintento_ms);
    controlador_->establecer_reintento_rechazo(reintento_ms);
}

const QSet<QString>& VentanaPrincipal::cola_tiempo_real() const {
    return controlador_->cola()->pendientes();
}

QTimer* VentanaPrincipal::temporizador_debounce() const {
    return controlador_->cola()->temporizador();
}

void VentanaPrincipal::configurar_monitoreo_tiempo_real() {
    // The list is rebuilt from the configuration on each call. A folder that does not exist at
    // that moment is left out, and gets watched only if this runs again once it exists.
    std::vector<std::string> carpetas;
    for (const CarpetaSincronizada& carpeta : carpetas_config) {
        if (es_directorio(carpeta.local)) {
            carpetas.push_back(carpeta.local);
        }
    }
    if (carpetas.empty()) {
        controlador_observador->detener_monitoreo();
        return;
    }

    // Marking a folder writes a file into it and, on Linux, runs one small
    // program per folder: with thousands of folders that is seconds of work,
    // done away from the window. A pass still running is cancelled first.
    const std::string ico =
        icono_a_ico(Iconos::cloud(256, true, QStringLiteral("#7085DE")).pixmap(256, 256));
    if (cancelar_iconos_) {
        *cancelar_iconos_ = true;
    }
    // Each pass gets a flag of its own, so starting a new one cannot revive the cancelled one. The
    // shared pointer keeps the old flag alive for its thread after the member has moved on.
    auto cancelar = std::make_shared<std::atomic<bool>>(false);
    cancelar_iconos_ = cancelar;
    // Everything is captured by copy and the window is not captured, so the pass may outlive it.
    // The icon was rendered beforehand because QPixmap belongs to the GUI thread.
    QThread* iconos = QThread::create([carpetas, ico, cancelar] {
        for (const std::string& carpeta : carpetas) {
            if (*cancelar) {
                return;
            }
            // An exception that left the thread's function would end the whole process.
            try {
                aplicar_icono_carpeta(carpeta, ico);
            } catch (...) {
                // One folder's mark is not worth the others'.
            }
        }
    });
    // Adopted before it starts, so that the deletion on finish is connected before the thread can
    // possibly finish.
    hilos_ventana->adoptar(iconos, [cancelar] { *cancelar = true; });
    iconos->start(QThread::LowPriority);

    try {
        if (controlador_observador->iniciar_monitoreo(carpetas)) {
            log(_t("consola_vigilancia_activa"));
        }
    } catch (const std::exception& e) {
        log(_t("consola_vigilancia_fallida", {{"detalle", e.what()}}));
    }
}

void VentanaPrincipal::encolar_cambio_tiempo_real(const QString& ruta) {
    controlador_->cola()->encolar(ruta);
}

void VentanaPrincipal::procesar_cola_quirurgica() {
    controlador_->cola()->procesar();
}

// Also restarts a schedule already running: the timers are created and connected once, then
// reused, since a second connection would launch two scans per timeout. 90 minutes become 5400
// seconds and 5400000 ms.
void VentanaPrincipal::activar_auto_sync(int minutos) {
    intervalo_segundos = minutos * 60;
    segundos_restantes = intervalo_segundos;
    if (timer_auto == nullptr) {
        timer_auto = new QTimer(this);
        connect(timer_auto, &QTimer::timeout, this, &VentanaPrincipal::ejecutar_sync_automatica);
    }
    if (timer_ui == nullptr) {
        timer_ui = new QTimer(this);
        connect(timer_ui, &QTimer::timeout, this, &VentanaPrincipal::actualizar_ui_timer);
    }
    timer_auto->start(intervalo_segundos * 1000);
    timer_ui->start(1000);
    log(_t("consola_programacion_activa", {{"minutos", minutos}}));
}

// With `interruptor` false, an active schedule restarts with the current minutes and an inactive
// one is merely saved, without log or toast.
void VentanaPrincipal::al_cambiar_programacion(bool interruptor) {
    const bool activa = tab_programacion->activa();
    const int minutos = tab_programacion->minutos();
    if (activa) {
        activar_auto_sync(minutos);
    } else if (interruptor) {
        desactivar_auto_sync();
    }
    if (interruptor) {
        mostrar_toast(activa ? _t("check_activar_auto") + QStringLiteral(": ") +
                                   QString::number(minutos) + QStringLiteral(" min")
                             : _t("lbl_prog_pausa"),
                      false);
    }
    guardar_configuracion();
}

void VentanaPrincipal::desactivar_auto_sync() {
    if (timer_auto != nullptr) {
        timer_auto->stop();
    }
    if (timer_ui != nullptr) {
        timer_ui->stop();
    }
    log(_t("consola_programacion_inactiva"));
}

// Only drives the countdown label; the scan itself hangs on timer_auto. At zero it stands still
// until ejecutar_sync_automatica refills it.
void VentanaPrincipal::actualizar_ui_timer() {
    if (segundos_restantes <= 0) {
        return;
    }
    --segundos_restantes;
    tab_programacion->set_proxima_ejecucion(_t("prog_proximo_escaneo") +
                                            cuenta_atras(segundos_restantes));
}

void VentanaPrincipal::ejecutar_sync_automatica() {
    // Refilled before the busy check: timer_auto repeats either way, so a skipped turn must start
    // a new countdown too. The skipped scan is not made up for; the next timeout tries again.
    segundos_restantes = intervalo_segundos;
    if (sincronizacion_activa()) {
        return;
    }
    log(_t("consola_programacion_escaneo"));
    controlador_->pedir_escaneo_completo(DisparoEjecucion::Programado);
}
