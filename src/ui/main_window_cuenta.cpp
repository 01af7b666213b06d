/*
 * Runs sign-in and profile refresh on worker threads that share hilo_auth, so that one starts only
 * when no other is running. Both report success to on_autenticacion_exitosa, where
 * _es_login_interactivo tells them apart; the profile lands in perfil_cuenta, is saved, and the
 * chip and the tab locks are redrawn. After a sign-in that may be another account, one more thread
 * asks Drive about the stored folder ids, and the user may have them cleared. A sign-out and a
 * lost credential share most of their clean-up: adapter, profile, saved settings, interface,
 * explorer.
 */
#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTableWidget>
#include <QThread>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/auth_worker.h"
#include "core/cache.h"
#include "services/drive_service.h"
#include "services/http.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_google.h"
#include "ui/components/aviso_conectado.h"
#include "ui/components/chip_estado_cuenta.h"
#include "ui/components/dialogo_cuentas.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_explorador_drive.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_programacion.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/i18n.h"

// The Google account as the window shows it: sign-in and sign-out, the
// silent profile refresh, the lock of every tab while no account is linked.

namespace {

// How many stored destinations are asked about after a sign-in; a few are
// enough to tell whose they are.
constexpr std::size_t MAXIMO_DESTINOS_COMPROBADOS = 5;

// Only Ajenos leads to a question to the user; Desconocido leaves the stored destinations as they
// are.
enum class DuenoDestinos { Propios, Ajenos, Desconocido };

// Whether the signed-in account sees the Drive folders the sync folders were
// paired with. They belong to another account when every one asked about is
// unknown to Drive (404); a network failure or any other answer proves
// nothing. Stored credentials only: this runs after the sign-in, never opens
// the browser.
DuenoDestinos comprobar_destinos(ServicioGoogleDrive& servicio,
                                 const std::vector<std::string>& ids) {
    // Without a client nothing can be asked, so the owner stays unknown.
    std::unique_ptr<ClienteDrive> cliente = servicio.construir_cliente();
    if (!cliente) {
        return DuenoDestinos::Desconocido;
    }
    std::size_t ajenos = 0;
    for (const std::string& id : ids) {
        try {
            // The id is escaped because it becomes part of the path. Only the id field is
            // requested, since the answer's content is not read: what counts is whether the
            // request succeeds.
            preparar_peticion(*cliente, "GET", "/files/" + codificar_url(id), {{"fields", "id"}})
                .enviar();
            // One folder the account can see settles the matter. Answers of 404, 404 and 200 give
            // Propios; 404 three times gives Ajenos; 404 and then 500 gives Desconocido.
            return DuenoDestinos::Propios;
        } catch (const ErrorHttp& e) {
            if (e.estado() != 404) {
                return DuenoDestinos::Desconocido;
            }
            ++ajenos;
        } catch (const std::exception&) {
            return DuenoDestinos::Desconocido;
        }
    }
    // The count is zero here only when the list was empty, and that proves nothing.
    return ajenos > 0 ? DuenoDestinos::Ajenos : DuenoDestinos::Desconocido;
}

// Builds the JSON handed to the account chip. An empty profile becomes null, not an empty object.
// Whole numbers, decimals and booleans keep their kind, and other types go through their text.
nlohmann::json perfil_a_json(const QVariantMap& perfil) {
    if (perfil.isEmpty()) {
        return nullptr;
    }
    nlohmann::json datos = nlohmann::json::object();
    for (auto it = perfil.cbegin(); it != perfil.cend(); ++it) {
        const QVariant& valor = it.value();
        const std::string clave = it.key().toStdString();
        switch (static_cast<QMetaType::Type>(valor.type())) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                // The integer types share one 64-bit signed form, so a LongLong of 16106127360
                // stays whole although 32 bits end at 2147483647.
                datos[clave] = valor.toLongLong();
                break;
            case QMetaType::Double:
                datos[clave] = valor.toDouble();
                break;
            case QMetaType::Bool:
                datos[clave] = valor.toBool();
                break;
            default:
                // Tested before the conversion, because toString would turn an unset value into
                // empty text.
                if (valor.isNull()) {
                    datos[clave] = nullptr;
                } else {
                    datos[clave] = valor.toString().toStdString();
                }
        }
    }
    return datos;
}

}  // namespace

