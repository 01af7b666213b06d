#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "core/engine.h"

class CircularProgress;
class QLabel;
class QPushButton;
class QTreeWidget;
class TarjetaConFranjaSuperior;
class TarjetaMetrica;

// Fourth tab: the running sync's status line, ring and figures, and after a
// run the items it could not bring to Drive with their cause. It computes
// nothing and starts nothing: the window tells it what a run is doing and
// hears from it what the user asked for.
class TabProgreso : public QWidget {
    Q_OBJECT
  public:
    explicit TabProgreso(QWidget* parent = nullptr);

    // A run has started: figures back to zero, the last run's failures gone,
    // and the controls belong to the run until `mostrar_final`.
    void mostrar_inicio();
    // The engine's status line. A paused run keeps saying it is paused: the
    // engine announces its next phase even while it waits there.
    void mostrar_estado(const QString& texto);
    void mostrar_pausa(bool en_pausa);
    void establecer_progreso(int porcentaje);
    void actualizar_estadisticas(int procesados, int total, qint64 bytes_totales);
    void actualizar_velocidad_y_eta(double velocidad_bps, double segundos_eta);

    enum class Final { Completa, Detenida, Interrumpida };
    // How the run ended. A completed run with failed items is shown as not
    // successful and lists them; a stopped run keeps the engine's words.
    void mostrar_final(Final final, const std::vector<FalloElemento>& fallos);

    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    // Locked means that no Google account is linked.
    void establecer_bloqueado(bool bloqueado);
    bool bloqueado() const { return _bloqueado; }

    QString color_estado() const { return color_estado_; }
    // The local paths the retry button would send again.
    QStringList rutas_para_reintentar() const;

    QLabel* lbl_titulo = nullptr;
    QPushButton* btn_sync_ahora = nullptr;
    TarjetaConFranjaSuperior* card_progreso = nullptr;
    QLabel* lbl_archivo = nullptr;
    CircularProgress* progress_ring = nullptr;
    TarjetaMetrica* card_velocidad = nullptr;
    TarjetaMetrica* card_eta = nullptr;
    TarjetaMetrica* card_elementos = nullptr;
    QLabel* lbl_estadisticas = nullptr;
    QTreeWidget* lista_fallos = nullptr;
    QPushButton* btn_reintentar = nullptr;

  Q_SIGNALS:
    void sincronizar_pedido();
    // A pass over just these local paths.
    void reintentar_fallidos_pedido(const QStringList& rutas);

  private:
    void establecer_color_estado(const QString& color);
    void aplicar_estilo_estadisticas();
    void llenar_lista_fallos();
    void actualizar_botones();

    bool _bloqueado = false;
    bool en_curso_ = false;
    bool en_pausa_ = false;
    QString color_estado_;
    std::vector<FalloElemento> fallos_;
};
