#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A modal message box whose text is always shown as plain text: messages often
// carry what a server or a user wrote (an error body, a folder name), and the
// automatic rich-text detection of QMessageBox would render markup in them.
QMessageBox::StandardButton mostrar_caja_mensaje(
    QWidget* padre, QMessageBox::Icon icono, const QString& titulo, const QString& texto,
    QMessageBox::StandardButtons botones = QMessageBox::Ok,
    QMessageBox::StandardButton predeterminado = QMessageBox::NoButton);
