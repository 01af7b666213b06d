/*
 * Shows a sign-in code with buttons to copy it, to open the verification page again and to cancel.
 * The constructor stores the address and the code in constant members, builds the layout from top
 * to bottom and copies the code as its last step. The buttons later work from those same two
 * members. Nothing here polls or learns how the sign-in ended, so the owner of the dialog has to
 * close it, and cancelling only rejects it.
 */
#include "ui/components/dialogo_codigo_onedrive.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/components/piezas_dialogo_cuenta.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/styles.h"
#include "utils/i18n.h"

DialogoCodigoOneDrive::DialogoCodigoOneDrive(const QString& url, const QString& codigo,
                                             QWidget* parent)
    : QDialog(parent), url_verificacion(url), user_code(codigo) {
    preparar_dialogo_cuenta(this, _t("onedrive_titulo_ventana"), 560, 390,
                            QStringLiteral("#ffffff"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 26, 28, 24);
    layout->setSpacing(14);

    agregar_cabecera_cuenta(layout, this, Iconos::onedrive(24, QStringLiteral("#0078d4")), 24,
                            _t("onedrive_titulo"), 14);
    layout->addWidget(crear_descripcion_cuenta(_t("onedrive_descripcion"), this));

    auto* tarjeta = new QFrame(this);
    tarjeta->setObjectName(QStringLiteral("TarjetaCodigoOneDrive"));
    tarjeta->setStyleSheet(
        QStringLiteral("QFrame#TarjetaCodigoOneDrive { background-color: rgba(0, 120, 212, 0.10); "
                       "border: 1px solid rgba(0, 120, 212, 0.35); border-radius: 8px; }"));
    auto* fila_codigo = new QHBoxLayout(tarjeta);
    fila_codigo->setContentsMargins(20, 12, 20, 12);
    // The code comes from Microsoft's answer: shown as text, never as markup.
    lbl_codigo = new QLabel(user_code, tarjeta);
    lbl_codigo->setTextFormat(Qt::PlainText);
    lbl_codigo->setAlignment(Qt::AlignCenter);
    // Lets the user select the code by hand, which still works when the clipboard is not
    // available.
    lbl_codigo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont fuente_codigo = fuente_monoespaciada(20);
    fuente_codigo.setBold(true);
    // Two extra pixels between characters make the code easier to read off and type on another
    // device.
    fuente_codigo.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    lbl_codigo->setFont(fuente_codigo);
    lbl_codigo->setStyleSheet(QStringLiteral("color: #38bdf8; background: transparent;"));
    const QIcon icono_check = Iconos::check(14, QStringLiteral("#ffffff"));
    btn_copiar = crear_boton_cuenta(_t("onedrive_copiar"), boton_llamativo_style(), tarjeta, 34,
                                    &icono_check);
    fila_codigo->addWidget(lbl_codigo, 1);
    fila_codigo->addWidget(btn_copiar);
    layout->addWidget(tarjeta);

    // The notice can say that the code is copied from the start, because the constructor copies it
    // before the dialog is shown.
    lbl_aviso_copiado = new QLabel(_t("onedrive_copiado"), this);
    lbl_aviso_copiado->setWordWrap(true);
    lbl_aviso_copiado->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 9));
    lbl_aviso_copiado->setStyleSheet(QStringLiteral("color: #22c55e; background: transparent;"));
    layout->addWidget(lbl_aviso_copiado);

    progreso = new QProgressBar(this);
    // An equal minimum and maximum put the bar in Qt's busy mode, which moves without showing a
    // percentage: the length of the wait is not known.
    progreso->setRange(0, 0);
    progreso->setTextVisible(false);
    progreso->setFixedHeight(4);
    progreso->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: rgba(0, 120, 212, 0.12); border: none; "
                       "border-radius: 2px; }"
                       "QProgressBar::chunk { background-color: #0078d4; border-radius: 2px; }"));
    layout->addWidget(progreso);
    layout->addWidget(crear_descripcion_cuenta(_t("onedrive_esperando"), this));
    layout->addStretch();

    auto* botones = new QHBoxLayout();
    botones->addStretch();
    // The highlighted button is pale: a white icon would vanish on it.
    const QIcon icono_enlace = Iconos::external_link(
        14, obtener_paleta_activa().value(QStringLiteral("azul_destacado_texto"),
                                          QStringLiteral("#4B5DB7")));
    btn_reabrir = crear_boton_cuenta(_t("onedrive_reabrir"), boton_destacado_style(), this, 34,
                                     &icono_enlace);
    btn_cancelar = crear_boton_cuenta(_t("btn_cancelar"), boton_secundario_style(), this);
    botones->addWidget(btn_reabrir);
    botones->addWidget(btn_cancelar);
    layout->addLayout(botones);

    connect(btn_copiar, &QPushButton::clicked, this, [this] {
        copiar_codigo();
        // The wording changes after a click on the button; with the first text left in place, the
        // click would seem to do nothing.
        lbl_aviso_copiado->setText(_t("onedrive_copiado_otra_vez"));
    });
    connect(btn_reabrir, &QPushButton::clicked, this, &DialogoCodigoOneDrive::reabrir_navegador);
    connect(btn_cancelar, &QPushButton::clicked, this, &QDialog::reject);

    copiar_codigo();
}

// Replaces whatever the clipboard held. It runs once from the constructor and again for each click
// on the copy button.
void DialogoCodigoOneDrive::copiar_codigo() {
    if (QClipboard* portapapeles = QApplication::clipboard()) {
        portapapeles->setText(user_code);
    }
}

// Takes the same route as the first opening by the accounts dialog, so both treat the address
// alike. The code stays valid for the page because neither member can change.
void DialogoCodigoOneDrive::reabrir_navegador() {
    abrir_direccion_web(url_verificacion);
}
