#pragma once

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

class Cancelacion;
class ServicioGoogleDrive;

// Runs a Google sign-in or a profile refresh off the GUI thread and reports
// only through its signals. One mode, once; then the thread ends.
class HiloAutenticacionGoogle : public QThread {
    Q_OBJECT

  public:
    static const QString MODO_LOGIN;  // "login": interactive sign-in
    // "refrescar": profile and quota with the stored credential only; it never
    // opens a browser, whatever happens to the renewal.
    static const QString MODO_REFRESCAR;

    // `servicio` is the window's shared service; it must outlive the thread.
    explicit HiloAutenticacionGoogle(ServicioGoogleDrive* servicio,
                                     const QString& modo = MODO_LOGIN, QObject* parent = nullptr);

    // Marks the thread cancelled: no signal follows the step in progress, and
    // a wait for the browser ends at once so that the user can start again.
    void cancelar();
    bool cancelado() const { return cancelado_.load(); }

  Q_SIGNALS:
    void iniciado();
    void esperando_navegador(const QString& mensaje);
    void progreso_estado(const QString& mensaje);
    void exito(const QVariantMap& perfil);
    void error(const QString& mensaje);

  protected:
    void run() override;

  private:
    void iniciar_sesion();
    void refrescar();

    ServicioGoogleDrive* servicio_;
    QString modo_;
    std::atomic<bool> cancelado_{false};
    std::shared_ptr<Cancelacion> cancelacion_;
};

// The profile record as the window stores and shows it: `nombre`, `correo`,
// `foto_url` (texts), `limite_bytes` (only when the account has a limit) and
// `uso_bytes` (whole numbers).
QVariantMap perfil_a_variant(const nlohmann::json& perfil);
