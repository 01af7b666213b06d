/*
 * Runs the sign-in and profile calls of the cloud providers on threads of their own and reports
 * back by signals. Each run() first ties the thread's cancellation to its scope, then fetches the
 * provider from the shared manager and calls it. Outcomes are emitted only while the thread is not
 * cancelled, so a receiver must not wait for one after cancelar(). Standard exceptions are caught
 * inside run(), because one that escaped from a thread would end the program.
 */
#include "core/auth_multinube.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "services/flujo_oauth.h"
#include "services/proveedores/base_proveedor.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "utils/i18n.h"

namespace {

std::shared_ptr<ProveedorNube> proveedor(const QString& id) {
    return GestorProveedores::obtener_instancia().obtener_proveedor(id.toStdString());
}

// The stored WebDAV configuration in force again after a rejected test: the
// file when there is one, no account when there is none.
void restaurar_configuracion_guardada(ProveedorWebDAV& webdav) {
    std::error_code ec;
    // With `ec` a failed check does not throw; it counts as no file, and the account is signed
    // out.
    if (std::filesystem::is_regular_file(std::filesystem::u8path(webdav.ruta_config), ec)) {
        webdav.cargar_configuracion();
    } else {
        webdav.cerrar_sesion();
    }
}

}  // namespace

QVariantMap perfil_proveedor_a_variant(const nlohmann::json& perfil) {
    QVariantMap mapa;
    mapa.insert(QStringLiteral("nombre"), QString::fromStdString(texto_json(perfil, "nombre")));
    mapa.insert(QStringLiteral("correo"), QString::fromStdString(texto_json(perfil, "correo")));
    // The byte counts are stored as qlonglong, so that sizes beyond 32 bits keep their value on
    // every platform.
    mapa.insert(QStringLiteral("uso_bytes"),
                QVariant::fromValue<qlonglong>(bytes_json(perfil, "uso_bytes")));
    mapa.insert(QStringLiteral("limite_bytes"),
                QVariant::fromValue<qlonglong>(bytes_json(perfil, "limite_bytes")));
    // Only a JSON true counts as signed in; a missing member, null or the text "true" gives false.
    auto autenticado = perfil.find("autenticado");
    mapa.insert(QStringLiteral("autenticado"), autenticado != perfil.end() &&
                                                   autenticado->is_boolean() &&
                                                   autenticado->get<bool>());
    return mapa;
}

HiloProveedor::HiloProveedor(QObject* parent)
    : QThread(parent), cancelacion_(std::make_shared<Cancelacion>()) {}

// The flag is set before the waits are woken, so that work interrupted by `cancelacion_` already
// finds it set and stays quiet.
void HiloProveedor::cancelar() {
    cancelado_ = true;
    cancelacion_->cancelar();
}

HiloAutenticacionOneDrive::HiloAutenticacionOneDrive(QObject* parent) : HiloProveedor(parent) {}

// Sign-in with a device code: autenticar() hands the address and code to the callback, which
// passes them on by signal, and its return value tells whether the account was connected. The
// profile is read only after that.
void HiloAutenticacionOneDrive::run() {
    // The provider's polling waits listen to this thread's cancellation.
    AmbitoCancelacion ambito(cancelacion_);
    try {
        Q_EMIT progreso(_t("onedrive_solicitando_codigo"));
        // The cast gives null when the manager's provider is of another class, and that is
        // reported as a sign-in that was not completed.
        auto onedrive =
            std::dynamic_pointer_cast<ProveedorOneDrive>(proveedor(QStringLiteral("onedrive")));
        if (!onedrive) {
            if (!cancelado()) {
                Q_EMIT error(_t("onedrive_no_completada"));
            }
            return;
        }
        const bool conectado =
            onedrive->autenticar([this](const std::string& url, const std::string& codigo) {
                // After a cancellation the code is no longer announced, since nobody is waiting to
                // type it.
                if (cancelado()) {
                    return;
                }
                const QString texto_codigo = QString::fromStdString(codigo);
                Q_EMIT progreso(_t("onedrive_codigo_generado", {{"codigo", texto_codigo}}));
                Q_EMIT codigo_dispositivo(QString::fromStdString(url), texto_codigo);
            });
        // Tested before `conectado`: a cancelled sign-in can also come back as false and would
        // otherwise be reported as a failure.
        if (cancelado()) {
            return;
        }
        if (!conectado) {
            Q_EMIT error(_t("onedrive_no_completada"));
            return;
        }
        const QVariantMap perfil = perfil_proveedor_a_variant(onedrive->obtener_perfil_usuario());
        // Checked again because the thread may have been cancelled while the profile was being
        // read.
        if (!cancelado()) {
            Q_EMIT exito(perfil);
        }
    } catch (const std::exception& e) {
        if (!cancelado()) {
            Q_EMIT error(_t("onedrive_error_conexion", {{"detalle", e.what()}}));
        }
    }
}

