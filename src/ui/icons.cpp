/*
 * Supplies the interface's icons, as a rule by trying an SVG from the assets folder and falling
 * back to a line drawing made in code. The small per-icon methods choose a file, a default colour
 * and a drawing name; renderizar_svg and crear_icono_vectorial do the work and store the result in
 * one shared cache keyed by name, size and colour. Parsed SVG files sit in a second cache beside
 * it. Changing the assets folder empties both. Pixmaps need a running GUI application, so icons
 * must be requested while one exists.
 */
#include "ui/icons.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtMath>

#include <map>
#include <memory>

#include "ui/assets.h"

namespace {

const QString COLOR_INACTIVO = QStringLiteral("#94a3b8");
const QString COLOR_ACTIVO = QStringLiteral("#7085DE");

// State shared by the whole file. iconos holds finished icons by key, and renderizadores owns the
// parsed SVG files by file name. directorio_fijado tells a folder that has been looked up or set
// from one not yet decided, so an empty path still counts as decided.
struct EstadoIconos {
    QString directorio;
    bool directorio_fijado = false;
    QHash<QString, QIcon> iconos;
    std::map<QString, std::unique_ptr<QSvgRenderer>> renderizadores;
};

// Pixmaps must not outlive the GUI application, so the caches are emptied
// when it goes away instead of at static destruction.
EstadoIconos& estado() {
    // The object is made on first use and never deleted; only its caches are emptied. The inner
    // lambda calls estado() again, which works because it runs at application shutdown, after this
    // initialiser has finished.
    static EstadoIconos* instancia = [] {
        auto* nuevo = new EstadoIconos();
        qAddPostRoutine([] {
            estado().iconos.clear();
            estado().renderizadores.clear();
        });
        return nuevo;
    }();
    return *instancia;
}

QString ruta_en_assets(const QString& nombre) {
    return QDir(Iconos::directorio_assets()).filePath(nombre);
}

// Only files that exist and parse are kept, so a file that appears or is
// repaired later is picked up at the next request.
QSvgRenderer* renderizador(const QString& nombre_archivo) {
    // The cache owns the renderer, so the returned pointer is good only until the caches are
    // emptied; use it at once and do not store it.
    auto& renderizadores = estado().renderizadores;
    auto encontrado = renderizadores.find(nombre_archivo);
    if (encontrado != renderizadores.end()) {
        return encontrado->second.get();
    }
    const QString ruta = ruta_en_assets(nombre_archivo);
    if (!QFileInfo::exists(ruta)) {
        return nullptr;
    }
    auto nuevo = std::make_unique<QSvgRenderer>(ruta);
    if (!nuevo->isValid()) {
        return nullptr;
    }
    return renderizadores.emplace(nombre_archivo, std::move(nuevo)).first->second.get();
}

// Paints onto a transparent square of tamano pixels a side. With an empty colour the drawing keeps
// its own colours; otherwise SourceIn turns it into a one-colour silhouette, so details told apart
// by hue alone disappear. Callers pass a size above 0, since a painter cannot work on a null
// pixmap.
QPixmap pintar_svg(QSvgRenderer& svg, int tamano, const QString& color) {
    QPixmap lienzo(tamano, tamano);
    lienzo.fill(Qt::transparent);
    QPainter pintor(&lienzo);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&pintor, QRectF(0, 0, tamano, tamano));
    if (!color.isEmpty()) {
        // Every painted pixel takes the colour and keeps its own alpha.
        pintor.setCompositionMode(QPainter::CompositionMode_SourceIn);
        pintor.fillRect(lienzo.rect(), QColor(color));
    }
    pintor.end();
    return lienzo;
}

void rectangulo_redondeado_centrado(QPainterPath& trazo, QPointF centro, double lado,
                                    double radio) {
    trazo.addRoundedRect(QRectF(centro.x() - lado / 2, centro.y() - lado / 2, lado, lado), radio,
                         radio);
}