// Starts an interactive sign-in and returns at once; the result arrives later through the thread's
// signals. A running thread blocks it, whether that is another sign-in or a silent refresh.
void VentanaPrincipal::iniciar_autenticacion_google() {
    if (hilo_auth && hilo_auth->isRunning()) {
        mostrar_toast(_t("toast_autenticacion_en_curso"));
        return;
    }
    log(_t("consola_auth_iniciando"));
    mostrar_toast(_t("toast_abriendo_navegador"));
    // Set before the thread starts, because on_autenticacion_exitosa reads it to decide whether to
    // show the notice and check the destinations.
    _es_login_interactivo = true;
    auto* hilo = new HiloAutenticacionGoogle(servicio_drive.get(),
                                             HiloAutenticacionGoogle::MODO_LOGIN, this);
    connect(hilo, &HiloAutenticacionGoogle::progreso_estado, this, &VentanaPrincipal::log);
    connect(hilo, &HiloAutenticacionGoogle::esperando_navegador, this,
            [this](const QString& texto) {
                log(_t("consola_info", {{"detalle", texto}}));
            });
    connect(hilo, &HiloAutenticacionGoogle::exito, this,
            &VentanaPrincipal::on_autenticacion_exitosa);
    connect(hilo, &HiloAutenticacionGoogle::error, this, &VentanaPrincipal::on_autenticacion_error);
    // An abandoned browser must not hold the exit: cancelling ends its wait.
    hilos_ventana->adoptar(hilo, [hilo] { hilo->cancelar(); });
    hilo_auth = hilo;
    hilo->start();
}

// Fetches the profile again without a notice or a browser prompt from the window. With no
// credential it only redraws the interface.
void VentanaPrincipal::actualizar_perfil_google() {
    if (!servicio_drive->esta_autenticado()) {
        actualizar_interfaz_estado_cuenta();
        return;
    }
    if (hilo_auth && hilo_auth->isRunning()) {
        return;
    }
    // Lowered only after the check for a running thread: doing it earlier would make a sign-in
    // still under way end as if it were a refresh.
    _es_login_interactivo = false;
    auto* hilo = new HiloAutenticacionGoogle(servicio_drive.get(),
                                             HiloAutenticacionGoogle::MODO_REFRESCAR, this);
    connect(hilo, &HiloAutenticacionGoogle::exito, this,
            &VentanaPrincipal::on_autenticacion_exitosa);
    connect(hilo, &HiloAutenticacionGoogle::error, this, [this](const QString& mensaje) {
        log(_t("consola_error", {{"detalle", mensaje}}));
        // The credential only goes when Google itself refused to renew it; a
        // network failure keeps it, and with it the session and the profile.
        if (!servicio_drive->esta_autenticado()) {
            _sesion_google_perdida();
        }
    });
    hilos_ventana->adoptar(hilo, [hilo] { hilo->cancelar(); });
    hilo_auth = hilo;
    hilo->start();
}

void VentanaPrincipal::on_autenticacion_exitosa(const QVariantMap& info) {
    // Read before perfil_cuenta is replaced, since it is what shows further down whether the
    // account has changed.
    const QString correo_anterior = perfil_cuenta.value(QStringLiteral("correo")).toString();
    perfil_cuenta = info;
    guardar_configuracion();
    actualizar_interfaz_estado_cuenta();

    const QString nombre = info.value(QStringLiteral("nombre")).toString().isEmpty()
                               ? _t("chip_usuario_google")
                               : info.value(QStringLiteral("nombre")).toString();
    const QString correo = info.value(QStringLiteral("correo")).toString();
    log(_t("consola_auth_activa", {{"nombre", nombre}, {"correo", correo}}));
    mostrar_toast(_t("toast_conectado") + (correo.isEmpty() ? nombre : correo));

    if (_es_login_interactivo) {
        _es_login_interactivo = false;
        // A new sign-in may be another account: nothing may keep using the
        // credentials of the one before.
        _olvidar_credenciales_adaptador();
        mostrar_aviso_conectado_flotante(correo.isEmpty() ? nombre : correo);
        // The same address as before means the same account, so its folder ids need no check. An
        // empty address cannot be compared and is checked. A sign-out clears the profile, so the
        // next sign-in is checked even when the account is the same one.
        if (correo.isEmpty() || correo != correo_anterior) {
            _comprobar_destinos_de_la_cuenta(correo.isEmpty() ? nombre : correo);
        }
    }
    tab_explorador->cargar_contenido();
}

// Ends a failed interactive sign-in; the silent refresh has a handler of its own. perfil_cuenta is
// not touched, and the locks follow esta_autenticado, so an attempt that fails while a credential
// is still held does not lock the tabs.
void VentanaPrincipal::on_autenticacion_error(const QString& mensaje) {
    log(_t("consola_advertencia", {{"detalle", mensaje}}));
    mostrar_toast(mensaje, true);
    actualizar_interfaz_estado_cuenta();
}

