#include "services/proveedores/navegador_sistema.h"

#include <QProcess>
#include <QString>
#include <QStringList>

bool abrir_en_navegador(const std::string& url) {
    if (!es_direccion_web(url)) {
        return false;
    }
    // The address is one argument of xdg-open, never part of a shell line.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   QStringList{QString::fromStdString(url)});
}
