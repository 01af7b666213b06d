/*
 * Lists the cloud providers as cards and links or unlinks their accounts. Cards are built from
 * local records, and each linked one starts a thread that later fills in its profile line.
 * Connecting follows a route per provider: the main window for Google, a background thread with a
 * code dialog for OneDrive, modal dialogs for Dropbox and WebDAV. A change completed here rebuilds
 * the cards and then emits cuenta_actualizada. The OneDrive steps share hilo_onedrive and
 * dialogo_codigo_onedrive, and disconnect a thread before cancelling it so that its late signals
 * change nothing.
 */
#include "ui/components/dialogo_cuentas.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "core/auth_multinube.h"
#include "services/cliente_google.h"
#include "services/drive_service.h"
#include "services/proveedores/base_proveedor.h"
#include "services/proveedores/gestor_proveedores.h"
#include "ui/caja_mensaje.h"
#include "ui/components/dialogo_codigo_onedrive.h"
#include "ui/components/dialogo_dropbox.h"
#include "ui/components/dialogo_webdav.h"
#include "ui/components/piezas_dialogo_cuenta.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

// Returns an empty string for a missing key or a value that is not text; without the type test,
// get would throw on a number or null.
QString texto(const nlohmann::json& registro, const char* clave) {
    auto it = registro.find(clave);
    return (it != registro.end() && it->is_string())
               ? QString::fromStdString(it->get<std::string>())
               : QString();
}

QString bytes_legibles(qlonglong bytes) {
    return QString::fromStdString(formatear_bytes(static_cast<double>(bytes)));
}

}  // namespace

const QString DialogoGestionCuentas::TEXTO_CARGANDO = _t("cuentas_cargando");

// Picks the most informative line the profile allows: account with usage and quota, then account
// alone, then the provider's description. The account is the address, or the name when there is no
// address. A limit of 0, which is also what an absent field converts to, means no known quota:
// with "trabajo" as name, no address and limit 0, the line is the "active" text followed by
// "trabajo".
QString linea_detalle_cuenta(const QVariantMap& perfil, const QString& descripcion) {
    QString cuenta = perfil.value(QStringLiteral("correo")).toString();
    if (cuenta.isEmpty()) {
        cuenta = perfil.value(QStringLiteral("nombre")).toString();
    }
    const qlonglong limite = perfil.value(QStringLiteral("limite_bytes")).toLongLong();
    if (limite > 0) {
        // The three values go in through one arg call, which fills the placeholders in a single
        // pass. Chained calls could replace a "%2" that came with the account's own text.
        return _t("cuentas_uso")
            .arg(cuenta, bytes_legibles(perfil.value(QStringLiteral("uso_bytes")).toLongLong()),
                 bytes_legibles(limite));
    }
    if (!cuenta.isEmpty()) {
        return _t("cuentas_activa") + cuenta;
    }
    return descripcion;
}

// registro_ has to be set before the cards are loaded, because loading them already starts profile
// threads and hands them to the registry.
DialogoGestionCuentas::DialogoGestionCuentas(QWidget* parent, RegistroHilos* registro)
    : QDialog(parent), registro_(registro) {
    construir_interfaz();
    cargar_tarjetas_proveedores();
}

DialogoGestionCuentas::~DialogoGestionCuentas() {
    cancelar_hilos();
}

// Asks the threads to stop but does not wait for them. They are created without this dialog as
// parent, so destroying the dialog does not delete them.
void DialogoGestionCuentas::cancelar_hilos() {
    // A sign-in the user walked away from ends now instead of polling on for
    // the code's lifetime; profile reads end their waits.
    if (hilo_onedrive) {
        // Disconnecting first keeps an error or a success raised during cancellation from reaching
        // this dialog, which may be in its destructor.
        hilo_onedrive->disconnect(this);
        hilo_onedrive->cancelar();
    }
    for (const QPointer<HiloPerfilProveedor>& hilo : hilos_perfil_) {
        // A thread object that has already been deleted leaves a null entry here, which is
        // skipped.
        if (hilo) {
            hilo->cancelar();
        }
    }
}