void VentanaPrincipal::mostrar_aviso_conectado_flotante(const QString& correo) {
    try {
        showNormal();
        activateWindow();
        raise();
        if (_dialogo_aviso_activo && !_dialogo_aviso_activo->isVisible()) {
            _dialogo_aviso_activo->deleteLater();
        }
        auto* aviso = new VentanaAvisoConectado(this, correo, 2500);
        QRect area;
        // The notice is centred on the window's frame, or on the primary screen while the window
        // is not visible.
        if (isVisible()) {
            area = frameGeometry();
        } else if (QScreen* pantalla = QGuiApplication::primaryScreen()) {
            area = pantalla->geometry();
        }
        // Half the spare room goes on each side: with an area starting at x 100 and 1000 wide, a
        // notice 300 wide goes to 100 + 350 = 450.
        aviso->move(area.x() + (area.width() - aviso->width()) / 2,
                    area.y() + (area.height() - aviso->height()) / 2);
        aviso->show();
        _dialogo_aviso_activo = aviso;
    } catch (const std::exception& e) {
        log(_t("consola_aviso_conexion", {{"detalle", e.what()}}));
    }
}

void VentanaPrincipal::cerrar_sesion_google() {
    // A refresh still on its way would bring the profile back after the
    // sign-out: it is told to report nothing.
    if (hilo_auth && hilo_auth->isRunning()) {
        hilo_auth->cancelar();
    }
    // A credential that could not be deleted is logged and the sign-out goes on: the profile is
    // cleared all the same.
    if (!servicio_drive->cerrar_sesion()) {
        log(_t("consola_auth_no_borrada"));
    }
    _olvidar_credenciales_adaptador();
    // Cleared before the two calls that follow, because both read it: the save then writes an
    // empty account and the chip receives null.
    perfil_cuenta.clear();
    guardar_configuracion();
    actualizar_interfaz_estado_cuenta();
    log(_t("consola_auth_cerrada"));
    mostrar_toast(_t("toast_sesion_cerrada"));
    _vaciar_explorador();
}

// The clean-up for a credential the service has already dropped. Unlike cerrar_sesion_google it
// neither cancels a thread nor closes the session in the service, and its toast is shown as an
// error.
void VentanaPrincipal::_sesion_google_perdida() {
    _olvidar_credenciales_adaptador();
    perfil_cuenta.clear();
    guardar_configuracion();
    actualizar_interfaz_estado_cuenta();
    log(_t("consola_auth_caducada"));
    mostrar_toast(_t("toast_sesion_caducada"), true);
    _vaciar_explorador();
}

void VentanaPrincipal::_vaciar_explorador() {
    tab_explorador->reiniciar_tras_cierre_sesion(_t("explorador_sesion_cerrada"));
}

void VentanaPrincipal::_olvidar_credenciales_adaptador() {
    try {
        auto google = std::dynamic_pointer_cast<ProveedorGoogleDrive>(
            GestorProveedores::obtener_instancia().obtener_proveedor("google_drive"));
        // The cast gives null for a missing provider or one of another type. The pointers are
        // compared so that only an adapter working on this window's own service object is told to
        // forget.
        if (google && google->servicio.get() == servicio_drive.get()) {
            google->olvidar_credenciales();
        }
    } catch (const std::exception& e) {
        log(_t("consola_auth", {{"detalle", e.what()}}));
    }
}

// Collects a few destination ids and has them checked on a separate thread, since the requests
// would otherwise hold up the window. The outcome is handled back in the window's thread.
void VentanaPrincipal::_comprobar_destinos_de_la_cuenta(const QString& cuenta) {
    std::vector<std::string> ids;
    std::set<std::string> vistos;
    // Empty and repeated ids take no place in the limit: from a, a, an empty one and b, the list
    // keeps a and b.
    auto anotar = [&](const std::string& id) {
        if (!id.empty() && ids.size() < MAXIMO_DESTINOS_COMPROBADOS && vistos.insert(id).second) {
            ids.push_back(id);
        }
    };
    for (const CarpetaSincronizada& carpeta : carpetas_config) {
        // A folder without a provider counts as a Google Drive one, here and in
        // limpiar_destinos_drive.
        if (!carpeta.proveedor.empty() && carpeta.proveedor != "google_drive") {
            continue;
        }
        anotar(carpeta.id_drive);
        anotar(carpeta.id_padre_drive);
        anotar(gestor_cache->obtener_id_carpeta(carpeta.local).value_or(""));
    }
    if (ids.empty()) {
        return;
    }
    ServicioGoogleDrive* servicio = servicio_drive.get();
    // Shared by both lambdas, so it lives as long as either needs it. The thread writes it before
    // finished is emitted and the window reads it only after, so no lock is needed. The ids are
    // copied into the thread, which leaves carpetas_config free to change meanwhile.
    auto dueno = std::make_shared<DuenoDestinos>(DuenoDestinos::Desconocido);
    QThread* hilo = QThread::create([servicio, ids, dueno] {
        // An exception must not leave the thread's function, as that would end the program.
        try {
            *dueno = comprobar_destinos(*servicio, ids);
        } catch (...) {
            *dueno = DuenoDestinos::Desconocido;
        }
    });
    // With the window as context the lambda runs in the window's thread, where a message box may
    // be opened, and it is dropped if the window is destroyed first.
    connect(hilo, &QThread::finished, this, [this, dueno, cuenta] {
        if (*dueno == DuenoDestinos::Ajenos) {
            _ofrecer_limpiar_destinos(cuenta);
        }
    });
    hilos_ventana->adoptar(hilo);
    hilo->start();
}

