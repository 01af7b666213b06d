#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <array>
#include <atomic>

// The program's own version, "major.minor.patch".
extern const char* const VERSION_ACTUAL;

// (major, minor, patch), compared in that order.
using TripleVersion = std::array<int, 3>;

// Blanks trimmed and leading lower-case "v"s removed, then split at ".": each
// part made only of decimal digits counts as its number, any other part
// (empty, "1rc1", "beta", "V1") and any number too large to hold as 0;
// padded with zeros and cut to three parts.
TripleVersion parsear_version(const QString& texto);

// A published version as the messages show it after their own "v": trimmed,
// without the leading "v"s a server may write ("v1.2.0" → "1.2.0").
QString version_para_mostrar(const QString& version);

// --- Where the update server is ---
//
// The version document's address: VELMOLARK_UPDATE_URL whenever the variable
// is set (an empty value turns the check off), else the build setting. A
// bare origin gets the document's path "/api/version.json". Empty when no
// update server is configured: then no check runs.
QString url_documento_version();
bool verificacion_actualizaciones_configurada();
// The host name the messages show for the update server.
QString host_servidor_actualizaciones();
// The update site's home page: the download address when the document names
// none. The build setting, or else the origin of the update server.
QString url_sitio_actualizaciones();
QString host_sitio_actualizaciones();
// What the manual check tells the user when no update server is configured,
// in the interface's language.
QString mensaje_actualizaciones_desactivadas();

// The user agent every check sends: "VelmoLark-Enterprise-Client/<version>".
QString agente_usuario_actualizador();

// What one answer of the update server means.
struct ResultadoVerificacion {
    enum class Tipo { Disponible, AlDia, Error };
    Tipo tipo = Tipo::Error;
    // Disponible: the whole document, `download_url` removed when it was not
    // an http(s) address (the home page is used instead).
    QVariantMap documento;
    // AlDia: the published version text as the server wrote it.
    QString version;
    // Error: what went wrong.
    QString error;
};

// The server's answer (status and body) against the installed version.
ResultadoVerificacion interpretar_respuesta_version(
    long estado, const QByteArray& cuerpo,
    const QString& version_instalada = QString::fromLatin1(VERSION_ACTUAL));

// One check of the update server, off the GUI thread. It reports exactly one
// outcome by a queued signal, unless it was cancelled first. A cancelled check
// also abandons its request within about a second, so an exit never waits on
// a slow server.
class HiloVerificadorActualizaciones : public QThread {
    Q_OBJECT
  public:
    // Without an address, the configured version document's.
    explicit HiloVerificadorActualizaciones(const QString& url_api = QString(),
                                            QObject* parent = nullptr);

    void cancelar() { cancelado_.store(true); }
    bool cancelado() const { return cancelado_.load(); }
    const QString& url_api() const { return url_api_; }

  Q_SIGNALS:
    void actualizacion_disponible(const QVariantMap& datos);
    void sin_actualizaciones(const QString& version);
    void error_verificacion(const QString& error);

  protected:
    void run() override;

  private:
    ResultadoVerificacion consultar();

    QString url_api_;
    std::atomic<bool> cancelado_{false};
};