void DialogoGestionCuentas::construir_interfaz() {
    preparar_dialogo_cuenta(this, _t("cuentas_titulo_ventana"), 700, 590,
                            QStringLiteral("#f8fafc"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(14);

    auto* cabecera = new QHBoxLayout();
    cabecera->setSpacing(12);
    auto* icono = new QLabel(this);
    icono->setPixmap(Iconos::cloud(28, false, QStringLiteral("#7085DE")).pixmap(28, 28));
    icono->setFixedSize(28, 28);
    auto* textos = new QVBoxLayout();
    textos->setSpacing(2);
    auto* titulo = new QLabel(_t("cuentas_titulo"), this);
    titulo->setFont(
        fuente_interfaz(QStringLiteral("Segoe UI Variable Display"), 16, QFont::DemiBold));
    textos->addWidget(titulo);
    textos->addWidget(crear_descripcion_cuenta(_t("cuentas_descripcion"), this));
    cabecera->addWidget(icono, 0, Qt::AlignTop);
    cabecera->addLayout(textos, 1);
    layout->addLayout(cabecera);

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }") +
                        scrollbar_style(7));
    auto* contenido = new QWidget(area);
    contenido->setObjectName(QStringLiteral("ListaTarjetasCuentas"));
    contenido->setStyleSheet(
        QStringLiteral("QWidget#ListaTarjetasCuentas { background: transparent; }"));
    layout_tarjetas = new QVBoxLayout(contenido);
    layout_tarjetas->setSpacing(12);
    layout_tarjetas->setContentsMargins(4, 4, 10, 4);
    area->setWidget(contenido);
    area->viewport()->setAutoFillBackground(false);
    layout->addWidget(area, 1);

    auto* pie = new QHBoxLayout();
    // The same step as "velmolark-cli login --credentials FILE".
    auto* btn_cliente =
        crear_boton_cuenta(_t("cuentas_btn_cliente_google"), boton_secundario_style(), this, 36);
    btn_cliente->setObjectName(QStringLiteral("BotonClienteGoogle"));
    pie->addWidget(btn_cliente);
    connect(btn_cliente, &QPushButton::clicked, this, [this] { elegir_cliente_google(); });
    pie->addStretch();
    btn_cerrar = crear_boton_cuenta(_t("btn_cerrar"), boton_secundario_style(), this, 36);
    btn_cerrar->setFixedWidth(100);
    pie->addWidget(btn_cerrar);
    layout->addLayout(pie);
    connect(btn_cerrar, &QPushButton::clicked, this, &QDialog::accept);
}

