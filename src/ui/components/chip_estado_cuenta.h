#pragma once

#include <QFrame>

#include <nlohmann/json.hpp>

class QLabel;
class QPushButton;

// The badge in the title bar that tells whether a Google account is linked
// and which one. It keeps its light colours in both themes.
class ChipEstadoCuenta : public QFrame {
    Q_OBJECT
  public:
    explicit ChipEstadoCuenta(QWidget* parent = nullptr);

    // `datos` is the Google profile record (nombre, correo, uso_bytes,
    // limite_bytes) or null. Redraws the whole state, so repeating a call
    // changes nothing.
    void actualizar_estado(bool conectado, const nlohmann::json& datos = nullptr);
    // Texts and colours again, after a switch of language or theme.
    void refrescar_textos_idioma();

    bool cuenta_activa() const { return _cuenta_activa; }

    // Texts longer than this are cut to 25 characters and "...".
    static constexpr int LARGO_MAXIMO_TEXTO = 28;
    static QString recortar_texto(const QString& texto);

  Q_SIGNALS:
    void clic_conectar();
    void clic_perfil();

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    bool _cuenta_activa = false;
    nlohmann::json _datos_cuenta = nlohmann::json::object();
    QLabel* lbl_icono = nullptr;
    QLabel* punto_estado = nullptr;
    QLabel* lbl_texto = nullptr;
    QPushButton* btn_conectar = nullptr;
};
