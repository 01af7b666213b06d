#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;
class QPushButton;
class QTextEdit;

// Fifth tab: the operations console. Every log line of the running program
// arrives here with the time of day. It keeps the most recent `maximo_lineas`
// lines, so a program left running for weeks stays small; it is never saved.
// The oldest lines go in batches of MARGEN_LINEAS: dropping the first line
// makes the view lay out every line again, once per batch instead of once per
// new line. Lines that arrive in a burst (a run writes one per file) are
// shown together, at most every INTERVALO_MS: the first of a quiet spell at
// once, so the window's event loop never spends a run laying out lines.
class TabLogs : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MAXIMO_LINEAS = 10000;
    static constexpr int MARGEN_LINEAS = 500;
    static constexpr int INTERVALO_MS = 100;

    explicit TabLogs(QWidget* parent = nullptr);

    // Appends one line after the time of day and scrolls to it. The message
    // is shown exactly as given (no markup is interpreted).
    void agregar_log(const QString& mensaje);
    // Shows the lines still held back; the text of the console with them.
    void volcar_pendientes();
    QString texto();
    void copiar_logs();
    void limpiar_logs();
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();

    // Lines kept; at most MARGEN_LINEAS more are shown before a trim.
    int maximo_lineas = MAXIMO_LINEAS;
    QLabel* lbl_titulo = nullptr;
    QPushButton* btn_copiar = nullptr;
    QPushButton* btn_limpiar = nullptr;
    QTextEdit* consola = nullptr;

  Q_SIGNALS:
    void aviso(const QString& texto);

  private:
    // Each line with its time of arrival, not of display.
    QStringList pendientes_;
    QTimer* temporizador_ = nullptr;
    QElapsedTimer desde_volcado_;
};
