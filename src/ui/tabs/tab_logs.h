#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QPlainTextEdit;
class VentanaPrincipal;

// Fifth tab: the operations console. Every log line of the running program
// arrives here with the time of day; the console keeps the most recent
// MAXIMO_LINEAS lines, so a program left running for weeks stays small. It is
// never saved. A plain-text view with character formats: its line-by-line
// layout keeps each append cheap once the oldest lines start dropping, where
// a full rich-text layout would redo every line at each append.
class TabLogs : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MAXIMO_LINEAS = 10000;

    explicit TabLogs(VentanaPrincipal* parent);

    // Appends one line after the time of day and scrolls to it. The message
    // is shown exactly as given (no markup is interpreted).
    void agregar_log(const QString& mensaje);
    void copiar_logs();
    void limpiar_logs();
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();

    VentanaPrincipal* parent_window;
    QLabel* lbl_titulo = nullptr;
    QPushButton* btn_copiar = nullptr;
    QPushButton* btn_limpiar = nullptr;
    QPlainTextEdit* consola = nullptr;
};
