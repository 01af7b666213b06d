#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QIcon;
class QLabel;
class QPushButton;
class QWidget;

// The pieces the accounts dialog and the three connection dialogs share: the
// themed dialog sheet, the header with the service's icon, the wrapped
// description and the buttons.

// Fixed size, no context-help button, background by theme (`fondo_claro` in
// the light theme, #18181b in the dark one), labels in the primary text
// colour and the interface's font stack.
void preparar_dialogo_cuenta(QDialog* dialogo, const QString& titulo, int ancho, int alto,
                             const QString& fondo_claro);

// The service's icon beside a title (Segoe UI Variable Display, semibold),
// added to `layout`. Returns the title label.
QLabel* agregar_cabecera_cuenta(QBoxLayout* layout, QWidget* padre, const QIcon& icono,
                                int tamano_icono, const QString& titulo, int puntos);

// Segoe UI 9 in the secondary text colour, wrapped, shown as plain text.
QLabel* crear_descripcion_cuenta(const QString& texto, QWidget* padre);

// A button of `alto` pixels with the pointing-hand cursor, the given sheet and,
// when `icono` is not null, an icon of `tamano_icono` pixels.
QPushButton* crear_boton_cuenta(const QString& texto, const QString& estilo, QWidget* padre,
                                int alto = 34, const QIcon* icono = nullptr, int tamano_icono = 14);

// Opens an address in the browser only when it is an http(s) address (it may
// come from a server's answer). False when refused or not opened.
bool abrir_direccion_web(const QString& url);
