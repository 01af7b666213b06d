#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariantMap>

class HiloVerificacionWebDAV;
class QLabel;
class QLineEdit;
class QPushButton;
class RegistroHilos;

// Asks for a WebDAV server's address, user and password, tests them on a
// thread and closes accepted once the server took them. The test thread
// belongs to `registro`: closing the dialog mid-test leaves it to finish
// there, and nothing it reports reaches this dialog any more.
class DialogoConfiguracionWebDAV : public QDialog {
    Q_OBJECT
  public:
    explicit DialogoConfiguracionWebDAV(QWidget* parent = nullptr,
                                        RegistroHilos* registro = nullptr);

    // True once the server accepted the values (the provider saved them).
    bool datos_guardados = false;
    QPointer<HiloVerificacionWebDAV> hilo_verificacion;
    QLineEdit* input_url = nullptr;
    QLineEdit* input_usuario = nullptr;
    QLineEdit* input_contrasena = nullptr;
    QLabel* lbl_estado = nullptr;
    QPushButton* btn_cancelar = nullptr;
    QPushButton* btn_guardar = nullptr;

  public Q_SLOTS:
    void probar_y_guardar();
    void on_exito_verificacion(const QVariantMap& perfil);
    void on_error_verificacion(const QString& mensaje);
    void reject() override;

  private:
    RegistroHilos* registro_;
};

// Whether the password would cross the network unencrypted: plain http to a
// host other than this machine.
bool es_http_sin_cifrar(const QString& url);
