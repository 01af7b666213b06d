/*
 * Builds the WebDAV account form, fills it with the connection the provider already holds and
 * checks new values on a worker thread. A press on the test button reads the three fields, passes
 * them through the empty, address and plain-http checks in that order, and only then starts the
 * thread. The thread answers through signals: progress goes straight to the status label, success
 * or failure to a slot that enables the button again. Success closes the dialog through accept(),
 * whereas cancelling goes through reject(), which first cuts those signal connections.
 */
#include "ui/components/dialogo_webdav.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "core/auth_multinube.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/navegador_sistema.h"
#include "services/proveedores/proveedor_webdav.h"
#include "ui/caja_mensaje.h"
#include "ui/components/piezas_dialogo_cuenta.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "utils/i18n.h"

namespace {

QLabel* etiqueta_campo(const QString& texto, QWidget* padre) {
    auto* etiqueta = new QLabel(texto, padre);
    etiqueta->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600;"));
    return etiqueta;
}

// `nombre` is the label above it, for a screen reader.
QLineEdit* campo(const QString& nombre, const QString& marcador, QWidget* padre) {
    auto* entrada = new QLineEdit(padre);
    entrada->setAccessibleName(nombre);
    entrada->setFixedHeight(34);
    entrada->setPlaceholderText(marcador);
    entrada->setStyleSheet(input_style());
    return entrada;
}

}  // namespace

bool es_http_sin_cifrar(const QString& url) {
    const QUrl direccion(url);
    if (direccion.scheme().toLower() != QLatin1String("http")) {
        return false;
    }
    const QString anfitrion = direccion.host().toLower();
    if (anfitrion == QLatin1String("localhost") ||
        anfitrion.endsWith(QLatin1String(".localhost"))) {
        return false;
    }
    const QHostAddress ip(anfitrion);
    return ip.isNull() || !ip.isLoopback();
}

// Keeps `registro` without owning it; it is used only when a test hands over its thread.
DialogoConfiguracionWebDAV::DialogoConfiguracionWebDAV(QWidget* parent, RegistroHilos* registro)
    : QDialog(parent), registro_(registro) {
    preparar_dialogo_cuenta(this, _t("webdav_titulo_ventana"), 500, 390, QStringLiteral("#ffffff"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    agregar_cabecera_cuenta(layout, this, Iconos::webdav(22, QStringLiteral("#0082c9")), 22,
                            _t("webdav_titulo"), 14);
    layout->addWidget(crear_descripcion_cuenta(_t("webdav_descripcion"), this));

    layout->addWidget(etiqueta_campo(_t("webdav_url"), this));
    input_url = campo(_t("webdav_url"), _t("webdav_url_placeholder"), this);
    layout->addWidget(input_url);
    layout->addWidget(etiqueta_campo(_t("webdav_usuario"), this));
    input_usuario = campo(_t("webdav_usuario"), _t("webdav_usuario_placeholder"), this);
    layout->addWidget(input_usuario);
    layout->addWidget(etiqueta_campo(_t("webdav_contrasena"), this));
    input_contrasena = campo(_t("webdav_contrasena"), _t("webdav_contrasena_placeholder"), this);
    input_contrasena->setEchoMode(QLineEdit::Password);
    layout->addWidget(input_contrasena);

    lbl_estado = new QLabel(this);
    // Progress text comes from the thread, so plain text makes any markup in it show literally.
    lbl_estado->setTextFormat(Qt::PlainText);
    lbl_estado->setWordWrap(true);
    lbl_estado->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 9));
    lbl_estado->setStyleSheet(QStringLiteral("color: #38bdf8; background: transparent;"));
    layout->addWidget(lbl_estado);
    layout->addStretch();

    auto* botones = new QHBoxLayout();
    botones->addStretch();
    btn_cancelar = crear_boton_cuenta(_t("btn_cancelar"), boton_secundario_style(), this);
    const QIcon icono_check = Iconos::check(14, QStringLiteral("#ffffff"));
    btn_guardar =
        crear_boton_cuenta(_t("webdav_probar"), boton_llamativo_style(), this, 34, &icono_check);
    // Enter in a field then starts the test.
    btn_guardar->setDefault(true);
    botones->addWidget(btn_cancelar);
    botones->addWidget(btn_guardar);
    layout->addLayout(botones);

    // What is stored shows as it is (the password masked).
    try {
        // The cast yields null when the provider is absent or of another type, and the form then
        // stays empty.
        if (auto webdav = std::dynamic_pointer_cast<ProveedorWebDAV>(
                GestorProveedores::obtener_instancia().obtener_proveedor("webdav"))) {
            const ProveedorWebDAV::Conexion guardada = webdav->conexion();
            if (!guardada.url_servidor.empty()) {
                input_url->setText(QString::fromStdString(guardada.url_servidor));
            }
            if (!guardada.usuario.empty()) {
                input_usuario->setText(QString::fromStdString(guardada.usuario));
            }
            if (!guardada.contrasena.empty()) {
                input_contrasena->setText(QString::fromStdString(guardada.contrasena));
            }
        }
    } catch (const std::exception&) {
        // An empty form is still a form.
    }

    connect(btn_cancelar, &QPushButton::clicked, this, &DialogoConfiguracionWebDAV::reject);
    connect(btn_guardar, &QPushButton::clicked, this,
            &DialogoConfiguracionWebDAV::probar_y_guardar);
}

