#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>

class QLabel;

// A metric card of the Progress tab: an optional icon box, a small title and
// a large value in the card's accent colour.
class TarjetaMetrica : public QFrame {
    Q_OBJECT
  public:
    explicit TarjetaMetrica(const QString& titulo,
                            const QString& valor_inicial = QStringLiteral("-"),
                            const QIcon& icono = QIcon(),
                            const QString& color_acento = QStringLiteral("#7085DE"),
                            QWidget* parent = nullptr);

    void set_valor(const QString& texto);
    void set_titulo(const QString& texto);
    void set_color_acento(const QString& color);
    QString color_acento() const { return color_acento_; }
    QString valor() const;
    QString titulo() const;
    void refrescar_estilos_tema();

  private:
    QString estilo_titulo() const;
    QString estilo_valor() const;

    QString color_acento_;
    QLabel* lbl_icono = nullptr;
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_valor = nullptr;
};