// moveTo starts a new subpath, so separate calls give separate strokes, and an arcTo after a call
// goes on from its last point. The list needs at least one point, as the first is read without a
// check.
void linea(QPainterPath& trazo, std::initializer_list<QPointF> puntos) {
    auto it = puntos.begin();
    trazo.moveTo(*it);
    for (++it; it != puntos.end(); ++it) {
        trazo.lineTo(*it);
    }
}

void poligono_cerrado(QPainterPath& trazo, std::initializer_list<QPointF> puntos) {
    linea(trazo, puntos);
    trazo.closeSubpath();
}

// Qt measures arc angles in degrees from three o'clock, counter-clockwise when positive, and arcTo
// first draws a straight line from the current point to the arc's start. Here the base ends at
// (18.5, 17), exactly where the right-hand arc begins at -90 degrees, and that arc ends at (18.5,
// 10). The last arc stops near (4.6, 16.8), just short of the start at (5.5, 17); the outline
// stays open so callers can close it or add strokes.
void contorno_nube(QPainterPath& trazo) {
    linea(trazo, {{5.5, 17}, {18.5, 17}});
    trazo.arcTo(QRectF(15, 10, 7, 7), -90, 180);
    trazo.arcTo(QRectF(8, 4, 10, 10), 0, 150);
    trazo.arcTo(QRectF(2, 9, 8, 8), 70, 180);
}