// Runs on each press of the test button. Every early return comes before the button is disabled,
// so a refused input leaves the form ready for another try.
void DialogoConfiguracionWebDAV::probar_y_guardar() {
    const QString url = input_url->text().trimmed();
    const QString usuario = input_usuario->text().trimmed();
    const QString contrasena = input_contrasena->text().trimmed();
    // The fields were trimmed above, so one holding only spaces counts as empty.
    if (url.isEmpty() || usuario.isEmpty() || contrasena.isEmpty()) {
        mostrar_caja_mensaje(this, QMessageBox::Warning, _t("webdav_campos_requeridos"),
                             _t("webdav_campos_requeridos_desc"));
        return;
    }
    if (!es_direccion_web(url.toStdString())) {
        mostrar_caja_mensaje(this, QMessageBox::Warning, _t("webdav_url_no_valida"),
                             _t("webdav_url_no_valida_desc"));
        return;
    }
    // Asks only when the password would travel in the clear. No is the default button, and any
    // answer other than Yes stops here with nothing sent.
    if (es_http_sin_cifrar(url) &&
        mostrar_caja_mensaje(this, QMessageBox::Warning, _t("webdav_sin_cifrar"),
                             _t("webdav_sin_cifrar_desc"), QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes) {
        return;
    }

    // Disabled until one of the two result slots runs, so a second press cannot start a parallel
    // test.
    btn_guardar->setEnabled(false);
    lbl_estado->setText(_t("webdav_verificando"));
    // The thread gets copies of the trimmed texts and never reads the widgets, which belong to the
    // GUI thread.
    auto* hilo = new HiloVerificacionWebDAV(url, usuario, contrasena, QStringLiteral("webdav"));
    // The receiver here is the label, not the dialog, so reject() has to disconnect it separately.
    connect(hilo, &HiloVerificacionWebDAV::progreso, lbl_estado, &QLabel::setText);
    connect(hilo, &HiloVerificacionWebDAV::exito, this,
            &DialogoConfiguracionWebDAV::on_exito_verificacion);
    connect(hilo, &HiloVerificacionWebDAV::error, this,
            &DialogoConfiguracionWebDAV::on_error_verificacion);
    // Signals are connected and the thread is handed over before start(), so no early report is
    // missed and its ownership is settled before it runs.
    adoptar_hilo(registro_, hilo);
    // A QPointer, so it turns null by itself once the thread object is deleted and reject() can
    // test it.
    hilo_verificacion = hilo;
    hilo->start();
}

void DialogoConfiguracionWebDAV::on_exito_verificacion(const QVariantMap& perfil) {
    btn_guardar->setEnabled(true);
    // Set before the message box, so it already holds while the user reads the message and when
    // accept() returns control to the caller.
    datos_guardados = true;
    mostrar_caja_mensaje(this, QMessageBox::Information, _t("webdav_exito"),
                         _t("webdav_exito_servidor") + input_url->text().trimmed() +
                             _t("webdav_exito_usuario") +
                             perfil.value(QStringLiteral("nombre")).toString());
    // Ends the dialog without passing through reject(), so the signals are not cut on this path.
    accept();
}

// Leaves the dialog open with the typed values in place, so the user can correct them and test
// again.
void DialogoConfiguracionWebDAV::on_error_verificacion(const QString& mensaje) {
    btn_guardar->setEnabled(true);
    // Removes the last progress text, which would otherwise suggest that the test is still
    // running.
    lbl_estado->clear();
    mostrar_caja_mensaje(this, QMessageBox::Critical, _t("webdav_error"),
                         _t("webdav_error_desc") + mensaje);
}

// Cancel, Escape and the window's close button all end up here, since QDialog turns the last two
// into reject().
void DialogoConfiguracionWebDAV::reject() {
    // The test goes on in the registry; what it reports is no longer this
    // dialog's to show.
    if (hilo_verificacion) {
        // Two calls are needed because each one covers a single receiver: this one drops the
        // success and error slots, the next one the progress text.
        hilo_verificacion->disconnect(this);
        hilo_verificacion->disconnect(lbl_estado);
    }
    QDialog::reject();
}
