#pragma once

#include <QFrame>
#include <QString>

// A card with a thin accent stripe along its top edge. The card's fill and
// border come from a style sheet and so stay as they were until
// actualizar_estilo is called after a theme switch; the stripe is painted from
// the active palette at every repaint.
class TarjetaConFranjaSuperior : public QFrame {
    Q_OBJECT
  public:
    explicit TarjetaConFranjaSuperior(
        QWidget* parent = nullptr,
        const QString& nombre_objeto = QStringLiteral("TarjetaConFranja"));

    QString get_stylesheet() const;
    void actualizar_estilo();

  protected:
    void paintEvent(QPaintEvent* event) override;
};
