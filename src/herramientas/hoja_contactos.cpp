// Renders the whole visual language into one PNG so it can be looked at at
// once: every named icon at 16, 24 and 48 px on both themes, the buttons, the
// account chip in both states and a normal and an error toast.
//   velmolark-hoja-contactos [SALIDA.png]
// Exits with status 1, naming them, when an icon comes out without a single
// painted pixel.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/background_widget.h"
#include "ui/components/chip_estado_cuenta.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/icons.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"

namespace {

// Pairs a caption with a function that builds the icon for a given pixel size, hiding the
// different signatures of the Iconos functions behind one type.
struct IconoNombrado {
    const char* nombre;
    std::function<QIcon(int)> crear;
};

// Lists what the icon grid shows, in grid order. The entries hold functions and no finished icons,
// so each icon is drawn when crear is called, under the theme set at that moment.
std::vector<IconoNombrado> iconos_nombrados() {
    // Navigation icons appear idle and active.
    auto nav = [](QIcon (*f)(int, bool, const QString&), bool activo) {
        // Both values are captured by copy, because the returned function is used long after nav
        // has ended. The empty colour is passed on for the icon function to deal with.
        return [f, activo](int t) { return f(t, activo, QString()); };
    };
    auto simple = [](QIcon (*f)(int, const QString&)) {
        return [f](int t) { return f(t, QString()); };
    };
    // Adding an entry here is enough to have it drawn and checked in both themes. Not every
    // navigation icon comes in both states: "description" is listed idle and "console" active. The
    // tray_icon entry ignores the requested size, and seccion_tema then asks the resulting icon
    // for a pixmap of each size.
    return {
        {"home", nav(&Iconos::home, false)},
        {"home activo", nav(&Iconos::home, true)},
        {"schedule", nav(&Iconos::schedule, false)},
        {"schedule activo", nav(&Iconos::schedule, true)},
        {"sync", nav(&Iconos::sync, false)},
        {"sync activo", nav(&Iconos::sync, true)},
        {"description", nav(&Iconos::description, false)},
        {"console activo", nav(&Iconos::console, true)},
        {"settings", nav(&Iconos::settings, false)},
        {"settings activo", nav(&Iconos::settings, true)},
        {"cloud", nav(&Iconos::cloud, false)},
        {"cloud activo", nav(&Iconos::cloud, true)},
        {"windows", simple(&Iconos::windows)},
        {"folder_add", simple(&Iconos::folder_add)},
        {"new_folder", simple(&Iconos::new_folder)},
        {"folder", simple(&Iconos::folder)},
        {"file", simple(&Iconos::file)},
        {"copy", simple(&Iconos::copy)},
        {"log", simple(&Iconos::log)},
        {"pause", simple(&Iconos::pause)},
        {"stop", simple(&Iconos::stop)},
        {"logout", simple(&Iconos::logout)},
        {"refresh", simple(&Iconos::refresh)},
        {"trash", simple(&Iconos::trash)},
        {"clean", simple(&Iconos::clean)},
        {"speed", simple(&Iconos::speed)},
        {"eta", simple(&Iconos::eta)},
        {"processed", simple(&Iconos::processed)},
        {"check", simple(&Iconos::check)},
        {"info", simple(&Iconos::info)},
        {"user", simple(&Iconos::user)},
        {"shield", simple(&Iconos::shield)},
        {"google", simple(&Iconos::google)},
        {"onedrive", simple(&Iconos::onedrive)},
        {"dropbox", simple(&Iconos::dropbox)},
        {"webdav", simple(&Iconos::webdav)},
        {"rocket", simple(&Iconos::rocket)},
        {"plus", simple(&Iconos::plus)},
        {"search", simple(&Iconos::search)},
        {"arrow_up", simple(&Iconos::arrow_up)},
        {"arrow_right", simple(&Iconos::arrow_right)},
        {"chevron_right", simple(&Iconos::chevron_right)},
        {"external_link", simple(&Iconos::external_link)},
        {"palette", simple(&Iconos::palette)},
        {"brush", simple(&Iconos::brush)},
        {"clock", simple(&Iconos::clock)},
        {"key", simple(&Iconos::key)},
        {"alert", simple(&Iconos::alert)},
        {"sparkles", simple(&Iconos::sparkles)},
        {"emblem", [](int t) { return Iconos::emblem(t); }},
        {"logo", [](int t) { return Iconos::logo(t); }},
        {"tray_icon", [](int) { return Iconos::tray_icon(); }},
    };
}

// Tells whether at least one pixel is not fully transparent. The conversion to ARGB32 makes it
// valid to read each row as QRgb values, whatever format the pixmap had. A null pixmap has no
// rows, so it also counts as empty.
bool tiene_pixeles(const QPixmap& pixmap) {
    const QImage imagen = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < imagen.height(); ++y) {
        const auto* fila = reinterpret_cast<const QRgb*>(imagen.constScanLine(y));
        for (int x = 0; x < imagen.width(); ++x) {
            if (qAlpha(fila[x]) > 0) {
                return true;
            }
        }
    }
    return false;
}

