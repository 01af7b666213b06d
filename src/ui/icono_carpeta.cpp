/*
 * Encodes a pixmap in memory as an ICO file and hands the bytes to the std::string overload that
 * marks the folder.
 */
#include "ui/icono_carpeta.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QPixmap>

#include "utils/windows.h"

std::string icono_a_ico(const QPixmap& pixmap) {
    if (pixmap.isNull()) {
        return std::string();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter escritor(&buffer, "ico");
    // Fails, for one, when Qt has no ICO plugin to write with.
    if (!escritor.write(pixmap.toImage())) {
        return std::string();
    }
    return bytes.toStdString();
}

void aplicar_icono_carpeta(const std::string& carpeta, const QPixmap& pixmap) {
    aplicar_icono_carpeta(carpeta, icono_a_ico(pixmap));
}
