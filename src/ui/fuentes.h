#pragma once

#include <QFont>
#include <QString>

// The faces the interface is drawn for ("Segoe UI", "Consolas") stay first;
// where they are not installed the system's own sans-serif or monospace face
// follows, instead of whatever the font matcher happens to pick.

QFont fuente_interfaz(const QString& familia, qreal puntos, int peso = QFont::Normal);
// Whether the face drawn for this font gives "i" and "W" the same advance.
bool es_de_paso_fijo(const QFont& fuente);

QFont fuente_monoespaciada(qreal puntos, const QString& familia = QStringLiteral("Consolas"));