// Throws the cards away and builds them again from the current records, so a change of state needs
// no card to be updated in place. It can be called at any time after construir_interfaz has
// created the layout.
void DialogoGestionCuentas::cargar_tarjetas_proveedores() {
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // The stretch at the end is an item without a widget.
    while (QLayoutItem* item = layout_tarjetas->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A rebuild can start from a click on a button inside one of these cards, and deleting
            // the card at once would destroy the button while its signal is still being handled.
            // Hiding it takes it off the screen until the event loop deletes it.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These maps point into the old cards, so they are emptied before new cards register under the
    // same ids.
    tarjetas.clear();
    estados.clear();
    detalles.clear();
    botones.clear();
    std::vector<nlohmann::json> registros;
    try {
        // Local state only (token files, stored configuration): no request.
        registros = GestorProveedores::obtener_instancia().listar_proveedores_disponibles();
    } catch (const std::exception&) {
        // If the records cannot be listed, the dialog stays usable with no cards instead of
        // letting the exception escape into Qt's event handling.
        registros.clear();
    }
    for (const nlohmann::json& registro : registros) {
        layout_tarjetas->addWidget(_construir_tarjeta_proveedor(registro));
    }
    layout_tarjetas->addStretch();
}

// Builds one card and records its frame, state label, detail label and button under the provider's
// id. Whether the account is linked is read once and decides the state colours, the first detail
// text, the button and its action.
QFrame* DialogoGestionCuentas::_construir_tarjeta_proveedor(const nlohmann::json& registro) {
    const QString id = texto(registro, "id");
    const QString descripcion = texto(registro, "descripcion");
    auto autenticado_it = registro.find("autenticado");
    // A missing or non-boolean field counts as not linked, so the card then offers to connect.
    const bool conectado = autenticado_it != registro.end() && autenticado_it->is_boolean() &&
                           autenticado_it->get<bool>();

    auto* tarjeta = new QFrame();
    // The name is set before the style is requested, because the style is built for that name. The
    // id keeps it distinct from card to card.
    tarjeta->setObjectName(QStringLiteral("Card_") + id);
    tarjeta->setStyleSheet(get_glass_style(tarjeta->objectName()));
    apply_shadow(tarjeta, 8, 2, 12);
    auto* fila = new QHBoxLayout(tarjeta);
    fila->setContentsMargins(16, 14, 16, 14);
    fila->setSpacing(14);

    auto* icono = new QLabel(tarjeta);
    icono->setFixedSize(36, 36);
    icono->setAlignment(Qt::AlignCenter);
    icono->setPixmap(Iconos::proveedor(id, 32).pixmap(32, 32));
    fila->addWidget(icono);

    auto* columna = new QVBoxLayout();
    columna->setSpacing(4);
    auto* fila_titulo = new QHBoxLayout();
    fila_titulo->setSpacing(8);
    auto* nombre = new QLabel(texto(registro, "nombre"), tarjeta);
    nombre->setTextFormat(Qt::PlainText);
    nombre->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    nombre->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(COLOR_TEXTO_PRIMARIO));
    auto* estado =
        new QLabel(conectado ? _t("cuentas_conectado") : _t("cuentas_no_vinculado"), tarjeta);
    estado->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 8, QFont::Bold));
    estado->setStyleSheet(
        conectado
            ? QStringLiteral("color: #34d399; background-color: rgba(52, 211, 153, 0.12); "
                             "border: 1px solid rgba(52, 211, 153, 0.45); border-radius: 4px; "
                             "padding: 2px 8px;")
            : QStringLiteral("color: #94a3b8; background-color: rgba(148, 163, 184, 0.12); "
                             "border: 1px solid rgba(148, 163, 184, 0.35); "
                             "border-radius: 4px; padding: 2px 8px;"));
    fila_titulo->addWidget(nombre);
    fila_titulo->addWidget(estado);
    fila_titulo->addStretch();
    columna->addLayout(fila_titulo);

    auto* detalle = crear_descripcion_cuenta(conectado ? TEXTO_CARGANDO : descripcion, tarjeta);
    // The profile line arrives later and may wrap once (a long address and
    // its quota): room for two lines is kept so the card never clips it.
    detalle->setMinimumHeight(detalle->fontMetrics().lineSpacing() * 2 + 2);
    columna->addWidget(detalle);
    fila->addLayout(columna, 1);

    QPushButton* boton = nullptr;
    if (conectado) {
        const QIcon icono_papelera = Iconos::trash(13, QStringLiteral("#dc2626"));
        boton = crear_boton_cuenta(_t("cuentas_btn_desvincular"), boton_secundario_style(), tarjeta,
                                   32, &icono_papelera, 13);
        // The id is captured by value: the record it came from is gone once the cards have been
        // built, long before the click.
        connect(boton, &QPushButton::clicked, this, [this, id] { desvincular_proveedor(id); });
    } else {
        const QIcon icono_enlace = Iconos::external_link(13, QStringLiteral("#ffffff"));
        boton = crear_boton_cuenta(_t("cuentas_btn_conectar"), boton_llamativo_style(), tarjeta, 32,
                                   &icono_enlace, 13);
        connect(boton, &QPushButton::clicked, this, [this, id] { conectar_proveedor(id); });
    }
    fila->addWidget(boton, 0, Qt::AlignVCenter);

    tarjetas.insert(id, tarjeta);
    estados.insert(id, estado);
    detalles.insert(id, detalle);
    botones.insert(id, boton);
    // The thread starts last, when the detail label it will write to exists. Cards that are not
    // linked keep the description and start no thread.
    if (conectado) {
        leer_perfil(id, descripcion, detalle);
    }
    return tarjeta;
}

// Starts a thread that reads one account's profile and replaces the loading text. Both signals are
// connected before start, so a quick answer is not lost. On an error the card shows the provider's
// description and no message box, since a failed read does not mean that the account was unlinked.
void DialogoGestionCuentas::leer_perfil(const QString& id, const QString& descripcion,
                                        QLabel* detalle) {
    auto* hilo = new HiloPerfilProveedor(id);
    // The label is the context: a card rebuilt or a dialog closed meanwhile
    // takes the connection with it.
    connect(hilo, &HiloPerfilProveedor::perfil_leido, detalle,
            [detalle, descripcion](const QString&, const QVariantMap& perfil) {
                detalle->setText(linea_detalle_cuenta(perfil, descripcion));
            });
    connect(
        hilo, &HiloPerfilProveedor::error, detalle,
        [detalle, descripcion](const QString&, const QString&) { detalle->setText(descripcion); });
    // The lambda gives the registry a way to cancel the read without knowing the thread's type.
    adoptar_hilo(registro_, hilo, [hilo] { hilo->cancelar(); });
    hilos_perfil_.append(hilo);
    hilo->start();
}

