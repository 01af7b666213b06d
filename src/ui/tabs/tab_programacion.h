#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class VentanaPrincipal;

// Third tab: the periodic full scan, on or off, and its interval.
class TabProgramacion : public QWidget {
    Q_OBJECT
  public:
    explicit TabProgramacion(VentanaPrincipal* parent);

    void set_proxima_ejecucion(const QString& texto);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);

    VentanaPrincipal* parent_window;
    QCheckBox* check_activar = nullptr;
    QComboBox* combo_minutos = nullptr;

  private:
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_proxima = nullptr;
};
