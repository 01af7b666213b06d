#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class TarjetaConFranjaSuperior;
class VentanaPrincipal;

// Third tab: the periodic full scan, on or off, and its interval, with two
// cards about the real-time monitor. The timers belong to the window: the tab
// asks it to start or stop them and to save the configuration.
class TabProgramacion : public QWidget {
    Q_OBJECT
  public:
    explicit TabProgramacion(VentanaPrincipal* parent);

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

    // Any change of the check state, the user's or the configuration's.
    void on_state_changed(int state);
    void toggle_programacion(int state);
    void on_combo_changed(const QString& texto);

    // One information block of the real-time card.
    struct BloqueInformacion {
        QFrame* marco = nullptr;
        QLabel* titulo = nullptr;
        QLabel* valor = nullptr;
        QLabel* nota = nullptr;
    };

    VentanaPrincipal* parent_window;
    QCheckBox* check_activar = nullptr;
    QComboBox* combo_minutos = nullptr;
    QWidget* panel_opciones = nullptr;
    QLabel* lbl_proxima_sync = nullptr;
    QLabel* lbl_badge_estado = nullptr;
    std::vector<BloqueInformacion> cards_metricas;

  private:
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
