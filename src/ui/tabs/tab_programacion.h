#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class TarjetaConFranjaSuperior;

// Third tab: the periodic full scan, on or off, and its interval, with two
// cards about the real-time monitor. The timers belong to the window: the tab
// shows the stored schedule and says when the user changes it.
class TabProgramacion : public QWidget {
    Q_OBJECT
  public:
    explicit TabProgramacion(QWidget* parent = nullptr);

    // Combo label → minutes, in display order; the label is what the
    // configuration stores, the same in both languages.
    static const std::vector<std::pair<QString, int>>& opciones_tiempo();
    // The minutes of a label; 60 for one that is not in the table.
    static int minutos_de(const QString& etiqueta);

    void set_proxima_ejecucion(const QString& texto);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);
    bool bloqueado() const { return _bloqueado; }

    // The stored "auto_sync" and "frecuencia", and back.
    void mostrar_programacion(const nlohmann::ordered_json& ajustes);
    nlohmann::ordered_json programacion_editada() const;
    bool activa() const;
    int minutos() const;

    // One information block of the real-time card.
    struct BloqueInformacion {
        QFrame* marco = nullptr;
        QLabel* titulo = nullptr;
        QLabel* valor = nullptr;
        QLabel* nota = nullptr;
    };

    QCheckBox* check_activar = nullptr;
    QComboBox* combo_minutos = nullptr;
    QWidget* panel_opciones = nullptr;
    QLabel* lbl_proxima_sync = nullptr;
    QLabel* lbl_badge_estado = nullptr;
    std::vector<BloqueInformacion> cards_metricas;

  Q_SIGNALS:
    // The user turned the schedule on or off (`interruptor`) or chose
    // another interval.
    void programacion_cambiada(bool interruptor);

  private:
    void on_state_changed(int state);
    void on_combo_changed(const QString& texto);
    void mostrar_interruptor(bool encendido);
    void establecer_estado(const QString& color, bool resaltado);
    void mostrar_badge_activo(bool activo);
    QString texto_pausa() const;

    bool _bloqueado = false;
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_descripcion = nullptr;
    QLabel* lbl_frecuencia = nullptr;
    TarjetaConFranjaSuperior* card_programacion = nullptr;
    QFrame* card_watchdog = nullptr;
    QLabel* lbl_titulo_watchdog = nullptr;
    QFrame* card_estrategia = nullptr;
    QLabel* lbl_titulo_estrategia = nullptr;
    QLabel* lbl_estrategia = nullptr;
};