// The line drawings on the 24-unit grid.
QPainterPath trazo_vectorial(const QString& tipo) {
    QPainterPath p;
    // Matches exact, case-sensitive names, so one drawing can serve several of them. Coordinates
    // run from 0 to 24 with y growing downwards.
    const auto es = [&tipo](std::initializer_list<const char*> nombres) {
        for (const char* nombre : nombres) {
            if (tipo == QLatin1String(nombre)) {
                return true;
            }
        }
        return false;
    };

    if (es({"home"})) {
        poligono_cerrado(p, {{3, 9.5},
                             {12, 3},
                             {21, 9.5},
                             {21, 20},
                             {15, 20},
                             {15, 13},
                             {9, 13},
                             {9, 20},
                             {3, 20}});
    } else if (es({"schedule", "clock"})) {
        p.addEllipse(QRectF(3, 3, 18, 18));
        linea(p, {{12, 7}, {12, 12}, {16, 14}});
    } else if (es({"sync"})) {
        linea(p, {{21, 2.5}, {21, 7.5}, {16, 7.5}});
        // The arc runs on from the arrow head. The second half below is this one turned by half a
        // circle about (12, 12): (21, 2.5) becomes (3, 21.5) and 40 degrees becomes 220. A change
        // to one half needs the same turn in the other.
        p.arcTo(QRectF(3, 3, 18, 18), 40, 135);
        linea(p, {{3, 21.5}, {3, 16.5}, {8, 16.5}});
        p.arcTo(QRectF(3, 3, 18, 18), 220, 135);
    } else if (es({"description", "console"})) {
        p.addRoundedRect(QRectF(2.5, 3.5, 19, 17), 2, 2);
        linea(p, {{6.5, 8.5}, {10, 12}, {6.5, 15.5}});
        linea(p, {{13, 16}, {17.5, 16}});
    } else if (es({"settings"})) {
        p.addEllipse(QRectF(8.5, 8.5, 7, 7));
        // Eight teeth, 45 degrees apart, at 8.5 units from the centre. The sine is subtracted
        // because y grows downwards: step 0 lands on (20.5, 12) and step 2 on (12, 3.5), the top.
        // The teeth are moved round but not rotated.
        for (int paso = 0; paso < 8; ++paso) {
            const double angulo = qDegreesToRadians(45.0 * paso);
            rectangulo_redondeado_centrado(
                p, QPointF(12 + 8.5 * qCos(angulo), 12 - 8.5 * qSin(angulo)), 2.6, 0.5);
        }
    } else if (es({"folder"})) {
        poligono_cerrado(p, {{3, 6}, {9, 6}, {11, 8.5}, {21, 8.5}, {21, 19}, {3, 19}});
    } else if (es({"cloud"})) {
        contorno_nube(p);
        p.closeSubpath();
    } else if (es({"rocket", "upload"})) {
        contorno_nube(p);
        linea(p, {{12, 19}, {12, 10}});
        linea(p, {{8.5, 13.5}, {12, 10}, {15.5, 13.5}});
    } else if (es({"pause"})) {
        p.addRoundedRect(QRectF(7, 4, 3.5, 16), 1, 1);
        p.addRoundedRect(QRectF(13.5, 4, 3.5, 16), 1, 1);
    } else if (es({"stop"})) {
        p.addRoundedRect(QRectF(5, 5, 14, 14), 2.5, 2.5);
    } else if (es({"trash"})) {
        linea(p, {{3, 6}, {21, 6}});
        linea(p, {{8, 6}, {8, 3.5}, {16, 3.5}, {16, 6}});
        linea(p, {{5.5, 6}, {6.5, 20}, {17.5, 20}, {18.5, 6}});
    } else if (es({"user"})) {
        p.addEllipse(QRectF(8, 3, 8, 8));
        p.moveTo(4, 20);
        // The negative sweep goes clockwise from (4, 19) over the top at (12, 13) to (20, 19). A
        // positive one would pass through (12, 25), below the 24-unit grid.
        p.arcTo(QRectF(4, 13, 16, 12), 180, -180);
    } else if (es({"windows"})) {
        for (const QPointF esquina :
             {QPointF(3, 3), QPointF(13.5, 3), QPointF(3, 13.5), QPointF(13.5, 13.5)}) {
            p.addRoundedRect(QRectF(esquina, QSizeF(7.5, 7.5)), 1, 1);
        }
    } else if (es({"logout"})) {
        // The frame's corners turn clockwise (negative sweeps): with positive
        // ones each arc ends on the wrong side of its corner and the frame's
        // left edge becomes a diagonal across the icon.
        linea(p, {{9, 21}, {5, 21}});
        // Starts at (5, 21), where the line stopped, and ends at (3, 19), so the next line is
        // vertical up to (3, 5).
        p.arcTo(QRectF(3, 17, 4, 4), 270, -90);
        p.lineTo(3, 5);
        p.arcTo(QRectF(3, 3, 4, 4), 180, -90);
        p.lineTo(9, 3);
        linea(p, {{16, 17}, {21, 12}, {16, 7}});
        linea(p, {{21, 12}, {9, 12}});
    } else if (es({"file"})) {
        poligono_cerrado(p, {{4, 2.5}, {14.5, 2.5}, {20, 8}, {20, 21.5}, {4, 21.5}});
        linea(p, {{14.5, 2.5}, {14.5, 8}, {20, 8}});
    } else if (es({"external_link"})) {
        linea(p, {{18, 13}, {18, 19}, {5, 19}, {5, 6}, {11, 6}});
        linea(p, {{15, 3}, {21, 3}, {21, 9}});
        linea(p, {{10, 14}, {21, 3}});
    } else if (es({"search"})) {
        p.addEllipse(QRectF(3, 3, 13, 13));
        linea(p, {{13.5, 13.5}, {20.5, 20.5}});
    } else if (es({"arrow_up"})) {
        linea(p, {{12, 19}, {12, 5}});
        linea(p, {{5, 12}, {12, 5}, {19, 12}});
    } else if (es({"arrow_right", "chevron_right"})) {
        linea(p, {{9, 18}, {15, 12}, {9, 6}});
    } else if (es({"info"})) {
        p.addEllipse(QRectF(3, 3, 18, 18));
        linea(p, {{12, 16}, {12, 11}});
        // Half a unit long; the round caps of the pen make it a dot.
        linea(p, {{12, 8}, {12, 7.5}});
    } else if (es({"check"})) {
        linea(p, {{4, 12}, {9, 17}, {20, 6}});
    } else if (es({"plus"})) {
        linea(p, {{12, 5}, {12, 19}});
        linea(p, {{5, 12}, {19, 12}});
    } else if (es({"onedrive"})) {
        p.addEllipse(QRectF(3, 10, 8, 8));
        p.addEllipse(QRectF(8, 7, 10, 10));
        p.addEllipse(QRectF(14, 11, 7, 7));
        linea(p, {{4, 17}, {20, 17}});
    } else if (es({"dropbox"})) {
        poligono_cerrado(p, {{12, 6}, {7, 9}, {12, 12}, {17, 9}});
        linea(p, {{7, 12}, {12, 15}, {17, 12}});
        linea(p, {{12, 15}, {12, 19}});
    } else if (es({"webdav"})) {
        p.addRoundedRect(QRectF(3, 4, 18, 6), 2, 2);
        p.addRoundedRect(QRectF(3, 13, 18, 6), 2, 2);
        linea(p, {{6, 7}, {7, 7}});
        linea(p, {{6, 16}, {7, 16}});
        linea(p, {{12, 10}, {12, 13}});
    } else if (es({"brush", "clean"})) {
        poligono_cerrado(p, {{15, 3}, {20, 8}, {14, 14}, {9, 9}});
        linea(p, {{9, 9}, {5, 13}});
        p.arcTo(QRectF(3, 13, 8, 8), 180, 90);
        p.lineTo(14, 14);
    } else if (es({"key"})) {
        p.addEllipse(QRectF(13, 3, 8, 8));
        linea(p, {{14, 10}, {4, 20}, {7, 21}, {7, 18}, {9, 18}, {10, 15}});
    } else if (es({"alert", "warning"})) {
        poligono_cerrado(p, {{12, 3}, {21, 19}, {3, 19}});
        linea(p, {{12, 8}, {12, 13}});
        linea(p, {{12, 16}, {12, 17}});
    } else if (es({"sparkles"})) {
        const QPointF centro(12, 12);
        // Four curves between the tips, each bent towards the centre by its control point, which
        // makes a star with hollow sides; straight lines would give a diamond.
        p.moveTo(12, 3);
        p.quadTo(centro, QPointF(21, 12));
        p.quadTo(centro, QPointF(12, 21));
        p.quadTo(centro, QPointF(3, 12));
        p.quadTo(centro, QPointF(12, 3));
    } else {
        // A name with no branch gets a plain circle, so the caller still has something to show.
        p.addEllipse(QRectF(4, 4, 16, 16));
    }
    return p;
}

