#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QTimer;
class QPushButton;
class QPlainTextEdit;

// Fifth tab: the operations console. Every log line of the running program
// arrives here with the time of day. It keeps the most recent lines
// (MAXIMO_LINEAS unless changed), so a program left running for weeks stays
// small; it is never saved. A plain-text view lays out only what is on screen
// and drops its oldest lines without laying out the rest again. Lines that
// arrive in a burst (a run writes one per file) are shown together, at most
// every INTERVALO_MS: the first of a quiet spell at once, so the window's
// event loop never spends a run laying out lines.
class TabLogs : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MAXIMO_LINEAS = 10000;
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

    void establecer_maximo_lineas(int lineas);
    int maximo_lineas() const { return maximo_lineas_; }
    QLabel* lbl_titulo = nullptr;
    QPushButton* btn_copiar = nullptr;
    QPushButton* btn_limpiar = nullptr;
    QPlainTextEdit* consola = nullptr;

  Q_SIGNALS:
    void aviso(const QString& texto);

  private:
    int maximo_lineas_ = MAXIMO_LINEAS;
    // Each line with its time of arrival (not of display).
    std::vector<std::pair<QString, QString>> pendientes_;
    QTimer* temporizador_ = nullptr;
    QElapsedTimer desde_volcado_;
};
