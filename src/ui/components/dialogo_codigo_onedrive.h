#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

// Shows the OneDrive device code while the sign-in thread polls, and puts the
// code on the clipboard. Shown without blocking; the accounts dialog closes it
// when the sign-in ends.
class DialogoCodigoOneDrive : public QDialog {
    Q_OBJECT
  public:
    DialogoCodigoOneDrive(const QString& url_verificacion, const QString& user_code,
                          QWidget* parent = nullptr);

    const QString url_verificacion;
    const QString user_code;
    QLabel* lbl_codigo = nullptr;
    QLabel* lbl_aviso_copiado = nullptr;
    QPushButton* btn_copiar = nullptr;
    QPushButton* btn_reabrir = nullptr;
    QPushButton* btn_cancelar = nullptr;
    QProgressBar* progreso = nullptr;

  public Q_SLOTS:
    void copiar_codigo();
    void reabrir_navegador();
};