// A given colour wins in both states. Without one, an active item takes color_activo and an
// inactive one the grey: sync passes #10b981, so it turns green only while active.
QString color_de_navegacion(bool activo, const QString& color, const QString& color_activo) {
    if (!color.isEmpty()) {
        return color;
    }
    return activo ? color_activo : COLOR_INACTIVO;
}

// The tinted file when it renders, else the drawing in the same colour.
QIcon svg_o_dibujo(const char* archivo, int tamano, const QString& color, const char* dibujo) {
    // Null when the file is missing or cannot be parsed, or when the size is not above 0.
    QIcon icono = Iconos::renderizar_svg(QLatin1String(archivo), tamano, color);
    if (!icono.isNull()) {
        return icono;
    }
    return Iconos::crear_icono_vectorial(QLatin1String(dibujo), tamano, color);
}

// Full-colour pictures: the file untinted, the colour only for the drawing.
QIcon svg_propio_o_dibujo(const char* archivo, int tamano, const QString& color,
                          const char* dibujo) {
    QIcon icono = Iconos::renderizar_svg(QLatin1String(archivo), tamano);
    if (!icono.isNull()) {
        return icono;
    }
    return Iconos::crear_icono_vectorial(QLatin1String(dibujo), tamano, color);
}

QString o_defecto(const QString& color, const char* defecto) {
    return color.isEmpty() ? QLatin1String(defecto) : color;
}

}  // namespace

QString Iconos::directorio_assets() {
    EstadoIconos& e = estado();
    // The search runs once and its answer is kept even if it is empty, so it is not repeated for
    // each icon.
    if (!e.directorio_fijado) {
        e.directorio = localizar_directorio_assets();
        e.directorio_fijado = true;
    }
    return e.directorio;
}

