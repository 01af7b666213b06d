#include <QMessageBox>
#include <QPointer>

#include <exception>

#include "services/actualizador.h"
#include "services/proveedores/navegador_sistema.h"
#include "ui/components/dialogo_actualizacion.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_ajustes.h"
#include "utils/i18n.h"

HiloVerificadorActualizaciones* VentanaPrincipal::iniciar_verificador_actualizaciones(
    const std::function<void(HiloVerificadorActualizaciones*)>& conectar) {
    if (!verificacion_actualizaciones_configurada()) {
        return nullptr;
    }
    auto* hilo = new HiloVerificadorActualizaciones(QString(), this);
    if (conectar) {
        conectar(hilo);
    }
    // The registry outlives any caller (a tab, a dialog) and deletes the
    // thread once it has finished; at exit it cancels it, which also makes it
    // let go of a server that does not answer.
    registro_hilos()->adoptar(hilo, [hilo] { hilo->cancelar(); });
    hilo->start();
    return hilo;
}

void VentanaPrincipal::comprobar_actualizaciones_manual() {
    if (!verificacion_actualizaciones_configurada()) {
        QMessageBox::information(this, _t("ajustes_comprobacion_titulo"),
                                 mensaje_actualizaciones_desactivadas());
        return;
    }
    tab_ajustes->mostrar_comprobacion_en_curso(true);
    const QPointer<HiloVerificadorActualizaciones> hilo =
        iniciar_verificador_actualizaciones([this](HiloVerificadorActualizaciones* nuevo) {
            connect(nuevo, &HiloVerificadorActualizaciones::actualizacion_disponible, this,
                    [this](const QVariantMap& datos) {
                        tab_ajustes->mostrar_comprobacion_en_curso(false);
                        DialogoActualizacion dialogo(datos, this);
                        dialogo.exec();
                    });
            connect(nuevo, &HiloVerificadorActualizaciones::sin_actualizaciones, this, [this] {
                tab_ajustes->mostrar_comprobacion_en_curso(false);
                QMessageBox::information(
                    tab_ajustes, QStringLiteral("VelmoLark Enterprise"),
                    _t("ajustes_al_dia").arg(QString::fromLatin1(VERSION_ACTUAL)));
            });
            connect(nuevo, &HiloVerificadorActualizaciones::error_verificacion, this,
                    [this](const QString& error) {
                        tab_ajustes->mostrar_comprobacion_en_curso(false);
                        QMessageBox::warning(
                            tab_ajustes, _t("ajustes_comprobacion_titulo"),
                            _t("ajustes_sin_servidor").arg(host_servidor_actualizaciones(), error));
                    });
        });
    if (hilo.isNull()) {
        tab_ajustes->mostrar_comprobacion_en_curso(false);
    }
}

void VentanaPrincipal::verificar_actualizaciones_segundo_plano() {
    try {
        // Only the last check counts: an earlier one still waiting is dropped.
        if (!hilo_actualizador.isNull()) {
            hilo_actualizador->cancelar();
        }
        hilo_actualizador = iniciar_verificador_actualizaciones([this](auto* hilo) {
            connect(hilo, &HiloVerificadorActualizaciones::actualizacion_disponible, this,
                    &VentanaPrincipal::_al_detectar_actualizacion);
        });
    } catch (const std::exception&) {
        // The window works without the check; a start-up check never bothers
        // the user with its own failure.
    }
}

void VentanaPrincipal::_al_detectar_actualizacion(const QVariantMap& datos) {
    const QString version = version_para_mostrar(datos.value(QStringLiteral("version")).toString());
    QString url = url_sitio_actualizaciones();
    const auto campo_url = datos.constFind(QStringLiteral("download_url"));
    if (campo_url != datos.constEnd()) {
        const QString propia = campo_url->toString();
        url = propia.isEmpty() || es_direccion_web(propia.toStdString()) ? propia : url;
    }
    const QVariant obligatoria = datos.value(QStringLiteral("mandatory"));

    log(_t("consola_nueva_version", {{"version", version}, {"url", url}}));
    mostrar_toast(_t("toast_nueva_version").arg(version, host_sitio_actualizaciones()));
    if (obligatoria.type() == QVariant::Bool && obligatoria.toBool()) {
        // Shown even while the window is hidden in the tray: a mandatory update
        // must reach the user. The window itself stays where it was.
        QPointer<DialogoActualizacion> dialogo = new DialogoActualizacion(datos, this);
        dialogo->exec();
        if (!dialogo.isNull()) {
            dialogo->deleteLater();
        }
    }
}
