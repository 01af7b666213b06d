#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class VentanaPrincipal;

// Fifth tab: the operations console.
class TabLogs : public QWidget {
    Q_OBJECT
  public:
    explicit TabLogs(VentanaPrincipal* parent);

    // Appends one line after the time of day.
    void agregar_log(const QString& mensaje);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();

    VentanaPrincipal* parent_window;
    QPlainTextEdit* consola = nullptr;

  private:
    QLabel* lbl_titulo = nullptr;
};
