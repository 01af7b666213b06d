#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;

// The card of a toast, with its coloured band along the top edge.
class MarcoToastFrame : public QFrame {
    Q_OBJECT
  public:
    explicit MarcoToastFrame(bool es_error, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool es_error;
};

// The program's own desktop notification: a small card in the bottom-right
// corner of the primary screen that closes by itself. Only one is on screen at
// a time; a new one closes the one before. It never takes the keyboard focus.
// A closed toast deletes itself once control returns to the event loop.
class NotificacionFlotante : public QWidget {
    Q_OBJECT
  public:
    explicit NotificacionFlotante(const QString& mensaje, bool es_error = false,
                                  const QString& titulo = QStringLiteral("VelmoLark Enterprise"),
                                  QWidget* parent = nullptr, int duracion_ms = 4500);

    void mostrar();
    void animar_cierre();

    // The toast on screen, if any.
    static NotificacionFlotante* instancia_activa();

    // Restored and activated when the card is clicked; not a Qt parent.
    QPointer<QWidget> parent_app;
    int duracion_ms;
    bool es_error;
    MarcoToastFrame* marco = nullptr;
    QTimer* timer_autocierre = nullptr;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// What the main window calls. Every toast of the program carries this title.
NotificacionFlotante* mostrar_notificacion_flotante(const QString& mensaje, bool es_error = false,
                                                    const QString& titulo = QString(),
                                                    QWidget* parent = nullptr,
                                                    int duracion_ms = 4500);
