#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ClienteDrive;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class RegistroHilos;
class ServicioGoogleDrive;

// The body of every Drive worker of the picker and the explorer: runs
// `trabajo` on the calling thread with a client bound to the stored credential
// only (a listing or a creation never starts a browser sign-in). Returns the
// failure as text: `sin_credencial` when no usable credential is stored, the
// message of whatever `trabajo` raised otherwise; empty on success.
QString trabajar_con_drive_guardado(ServicioGoogleDrive* servicio, const QString& sin_credencial,
                                    const std::function<void(ClienteDrive&)>& trabajo);

// Lists the direct child folders of one Drive folder. Touches nothing but the
// service and reports only through its signals. Only the stored credential is
// used: a listing never starts a browser sign-in.
class HiloCargarCarpetasDrive : public QThread {
    Q_OBJECT
  public:
    HiloCargarCarpetasDrive(ServicioGoogleDrive* servicio_drive,
                            const QString& id_padre = QStringLiteral("root"),
                            QObject* parent = nullptr);

  Q_SIGNALS:
    // Each element is a folder record (id, name and the other listed fields).
    void carpetas_listadas(const QVariantList& carpetas);
    void error_ocurrido(const QString& mensaje);

  protected:
    void run() override;

  private:
    ServicioGoogleDrive* servicio_drive_;
    const QString id_padre_;
};

// Creates one folder inside a Drive folder, on the same terms as the listing.
class HiloCrearCarpetaDrive : public QThread {
    Q_OBJECT
  public:
    HiloCrearCarpetaDrive(ServicioGoogleDrive* servicio_drive, const QString& nombre,
                          const QString& id_padre = QStringLiteral("root"),
                          QObject* parent = nullptr);

  Q_SIGNALS:
    void carpeta_creada(const QVariantMap& carpeta);
    void error_ocurrido(const QString& mensaje);

  protected:
    void run() override;

  private:
    ServicioGoogleDrive* servicio_drive_;
    const QString nombre_;
    const QString id_padre_;
};

// The modal dialog in which the user picks where in Google Drive a local folder
// goes: the Drive tree one level at a time from "Mi unidad", a name filter,
// folder creation, and subfolder or direct mode. Its threads belong to
// `registro` (the window's), which outlives this one-use dialog: closing the
// dialog mid-request leaves the thread to finish there, and what it reports
// afterwards reaches nobody.
class DialogoSelectorCarpetaDrive : public QDialog {
    Q_OBJECT
  public:
    DialogoSelectorCarpetaDrive(ServicioGoogleDrive* servicio_drive,
                                const QString& nombre_sugerido = QString(),
                                QWidget* parent = nullptr, RegistroHilos* registro = nullptr);
    ~DialogoSelectorCarpetaDrive() override;

    QString obtener_id_actual() const;
    QString obtener_ruta_texto_actual() const;

    // Set only when the dialog was accepted: id_padre_drive, id_drive,
    // nombre_drive, ruta_drive_visual, proveedor (absent ids are null).
    std::optional<QVariantMap> resultado_seleccion;

    ServicioGoogleDrive* servicio_drive;
    QString nombre_sugerido;
    QList<QPair<QString, QString>> historial_ruta;  // (folder id, folder name)
    QVariantList carpetas_actuales;
    QPointer<HiloCargarCarpetasDrive> hilo_carga;
    QPointer<HiloCrearCarpetaDrive> hilo_crear;

    // The widgets, reachable by tests and screenshots.
    QPushButton* btn_nueva_carpeta = nullptr;
    QComboBox* combo_servicio = nullptr;
    QPushButton* btn_subir = nullptr;
    QLabel* lbl_ruta = nullptr;
    QPushButton* btn_recargar = nullptr;
    QLineEdit* input_filtro = nullptr;
    QListWidget* lista_carpetas = nullptr;
    QProgressBar* barra_carga = nullptr;
    QRadioButton* radio_subcarpeta = nullptr;
    QLineEdit* input_nombre = nullptr;
    QRadioButton* radio_directo = nullptr;
    QLabel* lbl_resumen = nullptr;
    QPushButton* btn_cancelar = nullptr;
    QPushButton* btn_seleccionar = nullptr;

  public Q_SLOTS:
    void cargar_carpetas_actuales();
    void on_carpetas_cargadas(const QVariantList& carpetas);
    void on_error_carga(const QString& mensaje);
    void filtrar_carpetas(const QString& texto);
    void entrar_en_carpeta(QListWidgetItem* item);
    void subir_nivel();
    void solicitar_nueva_carpeta();
    void actualizar_resumen_seleccion();
    void confirmar_seleccion();

  private:
    void construir_interfaz();
    // Hands a thread to the registry, or lets it delete itself when there is
    // none; never to this dialog.
    void adoptar_hilo(QThread* hilo);
    // The folder the result is about: the selected child, or the current one.
    QVariantMap carpeta_elegida() const;
    QString ruta_texto_elegida() const;
    void iniciar_creacion(const QString& nombre);

    RegistroHilos* registro_;
    // Bumped by every listing; a report that does not carry the current
    // number belongs to a listing the user has moved on from.
    int generacion_carga_ = 0;
};
