/*
 * Signs a Google account in, or reads its profile again, on a worker thread, and turns the
 * service's JSON into the variant map that the signals carry. The mode picks one of two paths, and
 * both check for cancellation before they report a profile or an exception. They part on an empty
 * profile: the sign-in still succeeds with a substitute record, while the refresh reports an
 * error. Cancelling works through a flag tested between steps and through a shared Cancelacion
 * object that ends waits deeper in the calls.
 */
#include "core/auth_worker.h"

#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "utils/i18n.h"

const QString HiloAutenticacionGoogle::MODO_LOGIN = QStringLiteral("login");
const QString HiloAutenticacionGoogle::MODO_REFRESCAR = QStringLiteral("refrescar");

namespace {

// Shown when the account answered the sign-in but not the profile read: the
// account is linked all the same.
nlohmann::json perfil_sustituto() {
    return {{"nombre", "Usuario Google"},
            {"correo", "Cuenta conectada"},
            {"foto_url", ""},
            {"limite_bytes", 0},
            {"uso_bytes", 0}};
}

}  // namespace

// Missing or mistyped fields never fail the conversion: a text becomes a null QString and
// uso_bytes becomes 0. limite_bytes is left out instead, so a reader can tell an absent limit from
// the 0 that perfil_sustituto supplies.
QVariantMap perfil_a_variant(const nlohmann::json& perfil) {
    QVariantMap mapa;
    auto texto = [&](const char* clave) {
        auto it = perfil.find(clave);
        return (it != perfil.end() && it->is_string())
                   ? QString::fromStdString(it->get<std::string>())
                   : QString();
    };
    mapa.insert(QStringLiteral("nombre"), texto("nombre"));
    mapa.insert(QStringLiteral("correo"), texto("correo"));
    mapa.insert(QStringLiteral("foto_url"), texto("foto_url"));
    auto limite = perfil.find("limite_bytes");
    if (limite != perfil.end() && limite->is_number()) {
        mapa.insert(QStringLiteral("limite_bytes"),
                    QVariant::fromValue<qlonglong>(limite->get<qlonglong>()));
    }
    auto uso = perfil.find("uso_bytes");
    mapa.insert(QStringLiteral("uso_bytes"),
                QVariant::fromValue<qlonglong>(
                    (uso != perfil.end() && uso->is_number()) ? uso->get<qlonglong>() : 0));
    return mapa;
}

HiloAutenticacionGoogle::HiloAutenticacionGoogle(ServicioGoogleDrive* servicio, const QString& modo,
                                                 QObject* parent)
    : QThread(parent),
      servicio_(servicio),
      modo_(modo),
      cancelacion_(std::make_shared<Cancelacion>()) {}

void HiloAutenticacionGoogle::cancelar() {
    // The flag is set before the wait is woken, so the worker already sees cancelado() as true
    // when the wait returns and does not report the interruption as a failed sign-in.
    cancelado_ = true;
    cancelacion_->cancelar();
}

void HiloAutenticacionGoogle::run() {
    Q_EMIT iniciado();
    // The browser wait deep inside `autenticar` listens to this thread's
    // cancellation.
    AmbitoCancelacion ambito(cancelacion_);
    if (modo_ == MODO_LOGIN) {
        iniciar_sesion();
    } else if (modo_ == MODO_REFRESCAR) {
        refrescar();
    }
}

void HiloAutenticacionGoogle::iniciar_sesion() {
    try {
        Q_EMIT progreso_estado(_t("auth_preparando"));
        Q_EMIT esperando_navegador(_t("auth_abrira_navegador"));
        std::shared_ptr<Credenciales> credenciales = servicio_->autenticar();
        if (cancelado()) {
            return;
        }
        // Reached only when nobody cancelled, so a missing or invalid credential here is a real
        // failure and is reported.
        if (!credenciales || !credenciales->valido()) {
            Q_EMIT error(_t("auth_no_completada"));
            return;
        }
        Q_EMIT progreso_estado(_t("auth_obteniendo_perfil"));
        nlohmann::json perfil = servicio_->obtener_perfil_y_almacenamiento(nullptr, credenciales);
        if (cancelado()) {
            return;
        }
        if (perfil.empty()) {
            perfil = perfil_sustituto();
        }
        Q_EMIT exito(perfil_a_variant(perfil));
    } catch (const std::exception& e) {
        // An exception must not leave run(), since that would end the process. After a
        // cancellation it is dropped without a signal.
        if (!cancelado()) {
            Q_EMIT error(_t("auth_error_inicio", {{"detalle", e.what()}}));
        }
    }
}

void HiloAutenticacionGoogle::refrescar() {
    try {
        // Without a stored session the refresh ends here with an error; it does not fall back to
        // the interactive sign-in.
        if (!servicio_->esta_autenticado()) {
            Q_EMIT error(_t("auth_sin_sesion"));
            return;
        }
        Q_EMIT progreso_estado(_t("auth_consultando_cuota"));
        const nlohmann::json perfil = servicio_->obtener_perfil_y_almacenamiento();
        if (cancelado()) {
            return;
        }
        if (perfil.empty()) {
            Q_EMIT error(_t("auth_sin_informacion"));
            return;
        }
        Q_EMIT exito(perfil_a_variant(perfil));
    } catch (const std::exception& e) {
        if (!cancelado()) {
            Q_EMIT error(_t("auth_error_consulta", {{"detalle", e.what()}}));
        }
    }
}