void Iconos::establecer_directorio_assets(const QString& directorio) {
    EstadoIconos& e = estado();
    e.directorio = directorio;
    e.directorio_fijado = true;
    // Cache keys hold the file name but not the folder, so old entries would otherwise hide the
    // new folder's files. Icons already handed out keep their pictures.
    e.iconos.clear();
    e.renderizadores.clear();
}

QIcon Iconos::renderizar_svg(const QString& nombre_archivo, int tamano, const QString& color) {
    // For nav_home.svg at 20 pixels in #7085DE the key is svg_nav_home.svg_20_#7085DE; without a
    // colour it ends in _original, so tinted and untinted versions do not mix.
    const QString clave = QStringLiteral("svg_%1_%2_%3")
                              .arg(nombre_archivo)
                              .arg(tamano)
                              .arg(color.isEmpty() ? QStringLiteral("original") : color);
    auto& iconos = estado().iconos;
    // A hit returns before the file is looked at. A failure below is not stored, so the next call
    // tries again.
    auto encontrado = iconos.constFind(clave);
    if (encontrado != iconos.constEnd()) {
        return *encontrado;
    }
    QSvgRenderer* svg = renderizador(nombre_archivo);
    if (svg == nullptr || tamano <= 0) {
        return QIcon();
    }
    QIcon icono(pintar_svg(*svg, tamano, color));
    if (icono.isNull()) {
        return QIcon();
    }
    iconos.insert(clave, icono);
    return icono;
}

