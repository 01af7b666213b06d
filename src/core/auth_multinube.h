#pragma once

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

class Cancelacion;

// The slow steps of connecting the additional cloud accounts, each on a thread
// of its own so that the window never waits for a server. Every thread asks
// the process's provider registry for its provider, reports only through its
// signals and, once `cancelar` was called, reports nothing more.

// The profile record of a provider as the signals carry it: `nombre`,
// `correo` (texts), `uso_bytes`, `limite_bytes` (whole numbers) and
// `autenticado`.
QVariantMap perfil_proveedor_a_variant(const nlohmann::json& perfil);

// Base of the threads below: the cancellation flag, which also ends any wait
// a provider is sitting in (a polling interval, a Retry-After).
class HiloProveedor : public QThread {
    Q_OBJECT
  public:
    explicit HiloProveedor(QObject* parent = nullptr);
    void cancelar();
    bool cancelado() const { return cancelado_.load(); }

  protected:
    std::shared_ptr<Cancelacion> cancelacion_;

  private:
    std::atomic<bool> cancelado_{false};
};

// The OneDrive device sign-in: asks Microsoft for a code, hands it out and
// polls until the user entered it, the code expired or the thread was
// cancelled.
class HiloAutenticacionOneDrive : public HiloProveedor {
    Q_OBJECT
  public:
    explicit HiloAutenticacionOneDrive(QObject* parent = nullptr);

  Q_SIGNALS:
    void progreso(const QString& texto);
    void codigo_dispositivo(const QString& url, const QString& codigo);
    void exito(const QVariantMap& perfil);
    void error(const QString& mensaje);

  protected:
    void run() override;
};

// Tests a WebDAV server's address and credentials; the provider keeps and
// saves them only when the server accepted them. A rejected test puts back
// what was stored before, so the account never shows as connected with
// credentials the server refused.
class HiloVerificacionWebDAV : public HiloProveedor {
    Q_OBJECT
  public:
    HiloVerificacionWebDAV(const QString& url, const QString& usuario, const QString& contrasena,
                           const QString& id_proveedor = QStringLiteral("webdav"),
                           QObject* parent = nullptr);

  Q_SIGNALS:
    void progreso(const QString& texto);
    void exito(const QVariantMap& perfil);
    void error(const QString& mensaje);

  protected:
    void run() override;

  private:
    const QString url_;
    const QString usuario_;
    const QString contrasena_;
    const QString id_proveedor_;
};

// Hands what the user pasted in the Dropbox dialog (an authorization code or
// an access token) to the provider, which exchanges or checks it with
// Dropbox.
class HiloVinculacionDropbox : public HiloProveedor {
    Q_OBJECT
  public:
    explicit HiloVinculacionDropbox(const QString& texto, QObject* parent = nullptr);

  Q_SIGNALS:
    // `aceptado`: Dropbox accepted the text and the account is stored.
    void terminado(bool aceptado);

  protected:
    void run() override;

  private:
    const QString texto_;
};

// Reads one provider's profile and quota (requests, renewals and the waits a
// throttled service asks for all happen here).
class HiloPerfilProveedor : public HiloProveedor {
    Q_OBJECT
  public:
    explicit HiloPerfilProveedor(const QString& id_proveedor, QObject* parent = nullptr);

  Q_SIGNALS:
    void perfil_leido(const QString& id_proveedor, const QVariantMap& perfil);
    void error(const QString& id_proveedor, const QString& mensaje);

  protected:
    void run() override;

  private:
    const QString id_proveedor_;
};
