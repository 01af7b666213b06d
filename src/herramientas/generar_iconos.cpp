// Builds the raster artwork from the product emblem's SVG:
//   velmolark-generar-iconos ASSETS_ICONS_DIR
// writes app_icon.ico (16 to 256 px) and app_logo.png (256 px) beside it;
//   velmolark-generar-iconos --hicolor SVG DIR
// writes DIR/<n>x<n>/apps/velmolark-enterprise.png, the sizes of the hicolor
// icon theme that the Linux package installs.
// Each ICO image is encoded by Qt's own ICO writer, which stores one image per
// file; this program only merges their directories into one container.

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

// Draws the SVG scaled to a square of tamano pixels. The fill comes first because a new QImage
// holds uninitialised pixels, which would show through wherever the drawing is transparent.
QImage renderizar(QSvgRenderer& svg, int tamano) {
    QImage imagen(tamano, tamano, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    QPainter pintor(&imagen);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&pintor, QRectF(0, 0, tamano, tamano));
    return imagen;
}

struct ImagenIco {
    QByteArray entrada;  // the 16-byte directory entry, offset still to be fixed
    QByteArray datos;
};

// Encodes one image in memory as a complete one-image ICO, then splits it into its directory entry
// and its data for escribir_ico. On false, salida is left untouched.
bool codificar_ico(const QImage& imagen, ImagenIco& salida) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter escritor(&buffer, "ico");
    if (!escritor.write(imagen)) {
        std::fprintf(stderr, "ICO: %s\n", qPrintable(escritor.errorString()));
        return false;
    }
    // ICONDIR (6 bytes), one ICONDIRENTRY (16 bytes), then the image data.
    if (bytes.size() < 22 || qFromLittleEndian<quint16>(bytes.constData() + 4) != 1) {
        return false;
    }
    // Inside the entry that starts at byte 6, the data size is at offset 8 and the data position
    // at offset 12, both little-endian.
    const quint32 tamano = qFromLittleEndian<quint32>(bytes.constData() + 6 + 8);
    const quint32 desplazamiento = qFromLittleEndian<quint32>(bytes.constData() + 6 + 12);
    // Without this check mid() would quietly return fewer bytes than the entry declares.
    if (desplazamiento + tamano > static_cast<quint32>(bytes.size())) {
        return false;
    }
    salida.entrada = bytes.mid(6, 16);
    salida.datos = bytes.mid(static_cast<int>(desplazamiento), static_cast<int>(tamano));
    return true;
}

// Writes the header, then the entries, then the image data. With 7 images the first data offset is
// 6 + 16 * 7 = 118; if that image takes 1000 bytes, the second starts at 1118.
bool escribir_ico(const std::vector<ImagenIco>& imagenes, const QString& ruta) {
    QByteArray archivo(6, '\0');
    qToLittleEndian<quint16>(0, archivo.data());
    qToLittleEndian<quint16>(1, archivo.data() + 2);  // icon
    qToLittleEndian<quint16>(static_cast<quint16>(imagenes.size()), archivo.data() + 4);
    quint32 desplazamiento = 6 + 16 * static_cast<quint32>(imagenes.size());
    for (const ImagenIco& imagen : imagenes) {
        // Works on a copy because only the offset changes; the dimensions and size written by Qt
        // stay as they are.
        QByteArray entrada = imagen.entrada;
        qToLittleEndian<quint32>(desplazamiento, entrada.data() + 12);
        archivo += entrada;
        desplazamiento += static_cast<quint32>(imagen.datos.size());
    }
    // The data must follow the same order as the entries, since the offsets were added up in that
    // order.
    for (const ImagenIco& imagen : imagenes) {
        archivo += imagen.datos;
    }
    QFile salida(ruta);
    // The comparison turns a short write, or the -1 of a failed one, into false.
    return salida.open(QIODevice::WriteOnly) && salida.write(archivo) == archivo.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so the variable has to be
    // set before that. A value already in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--hicolor") {
        QSvgRenderer svg(QString::fromLocal8Bit(argv[2]));
        if (!svg.isValid()) {
            std::fprintf(stderr, "%s no se puede leer\n", argv[2]);
            return 1;
        }
        // The first failure stops the run with status 1, and the sizes written before it stay on
        // disk.
        for (int tamano : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            // The single argument tamano replaces both %2 marks, so 16 gives DIR/16x16/apps.
            const QString carpeta =
                QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[3])).arg(tamano);
            const QString ruta = carpeta + QStringLiteral("/velmolark-enterprise.png");
            if (!QDir().mkpath(carpeta) || !renderizar(svg, tamano).save(ruta, "PNG")) {
                std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(ruta));
                return 1;
            }
        }
        return 0;
    }
    // A wrong number of arguments exits with 2, which tells it apart from the 1 of a read or write
    // failure.
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARPETA_ICONOS\n", argv[0]);
        return 2;
    }
    const QDir carpeta(QString::fromLocal8Bit(argv[1]));
    QSvgRenderer svg(carpeta.filePath(QStringLiteral("app_icon_master.svg")));
    if (!svg.isValid()) {
        std::fprintf(stderr, "app_icon_master.svg no se puede leer en %s\n", argv[1]);
        return 1;
    }

    std::vector<ImagenIco> imagenes;
    // All the sizes are encoded before the file is opened, so a failure here leaves an existing
    // app_icon.ico unchanged.
    for (int tamano : {16, 24, 32, 48, 64, 128, 256}) {
        ImagenIco imagen;
        if (!codificar_ico(renderizar(svg, tamano), imagen)) {
            std::fprintf(stderr, "no se pudo codificar %d px\n", tamano);
            return 1;
        }
        imagenes.push_back(imagen);
    }
    const QString ruta_ico = carpeta.filePath(QStringLiteral("app_icon.ico"));
    if (!escribir_ico(imagenes, ruta_ico)) {
        std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(ruta_ico));
        return 1;
    }
    const QString ruta_png = carpeta.filePath(QStringLiteral("app_logo.png"));
    if (!renderizar(svg, 256).save(ruta_png, "PNG")) {
        std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(ruta_png));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(ruta_ico), qPrintable(ruta_png));
    return 0;
}
