/*
 * Maintains the list of local folders paired with cloud destinations, kept in carpetas_config.
 * Additions from the folder button, the Drive explorer, a drop or a hand-over end in
 * _registrar_carpeta, while retargeting and removal call their own list functions. Each of these
 * yields a CambioLista whose type decides what follows: forgetting cached entries of the old
 * destination, saving, redrawing the list and, when the set of local folders changed, setting up
 * monitoring again. The picker functions share selectores_abiertos_ and entregas_pendientes_, so a
 * folder handed over while a picker is open waits in a queue that is emptied one entry at a time.
 */
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <exception>

#include "core/cache.h"
#include "core/controlador_ejecucion.h"
#include "core/engine.h"
#include "core/lista_carpetas.h"
#include "core/resultados_carpetas.h"
#include "services/drive_service.h"
#include "ui/components/dialogo_selector_drive.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_explorador_drive.h"
#include "ui/tabs/tab_inicio.h"
#include "utils/i18n.h"
#include "utils/rutas.h"
#include "utils/windows.h"

namespace {

// A key absent from the map becomes an empty string, not an error. sincronizar_carpeta_con_destino
// relies on this to fill in a default name and provider afterwards.
DestinoCarpeta destino_desde_resultado(const QVariantMap& resultado) {
    DestinoCarpeta destino;
    destino.nombre_drive = resultado.value(QStringLiteral("nombre_drive")).toString().toStdString();
    destino.id_drive = resultado.value(QStringLiteral("id_drive")).toString().toStdString();
    destino.id_padre_drive =
        resultado.value(QStringLiteral("id_padre_drive")).toString().toStdString();
    destino.ruta_drive_visual =
        resultado.value(QStringLiteral("ruta_drive_visual")).toString().toStdString();
    destino.proveedor = resultado.value(QStringLiteral("proveedor")).toString().toStdString();
    return destino;
}

QString ruta_absoluta(const QString& ruta) {
    return QString::fromStdString(ruta_absoluta_normalizada(ruta.toStdString()));
}

// Callers pass the result of ruta_absoluta, so the name is taken from a normalized path and not
// from the raw text the user or the system supplied.
QString nombre_de_carpeta(const QString& ruta_absoluta_dada) {
    return QString::fromStdString(nombre_base(ruta_absoluta_dada.toStdString()));
}

}  // namespace

// Pairs a folder by name alone: the ids, visual path and provider keep the defaults of
// DestinoCarpeta. The outcome is dropped because _registrar_carpeta already reports a refusal.
void VentanaPrincipal::agregar_carpeta_config(const QString& ruta, const QString& nombre) {
    DestinoCarpeta destino;
    destino.nombre_drive = nombre.toStdString();
    _registrar_carpeta(ruta, destino);
}

void VentanaPrincipal::agregar_carpeta_config_completa(
    const QString& ruta_local, const QString& nombre_drive, const QString& id_drive,
    const QString& id_padre_drive, const QString& ruta_drive_visual, const QString& proveedor) {
    DestinoCarpeta destino;
    destino.nombre_drive = nombre_drive.toStdString();
    destino.id_drive = id_drive.toStdString();
    destino.id_padre_drive = id_padre_drive.toStdString();
    destino.ruta_drive_visual = ruta_drive_visual.toStdString();
    destino.proveedor = proveedor.toStdString();
    _registrar_carpeta(ruta_local, destino);
}

// Returns true when the folder is in the list afterwards, even if it was there already, and false
// when it was refused or an exception was caught. sincronizar_carpeta_con_destino starts a run on
// the strength of that answer.
bool VentanaPrincipal::_registrar_carpeta(const QString& ruta, const DestinoCarpeta& destino) {
    try {
        const CambioLista cambio = agregar_carpeta(carpetas_config, ruta.toStdString(), destino);
        switch (cambio.tipo) {
            case TipoCambioLista::Rechazada:
                log(_t("consola_carpetas", {{"detalle", cambio.mensaje}}));
                mostrar_toast(QString::fromStdString(cambio.mensaje), true);
                return false;
            // Nothing changed, so there is nothing to save or redraw, but the folder counts as
            // registered and a hand-over of it still leads to a sync.
            case TipoCambioLista::SinCambios:
                log(_t("consola_carpeta_ya_conectada", {{"carpeta", cambio.carpeta.local}}));
                return true;
            case TipoCambioLista::Actualizada:
                _olvidar_destino_anterior(cambio.raiz_a_olvidar);
                guardar_configuracion();
                _refrescar_lista_carpetas();
                return true;
            case TipoCambioLista::Agregada:
                _olvidar_destino_anterior(cambio.raiz_a_olvidar);
                guardar_configuracion();
                _refrescar_lista_carpetas();
                // Needed only for a new entry: an updated one keeps its local path and changes
                // just the destination, so what is watched stays the same.
                configurar_monitoreo_tiempo_real();
                mostrar_toast(_t("toast_carpeta_conectada") +
                              QString::fromStdString(cambio.carpeta.drive));
                return true;
            // agregar_carpeta is not expected to give these two; they belong to removal and
            // retargeting. Should one arrive, it falls through to the false at the end.
            case TipoCambioLista::Eliminada:
            case TipoCambioLista::FueraDeRango:
                break;
        }
    } catch (const std::exception& e) {
        log(_t("consola_carpeta_no_registrada", {{"detalle", e.what()}}));
    }
    return false;
}

