#pragma once

#include <QApplication>

// The program's application object: an exception that escapes an event
// handler is reported to "crash.log" and abandons that handler only, so the
// event loop and the window go on.
class AplicacionVelmoLark : public QApplication {
    Q_OBJECT
  public:
    AplicacionVelmoLark(int& argc, char** argv);

    bool notify(QObject* receptor, QEvent* evento) override;
};

// The application-wide message-box style (always dark, whatever the theme)
// and font.
extern const char* const ESTILO_CUADROS_MENSAJE;
void aplicar_estilo_global(QApplication& aplicacion);
