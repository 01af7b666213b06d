/*
 * Accepts an address only if it parses strictly, has a host and uses http or https, in any letter
 * case.
 */
#include "services/proveedores/navegador_sistema.h"

#include <QString>
#include <QUrl>

bool es_direccion_web(const std::string& url) {
    QUrl direccion(QString::fromStdString(url), QUrl::StrictMode);
    const QString esquema = direccion.scheme().toLower();
    return direccion.isValid() && !direccion.host().isEmpty() &&
           (esquema == QLatin1String("https") || esquema == QLatin1String("http"));
}
