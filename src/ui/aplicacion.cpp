/*
 * Puts a catch-all around Qt's event delivery and installs the application-wide look. The style
 * sheet names only QMessageBox and its children, so other widgets get nothing from it but the
 * font.
 */
#include "ui/aplicacion.h"

#include <QFont>

#include "ui/fuentes.h"
#include "utils/reporte_fallos.h"

const char* const ESTILO_CUADROS_MENSAJE =
    "QMessageBox { background-color: #0f172a; border: 1px solid rgba(255, 255, 255, 0.2); "
    "border-radius: 12px; }\n"
    "QMessageBox QLabel { color: #ffffff; background: transparent; border: none; "
    "font-family: 'Segoe UI', 'Tahoma', sans-serif; font-size: 13px; }\n"
    "QMessageBox QPushButton { background-color: #38bdf8; color: #0f172a; border: none; "
    "border-radius: 14px; font-family: 'Segoe UI', 'Tahoma', sans-serif; font-size: 12px; "
    "font-weight: bold; padding: 8px 24px; min-width: 75px; min-height: 18px; "
    "margin-top: 10px; }\n"
    "QMessageBox QPushButton:hover { background-color: #7dd3fc; }\n";

AplicacionVelmoLark::AplicacionVelmoLark(int& argc, char** argv) : QApplication(argc, argv) {}

bool AplicacionVelmoLark::notify(QObject* receptor, QEvent* evento) {
    try {
        // The handler runs inside this call, so whatever it throws surfaces here before it can
        // unwind through Qt's event loop.
        return QApplication::notify(receptor, evento);
    } catch (...) {
        // The call takes no argument: the exception is current only inside this catch block.
        reportar_excepcion_actual();
    }
    return false;
}

void aplicar_estilo_global(QApplication& aplicacion) {
    aplicacion.setStyleSheet(QString::fromUtf8(ESTILO_CUADROS_MENSAJE));
    QApplication::setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 10));
}
