/*
 * Runs a message box on the stack and blocks until it is answered.
 */
#include "ui/caja_mensaje.h"

QMessageBox::StandardButton mostrar_caja_mensaje(QWidget* padre, QMessageBox::Icon icono,
                                                 const QString& titulo, const QString& texto,
                                                 QMessageBox::StandardButtons botones,
                                                 QMessageBox::StandardButton predeterminado) {
    QMessageBox caja(icono, titulo, texto, botones, padre);
    caja.setTextFormat(Qt::PlainText);
    // NoButton leaves the choice of default to QMessageBox.
    if (predeterminado != QMessageBox::NoButton) {
        caja.setDefaultButton(predeterminado);
    }
    // exec returns the pressed standard button as an int, hence the cast.
    return static_cast<QMessageBox::StandardButton>(caja.exec());
}