// index is a position in carpetas_config at the time of the call. A position out of range ends
// here with no save and no message.
void VentanaPrincipal::actualizar_destino_carpeta(int index, const QVariantMap& resultado) {
    const CambioLista cambio =
        cambiar_destino_carpeta(carpetas_config, index, destino_desde_resultado(resultado));
    if (cambio.tipo == TipoCambioLista::FueraDeRango) {
        return;
    }
    _olvidar_destino_anterior(cambio.raiz_a_olvidar);
    guardar_configuracion();
    _refrescar_lista_carpetas();
    mostrar_toast(_t("toast_destino_actualizado") + QString::fromStdString(cambio.carpeta.drive));
}

void VentanaPrincipal::eliminar_carpeta(int index) {
    const CambioLista cambio = quitar_carpeta(carpetas_config, index);
    if (cambio.tipo == TipoCambioLista::FueraDeRango) {
        return;
    }
    // The path comes from cambio because index no longer points at this folder: after removing
    // position 1 of three, position 1 holds the former third entry.
    reparar_icono_carpeta(cambio.carpeta.local);
    _olvidar_destino_anterior(cambio.raiz_a_olvidar);
    guardar_configuracion();
    _refrescar_lista_carpetas();
    configurar_monitoreo_tiempo_real();
}

// Rereads the stored results on each call, so the tab shows the current list beside the latest
// outcome of each folder. Without the tab it does nothing.
void VentanaPrincipal::_refrescar_lista_carpetas() {
    if (tab_inicio != nullptr) {
        tab_inicio->actualizar_lista_carpetas(
            carpetas_config, leer_resultados_carpetas(controlador_->archivos().directorio));
    }
}

// Asks for the local folder first, then for its destination if an account is signed in. Cancelling
// the local picker abandons the operation.
void VentanaPrincipal::pedir_carpeta_nueva() {
    if (tab_inicio->bloqueado()) {
        mostrar_toast(_t("error_sin_cuenta"), true);
        return;
    }
    const QString carpeta = elegir_carpeta_local(tab_inicio);
    if (carpeta.isEmpty()) {
        return;
    }
    const QString sugerido = nombre_de_carpeta(ruta_absoluta(carpeta));
    // A folder that cannot be listed is refused before the user chooses a
    // destination for it.
    if (!admitir_carpeta(carpeta)) {
        return;
    }
    if (servicio_drive->esta_autenticado()) {
        const std::optional<QVariantMap> resultado = abrir_selector_drive(sugerido, tab_inicio);
        if (resultado) {
            QString nombre = resultado->value(QStringLiteral("nombre_drive")).toString();
            // The picker may return no name or provider; the folder's own name and google_drive
            // stand in, so the entry is not stored with those fields blank.
            if (nombre.isEmpty()) {
                nombre = sugerido;
            }
            QString proveedor = resultado->value(QStringLiteral("proveedor")).toString();
            if (proveedor.isEmpty()) {
                proveedor = QStringLiteral("google_drive");
            }
            agregar_carpeta_config_completa(
                carpeta, nombre, resultado->value(QStringLiteral("id_drive")).toString(),
                resultado->value(QStringLiteral("id_padre_drive")).toString(),
                resultado->value(QStringLiteral("ruta_drive_visual")).toString(), proveedor);
            return;
        }
    }
    // Reached without a signed-in account and also when the Drive picker is cancelled: in both
    // cases the folder is still paired, under its own name and with no ids.
    agregar_carpeta_config(carpeta, sugerido);
}

// Each folder is registered separately, so one that is refused gets its own message and does not
// stop those after it.
void VentanaPrincipal::agregar_carpetas_soltadas(const QStringList& carpetas) {
    for (const QString& carpeta : carpetas) {
        agregar_carpeta_config(carpeta, nombre_de_carpeta(ruta_absoluta(carpeta)));
    }
}

void VentanaPrincipal::vincular_carpeta_drive(const QString& nombre_drive, const QString& id_drive,
                                              const QString& ruta_visual) {
    const QString local =
        elegir_carpeta_local(tab_explorador, _t("explorador_elegir_local").arg(nombre_drive));
    if (local.isEmpty()) {
        return;
    }
    // The parent id is left empty because the caller supplies only the folder's own id. The switch
    // to the start tab follows whether or not the pairing was accepted.
    agregar_carpeta_config_completa(local, nombre_drive, id_drive, QString(), ruta_visual);
    tabs->setCurrentWidget(tab_inicio);
}