// An empty `id_proveedor` means "webdav"; another id works as long as its provider is a
// ProveedorWebDAV.
HiloVerificacionWebDAV::HiloVerificacionWebDAV(const QString& url, const QString& usuario,
                                               const QString& contrasena,
                                               const QString& id_proveedor, QObject* parent)
    : HiloProveedor(parent),
      url_(url),
      usuario_(usuario),
      contrasena_(contrasena),
      id_proveedor_(id_proveedor.isEmpty() ? QStringLiteral("webdav") : id_proveedor) {}

void HiloVerificacionWebDAV::run() {
    AmbitoCancelacion ambito(cancelacion_);
    try {
        Q_EMIT progreso(QStringLiteral("Verificando credenciales en %1...").arg(url_));
        auto webdav = std::dynamic_pointer_cast<ProveedorWebDAV>(proveedor(id_proveedor_));
        const bool aceptado =
            webdav && webdav->configurar_servidor(url_.toStdString(), usuario_.toStdString(),
                                                  contrasena_.toStdString());
        // Comes before the cancellation check because the provider is shared: leaving first could
        // keep the rejected server in force for everyone else using it.
        if (!aceptado && webdav) {
            restaurar_configuracion_guardada(*webdav);
        }
        if (cancelado()) {
            return;
        }
        if (!aceptado) {
            Q_EMIT error(_t("webdav_rechazado"));
            return;
        }
        const QVariantMap perfil = perfil_proveedor_a_variant(webdav->obtener_perfil_usuario());
        if (!cancelado()) {
            Q_EMIT exito(perfil);
        }
    } catch (const std::exception& e) {
        if (!cancelado()) {
            Q_EMIT error(_t("webdav_error_conexion", {{"detalle", e.what()}}));
        }
    }
}

HiloVinculacionDropbox::HiloVinculacionDropbox(const QString& texto, QObject* parent)
    : HiloProveedor(parent), texto_(texto) {}

// One signal carries both outcomes. A missing provider, a refused token and an exception all end
// as false, without a reason.
void HiloVinculacionDropbox::run() {
    AmbitoCancelacion ambito(cancelacion_);
    bool aceptado = false;
    try {
        auto dropbox =
            std::dynamic_pointer_cast<ProveedorDropbox>(proveedor(QStringLiteral("dropbox")));
        aceptado = dropbox && dropbox->establecer_token_manual(texto_.toStdString());
    } catch (const std::exception&) {
        aceptado = false;
    }
    if (!cancelado()) {
        Q_EMIT terminado(aceptado);
    }
}

HiloPerfilProveedor::HiloPerfilProveedor(const QString& id_proveedor, QObject* parent)
    : HiloProveedor(parent), id_proveedor_(id_proveedor) {}

void HiloPerfilProveedor::run() {
    AmbitoCancelacion ambito(cancelacion_);
    try {
        const nlohmann::json perfil = proveedor(id_proveedor_)->obtener_perfil_usuario();
        if (!cancelado()) {
            // The id goes with both signals, so that a receiver serving several threads knows
            // which provider answered.
            Q_EMIT perfil_leido(id_proveedor_, perfil_proveedor_a_variant(perfil));
        }
    } catch (const std::exception& e) {
        if (!cancelado()) {
            Q_EMIT error(id_proveedor_, QString::fromUtf8(e.what()));
        }
    }
}