// The destination path belongs to the main window's Drive service, so without that window or
// service the method returns before asking for a file. Closing the file picker gives an empty path
// and changes nothing.
void DialogoGestionCuentas::elegir_cliente_google() {
    auto* ventana = qobject_cast<VentanaPrincipal*>(parentWidget());
    if (ventana == nullptr || ventana->drive() == nullptr) {
        return;
    }
    const QString archivo =
        QFileDialog::getOpenFileName(this, _t("cuentas_btn_cliente_google").trimmed(), QString(),
                                     QStringLiteral("JSON (*.json)"));
    if (archivo.isEmpty()) {
        return;
    }
    instalar_cliente_google(archivo.toStdString(), ventana->drive()->ruta_credenciales);
}

// Returns true only if the installed client is usable, and tells the user either way, with the
// client's own reason on failure. It does not start a sign-in or rebuild the cards.
bool DialogoGestionCuentas::instalar_cliente_google(const std::string& archivo,
                                                    const std::string& ruta_credenciales) {
    const ClienteGoogle cliente = ClienteGoogle::instalar(archivo, ruta_credenciales);
    if (!cliente.usable()) {
        mostrar_caja_mensaje(this, QMessageBox::Warning, _t("cuentas_cliente_google_titulo"),
                             QString::fromStdString(cliente.motivo));
        return false;
    }
    mostrar_caja_mensaje(this, QMessageBox::Information, _t("cuentas_cliente_google_titulo"),
                         _t("cuentas_cliente_google_hecho"));
    return true;
}

// Sends the click to the provider's own way of signing in. An id that matches none of the four has
// no effect.
void DialogoGestionCuentas::conectar_proveedor(const QString& id) {
    if (id == QLatin1String("google_drive")) {
        if (auto* ventana = qobject_cast<VentanaPrincipal*>(parentWidget())) {
            // The main window runs the Google sign-in, so this dialog closes straight away and
            // emits no cuenta_actualizada for it.
            ventana->iniciar_autenticacion_google();
        }
        accept();
        return;
    }
    if (id == QLatin1String("onedrive")) {
        conectar_onedrive();
        return;
    }
    if (id == QLatin1String("dropbox")) {
        DialogoConexionDropbox dialogo(this, registro_);
        // Acceptance alone is not enough: the cards are rebuilt only if the dialog also reports
        // that it saved data. The rebuild precedes the signal, so its receivers find the cards up
        // to date.
        if (dialogo.exec() == QDialog::Accepted && dialogo.datos_guardados) {
            cargar_tarjetas_proveedores();
            Q_EMIT cuenta_actualizada(id);
        }
        return;
    }
    if (id == QLatin1String("webdav")) {
        DialogoConfiguracionWebDAV dialogo(this, registro_);
        if (dialogo.exec() == QDialog::Accepted && dialogo.datos_guardados) {
            cargar_tarjetas_proveedores();
            Q_EMIT cuenta_actualizada(id);
        } else if (dialogo.hilo_verificacion && dialogo.hilo_verificacion->isRunning()) {
            // Cancelled mid-test: the test goes on, and its outcome still
            // decides what the card shows.
            connect(dialogo.hilo_verificacion, &HiloVerificacionWebDAV::exito, this,
                    [this, id](const QVariantMap&) {
                        cargar_tarjetas_proveedores();
                        Q_EMIT cuenta_actualizada(id);
                    });
            // A failed test redraws the cards from the stored state but announces no account
            // change.
            connect(dialogo.hilo_verificacion, &HiloVerificacionWebDAV::error, this,
                    [this](const QString&) { cargar_tarjetas_proveedores(); });
        }
    }
}

// Starts the sign-in and returns at once; the outcome arrives through al_codigo_dispositivo,
// al_exito_onedrive or al_error_onedrive. The previous thread is silenced and its code dialog
// closed first, so an old code is not left on screen beside the new one.
void DialogoGestionCuentas::conectar_onedrive() {
    // One sign-in at a time: a new click starts over with a new code.
    if (hilo_onedrive) {
        hilo_onedrive->disconnect(this);
        hilo_onedrive->cancelar();
    }
    cerrar_dialogo_codigo(false);
    auto* hilo = new HiloAutenticacionOneDrive();
    connect(hilo, &HiloAutenticacionOneDrive::codigo_dispositivo, this,
            &DialogoGestionCuentas::al_codigo_dispositivo);
    connect(hilo, &HiloAutenticacionOneDrive::exito, this,
            &DialogoGestionCuentas::al_exito_onedrive);
    connect(hilo, &HiloAutenticacionOneDrive::error, this,
            &DialogoGestionCuentas::al_error_onedrive);
    adoptar_hilo(registro_, hilo, [hilo] { hilo->cancelar(); });
    // Stored before the start, so the slots and the cancel handlers already refer to this thread
    // when its first signal arrives.
    hilo_onedrive = hilo;
    hilo->start();
}