void VentanaPrincipal::elegir_destino_carpeta(int indice) {
    if (tab_inicio->bloqueado() || indice < 0 ||
        static_cast<std::size_t>(indice) >= carpetas_config.size()) {
        return;
    }
    if (!servicio_drive->esta_autenticado()) {
        iniciar_autenticacion_google();
        return;
    }
    const CarpetaSincronizada& carpeta = carpetas_config[static_cast<std::size_t>(indice)];
    // Copied before the picker opens: its event loop can let the list change, which may leave the
    // reference carpeta dangling. The copy is also what the check after the picker compares
    // against.
    const QString local = QString::fromStdString(carpeta.local);
    const QString sugerido = carpeta.drive.empty() ? nombre_de_carpeta(ruta_absoluta(local))
                                                   : QString::fromStdString(carpeta.drive);
    const std::optional<QVariantMap> resultado = abrir_selector_drive(sugerido, tab_inicio);
    if (!resultado) {
        return;
    }
    // The list may have changed while the picker was open (a hand-over queued
    // behind it runs only afterwards, but a removal by another path would
    // shift positions): only the same folder at the same place is changed.
    if (static_cast<std::size_t>(indice) < carpetas_config.size() &&
        QString::fromStdString(carpetas_config[static_cast<std::size_t>(indice)].local) == local) {
        actualizar_destino_carpeta(indice, *resultado);
    }
}

// raiz is the root whose cached entries no longer apply; empty means there is nothing to forget.
// The cache is written only if some entry was really removed.
void VentanaPrincipal::_olvidar_destino_anterior(const std::string& raiz) {
    if (raiz.empty() || !gestor_cache) {
        return;
    }
    if (gestor_cache->olvidar_bajo_ruta(raiz) > 0) {
        gestor_cache->guardar_todo();
    }
    // The active run works on its own copy of the list and records what it
    // uploads to the old destination until it ends.
    if (sincronizacion_activa() && worker) {
        // Repeats the purge once the run ends, to catch entries it added meanwhile. raiz is
        // captured by value because the caller's CambioLista is gone by then.
        connect(worker.data(), &QThread::finished, this, [this, raiz] {
            if (gestor_cache && gestor_cache->olvidar_bajo_ruta(raiz) > 0) {
                gestor_cache->guardar_todo();
            }
        });
    }
}

// Normalizes the path itself, so both raw and absolute paths may be passed. It only checks and
// reports; the list is not touched.
bool VentanaPrincipal::admitir_carpeta(const QString& ruta) {
    const std::optional<std::string> motivo =
        motivo_rechazo_carpeta(carpetas_config, ruta_absoluta_normalizada(ruta.toStdString()));
    if (!motivo) {
        return true;
    }
    log(_t("consola_carpetas", {{"detalle", *motivo}}));
    mostrar_toast(QString::fromStdString(*motivo), true);
    return false;
}

QString VentanaPrincipal::elegir_carpeta_local(QWidget* padre, const QString& titulo) {
    // When this function is set it replaces the dialog entirely: the title is ignored and neither
    // the counter nor the queue is touched.
    if (selector_carpeta_local) {
        return selector_carpeta_local(padre);
    }
    // The dialog runs its own event loop, in which a hand-over can arrive; the raised counter
    // makes it queue instead of opening a second picker.
    ++selectores_abiertos_;
    // Starts in the user's home, not in whatever directory the program was
    // started from.
    const QString carpeta = QFileDialog::getExistingDirectory(
        padre != nullptr ? padre : this,
        titulo.isEmpty() ? _t("dialogo_seleccionar_carpeta_local") : titulo, QDir::homePath());
    --selectores_abiertos_;
    _procesar_entregas_pendientes();
    return carpeta;
}

// Gives no value when the user cancels or the dialog is gone before its result can be read.
std::optional<QVariantMap> VentanaPrincipal::abrir_selector_drive(const QString& nombre_sugerido,
                                                                  QWidget* padre) {
    ++selectores_abiertos_;
    QPointer<DialogoSelectorCarpetaDrive> dialogo = new DialogoSelectorCarpetaDrive(
        servicio_drive.get(), nombre_sugerido, padre != nullptr ? padre : this, hilos_ventana);
    // The dialog must outlive exec so that its selection can be read; it is deleted by hand below.
    dialogo->setAttribute(Qt::WA_DeleteOnClose, false);
    const int respuesta = dialogo->exec();
    std::optional<QVariantMap> resultado;
    // Null if the dialog was destroyed while exec was running, for example together with its
    // parent; the check avoids reading or deleting it a second time.
    if (dialogo) {
        if (respuesta == QDialog::Accepted) {
            resultado = dialogo->resultado_seleccion;
        }
        delete dialogo.data();
    }
    // Lowered before the queue is looked at, since _procesar_entregas_pendientes returns at once
    // while the counter is above zero.
    --selectores_abiertos_;
    _procesar_entregas_pendientes();
    return resultado;
}

