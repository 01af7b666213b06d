#pragma once

#include <QDialog>
#include <QPointer>

class HiloVinculacionDropbox;
class QLineEdit;
class QPushButton;
class RegistroHilos;

// Connects a Dropbox account: opens Dropbox's authorization page (with the
// PKCE challenge the provider keeps the verifier of) and takes the code, or an
// access token, the user pastes back. Dropbox is asked on a thread of
// `registro`; closing the dialog meanwhile leaves nothing to report here.
class DialogoConexionDropbox : public QDialog {
    Q_OBJECT
  public:
    explicit DialogoConexionDropbox(QWidget* parent = nullptr, RegistroHilos* registro = nullptr);

    // True once Dropbox accepted what was pasted and the account is stored.
    bool datos_guardados = false;
    QPointer<HiloVinculacionDropbox> hilo_vinculacion;
    QPushButton* btn_navegador = nullptr;
    QLineEdit* input_token = nullptr;
    QPushButton* btn_vincular = nullptr;
    QPushButton* btn_cerrar = nullptr;

  public Q_SLOTS:
    void abrir_autorizacion();
    void _guardar_token_manual();
    void reject() override;

  private:
    void al_terminar_vinculacion(bool aceptado);

    RegistroHilos* registro_;
};
