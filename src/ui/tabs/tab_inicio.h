#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <vector>

#include <nlohmann/json.hpp>

#include "core/models.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TarjetaConFranjaSuperior;

// First tab: the paired folders as cards, each with its last run, adding
// folders by button or drop, and the run buttons. It keeps no folder data and
// changes nothing itself: it draws what the window hands it and says what the
// user asked for.
class TabInicio : public QWidget {
    Q_OBJECT
  public:
    explicit TabInicio(QWidget* parent = nullptr);

    // The cards; `resultados` is each folder's last run as the data
    // directory records it.
    void actualizar_lista_carpetas(const std::vector<CarpetaSincronizada>& carpetas,
                                   const nlohmann::ordered_json& resultados);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    // Locked means that no Google account is linked.
    void establecer_bloqueado(bool bloqueado);
    bool bloqueado() const { return _bloqueado; }

    enum class EstadoEjecucion { Ninguna, EnCurso, EnPausa, Deteniendo };
    // The run buttons follow the run: pause/resume and stop while one is
    // under way, sync now when none is and there is something to run.
    void mostrar_ejecucion(EstadoEjecucion estado);

    // The service a card names for an entry's `proveedor`.
    static QString nombre_servicio(const std::string& proveedor);
    // What a card shows as the destination path.
    static QString ruta_destino_visible(const CarpetaSincronizada& carpeta);
    // The Drive folder a Google card syncs into, in the browser; empty for
    // other services and for an id that is not one of Drive's.
    static QUrl direccion_destino(const CarpetaSincronizada& carpeta);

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
    QPushButton* btn_vista_previa = nullptr;

  Q_SIGNALS:
    void agregar_pedido();
    void carpetas_soltadas(const QStringList& carpetas);
    void cambio_destino_pedido(int indice);
    void quitar_pedido(int indice);
    void cuentas_pedidas();
    // The way forward without an account: sign in to Google.
    void inicio_sesion_pedido();
    void sincronizar_pedido();
    // What a sync would do, shown before it is done.
    void vista_previa_pedida();
    void pausa_pedida();
    void detencion_pedida();
    // Something the user tried cannot be done now (a drop while locked).
    void aviso(const QString& texto, bool es_error);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QFrame* crear_tarjeta(const CarpetaSincronizada& carpeta, int indice);
    void redibujar_tarjetas();
    void actualizar_botones();

    bool _bloqueado = false;
    EstadoEjecucion ejecucion_ = EstadoEjecucion::Ninguna;
    std::vector<CarpetaSincronizada> carpetas_;
    nlohmann::ordered_json resultados_ = nlohmann::ordered_json::object();
};