QIcon Iconos::crear_icono_vectorial(const QString& tipo_icono, int tamano, const QString& color,
                                    double grosor_trazo) {
    const QString clave =
        QStringLiteral("vec_%1_%2_%3_%4").arg(tipo_icono).arg(tamano).arg(color).arg(grosor_trazo);
    auto& iconos = estado().iconos;
    auto encontrado = iconos.constFind(clave);
    if (encontrado != iconos.constEnd()) {
        return *encontrado;
    }
    // At least 1 by 1, because a painter cannot start on an empty pixmap.
    QPixmap lienzo(std::max(1, tamano), std::max(1, tamano));
    lienzo.fill(Qt::transparent);
    QPainter pintor(&lienzo);
    pintor.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid to pixels: at 48 the factor is 2, so (12, 12) lands on pixel (24, 24)
    // and a stroke of 2 units becomes 4 pixels.
    pintor.scale(tamano / 24.0, tamano / 24.0);
    // The pen is given in grid units so the stroke scales with the icon.
    QPen pluma(QColor(color), grosor_trazo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pintor.setPen(pluma);
    pintor.setBrush(Qt::NoBrush);
    pintor.drawPath(trazo_vectorial(tipo_icono));
    pintor.end();
    QIcon icono(lienzo);
    iconos.insert(clave, icono);
    return icono;
}

// Goes through the two files in order and takes the first that renders. The fallbacks run one way,
// tray_icon to emblem to logo to cloud, so logo must not call back up or a missing file would
// recurse without end.
QIcon Iconos::emblem(int tamano) {
    for (const char* archivo : {"app_icon_master.svg", "app_emblem.svg"}) {
        QIcon icono = renderizar_svg(QLatin1String(archivo), tamano);
        if (!icono.isNull()) {
            return icono;
        }
    }
    return logo(tamano);
}

QIcon Iconos::logo(int tamano) {
    for (const char* archivo : {"app_icon_master.svg", "app_emblem.svg"}) {
        QIcon icono = renderizar_svg(QLatin1String(archivo), tamano);
        if (!icono.isNull()) {
            return icono;
        }
    }
    const QString ruta_png = ruta_en_assets(QStringLiteral("app_logo.png"));
    if (QFileInfo::exists(ruta_png)) {
        QPixmap imagen(ruta_png);
        if (!imagen.isNull()) {
            // Fits inside the square with its proportions kept: a 200 by 100 image at 32 becomes
            // 32 by 16. The result does not enter the icon cache, so it is scaled again at each
            // call.
            return QIcon(
                imagen.scaled(tamano, tamano, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    // Ends the chain: cloud falls back to a drawing, which needs no file.
    return cloud(tamano, true, COLOR_ACTIVO);
}

// Looks in the assets folder, then two levels above it: with assets at /app/ui/assets the second
// place is /app. When neither file exists the first path comes back anyway, so callers must check
// that it exists, as tray_icon does.
QString Iconos::ruta_icono_ico() {
    const QString en_assets = ruta_en_assets(QStringLiteral("app_icon.ico"));
    if (QFileInfo::exists(en_assets)) {
        return en_assets;
    }
    QDir base(directorio_assets());
    base.cdUp();
    base.cdUp();
    const QString en_base = base.filePath(QStringLiteral("app_icon.ico"));
    if (QFileInfo::exists(en_base)) {
        return en_base;
    }
    return en_assets;
}

QIcon Iconos::tray_icon() {
    static const int TAMANOS[] = {16, 20, 24, 32, 40, 48, 64, 128};
    for (const char* archivo : {"app_icon_master.svg", "app_icon_claro.svg", "app_emblem.svg"}) {
        QSvgRenderer* svg = renderizador(QLatin1String(archivo));
        if (svg == nullptr) {
            continue;
        }
        // One pixmap per size lets the tray pick a close match instead of shrinking a large one
        // and blurring it. They are painted directly, so they do not enter the icon cache; only
        // the parsed file is reused.
        QIcon icono;
        for (int tamano : TAMANOS) {
            icono.addPixmap(pintar_svg(*svg, tamano, QString()));
        }
        if (!icono.isNull()) {
            return icono;
        }
    }
    const QString ico = ruta_icono_ico();
    if (QFileInfo::exists(ico)) {
        QIcon icono(ico);
        if (!icono.isNull()) {
            return icono;
        }
    }
    return emblem(32);
}

QIcon Iconos::home(int tamano, bool activo, const QString& color) {
    return svg_o_dibujo("nav_home.svg", tamano, color_de_navegacion(activo, color, COLOR_ACTIVO),
                        "home");
}

QIcon Iconos::schedule(int tamano, bool activo, const QString& color) {
    return svg_o_dibujo("nav_schedule.svg", tamano,
                        color_de_navegacion(activo, color, COLOR_ACTIVO), "schedule");
}

QIcon Iconos::sync(int tamano, bool activo, const QString& color) {
    return svg_o_dibujo("nav_sync.svg", tamano,
                        color_de_navegacion(activo, color, QStringLiteral("#10b981")), "sync");
}

QIcon Iconos::description(int tamano, bool activo, const QString& color) {
    return svg_o_dibujo("nav_console.svg", tamano, color_de_navegacion(activo, color, COLOR_ACTIVO),
                        "console");
}

QIcon Iconos::console(int tamano, bool activo, const QString& color) {
    return description(tamano, activo, color);
}

QIcon Iconos::settings(int tamano, bool activo, const QString& color) {
    return svg_o_dibujo("nav_settings.svg", tamano,
                        color_de_navegacion(activo, color, COLOR_ACTIVO), "settings");
}

QIcon Iconos::cloud(int tamano, bool activo, const QString& color) {
    return svg_o_dibujo("nav_cloud.svg", tamano, color_de_navegacion(activo, color, COLOR_ACTIVO),
                        "cloud");
}

QIcon Iconos::windows(int tamano, const QString& color) {
    return svg_o_dibujo("btn_windows.svg", tamano, o_defecto(color, "#7085DE"), "windows");
}

QIcon Iconos::folder_add(int tamano, const QString& color) {
    return svg_o_dibujo("btn_folder_add.svg", tamano, o_defecto(color, "#7085DE"), "folder");
}

// Shares its file with folder_add and differs only in the default colour, which the cache key
// keeps apart.
QIcon Iconos::new_folder(int tamano, const QString& color) {
    return svg_o_dibujo("btn_folder_add.svg", tamano, o_defecto(color, "#f59e0b"), "folder");
}

QIcon Iconos::folder(int tamano, const QString& color) {
    return svg_o_dibujo("icon_folder.svg", tamano, o_defecto(color, "#fde68a"), "folder");
}

QIcon Iconos::file(int tamano, const QString& color) {
    return svg_o_dibujo("icon_file.svg", tamano, o_defecto(color, "#94a3b8"), "file");
}

QIcon Iconos::copy(int tamano, const QString& color) {
    return svg_o_dibujo("icon_copy.svg", tamano, o_defecto(color, "#60a5fa"), "file");
}

QIcon Iconos::log(int tamano, const QString& color) {
    return svg_o_dibujo("icon_log.svg", tamano, o_defecto(color, "#475569"), "file");
}

QIcon Iconos::pause(int tamano, const QString& color) {
    return svg_o_dibujo("btn_pause.svg", tamano, o_defecto(color, "#fed7aa"), "pause");
}

QIcon Iconos::stop(int tamano, const QString& color) {
    return svg_o_dibujo("btn_stop.svg", tamano, o_defecto(color, "#fca5a5"), "stop");
}

QIcon Iconos::logout(int tamano, const QString& color) {
    return svg_o_dibujo("btn_logout.svg", tamano, o_defecto(color, "#fca5a5"), "logout");
}

QIcon Iconos::refresh(int tamano, const QString& color) {
    return svg_o_dibujo("btn_refresh.svg", tamano, o_defecto(color, "#cbd5e1"), "sync");
}

// Drawn in code without looking for a file, as are key, alert and sparkles.
QIcon Iconos::trash(int tamano, const QString& color) {
    return crear_icono_vectorial(QStringLiteral("trash"), tamano, o_defecto(color, "#fca5a5"));
}

QIcon Iconos::clean(int tamano, const QString& color) {
    // The colour is settled first and handed to trash; with an empty one trash would use its own
    // #fca5a5.
    const QString tinta = o_defecto(color, "#475569");
    QIcon icono = renderizar_svg(QStringLiteral("icon_clean.svg"), tamano, tinta);
    return icono.isNull() ? trash(tamano, tinta) : icono;
}

QIcon Iconos::speed(int tamano, const QString& color) {
    return svg_o_dibujo("stat_speed.svg", tamano, o_defecto(color, "#7085DE"), "speed");
}

QIcon Iconos::eta(int tamano, const QString& color) {
    const QString tinta = o_defecto(color, "#7085DE");
    QIcon icono = renderizar_svg(QStringLiteral("stat_eta.svg"), tamano, tinta);
    // Since tinta is not empty, the true has no effect on the colour.
    return icono.isNull() ? schedule(tamano, true, tinta) : icono;
}

QIcon Iconos::processed(int tamano, const QString& color) {
    const QString tinta = o_defecto(color, "#10b981");
    QIcon icono = renderizar_svg(QStringLiteral("stat_processed.svg"), tamano, tinta);
    // check has a file of its own, so there are three steps here: stat_processed.svg,
    // icon_check.svg, then the drawing.
    return icono.isNull() ? check(tamano, tinta) : icono;
}

QIcon Iconos::check(int tamano, const QString& color) {
    return svg_o_dibujo("icon_check.svg", tamano, o_defecto(color, "#10b981"), "check");
}

QIcon Iconos::info(int tamano, const QString& color) {
    return svg_o_dibujo("icon_info.svg", tamano, o_defecto(color, "#7085DE"), "info");
}

QIcon Iconos::user(int tamano, const QString& color) {
    return svg_propio_o_dibujo("user_avatar.svg", tamano, o_defecto(color, "#94a3b8"), "user");
}

// The colour reaches only the drawing, here the gear, and only when the file does not render.
QIcon Iconos::shield(int tamano, const QString& color) {
    return svg_propio_o_dibujo("icon_shield.svg", tamano, o_defecto(color, "#f87171"), "settings");
}

QIcon Iconos::google(int tamano, const QString& color) {
    return svg_propio_o_dibujo("icon_google_drive.svg", tamano, o_defecto(color, "#7085DE"),
                               "cloud");
}

QIcon Iconos::onedrive(int tamano, const QString& color) {
    return svg_o_dibujo("icon_onedrive.svg", tamano, o_defecto(color, "#0078d4"), "onedrive");
}

QIcon Iconos::dropbox(int tamano, const QString& color) {
    return svg_o_dibujo("icon_dropbox.svg", tamano, o_defecto(color, "#0061ff"), "dropbox");
}

QIcon Iconos::webdav(int tamano, const QString& color) {
    return svg_o_dibujo("icon_webdav.svg", tamano, o_defecto(color, "#0082c9"), "webdav");
}

// Ids are compared exactly, in lower case. An id that matches none of the three, an empty one
// included, gets the Google icon.
QIcon Iconos::proveedor(const QString& id_proveedor, int tamano) {
    if (id_proveedor == QLatin1String("onedrive")) {
        return onedrive(tamano, QStringLiteral("#0078d4"));
    }
    if (id_proveedor == QLatin1String("dropbox")) {
        return dropbox(tamano, QStringLiteral("#0061ff"));
    }
    if (id_proveedor == QLatin1String("webdav")) {
        return webdav(tamano, QStringLiteral("#0082c9"));
    }
    return google(tamano);
}

QIcon Iconos::rocket(int tamano, const QString& color) {
    return svg_o_dibujo("icon_rocket.svg", tamano, o_defecto(color, "#7085DE"), "rocket");
}

QIcon Iconos::plus(int tamano, const QString& color) {
    return svg_o_dibujo("icon_plus.svg", tamano, o_defecto(color, "#10b981"), "plus");
}

QIcon Iconos::search(int tamano, const QString& color) {
    return svg_o_dibujo("icon_search.svg", tamano, o_defecto(color, "#7085DE"), "search");
}

QIcon Iconos::arrow_up(int tamano, const QString& color) {
    return svg_o_dibujo("icon_arrow_up.svg", tamano, o_defecto(color, "#cbd5e1"), "arrow_up");
}

QIcon Iconos::arrow_right(int tamano, const QString& color) {
    return svg_o_dibujo("icon_arrow_right.svg", tamano, o_defecto(color, "#64748b"), "arrow_right");
}

// Passes the colour on untouched, so an empty one still gets arrow_right's default.
QIcon Iconos::chevron_right(int tamano, const QString& color) {
    return arrow_right(tamano, color);
}

QIcon Iconos::external_link(int tamano, const QString& color) {
    return svg_o_dibujo("icon_external_link.svg", tamano, o_defecto(color, "#7085DE"),
                        "external_link");
}

QIcon Iconos::palette(int tamano, const QString& color) {
    return svg_o_dibujo("icon_palette.svg", tamano, o_defecto(color, "#7085DE"), "edit");
}

QIcon Iconos::brush(int tamano, const QString& color) {
    return palette(tamano, color);
}

// Its default is #7085DE whatever the state, unlike schedule, which falls back to the same clock
// drawing but turns grey when inactive.
QIcon Iconos::clock(int tamano, const QString& color) {
    return svg_o_dibujo("icon_clock.svg", tamano, o_defecto(color, "#7085DE"), "clock");
}

QIcon Iconos::key(int tamano, const QString& color) {
    return crear_icono_vectorial(QStringLiteral("key"), tamano, o_defecto(color, "#7085DE"));
}

QIcon Iconos::alert(int tamano, const QString& color) {
    return crear_icono_vectorial(QStringLiteral("alert"), tamano, o_defecto(color, "#dc2626"));
}

QIcon Iconos::sparkles(int tamano, const QString& color) {
    return crear_icono_vectorial(QStringLiteral("sparkles"), tamano, o_defecto(color, "#7085DE"));
}
