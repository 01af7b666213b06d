/*
 * Builds the Dropbox connection dialog and runs its two steps: opening the authorization page,
 * then validating what the user pastes back. abrir_autorizacion only sends the user to the
 * browser; nothing is stored until the pasted text goes through _guardar_token_manual. That method
 * hands the text to a worker thread, whose single bool comes back to al_terminar_vinculacion.
 * hilo_vinculacion is the shared state: while it is set an attempt is running, so further
 * submissions are ignored and reject detaches from it.
 */
#include "ui/components/dialogo_dropbox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "core/auth_multinube.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "ui/caja_mensaje.h"
#include "ui/components/piezas_dialogo_cuenta.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "utils/i18n.h"

// Widgets hang from the dialog or from the card through Qt parenting, so nothing here is deleted
// by hand. The registry pointer is only kept for adopting the worker later.
DialogoConexionDropbox::DialogoConexionDropbox(QWidget* parent, RegistroHilos* registro)
    : QDialog(parent), registro_(registro) {
    preparar_dialogo_cuenta(this, _t("dropbox_titulo"), 540, 420, QStringLiteral("#ffffff"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);

    agregar_cabecera_cuenta(layout, this, Iconos::dropbox(24, QStringLiteral("#0061ff")), 24,
                            _t("dropbox_titulo"), 14);
    layout->addWidget(crear_descripcion_cuenta(_t("dropbox_descripcion"), this));

    auto* tarjeta = new QFrame(this);
    tarjeta->setObjectName(QStringLiteral("TarjetaNavegadorDropbox"));
    // The selector names the card because QLabel derives from QFrame: a plain QFrame rule would
    // also draw the border around the labels inside it.
    tarjeta->setStyleSheet(
        QStringLiteral("QFrame#TarjetaNavegadorDropbox { background-color: rgba(0, 97, 255, 0.08); "
                       "border: 1px solid rgba(0, 97, 255, 0.25); border-radius: 8px; }"));
    auto* columna = new QVBoxLayout(tarjeta);
    columna->setContentsMargins(18, 14, 18, 14);
    columna->setSpacing(10);
    auto* titulo = new QLabel(_t("dropbox_navegador_titulo"), tarjeta);
    titulo->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    columna->addWidget(titulo);
    columna->addWidget(crear_descripcion_cuenta(_t("dropbox_navegador_desc"), tarjeta));
    const QIcon icono_enlace = Iconos::external_link(14, QStringLiteral("#ffffff"));
    btn_navegador = crear_boton_cuenta(_t("dropbox_abrir_navegador"), boton_llamativo_style(),
                                       tarjeta, 36, &icono_enlace);
    columna->addWidget(btn_navegador);
    layout->addWidget(tarjeta);

    layout->addWidget(crear_descripcion_cuenta(_t("dropbox_token_pregunta"), this));
    auto* fila_token = new QHBoxLayout();
    fila_token->setSpacing(10);
    input_token = new QLineEdit(this);
    input_token->setFixedHeight(34);
    input_token->setStyleSheet(input_style());
    input_token->setPlaceholderText(_t("dropbox_token_placeholder"));
    input_token->setAccessibleName(_t("dropbox_token_placeholder"));
    btn_vincular = crear_boton_cuenta(_t("dropbox_vincular"), boton_secundario_style(), this);
    fila_token->addWidget(input_token, 1);
    fila_token->addWidget(btn_vincular);
    layout->addLayout(fila_token);
    layout->addStretch();

    auto* pie = new QHBoxLayout();
    pie->addStretch();
    btn_cerrar = crear_boton_cuenta(_t("btn_cerrar"), boton_secundario_style(), this);
    pie->addWidget(btn_cerrar);
    layout->addLayout(pie);

    connect(btn_navegador, &QPushButton::clicked, this,
            &DialogoConexionDropbox::abrir_autorizacion);
    connect(btn_vincular, &QPushButton::clicked, this,
            &DialogoConexionDropbox::_guardar_token_manual);
    // Enter in the field and the button share one slot, so the slot itself has to cope with a
    // repeated submission.
    connect(input_token, &QLineEdit::returnPressed, this,
            &DialogoConexionDropbox::_guardar_token_manual);
    connect(btn_cerrar, &QPushButton::clicked, this, &DialogoConexionDropbox::reject);
}

// The cast is needed because url_autorizacion is called on the concrete Dropbox type. If the
// manager returns nothing, or another type, url stays empty just as it does after an exception.
void DialogoConexionDropbox::abrir_autorizacion() {
    // The provider's own address carries a fresh PKCE challenge and keeps its
    // verifier: the code Dropbox shows afterwards can only be exchanged with it.
    QString url;
    try {
        if (auto dropbox = std::dynamic_pointer_cast<ProveedorDropbox>(
                GestorProveedores::obtener_instancia().obtener_proveedor("dropbox"))) {
            url = QString::fromStdString(dropbox->url_autorizacion());
        }
    } catch (const std::exception&) {
        url.clear();
    }
    abrir_direccion_web(url);
    mostrar_caja_mensaje(this, QMessageBox::Information, _t("dropbox_autorizacion"),
                         _t("dropbox_autorizacion_desc"));
}

// Takes one attempt at a time: a live hilo_vinculacion makes the call return at once, and blank
// text stops before any thread exists.
void DialogoConexionDropbox::_guardar_token_manual() {
    if (hilo_vinculacion) {
        return;
    }
    const QString texto = input_token->text().trimmed();
    if (texto.isEmpty()) {
        mostrar_caja_mensaje(this, QMessageBox::Warning, _t("dropbox_token_vacio"),
                             _t("dropbox_token_vacio_desc"));
        return;
    }
    // Both controls stay locked until al_terminar_vinculacion unlocks them, so the text on screen
    // remains the one being checked.
    btn_vincular->setEnabled(false);
    input_token->setEnabled(false);
    auto* hilo = new HiloVinculacionDropbox(texto);
    // Connected before start so that a quick result cannot be missed.
    connect(hilo, &HiloVinculacionDropbox::terminado, this,
            &DialogoConexionDropbox::al_terminar_vinculacion);
    adoptar_hilo(registro_, hilo);
    hilo_vinculacion = hilo;
    hilo->start();
}

// Clears the pointer and unlocks the controls first, whatever the outcome, so that a refused code
// can be corrected and sent again. Only success closes the dialog; after a failure it stays open
// with the pasted text still in the field.
void DialogoConexionDropbox::al_terminar_vinculacion(bool aceptado) {
    hilo_vinculacion = nullptr;
    btn_vincular->setEnabled(true);
    input_token->setEnabled(true);
    if (aceptado) {
        // Set before accept, so code that resumes when the dialog closes already reads the final
        // value.
        datos_guardados = true;
        mostrar_caja_mensaje(this, QMessageBox::Information, _t("dropbox_vinculado"),
                             _t("dropbox_vinculado_desc"));
        accept();
        return;
    }
    mostrar_caja_mensaje(this, QMessageBox::Critical, _t("dropbox_token_invalido"),
                         _t("dropbox_token_invalido_desc"));
}

// Escape and the window's close button arrive here too, as QDialog routes them through reject. The
// worker is not stopped, only disconnected from this dialog.
void DialogoConexionDropbox::reject() {
    if (hilo_vinculacion) {
        hilo_vinculacion->disconnect(this);
    }
    QDialog::reject();
}
