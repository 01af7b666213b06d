#include "services/flujo_oauth.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>

bool abrir_con_manejador_del_escritorio(const std::string& url) {
    // Without a graphical session xdg-open would fall back to a text browser
    // on our own terminal; the address is printed instead.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        return false;
    }
    // The address is one argument of its own: nothing in it reaches a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   QStringList{QString::fromStdString(url)});
}
