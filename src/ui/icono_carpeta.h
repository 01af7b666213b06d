#pragma once

#include <string>

class QPixmap;

// The pixmap as the bytes of an ICO file ("" when it cannot be encoded).
std::string icono_a_ico(const QPixmap& pixmap);

// Marks a sync folder with the given icon (256 x 256 is what Explorer shows
// best); a pixmap that cannot be written as ICO removes the mark instead.
void aplicar_icono_carpeta(const std::string& carpeta, const QPixmap& pixmap);