void VentanaPrincipal::_procesar_entregas_pendientes() {
    if (selectores_abiertos_ > 0 || entregas_pendientes_.isEmpty()) {
        return;
    }
    // After the current handler has returned, so the picker that just closed
    // is gone before the next one opens.
    QTimer::singleShot(0, this, [this] {
        // Checked again because another picker may have opened, or another timer emptied the
        // queue, since this one was set; takeFirst needs a non-empty list.
        if (selectores_abiertos_ > 0 || entregas_pendientes_.isEmpty()) {
            return;
        }
        // Takes one entry only. With A and B waiting, A opens its picker, and closing that picker
        // schedules B.
        sincronizar_carpeta_con_destino(entregas_pendientes_.takeFirst());
    });
}

// Handles a folder handed over from outside the window's own pickers: brings the window forward,
// asks for a destination, pairs the folder and schedules a sync.
void VentanaPrincipal::sincronizar_carpeta_con_destino(const QString& ruta) {
    try {
        _restaurar_al_frente();
        if (tabs != nullptr) {
            tabs->setCurrentWidget(tab_inicio);
        }
        const QString absoluta = ruta_absoluta(ruta);
        if (!QFileInfo(absoluta).isDir()) {
            return;
        }
        // One modal picker at a time: a folder that arrives while one is open
        // waits for it to close.
        if (selectores_abiertos_ > 0) {
            // Compared as absolute paths, so the same folder sent twice while a picker is open is
            // asked about once.
            if (!entregas_pendientes_.contains(absoluta)) {
                entregas_pendientes_.append(absoluta);
            }
            return;
        }
        const QString sugerido = nombre_de_carpeta(absoluta);
        if (!servicio_drive || !servicio_drive->esta_autenticado()) {
            // Without an account no queued folder could get a picker either, so the whole queue is
            // dropped along with this one.
            entregas_pendientes_.clear();
            iniciar_autenticacion_google();
            mostrar_toast(_t("toast_iniciar_para_carpeta"));
            return;
        }
        if (!admitir_carpeta(absoluta)) {
            // A refused folder opens no picker, so no closing picker would move the queue on; it
            // is advanced here.
            _procesar_entregas_pendientes();
            return;
        }
        const std::optional<QVariantMap> resultado = abrir_selector_drive(sugerido, this);
        // Unlike pedir_carpeta_nueva, cancelling here leaves the folder unpaired. The next queued
        // folder was already scheduled by abrir_selector_drive.
        if (!resultado) {
            return;
        }
        DestinoCarpeta destino = destino_desde_resultado(*resultado);
        if (destino.nombre_drive.empty()) {
            destino.nombre_drive = sugerido.toStdString();
        }
        if (destino.proveedor.empty()) {
            destino.proveedor = "google_drive";
        }
        if (_registrar_carpeta(absoluta, destino)) {
            QTimer::singleShot(retardo_sync_entrega_ms, this,
                               [this] { iniciar_sincronizacion(true, {}, false); });
        }
    } catch (const std::exception& e) {
        log(_t("consola_selector_fallido", {{"detalle", e.what()}}));
    }
}

void VentanaPrincipal::configurar_inicio_windows(bool activar) {
    ::configurar_inicio_windows(activar);
}

void VentanaPrincipal::dragEnterEvent(QDragEnterEvent* event) {
    // Checks only that the drag carries URLs; whether they are local folders is decided in
    // dropEvent.
    if (servicio_drive && servicio_drive->esta_autenticado() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void VentanaPrincipal::dropEvent(QDropEvent* event) {
    if (!servicio_drive || !servicio_drive->esta_autenticado()) {
        mostrar_toast(_t("toast_conectar_antes_carpetas"), true);
        event->ignore();
        return;
    }
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString ruta = url.toLocalFile();
        // A URL that is not a local file gives an empty path. Such items and plain files are
        // skipped, and the folders in the same drop are still paired.
        if (ruta.isEmpty() || !QFileInfo(ruta).isDir()) {
            continue;
        }
        const QString absoluta = ruta_absoluta(ruta);
        agregar_carpeta_config(absoluta, nombre_de_carpeta(absoluta));
    }
    // Pairing neither copies nor moves: a source that reads "move" from the
    // answer could delete what was dropped.
    event->setDropAction(Qt::CopyAction);
    // accept keeps the copy action just set, whereas acceptProposedAction would put back the
    // action proposed by the source.
    event->accept();
}