// The parent owns the label, so callers do not delete it. The style sheet is set on the label
// itself.
QLabel* etiqueta(const QString& texto, QWidget* padre, const QString& estilo) {
    auto* lbl = new QLabel(texto, padre);
    lbl->setStyleSheet(estilo);
    return lbl;
}

// Passing false for habilitado shows the disabled look of the same style sheet. The fixed height
// of 34 keeps the buttons of a row level whatever their style asks for.
QPushButton* boton(const QString& texto, const QString& estilo, QWidget* padre,
                   bool habilitado = true) {
    auto* b = new QPushButton(texto, padre);
    b->setStyleSheet(estilo);
    b->setFixedHeight(34);
    b->setEnabled(habilitado);
    return b;
}

// One theme: the icon grid on its background, then the styled controls.
QImage seccion_tema(const QString& tema, QStringList& vacios) {
    // The theme comes first because the style functions and icon builders below receive no theme
    // argument; a widget built earlier would keep the look of the previous theme.
    establecer_tema(tema);
    // The background is a local object that owns the layout and widgets built on it. They are
    // destroyed on return and the grabbed image is what remains.
    BackgroundWidget fondo;
    auto* columna = new QVBoxLayout(&fondo);
    columna->setContentsMargins(24, 20, 24, 24);
    columna->setSpacing(14);

    auto* titulo = etiqueta(QStringLiteral("Tema %1").arg(tema), &fondo, estilo_titulo_pestana());
    // Copies the label's font, changes size and weight and sets it back, since font() returns a
    // read-only reference.
    QFont fuente_titulo = titulo->font();
    fuente_titulo.setPixelSize(20);
    fuente_titulo.setBold(true);
    titulo->setFont(fuente_titulo);
    columna->addWidget(titulo);

    auto* tarjeta_iconos = new TarjetaConFranjaSuperior(&fondo, QStringLiteral("TarjetaIconos"));
    auto* rejilla = new QGridLayout(tarjeta_iconos);
    rejilla->setContentsMargins(16, 16, 16, 16);
    rejilla->setHorizontalSpacing(10);
    rejilla->setVerticalSpacing(10);
    const auto iconos = iconos_nombrados();
    const int columnas = 7;
    // Each cell holds the icon at three sizes with its name beneath. The icons need 16 + 24 + 48 =
    // 88 px plus two gaps of 10, that is 108 px, which fits in the 142 px left by the margins of a
    // 150 px cell.
    for (std::size_t i = 0; i < iconos.size(); ++i) {
        auto* celda = new QWidget(tarjeta_iconos);
        celda->setFixedSize(150, 84);
        auto* v = new QVBoxLayout(celda);
        v->setContentsMargins(4, 2, 4, 2);
        v->setSpacing(4);
        auto* fila = new QHBoxLayout();
        fila->setSpacing(10);
        for (int tamano : {16, 24, 48}) {
            const QPixmap pixmap = iconos[i].crear(tamano).pixmap(tamano, tamano);
            // A blank icon is noted, as in "home 16px (claro)", and the loop goes on, so one run
            // reports all the blank icons and the sheet is still drawn.
            if (!tiene_pixeles(pixmap)) {
                vacios << QStringLiteral("%1 %2px (%3)")
                              .arg(QLatin1String(iconos[i].nombre))
                              .arg(tamano)
                              .arg(tema);
            }
            auto* lbl = new QLabel(celda);
            lbl->setPixmap(pixmap);
            // The fixed size keeps the place of an icon that came out blank, so the others do not
            // shift.
            lbl->setFixedSize(tamano, tamano);
            lbl->setStyleSheet(QStringLiteral("background: transparent;"));
            fila->addWidget(lbl, 0, Qt::AlignBottom);
        }
        // The stretch takes the spare width, which keeps the three sizes together at the left of
        // the cell.
        fila->addStretch(1);
        v->addLayout(fila);
        // The font size is appended as text, so this depends on the shared style being a plain
        // list of declarations that ends in a semicolon. The same holds for the other places that
        // add a font-size.
        v->addWidget(etiqueta(QLatin1String(iconos[i].nombre), celda,
                              estilo_texto_secundario() + QStringLiteral("font-size: 11px;")));
        // Fills the grid row by row: with 7 columns, entry 9 lands in row 1, column 2.
        rejilla->addWidget(celda, static_cast<int>(i) / columnas, static_cast<int>(i) % columnas);
    }
    columna->addWidget(tarjeta_iconos);

    // The built-in drawings that stand in for a missing file, in the idle
    // navigation colour of the theme.
    auto* tarjeta_dibujos = new TarjetaConFranjaSuperior(&fondo, QStringLiteral("TarjetaDibujos"));
    auto* dibujos = new QGridLayout(tarjeta_dibujos);
    dibujos->setContentsMargins(16, 12, 16, 12);
    dibujos->setHorizontalSpacing(14);
    dibujos->setVerticalSpacing(4);
    // The title takes row 0, and the column span of -1 stretches it to the right edge of the grid
    // whatever the number of columns.
    dibujos->addWidget(etiqueta(QStringLiteral("Dibujos de respaldo"), tarjeta_dibujos,
                                estilo_titulo_tarjeta() + QStringLiteral("font-size: 13px;")),
                       0, 0, 1, -1);
    // These names are passed as text to crear_icono_vectorial, so a misspelt one is not caught by
    // the compiler. The list is kept apart from iconos_nombrados and has to be updated separately;
    // "edit", for instance, appears here alone.
    const char* const tipos[] = {"home",          "schedule", "sync",     "console",     "settings",
                                 "folder",        "cloud",    "rocket",   "pause",       "stop",
                                 "trash",         "user",     "windows",  "logout",      "file",
                                 "external_link", "search",   "arrow_up", "arrow_right", "info",
                                 "check",         "plus",     "onedrive", "dropbox",     "webdav",
                                 "brush",         "key",      "alert",    "sparkles",    "edit"};
    const QString tinta = es_tema_oscuro() ? QStringLiteral("#cbd5e1") : QStringLiteral("#475569");
    // With 15 drawings per row, the 30 names fill two bands.
    const int por_fila = 15;
    for (int i = 0; i < static_cast<int>(std::size(tipos)); ++i) {
        auto* lbl = new QLabel(tarjeta_dibujos);
        const QPixmap pixmap =
            Iconos::crear_icono_vectorial(QLatin1String(tipos[i]), 48, tinta).pixmap(48, 48);
        // Blank drawings join the same list as the icons, with "dibujo" in front to tell them
        // apart.
        if (!tiene_pixeles(pixmap)) {
            vacios << QStringLiteral("dibujo %1 (%2)").arg(QLatin1String(tipos[i]), tema);
        }
        lbl->setPixmap(pixmap);
        lbl->setToolTip(QLatin1String(tipos[i]));
        lbl->setStyleSheet(QStringLiteral("background: transparent;"));
        // Each band takes two grid rows, one for the drawings and one for their names, after the
        // title in row 0. Drawing 17 is in band 1, column 2, so it goes to row 3 and its name to
        // row 4.
        dibujos->addWidget(lbl, 1 + 2 * (i / por_fila), i % por_fila, Qt::AlignCenter);
        dibujos->addWidget(etiqueta(QLatin1String(tipos[i]), tarjeta_dibujos,
                                    estilo_texto_secundario() + QStringLiteral("font-size: 9px;")),
                           2 + 2 * (i / por_fila), i % por_fila, Qt::AlignCenter);
    }
    columna->addWidget(tarjeta_dibujos);

    auto* tarjeta_controles =
        new TarjetaConFranjaSuperior(&fondo, QStringLiteral("TarjetaControles"));
    auto* controles = new QVBoxLayout(tarjeta_controles);
    controles->setContentsMargins(16, 16, 16, 16);
    controles->setSpacing(12);
    controles->addWidget(etiqueta(QStringLiteral("Botones"), tarjeta_controles,
                                  estilo_titulo_tarjeta() + QStringLiteral("font-size: 13px;")));
    // One enabled button for each of the six button styles; the stretch at the end keeps them at
    // their natural width.
    auto* botones = new QHBoxLayout();
    botones->setSpacing(10);
    botones->addWidget(
        boton(QStringLiteral("Sincronizar ahora"), boton_llamativo_style(), tarjeta_controles));
    botones->addWidget(
        boton(QStringLiteral("Primario"), boton_primario_style(), tarjeta_controles));
    botones->addWidget(
        boton(QStringLiteral("Secundario"), boton_secundario_style(), tarjeta_controles));
    botones->addWidget(boton(QStringLiteral("Peligro"), boton_peligro_style(), tarjeta_controles));
    botones->addWidget(
        boton(QStringLiteral("Destacado"), boton_destacado_style(), tarjeta_controles));
    botones->addWidget(
        boton(QStringLiteral("Elegir carpeta"), boton_carpeta_drive_style(), tarjeta_controles));
    botones->addStretch(1);
    controles->addLayout(botones);

    // Four of those styles again with the button disabled, so both states can be compared one
    // above the other.
    auto* desactivados = new QHBoxLayout();
    desactivados->setSpacing(10);
    desactivados->addWidget(boton(QStringLiteral("Llamativo inactivo"), boton_llamativo_style(),
                                  tarjeta_controles, false));
    desactivados->addWidget(boton(QStringLiteral("Primario inactivo"), boton_primario_style(),
                                  tarjeta_controles, false));
    desactivados->addWidget(boton(QStringLiteral("Secundario inactivo"), boton_secundario_style(),
                                  tarjeta_controles, false));
    desactivados->addWidget(
        boton(QStringLiteral("Peligro inactivo"), boton_peligro_style(), tarjeta_controles, false));
    desactivados->addStretch(1);
    controles->addLayout(desactivados);

    auto* varios = new QHBoxLayout();
    varios->setSpacing(12);
    // The same style function is shown with both of its values, true here and false on the next
    // button.
    auto* chip_on = new QPushButton(QStringLiteral("*.tmp"), tarjeta_controles);
    chip_on->setStyleSheet(chip_exclusion_style(true));
    auto* chip_off = new QPushButton(QStringLiteral("node_modules"), tarjeta_controles);
    chip_off->setStyleSheet(chip_exclusion_style(false));
    auto* entrada = new QLineEdit(QStringLiteral("*.log, .git"), tarjeta_controles);
    entrada->setStyleSheet(input_style());
    entrada->setFixedWidth(180);
    auto* combo = new QComboBox(tarjeta_controles);
    combo->addItems({QStringLiteral("Sistema"), QStringLiteral("Claro"), QStringLiteral("Oscuro")});
    combo->setStyleSheet(combobox_style());
    auto* casilla = new QCheckBox(QStringLiteral("Modo espejo"), tarjeta_controles);
    casilla->setChecked(true);
    casilla->setStyleSheet(checkbox_style());
    auto* barra = new QProgressBar(tarjeta_controles);
    // The default range of a progress bar is 0 to 100, so 62 fills a little under two thirds of
    // it.
    barra->setValue(62);
    barra->setTextVisible(false);
    barra->setFixedSize(160, 6);
    barra->setStyleSheet(barra_progreso_style());
    // The element type is written out because the six pointers have different types, and a plain
    // braced list could not deduce a common one.
    for (QWidget* w :
         std::initializer_list<QWidget*>{chip_on, chip_off, entrada, combo, casilla, barra}) {
        varios->addWidget(w, 0, Qt::AlignVCenter);
    }
    varios->addStretch(1);
    controles->addLayout(varios);
    columna->addWidget(tarjeta_controles);

    // The window takes the size its layout asks for, is shown, and has its pending events
    // processed before the grab. Grabbing earlier could catch widgets that have not yet settled in
    // their final place.
    fondo.adjustSize();
    fondo.show();
    QApplication::processEvents();
    return fondo.grab().toImage();
}

