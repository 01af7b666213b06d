#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <string>

#include <nlohmann/json.hpp>

class DialogoCodigoOneDrive;
class HiloAutenticacionOneDrive;
class HiloPerfilProveedor;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class RegistroHilos;

// The accounts manager: one card per cloud service with its state, account
// and quota, and the button that connects or unlinks it. Every network call
// (profiles and quotas, the OneDrive sign-in, the connection tests) runs on a
// thread owned by `registro`, which outlives this one-use dialog: a slow or
// throttled service shows as loading on its card, and what a thread reports
// after the dialog closed reaches nobody. Closing the dialog cancels a
// OneDrive sign-in in progress.
class DialogoGestionCuentas : public QDialog {
    Q_OBJECT
  public:
    explicit DialogoGestionCuentas(QWidget* parent = nullptr, RegistroHilos* registro = nullptr);
    ~DialogoGestionCuentas() override;

    void cargar_tarjetas_proveedores();
    void conectar_proveedor(const QString& id);
    void conectar_onedrive();
    void desvincular_proveedor(const QString& id);
    // Picks the client-secrets file of the user's own Google client and
    // stores it as the sign-ins' client; says what happened.
    void elegir_cliente_google();
    bool instalar_cliente_google(const std::string& archivo, const std::string& ruta_credenciales);

    // The detail line shown while a connected account's profile is read.
    static const QString TEXTO_CARGANDO;

    QPointer<HiloAutenticacionOneDrive> hilo_onedrive;
    QPointer<DialogoCodigoOneDrive> dialogo_codigo_onedrive;
    QVBoxLayout* layout_tarjetas = nullptr;
    QPushButton* btn_cerrar = nullptr;
    // The card widgets of the services now shown, by provider identifier.
    QMap<QString, QPointer<QFrame>> tarjetas;
    QMap<QString, QPointer<QLabel>> estados;
    QMap<QString, QPointer<QLabel>> detalles;
    QMap<QString, QPointer<QPushButton>> botones;

  Q_SIGNALS:
    void cuenta_actualizada(const QString& id_proveedor);

  private:
    void construir_interfaz();
    QFrame* _construir_tarjeta_proveedor(const nlohmann::json& registro);
    void leer_perfil(const QString& id, const QString& descripcion, QLabel* detalle);
    void al_codigo_dispositivo(const QString& url, const QString& codigo);
    void al_exito_onedrive(const QVariantMap& perfil);
    void al_error_onedrive(const QString& mensaje);
    void cerrar_dialogo_codigo(bool aceptado);
    void cancelar_hilos();

    RegistroHilos* registro_;
    QList<QPointer<HiloPerfilProveedor>> hilos_perfil_;
};

// The card's detail line for a profile record: "Cuenta: {correo}  •  Uso:
// {uso} / {limite}" with a quota, "Cuenta activa: {correo}" without one, and
// `descripcion` when the profile names no account.
QString linea_detalle_cuenta(const QVariantMap& perfil, const QString& descripcion);
