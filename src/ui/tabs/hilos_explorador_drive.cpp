/*
 * Runs the explorer's Drive calls off the GUI thread. Each run() hands its service call to
 * trabajar_con_drive_guardado, which returns a failure text, and an empty text means the work went
 * through. The call's result is kept in a local that the lambda fills by reference, and run() then
 * emits one signal, either the result or the message. The inputs are copied in the constructors
 * and stay const, while the service pointer is borrowed and must outlive the thread.
 */
#include "ui/tabs/hilos_explorador_drive.h"

#include <optional>

#include "services/drive_service.h"
#include "ui/components/dialogo_selector_drive.h"
#include "utils/i18n.h"

HiloExploradorDrive::HiloExploradorDrive(ServicioGoogleDrive* servicio_drive,
                                         const QString& id_directorio, const QString& filtro_texto,
                                         QObject* parent)
    : QThread(parent),
      servicio_drive_(servicio_drive),
      id_directorio_(id_directorio),
      filtro_texto_(filtro_texto) {
    // The listing crosses to the GUI thread through a queued signal.
    qRegisterMetaType<ElementosDrive>("ElementosDrive");
}

void HiloExploradorDrive::run() {
    ElementosDrive elementos;
    const QString fallo = trabajar_con_drive_guardado(
        servicio_drive_, _t("explorador_iniciar_sesion"), [&](ClienteDrive& cliente) {
            elementos = servicio_drive_->listar_archivos_y_carpetas(
                cliente, id_directorio_.toStdString(), filtro_texto_.toStdString());
        });
    if (fallo.isEmpty()) {
        Q_EMIT datos_cargados(elementos);
    } else {
        Q_EMIT error_ocurrido(fallo);
    }
}

HiloAccionCarpeta::HiloAccionCarpeta(ServicioGoogleDrive* servicio_drive, const QString& tipo,
                                     const QString& nombre_o_id, const QString& id_padre,
                                     QObject* parent)
    : QThread(parent),
      servicio_drive_(servicio_drive),
      tipo_(tipo),
      nombre_o_id_(nombre_o_id),
      id_padre_(id_padre) {}

void HiloAccionCarpeta::run() {
    // Checked before the service is used, so an unknown kind makes no Drive call and still ends in
    // a signal.
    if (tipo_ != QLatin1String("crear")) {
        Q_EMIT error_ocurrido(_t("explorador_accion_desconocida") + tipo_);
        return;
    }
    std::optional<nlohmann::json> creada;
    QString fallo = trabajar_con_drive_guardado(
        servicio_drive_, _t("explorador_sin_autenticacion"), [&](ClienteDrive& cliente) {
            creada = servicio_drive_->crear_carpeta(cliente, nombre_o_id_.toStdString(),
                                                    id_padre_.toStdString());
        });
    // The work can finish without a failure text and still yield no folder; that case gets its own
    // message, so success is told only with a folder in hand.
    if (fallo.isEmpty() && !creada) {
        fallo = _t("explorador_crear_fallo");
    }
    if (fallo.isEmpty()) {
        Q_EMIT accion_exitosa(_t("explorador_carpeta_creada").arg(nombre_o_id_));
    } else {
        Q_EMIT error_ocurrido(fallo);
    }
}
