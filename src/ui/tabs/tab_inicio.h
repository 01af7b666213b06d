#pragma once

#include <QWidget>

#include <vector>

#include "core/models.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TarjetaConFranjaSuperior;
class VentanaPrincipal;

// First tab: the paired folders as cards, adding folders by button or drop,
// and the run buttons. It keeps no folder data: it draws the list the window
// hands it and forwards every change to the window's folder operations.
class TabInicio : public QWidget {
    Q_OBJECT
  public:
    explicit TabInicio(VentanaPrincipal* parent);

    void actualizar_lista_carpetas(const std::vector<CarpetaSincronizada>& carpetas);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    // Locked means that no Google account is linked.
    void establecer_bloqueado(bool bloqueado);
    void actualizar_estado_conexion(bool conectado) { establecer_bloqueado(!conectado); }
    bool bloqueado() const { return _bloqueado; }

    // The Add folder button: a local folder, then its Drive destination.
    void seleccionar_carpeta();
    // The change button of card `indice`.
    void cambiar_destino_drive(int indice);

    // The service a card names for an entry's `proveedor`.
    static QString nombre_servicio(const std::string& proveedor);
    // What a card shows as the destination path.
    static QString ruta_destino_visible(const CarpetaSincronizada& carpeta);

    VentanaPrincipal* parent_window;
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_desc = nullptr;
    QPushButton* btn_drive = nullptr;
    TarjetaConFranjaSuperior* banner_conexion = nullptr;
    QLabel* lbl_texto_banner = nullptr;
    QPushButton* btn_conectar_banner = nullptr;
    QScrollArea* scroll_area = nullptr;
    QWidget* scroll_content = nullptr;
    QVBoxLayout* layout_carpetas = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_cuentas_cloud = nullptr;
    QPushButton* btn_pausar = nullptr;
    QPushButton* btn_detener = nullptr;
    QPushButton* btn_sincronizar = nullptr;

    // Enabled with an account, a folder and no run under way.
    void actualizar_boton_sincronizar();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QFrame* crear_tarjeta(const CarpetaSincronizada& carpeta, int indice);

    bool _bloqueado = false;
};
