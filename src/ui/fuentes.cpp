#include "ui/fuentes.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace {

QFont con_familias(const QStringList& familias, QFont::StyleHint pista, qreal puntos, int peso) {
    QFont fuente(familias.first());
    fuente.setFamilies(familias);
    fuente.setStyleHint(pista);
    if (puntos > 0) {
        fuente.setPointSizeF(puntos);
    }
    fuente.setWeight(peso);
    return fuente;
}

QFont con_respaldo(const QStringList& preferidas, QFontDatabase::SystemFont respaldo,
                   QFont::StyleHint pista, qreal puntos, int peso) {
    QStringList familias = preferidas;
    const QString sistema = QFontDatabase::systemFont(respaldo).family();
    if (!sistema.isEmpty() && !familias.contains(sistema)) {
        familias.append(sistema);
    }
    return con_familias(familias, pista, puntos, peso);
}

// Monospaced faces a Linux desktop commonly has, after the system's own.
const QStringList& monoespaciadas_conocidas() {
    static const QStringList familias{
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
        QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"),
        QStringLiteral("Courier New"),
    };
    return familias;
}

}  // namespace

bool es_de_paso_fijo(const QFont& fuente) {
    // Measured, not asked: some monospaced faces (Noto Sans Mono among them) do
    // not declare themselves fixed-pitch, so QFontInfo::fixedPitch() says no.
    const QFontMetricsF metricas(fuente);
    const qreal i = metricas.horizontalAdvance(QLatin1Char('i'));
    const qreal w = metricas.horizontalAdvance(QLatin1Char('W'));
    return i > 0 && qAbs(i - w) < 0.01;
}

QFont fuente_interfaz(const QString& familia, qreal puntos, int peso) {
    QStringList preferidas{familia};
    if (familia != QLatin1String("Segoe UI")) {
        preferidas.append(QStringLiteral("Segoe UI"));
    }
    return con_respaldo(preferidas, QFontDatabase::GeneralFont, QFont::SansSerif, puntos, peso);
}

QFont fuente_monoespaciada(qreal puntos, const QString& familia) {
    // The design's face stays first; behind it goes the first installed face
    // that really is fixed-pitch, so the console's columns line up wherever
    // the design's face is missing.
    QStringList candidatas{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
    candidatas.append(monoespaciadas_conocidas());
    const QStringList instaladas = QFontDatabase().families();
    QStringList familias{familia};
    for (const QString& candidata : candidatas) {
        if (candidata.isEmpty() || familias.contains(candidata) ||
            !instaladas.contains(candidata)) {
            continue;
        }
        if (es_de_paso_fijo(con_familias({candidata}, QFont::Monospace, puntos, QFont::Normal))) {
            familias.append(candidata);
            break;
        }
    }
    return con_familias(familias, QFont::Monospace, puntos, QFont::Normal);
}
