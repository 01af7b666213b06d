#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/tabs/hilos_explorador_drive.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class RegistroHilos;
class ServicioGoogleDrive;

// Second tab: browses the signed-in user's Google Drive one folder at a time,
// with a path bar, a name filter, folder creation, opening items in the web
// browser and linking a local folder to a Drive folder. Listings and creations
// run on threads the given registry owns; what a listing reports after the
// user moved to another folder or signed out is dropped.
class TabExploradorDrive : public QWidget {
    Q_OBJECT
  public:
    TabExploradorDrive(ServicioGoogleDrive* servicio, RegistroHilos* hilos,
                       QWidget* parent = nullptr);

    // Whether the user is looking at the tab: nothing is asked of Drive for a
    // tab nobody looks at.
    void establecer_a_la_vista(bool a_la_vista);

    // Lists the current folder on a worker thread. A request for the folder
    // and filter already being listed is dropped; a request for another one
    // supersedes the running listing.
    void cargar_contenido();
    // The first look at the tab: loads the folder unless it has it or is
    // loading it.
    void cargar_si_vacio();
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);
    // After a sign-out: back to "Mi unidad", nothing held, nothing pending.
    void reiniciar_tras_cierre_sesion(const QString& mensaje_pie);

    // The context menu of a row (its entries depend on the item), or null
    // while locked or for a row without a record.
    std::unique_ptr<QMenu> menu_de_fila(int fila);

    QString id_carpeta_actual() const { return historial_ruta.last().first; }
    QString texto_ruta() const;

    // The Drive item type shown for a file.
    static QString determinar_tipo_legible(const QString& nombre, const QString& mime);
    // dd/MM/yyyy HH:mm in the offset the value carries; "—" when empty.
    static QString formatear_fecha(const QString& iso);

    // (folder id, folder name) from "Mi unidad" to the folder shown; never
    // empty.
    QList<QPair<QString, QString>> historial_ruta;
    // The Drive items of the folder shown.
    std::vector<nlohmann::json> elementos_actuales;
    QPointer<HiloExploradorDrive> hilo_explorador;
    QPointer<HiloAccionCarpeta> hilo_accion;
    bool _bloqueado = false;

    // The widgets, reachable by the window, tests and screenshots.
    QLabel* lbl_titulo = nullptr;
    QPushButton* btn_nueva_carpeta = nullptr;
    QPushButton* btn_abrir_web = nullptr;
    QPushButton* btn_subir = nullptr;
    QLabel* lbl_ruta = nullptr;
    QPushButton* btn_recargar = nullptr;
    QPushButton* btn_iniciar_sesion = nullptr;
    QLineEdit* input_filtro = nullptr;
    QProgressBar* barra_carga = nullptr;
    QTableWidget* tabla = nullptr;
    QLabel* lbl_estado_pie = nullptr;
    QLabel* lbl_ayuda = nullptr;

  Q_SIGNALS:
    void aviso(const QString& texto);
    // Link a local folder, still to be chosen, to this Drive folder;
    // `ruta_visual` is its path from "Mi unidad".
    void vinculacion_pedida(const QString& nombre_drive, const QString& id_drive,
                            const QString& ruta_visual);
    // The locked explorer's way forward: sign in to Google.
    void inicio_sesion_pedido();

  public Q_SLOTS:
    void on_datos_cargados(const ElementosDrive& elementos);
    void on_error_carga(const QString& error);
    void filtrar_tabla(const QString& texto);
    void on_item_doble_clic(QTableWidgetItem* item);
    void subir_nivel();
    void abrir_en_navegador_actual();
    void solicitar_crear_carpeta();
    void mostrar_menu_contextual(const QPoint& posicion);
    void vincular_carpeta_local_aqui(const nlohmann::json& registro);

  private:
    void construir_interfaz();
    void poblar_tabla();
    void entrar_en_carpeta(const nlohmann::json& registro);
    void abrir_enlace(const nlohmann::json& registro);
    void copiar_id(const nlohmann::json& registro);
    void poner_pie(const QString& texto, const QString& color);
    void fin_carga();
    // The record carried by the name cell of a row, or null.
    nlohmann::json registro_de_fila(int fila) const;

    ServicioGoogleDrive* servicio_ = nullptr;
    RegistroHilos* hilos_ = nullptr;
    bool a_la_vista_ = false;
    QLabel* icono_nube = nullptr;
    QLabel* icono_ayuda = nullptr;
    QString color_pie_;
    // Bumped by every listing and by a sign-out; a report that does not carry
    // the current number belongs to a folder the user moved on from.
    int generacion_carga_ = 0;
    int creaciones_en_curso_ = 0;
};