// The chip and the toast keep their light look in both themes.
QImage seccion_avisos(int ancho) {
    // This runs after the dark section in main, so the light theme has to be set again before
    // anything is built.
    establecer_tema(QStringLiteral("claro"));
    BackgroundWidget fondo;
    // The caller passes the width of the wider theme section, so this background spans at least
    // that much of the sheet.
    fondo.setMinimumWidth(ancho);
    auto* columna = new QVBoxLayout(&fondo);
    columna->setContentsMargins(24, 20, 24, 24);
    columna->setSpacing(14);
    auto* titulo =
        etiqueta(QStringLiteral("Chip de cuenta y avisos"), &fondo, estilo_titulo_pestana());
    QFont fuente_titulo = titulo->font();
    fuente_titulo.setPixelSize(20);
    fuente_titulo.setBold(true);
    titulo->setFont(fuente_titulo);
    columna->addWidget(titulo);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(16);
    // This chip stays as its constructor leaves it, while the next one is given an account.
    auto* sin_cuenta = new ChipEstadoCuenta(&fondo);
    auto* con_cuenta = new ChipEstadoCuenta(&fondo);
    // The sample figures are 5 GiB used out of 15 GiB, one third of the limit. The long address
    // shows what the chip does with text that needs a lot of room.
    con_cuenta->actualizar_estado(true, {{"nombre", "Ana Pérez"},
                                         {"correo", "ana.perez.contabilidad@empresa-ejemplo.com"},
                                         {"uso_bytes", 5368709120.0},
                                         {"limite_bytes", 16106127360.0}});
    chips->addWidget(sin_cuenta);
    chips->addWidget(con_cuenta);
    chips->addStretch(1);
    columna->addLayout(chips);

    auto* toasts = new QHBoxLayout();
    toasts->setSpacing(16);
    // Both toasts are local objects without a parent. They are never placed in the layout: the
    // labels below hold pictures of them.
    NotificacionFlotante exito(
        QStringLiteral("Sincronización completada: 128 archivos subidos a Google Drive."), false,
        _t("app_nombre"));
    NotificacionFlotante error(
        QStringLiteral("No se pudo subir informe.pdf: la cuota de Google Drive está llena."), true,
        _t("app_nombre"));
    for (NotificacionFlotante* toast : {&exito, &error}) {
        // The toast is never shown as a window, so its style is applied explicitly before it is
        // grabbed.
        toast->ensurePolished();
        auto* lbl = new QLabel(&fondo);
        lbl->setPixmap(toast->grab());
        lbl->setStyleSheet(QStringLiteral("background: transparent;"));
        toasts->addWidget(lbl);
    }
    toasts->addStretch(1);
    columna->addLayout(toasts);

    fondo.adjustSize();
    fondo.show();
    QApplication::processEvents();
    return fondo.grab().toImage();
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is built, which is when Qt chooses its platform. This lets the
    // tool work without a display, while a platform set by the user still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString salida =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("hoja_contactos.png");

    // Both theme sections append to this one list, and it is read after the sheet has been saved.
    QStringList vacios;
    const QImage claro = seccion_tema(QStringLiteral("claro"), vacios);
    const QImage oscuro = seccion_tema(QStringLiteral("oscuro"), vacios);
    // Comes last because its minimum width depends on the two theme sections.
    const QImage avisos = seccion_avisos(std::max(claro.width(), oscuro.width()));

    // The width is computed again with all three parts, since the notices may need more than the
    // minimum they were given. Any narrower part leaves a strip at its right in the fill colour.
    const int ancho = std::max({claro.width(), oscuro.width(), avisos.width()});
    QImage hoja(ancho, claro.height() + oscuro.height() + avisos.height(), QImage::Format_ARGB32);
    hoja.fill(QColor(QStringLiteral("#f8fafc")));
    QPainter pintor(&hoja);
    int y = 0;
    // Stacks the parts from top to bottom, each one starting where the previous one ended. Their
    // heights add up to the height of the sheet.
    for (const QImage* parte : {&claro, &oscuro, &avisos}) {
        pintor.drawImage(0, y, *parte);
        y += parte->height();
    }
    // Painting is finished explicitly so that the image is no longer in use by the painter when it
    // is saved.
    pintor.end();

    // The sheet is saved before the blank icons are reported, so a run that fails because of them
    // still leaves a PNG to look at.
    if (!hoja.save(salida, "PNG")) {
        std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(salida));
        return 1;
    }
    std::printf("%s (%dx%d)\n", qPrintable(salida), hoja.width(), hoja.height());
    // Status 1 is shared with the write failure above; the text on stderr tells the two cases
    // apart.
    if (!vacios.isEmpty()) {
        std::fprintf(stderr, "iconos vacíos:\n  %s\n",
                     qPrintable(vacios.join(QStringLiteral("\n  "))));
        return 1;
    }
    return 0;
}
