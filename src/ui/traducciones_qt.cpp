/*
 * Swaps the application's translator for Qt's own texts, keeping the installed one in a
 * function-level static so that a later call can remove it.
 */
#include "ui/traducciones_qt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator>& traductor_instalado() {
    static std::unique_ptr<QTranslator> traductor;
    return traductor;
}

}  // namespace

bool instalar_traducciones_qt(const QString& idioma, const QString& carpeta) {
    std::unique_ptr<QTranslator>& actual = traductor_instalado();
    if (actual) {
        QCoreApplication::removeTranslator(actual.get());
        actual.reset();
    }
    if (idioma == QLatin1String("en")) {
        return true;
    }
    auto traductor = std::make_unique<QTranslator>();
    if (!traductor->load(QStringLiteral("qtbase_") + idioma, carpeta)) {
        return false;
    }
    if (!QCoreApplication::installTranslator(traductor.get())) {
        return false;
    }
    // installTranslator takes no ownership, so the static must hold the object while the
    // application uses it. On the failures above, the local pointer frees it.
    actual = std::move(traductor);
    return true;
}

bool instalar_traducciones_qt(const QString& idioma) {
    return instalar_traducciones_qt(idioma, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}
