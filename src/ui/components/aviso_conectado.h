#pragma once

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QSvgRenderer;
class QTimer;

// The card of the notice, with its accent line along the top edge.
class TarjetaConectadoFrame : public QFrame {
    Q_OBJECT
  public:
    explicit TarjetaConectadoFrame(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The program's emblem in a soft circle. The emblem comes from the assets
// folder; without the file a cloud with a check mark is drawn instead, so the
// notice never shows an empty circle.
class WidgetEmblemaCircular : public QWidget {
    Q_OBJECT
  public:
    explicit WidgetEmblemaCircular(QWidget* parent = nullptr);

    bool usa_archivo() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSvgRenderer* renderer = nullptr;
};

// The short confirmation shown after an interactive Google sign-in: a
// frameless card over the window that counts down and closes by itself.
// Closing hides it; the window keeps the last one it showed. Its texts are
// fixed and it keeps its light colours in both themes.
class VentanaAvisoConectado : public QDialog {
    Q_OBJECT
  public:
    explicit VentanaAvisoConectado(QWidget* parent = nullptr, const QString& correo = QString(),
                                   int duracion_ms = 2500);

    // The description as rich text, with the address escaped.
    static QString texto_descripcion(const QString& correo);

    int duracion_total_ms;
    int tiempo_restante_ms;
    const int intervalo_ms = 40;
    QTimer* timer = nullptr;
    TarjetaConectadoFrame* card = nullptr;
    WidgetEmblemaCircular* emblema = nullptr;
    QLabel* lbl_insignia = nullptr;
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_descripcion = nullptr;
    QProgressBar* barra_progreso = nullptr;
    QLabel* lbl_contador = nullptr;
    QPushButton* btn_cerrar = nullptr;

  public Q_SLOTS:
    // One step of the countdown; the timer calls it every `intervalo_ms`.
    void _actualizar_cuenta_regresiva();

  protected:
    void hideEvent(QHideEvent* event) override;
};
