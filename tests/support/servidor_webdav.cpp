/*
 * Starts rclone as a child process that serves a temporary folder, and learns its address by
 * reading the child's output. The constructor returns only once that address is known and throws
 * otherwise. The destructor ends the child before the folder is deleted.
 */
#include "support/servidor_webdav.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

ServidorWebDAV::ServidorWebDAV(std::string usuario, std::string contrasena)
    : usuario_(std::move(usuario)),
      contrasena_(std::move(contrasena)),
      carpeta_(std::make_unique<QTemporaryDir>()),
      proceso_(std::make_unique<QProcess>()) {
    if (!carpeta_->isValid()) {
        throw std::runtime_error("no se pudo crear la carpeta del servidor WebDAV");
    }
    // --config /dev/null: the test never reads nor writes the user's rclone setup.
    proceso_->start(QStringLiteral("rclone"),
                    QStringList{QStringLiteral("serve"), QStringLiteral("webdav"), carpeta_->path(),
                                QStringLiteral("--addr"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--user"), QString::fromStdString(usuario_),
                                QStringLiteral("--pass"), QString::fromStdString(contrasena_),
                                QStringLiteral("--config"), QStringLiteral("/dev/null")});
    if (!proceso_->waitForStarted(10000)) {
        throw std::runtime_error("rclone no arrancó");
    }
    // rclone names the address it bound once it listens.
    const QRegularExpression patron(QStringLiteral("started on (http://127\\.0\\.0\\.1:\\d+)/?"));
    QByteArray salida;
    // Up to 100 rounds of at most 200 ms each, about 20 seconds. Output is accumulated because the
    // announcement may arrive in pieces, and it also becomes the error text.
    for (int i = 0; i < 100 && url_.empty(); ++i) {
        proceso_->waitForReadyRead(200);
        salida += proceso_->readAllStandardError();
        salida += proceso_->readAllStandardOutput();
        auto coincidencia = patron.match(QString::fromUtf8(salida));
        if (coincidencia.hasMatch()) {
            url_ = coincidencia.captured(1).toStdString();
        }
        // Checked after the match, so the last words of a child that died at once are already in
        // salida.
        if (proceso_->state() == QProcess::NotRunning) {
            break;
        }
    }
    if (url_.empty()) {
        // A constructor that throws never runs its own destructor, so the child is ended here.
        proceso_->kill();
        proceso_->waitForFinished(5000);
        throw std::runtime_error("rclone no abrió el servidor WebDAV: " + salida.toStdString());
    }
}

ServidorWebDAV::~ServidorWebDAV() {
    // The child gets 5 seconds to leave by itself before it is killed. The members are destroyed
    // afterwards, proceso_ before carpeta_, so the folder goes last.
    proceso_->terminate();
    if (!proceso_->waitForFinished(5000)) {
        proceso_->kill();
        proceso_->waitForFinished(5000);
    }
}

std::string ServidorWebDAV::carpeta() const {
    return carpeta_->path().toStdString();
}
