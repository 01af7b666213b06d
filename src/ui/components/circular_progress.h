#pragma once

#include <QWidget>

class QPropertyAnimation;

// The progress ring of the Progress tab: a track, an arc that runs clockwise
// from twelve o'clock and the percentage in its centre. A new value is not
// jumped to: the drawn value glides there from wherever it is at that moment.
class CircularProgress : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double valor_animado READ valor_animado WRITE set_valor_animado)
  public:
    explicit CircularProgress(QWidget* parent = nullptr, int diametro = 220, int grosor_barra = 14);

    // Clamped to 0-100.
    void set_value(int valor);

    int valor_objetivo() const { return valor_objetivo_; }
    double valor_animado() const { return valor_animado_; }
    // Writing the drawn value repaints the ring.
    void set_valor_animado(double valor);
    int grosor_barra() const { return grosor_barra_; }
    // A run that left items behind is not a success at any percentage: the
    // arc is drawn in the failure colour until the next run starts.
    void establecer_con_fallos(bool con_fallos);
    bool con_fallos() const { return con_fallos_; }
    QPropertyAnimation* animacion() const { return animacion_; }

    // The arc's span in sixteenths of a degree, negative (clockwise), for a
    // drawn value; the arc turns green from this value up.
    static int span_arco(double valor);
    static constexpr double UMBRAL_COMPLETO = 99.5;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int valor_objetivo_ = 0;
    double valor_animado_ = 0.0;
    int grosor_barra_;
    bool con_fallos_ = false;
    QPropertyAnimation* animacion_ = nullptr;
};
