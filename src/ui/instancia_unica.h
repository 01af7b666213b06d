#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running instance per user. A later launch hands its request to the
// running one through a local socket and exits.

extern const char* const NOMBRE_SERVIDOR_IPC;
extern const char* const MENSAJE_ACTIVAR;

struct SolicitudInicio {
    QString ruta;  // absolute, or empty
    bool oculto = false;
};

// "--hidden" starts in the tray; any other argument naming an existing entry
// is the requested path (the last one wins); the rest is ignored.
SolicitudInicio analizar_linea_comandos(const QStringList& argumentos);

// Where the server listens. On Unix a socket in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is the user's own and private, else the program's
// 0700 folder), never a fixed name in a shared temporary folder.
QString ruta_servidor_ipc();

// The instance message as text: UTF-8 with invalid bytes dropped, trimmed.
QString decodificar_mensaje_ipc(const QByteArray& bytes);

// Sends one message to a running instance. False when none answered within
// `espera_conexion_ms`; true once connected, even if the write did not finish
// in `espera_escritura_ms` (the request is then lost).
bool enviar_a_instancia(const QString& mensaje, int espera_conexion_ms = 600,
                        int espera_escritura_ms = 1000);

// The running instance's server. Requests are served one connection at a
// time on the GUI thread.
class InstanciaUnica : public QObject {
    Q_OBJECT
  public:
    explicit InstanciaUnica(QObject* parent = nullptr, int espera_datos_ms = 1000);

    // Listens, reachable by this user only. A socket left by an instance that
    // died is removed, but only after connecting to it failed: a live
    // instance's socket is never taken over.
    bool escuchar();

    QLocalServer* servidor() const { return servidor_; }

  Q_SIGNALS:
    void activacion_solicitada();
    // An absolute path that exists, received from another launch. Only ever a
    // path: never executed or interpolated.
    void ruta_recibida(const QString& ruta);

  public Q_SLOTS:
    void _al_recibir_mensaje_ipc();

  private:
    QLocalServer* servidor_;
    int espera_datos_ms_;
};
