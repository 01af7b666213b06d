#pragma once

#include <QString>
#include <QWidget>

class CircularProgress;
class QLabel;
class QPushButton;
class TarjetaConFranjaSuperior;
class TarjetaMetrica;
class VentanaPrincipal;

// Fourth tab: the running sync's status line, ring and figures. It computes
// nothing: the run control feeds it from the engine's signals.
class TabProgreso : public QWidget {
    Q_OBJECT
  public:
    explicit TabProgreso(VentanaPrincipal* parent);

    void reset();
    void actualizar_estadisticas(int procesados, int total, qint64 bytes_totales);
    void actualizar_velocidad_y_eta(double velocidad_bps, double segundos_eta);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);
    bool bloqueado() const { return _bloqueado; }

    // The status line's colour; the rest of its style never changes.
    void establecer_color_estado(const QString& color);
    QString color_estado() const { return color_estado_; }
    // Items that failed in the last run, shown under the figures until the
    // next run starts; 0 shows the usual line.
    void mostrar_fallos(int cantidad);

    VentanaPrincipal* parent_window;
    QLabel* lbl_titulo = nullptr;
    QPushButton* btn_sync_ahora = nullptr;
    TarjetaConFranjaSuperior* card_progreso = nullptr;
    QLabel* lbl_archivo = nullptr;
    CircularProgress* progress_ring = nullptr;
    TarjetaMetrica* card_velocidad = nullptr;
    TarjetaMetrica* card_eta = nullptr;
    TarjetaMetrica* card_elementos = nullptr;
    QLabel* lbl_estadisticas = nullptr;

  private:
    void aplicar_estilo_estadisticas();

    bool _bloqueado = false;
    QString color_estado_ = QStringLiteral("#7085DE");
    int fallos_ = 0;
};
