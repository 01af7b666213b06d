#pragma once

#include <QWidget>

class CircularProgress;
class QLabel;
class QPushButton;
class VentanaPrincipal;

// Fourth tab: the running sync's status line, ring and figures. It computes
// nothing: the run control feeds it.
class TabProgreso : public QWidget {
    Q_OBJECT
  public:
    explicit TabProgreso(VentanaPrincipal* parent);

    void reset();
    // The ring's percentage.
    void establecer_progreso(int porcentaje);
    void actualizar_estadisticas(int procesados, int total, qint64 bytes);
    void actualizar_velocidad_y_eta(double velocidad, double segundos);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);

    VentanaPrincipal* parent_window;
    CircularProgress* progress_ring = nullptr;
    QLabel* lbl_archivo = nullptr;
    QPushButton* btn_sync_ahora = nullptr;

  private:
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_cifras = nullptr;
    int porcentaje_ = 0;
};
