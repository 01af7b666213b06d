#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class VentanaPrincipal;

// Sixth tab: the linked Google account and the user's preferences. It stores
// nothing itself: the window reads its controls when it saves or starts a run
// and sets them when it loads the configuration.
class TabAjustes : public QWidget {
    Q_OBJECT
  public:
    explicit TabAjustes(VentanaPrincipal* parent);

    // Selector text → number of parallel transfers, in display order.
    static const std::vector<std::pair<QString, int>>& opciones_hilos();
    static const QStringList& opciones_ancho_banda();

    void actualizar_estado_sesion();
    void actualizar_info_cuenta();
    void actualizar_resumen_multinube();
    void establecer_tema_seleccionado(const QString& preferencia);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);

    VentanaPrincipal* parent_window;
    QComboBox* combo_idioma = nullptr;
    QComboBox* combo_tema = nullptr;
    QLineEdit* input_exclusiones = nullptr;
    QCheckBox* check_espejo = nullptr;
    QComboBox* combo_hilos = nullptr;
    QComboBox* combo_ancho_banda = nullptr;
    QCheckBox* check_inicio = nullptr;
    QCheckBox* check_notificaciones = nullptr;

  Q_SIGNALS:
    void idioma_cambiado(const QString& codigo);
    void tema_cambiado(const QString& preferencia);
    void purgar_cache_solicitado();
    void abrir_logs_solicitado();
    void limite_ancho_banda_cambiado(const QString& texto);
    void gestionar_cuentas_solicitado();

  private:
    QLabel* lbl_titulo = nullptr;
};
