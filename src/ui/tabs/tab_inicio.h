#pragma once

#include <QWidget>

#include <vector>

#include "core/models.h"

class QLabel;
class QPushButton;
class VentanaPrincipal;

// First tab: the paired folders as cards, adding folders by button or drop,
// and the run buttons.
class TabInicio : public QWidget {
    Q_OBJECT
  public:
    explicit TabInicio(VentanaPrincipal* parent);

    void actualizar_lista_carpetas(const std::vector<CarpetaSincronizada>& carpetas);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    // Locked means that no Google account is linked.
    void establecer_bloqueado(bool bloqueado);

    VentanaPrincipal* parent_window;
    QPushButton* btn_sincronizar = nullptr;
    QPushButton* btn_pausar = nullptr;
    QPushButton* btn_detener = nullptr;

  private:
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_resumen = nullptr;
};