void DialogoGestionCuentas::al_codigo_dispositivo(const QString& url, const QString& codigo) {
    // The address comes from Microsoft's answer: only an http(s) page opens.
    abrir_direccion_web(url);
    cerrar_dialogo_codigo(false);
    auto* dialogo = new DialogoCodigoOneDrive(url, codigo, this);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling the code ends the sign-in: nothing keeps polling for a code
    // the user gave up on.
    connect(dialogo, &QDialog::rejected, this, [this, dialogo] {
        // The comparison ties the cancellation to the dialog currently in use: one that has been
        // replaced cannot stop a newer sign-in.
        if (dialogo_codigo_onedrive == dialogo && hilo_onedrive) {
            hilo_onedrive->disconnect(this);
            hilo_onedrive->cancelar();
        }
    });
    dialogo_codigo_onedrive = dialogo;
    dialogo->show();
}

// Closes the code dialog, if there is one, without setting off the cancellation that a click on
// its cancel button causes. For that reason the member is cleared and the connection cut before
// reject, whose signal would otherwise reach the handler made in al_codigo_dispositivo. The flag
// only chooses the result the dialog reports.
void DialogoGestionCuentas::cerrar_dialogo_codigo(bool aceptado) {
    QPointer<DialogoCodigoOneDrive> dialogo = dialogo_codigo_onedrive;
    dialogo_codigo_onedrive = nullptr;
    if (dialogo) {
        dialogo->disconnect(this);
        if (aceptado) {
            dialogo->accept();
        } else {
            dialogo->reject();
        }
    }
}

// The message box waits for an answer, so it comes last: by then the code dialog is closed, the
// cards are current and the signal is out. The greeting uses the address when the profile has no
// name.
void DialogoGestionCuentas::al_exito_onedrive(const QVariantMap& perfil) {
    cerrar_dialogo_codigo(true);
    cargar_tarjetas_proveedores();
    Q_EMIT cuenta_actualizada(QStringLiteral("onedrive"));
    QString nombre = perfil.value(QStringLiteral("nombre")).toString();
    if (nombre.isEmpty()) {
        nombre = perfil.value(QStringLiteral("correo")).toString();
    }
    mostrar_caja_mensaje(this, QMessageBox::Information, _t("cuentas_onedrive_conectado"),
                         _t("cuentas_onedrive_exito").arg(nombre));
}

// The code dialog goes first, so the error is not shown beside a code that no longer leads
// anywhere. The cards are left as they are.
void DialogoGestionCuentas::al_error_onedrive(const QString& mensaje) {
    cerrar_dialogo_codigo(false);
    mostrar_caja_mensaje(this, QMessageBox::Critical, _t("cuentas_onedrive_error"),
                         _t("cuentas_onedrive_fallo") + mensaje);
}

// Unlinks an account after a confirmation, with "No" as the default so that a stray Enter keeps
// it. A provider that cannot be obtained ends the method before any question is asked.
void DialogoGestionCuentas::desvincular_proveedor(const QString& id) {
    std::shared_ptr<ProveedorNube> proveedor;
    try {
        proveedor = GestorProveedores::obtener_instancia().obtener_proveedor(id.toStdString());
    } catch (const std::exception&) {
        return;
    }
    if (!proveedor) {
        return;
    }
    const QString nombre = QString::fromStdString(proveedor->nombre_visual());
    const auto respuesta =
        mostrar_caja_mensaje(this, QMessageBox::Question, _t("cuentas_desvincular_titulo") + nombre,
                             _t("cuentas_desvincular_pregunta").arg(nombre),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (respuesta != QMessageBox::Yes) {
        return;
    }
    if (id == QLatin1String("google_drive")) {
        if (auto* ventana = qobject_cast<VentanaPrincipal*>(parentWidget())) {
            // The Google session is closed through the main window that also starts it. The
            // provider is called directly only when the parent is some other widget or none.
            ventana->cerrar_sesion_google();
        } else {
            proveedor->cerrar_sesion();
        }
    } else {
        // A sign-in still waiting for its code could succeed after the unlinking and link the
        // account again, so it is ended before the session is closed.
        if (id == QLatin1String("onedrive") && hilo_onedrive) {
            hilo_onedrive->disconnect(this);
            hilo_onedrive->cancelar();
        }
        proveedor->cerrar_sesion();
    }
    cargar_tarjetas_proveedores();
    Q_EMIT cuenta_actualizada(id);
}
