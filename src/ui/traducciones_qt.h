#pragma once

#include <QString>

// Qt's own texts (the file dialog, the standard buttons, the line edit's
// menu) in the interface language, from Qt's translation catalogue
// (qtbase_<idioma>.qm). Qt's built-in texts are English, so English needs no
// file. Any earlier translator is removed first. False when the file is
// missing or unreadable: Qt's texts then stay English and nothing else
// changes.
bool instalar_traducciones_qt(const QString& idioma, const QString& carpeta);
// The same, from the folder Qt was installed with (QLibraryInfo).
bool instalar_traducciones_qt(const QString& idioma);
