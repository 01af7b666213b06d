#pragma once

#include <QWidget>

// The window background: a vertical gradient in the colours of the active
// theme. It reads the theme at every paint, so a repaint after a switch is
// all it needs.
class BackgroundWidget : public QWidget {
    Q_OBJECT
  public:
    explicit BackgroundWidget(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
