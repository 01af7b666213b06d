#include "ui/fuentes.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QFont con_respaldo(const QStringList& preferidas, QFontDatabase::SystemFont respaldo,
                   QFont::StyleHint pista, qreal puntos, int peso) {
    QStringList familias = preferidas;
    const QString sistema = QFontDatabase::systemFont(respaldo).family();
    if (!sistema.isEmpty() && !familias.contains(sistema)) {
        familias.append(sistema);
    }
    QFont fuente(familias.first());
    fuente.setFamilies(familias);
    fuente.setStyleHint(pista);
    if (puntos > 0) {
        fuente.setPointSizeF(puntos);
    }
    fuente.setWeight(peso);
    return fuente;
}

}  // namespace

QFont fuente_interfaz(const QString& familia, qreal puntos, int peso) {
    QStringList preferidas{familia};
    if (familia != QLatin1String("Segoe UI")) {
        preferidas.append(QStringLiteral("Segoe UI"));
    }
    return con_respaldo(preferidas, QFontDatabase::GeneralFont, QFont::SansSerif, puntos, peso);
}

QFont fuente_monoespaciada(qreal puntos, const QString& familia) {
    return con_respaldo({familia}, QFontDatabase::FixedFont, QFont::Monospace, puntos,
                        QFont::Normal);
}
