/*
 * Tries the candidate folders in a fixed order and returns the first that exists as a directory.
 */
#include "ui/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString localizar_directorio_assets() {
    QString junto_al_ejecutable;
    // The executable's folder is known only once the application object exists; without it these
    // two candidates are skipped.
    if (QCoreApplication::instance() != nullptr) {
        const QDir programa(QCoreApplication::applicationDirPath());
        junto_al_ejecutable = programa.filePath(QStringLiteral("assets/icons"));
        if (QFileInfo(junto_al_ejecutable).isDir()) {
            return QDir::cleanPath(junto_al_ejecutable);
        }
        const QString compartido =
            programa.filePath(QStringLiteral("../share/velmolark-enterprise/assets/icons"));
        if (QFileInfo(compartido).isDir()) {
            // Cleaning folds the "..": a program in /usr/bin yields
            // /usr/share/velmolark-enterprise/assets/icons.
            return QDir::cleanPath(compartido);
        }
    }
#ifdef VELMOLARK_SOURCE_ASSETS
    const QString del_codigo =
        QDir(QStringLiteral(VELMOLARK_SOURCE_ASSETS)).filePath(QStringLiteral("icons"));
    if (QFileInfo(del_codigo).isDir()) {
        return QDir::cleanPath(del_codigo);
    }
#endif
    // With no application object the fallback is relative to the working directory.
    return QDir::cleanPath(junto_al_ejecutable.isEmpty() ? QStringLiteral("assets/icons")
                                                         : junto_al_ejecutable);
}