void VentanaPrincipal::_ofrecer_limpiar_destinos(const QString& cuenta) {
    log(_t("consola_auth_otra_cuenta", {{"cuenta", cuenta}}));
    QMessageBox caja(QMessageBox::Warning, _t("otra_cuenta_titulo"),
                     _t("otra_cuenta_desc").arg(cuenta), QMessageBox::Yes | QMessageBox::No, this);
    caja.setDefaultButton(QMessageBox::Yes);
    caja.setObjectName(QStringLiteral("CajaOtraCuenta"));
    // Any result other than Yes keeps the stored destinations, closing the box included.
    if (caja.exec() != QMessageBox::Yes) {
        log(_t("consola_auth_destinos_conservados"));
        return;
    }
    limpiar_destinos_drive();
}

// Unlinks the Google folders from their Drive ids while keeping the local path and the destination
// name. Folders of other providers are left untouched.
void VentanaPrincipal::limpiar_destinos_drive() {
    for (CarpetaSincronizada& carpeta : carpetas_config) {
        if (!carpeta.proveedor.empty() && carpeta.proveedor != "google_drive") {
            continue;
        }
        carpeta.id_drive.clear();
        carpeta.id_padre_drive.clear();
        // Without ids the destination is found or created by its name.
        carpeta.ruta_drive_visual = "Mi unidad / " + carpeta.drive;
    }
    // The cache is cleared as well, because it is another source of folder ids, as
    // _comprobar_destinos_de_la_cuenta shows. The save comes after the loop, so a single write
    // covers every folder.
    gestor_cache->limpiar_memoria();
    guardar_configuracion();
    _refrescar_lista_carpetas();
    log(_t("consola_auth_destinos_borrados"));
}

void VentanaPrincipal::mostrar_cuenta_en_ajustes() {
    tab_ajustes->mostrar_cuenta(servicio_drive->esta_autenticado(), perfil_cuenta);
}

// Whether tabs are locked depends on the credential, not on the profile: an account whose profile
// is still empty unlocks them. Call it after each change of either, once perfil_cuenta holds its
// new value.
void VentanaPrincipal::actualizar_interfaz_estado_cuenta() {
    const bool conectado = servicio_drive->esta_autenticado();
    const bool bloqueado = !conectado;
    chip_cuenta->actualizar_estado(conectado, perfil_a_json(perfil_cuenta));
    tab_inicio->establecer_bloqueado(bloqueado);
    tab_explorador->establecer_bloqueado(bloqueado);
    tab_programacion->establecer_bloqueado(bloqueado);
    tab_progreso->establecer_bloqueado(bloqueado);
    mostrar_cuenta_en_ajustes();
    tab_ajustes->establecer_bloqueado(bloqueado);
    if (accion_tray_sincronizar != nullptr) {
        accion_tray_sincronizar->setEnabled(conectado);
    }
}

// Null while no accounts dialog is open.
DialogoGestionCuentas* VentanaPrincipal::dialogo_cuentas_abierto() const {
    return dialogo_cuentas_.data();
}

void VentanaPrincipal::mostrar_dialogo_cuentas() {
    // exec runs an event loop of its own, so this method can be called again while the dialog is
    // up. The second call brings the open one forward instead of stacking another.
    if (dialogo_cuentas_) {
        dialogo_cuentas_->raise();
        dialogo_cuentas_->activateWindow();
        return;
    }
    DialogoGestionCuentas dialogo(this, hilos_ventana);
    dialogo_cuentas_ = &dialogo;
    connect(&dialogo, &DialogoGestionCuentas::cuenta_actualizada, this,
            &VentanaPrincipal::on_cuenta_multinube_actualizada);
    dialogo.exec();
    // The dialog lives on the stack, so the pointer is emptied before the method returns and the
    // object goes.
    dialogo_cuentas_ = nullptr;
    tab_ajustes->actualizar_resumen_multinube();
}

void VentanaPrincipal::on_cuenta_multinube_actualizada(const QString& id_proveedor) {
    log(_t("consola_multinube", {{"proveedor", id_proveedor}}));
    actualizar_interfaz_estado_cuenta();
}
