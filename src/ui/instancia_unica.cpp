/*
 * Passes the request of a second launch to the instance that is already running. The launching
 * side turns its arguments into a request and can send one UTF-8 message over a local socket. The
 * running side accepts the connection, decodes the bytes and emits a signal, either with a path or
 * as a plain activation. Both sides take the socket's address from ruta_servidor_ipc(), so they
 * meet only when it gives both the same answer. Nothing is received until escuchar() has returned
 * true.
 */
#include "ui/instancia_unica.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextCodec>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "utils/rutas.h"

const char* const NOMBRE_SERVIDOR_IPC = "VelmoLarkEnterprise_SingleInstance_IPC";
const char* const MENSAJE_ACTIVAR = "ACTIVATE";

namespace {

#ifndef _WIN32
// $XDG_RUNTIME_DIR only when it is what the XDG rules promise: a folder of
// this user that nobody else can enter.
bool carpeta_privada(const QByteArray& ruta) {
    // lstat describes a symbolic link itself, not its target, so a link fails the folder test. The
    // mask 077 keeps the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
    struct stat st {};
    return !ruta.isEmpty() && ruta.startsWith('/') && ::lstat(ruta.constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}
#endif

}  // namespace

SolicitudInicio analizar_linea_comandos(const QStringList& argumentos) {
    SolicitudInicio solicitud;
    for (const QString& argumento : argumentos) {
        if (argumento == QLatin1String("--hidden")) {
            solicitud.oculto = true;
        } else if (!argumento.isEmpty() && QFileInfo::exists(argumento)) {
            // Made absolute here because the receiving side treats a relative path as a plain
            // activation.
            solicitud.ruta = QString::fromStdString(
                ruta_absoluta_normalizada(QDir::fromNativeSeparators(argumento).toStdString()));
#ifdef _WIN32
            solicitud.ruta = QDir::toNativeSeparators(solicitud.ruta);
#endif
        }
    }
    return solicitud;
}

QString ruta_servidor_ipc() {
#ifdef _WIN32
    // A named pipe; the access option restricts it to the signed-in user.
    return QString::fromLatin1(NOMBRE_SERVIDOR_IPC);
#else
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString carpeta = carpeta_privada(runtime) ? QString::fromLocal8Bit(runtime)
                                               : QString::fromStdString(carpeta_usuario());
    return QDir(carpeta).filePath(QString::fromLatin1(NOMBRE_SERVIDOR_IPC));
#endif
}

QString decodificar_mensaje_ipc(const QByteArray& bytes) {
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState estado(QTextCodec::ConvertInvalidToNull);
    // Invalid bytes become null characters, not replacement marks, so the removal below takes them
    // out: 'a', 0xFF, 'b' gives "ab".
    QString texto = utf8->toUnicode(bytes.constData(), bytes.size(), &estado);
    texto.remove(QChar(QChar::Null));
    return texto.trimmed();
}

bool enviar_a_instancia(const QString& mensaje, int espera_conexion_ms, int espera_escritura_ms) {
    QLocalSocket socket;
    socket.connectToServer(ruta_servidor_ipc());
    if (!socket.waitForConnected(espera_conexion_ms)) {
        return false;
    }
    socket.write(mensaje.toUtf8());
    socket.waitForBytesWritten(espera_escritura_ms);
    socket.disconnectFromServer();
    // Bytes may still be queued while the socket closes; this wait lets them leave before the
    // socket is destroyed.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(espera_escritura_ms);
    }
    return true;
}

InstanciaUnica::InstanciaUnica(QObject* parent, int espera_datos_ms)
    : QObject(parent), servidor_(new QLocalServer(this)), espera_datos_ms_(espera_datos_ms) {
    // Must be set before listen(), which creates the socket with these rights.
    servidor_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(servidor_, &QLocalServer::newConnection, this,
            &InstanciaUnica::_al_recibir_mensaje_ipc);
}

bool InstanciaUnica::escuchar() {
    const QString ruta = ruta_servidor_ipc();
    // Listening with access options replaces whatever file has the name, so
    // the check for a live instance comes first.
    QLocalSocket prueba;
    prueba.connectToServer(ruta);
    if (prueba.waitForConnected(600)) {
        // The probe sends nothing, so the live instance reads an empty text and emits no signal
        // for it.
        prueba.abort();
        return false;
    }
    QLocalServer::removeServer(ruta);
    return servidor_->listen(ruta);
}

void InstanciaUnica::_al_recibir_mensaje_ipc() {
    // Several clients may be queued behind one signal, so the queue is drained. A client that has
    // sent nothing yet gets up to espera_datos_ms_ before its text counts as empty.
    while (QLocalSocket* conexion = servidor_->nextPendingConnection()) {
        QString texto;
        if (conexion->bytesAvailable() > 0 || conexion->waitForReadyRead(espera_datos_ms_)) {
            texto = decodificar_mensaje_ipc(conexion->readAll());
        }
        conexion->disconnectFromServer();
        conexion->deleteLater();
        if (texto.isEmpty()) {
            continue;
        }
        // Only an absolute path that exists is a request; anything else from
        // another process means no more than "come forward".
        if (texto != QLatin1String(MENSAJE_ACTIVAR) && QDir::isAbsolutePath(texto) &&
            QFileInfo::exists(texto)) {
            Q_EMIT ruta_recibida(texto);
        } else {
            Q_EMIT activacion_solicitada();
        }
    }
}
