#include "utils/tema_sistema.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

// Runs a command without a shell and gives its standard output in lower case,
// or nothing when it cannot start, crashes or outlives the limit (it is then
// killed). A non-zero exit status is not a failure: gsettings exits 1 for a key
// an older desktop lacks, and the caller simply finds no match in the output.
[[maybe_unused]] std::optional<QString> salida_con_limite(const QString& programa,
                                                          const QStringList& argumentos,
                                                          std::chrono::milliseconds limite) {
    QProcess proceso;
    proceso.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer reloj;
    reloj.start();
    proceso.start(programa, argumentos, QIODevice::ReadOnly);
    const int limite_ms = static_cast<int>(limite.count());
    if (!proceso.waitForStarted(limite_ms)) {
        proceso.kill();
        proceso.waitForFinished(limite_ms);
        return std::nullopt;
    }
    const int restante = std::max(0, limite_ms - static_cast<int>(reloj.elapsed()));
    if (!proceso.waitForFinished(restante)) {
        proceso.kill();
        proceso.waitForFinished(limite_ms);
        return std::nullopt;
    }
    if (proceso.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return QString::fromUtf8(proceso.readAllStandardOutput()).toLower();
}

}  // namespace

bool es_modo_oscuro_windows() {
    return false;
}

bool es_modo_oscuro_macos([[maybe_unused]] std::chrono::milliseconds limite) {
#ifdef __APPLE__
    const auto salida = salida_con_limite(
        QStringLiteral("defaults"),
        {QStringLiteral("read"), QStringLiteral("-g"), QStringLiteral("AppleInterfaceStyle")},
        limite);
    return salida.has_value() && salida->contains(QLatin1String("dark"));
#else
    return false;
#endif
}

bool es_modo_oscuro_linux([[maybe_unused]] std::chrono::milliseconds limite) {
#ifdef __linux__
    const QString esquema_gnome = QStringLiteral("org.gnome.desktop.interface");
    const auto esquema = salida_con_limite(
        QStringLiteral("gsettings"),
        {QStringLiteral("get"), esquema_gnome, QStringLiteral("color-scheme")}, limite);
    if (!esquema.has_value()) {
        return false;
    }
    if (esquema->contains(QLatin1String("prefer-dark"))) {
        return true;
    }
    const auto tema_gtk = salida_con_limite(
        QStringLiteral("gsettings"),
        {QStringLiteral("get"), esquema_gnome, QStringLiteral("gtk-theme")}, limite);
    return tema_gtk.has_value() && tema_gtk->contains(QLatin1String("dark"));
#else
    return false;
#endif
}
