/*
 * Turns one of two colour palettes into the style sheets and shadows of the interface.
 * establecer_tema sets the theme flag and copies palette entries into the COLOR_ globals, while
 * the style functions pass a template with names in braces to rellenar, which puts in the active
 * palette's values at the moment of the call. A returned string is therefore a snapshot: after a
 * theme change, a style has to be requested again and set again on its widget.
 */
#include "ui/styles.h"

#include <QColor>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>

#include "ui/assets.h"
#include "utils/tema_sistema.h"

// Tried from left to right until an installed family is found. Names with spaces carry quotes,
// which the style sheet syntax needs. It enters the templates through "{fuentes}".
const QString PILA_FUENTES = QStringLiteral(
    "'Segoe UI Variable Text', 'Segoe UI', -apple-system, BlinkMacSystemFont, 'Inter', "
    "sans-serif");

// The names double as placeholders in the style templates, so both palettes must hold the same
// ones: a name missing from one would stay in the style sheet as literal text, and color_tema
// would return an empty string. The rgba() values are style sheet syntax, which QColor does not
// parse from a string; code that builds a QColor from an entry needs one of the hexadecimal ones.
const Paleta PALETA_CLARO = {
    {QStringLiteral("fondo_app"), QStringLiteral("#f8fafc")},
    {QStringLiteral("superficie_base"), QStringLiteral("#ffffff")},
    {QStringLiteral("superficie_tarjeta"), QStringLiteral("#ffffff")},
    {QStringLiteral("superficie_elevada"), QStringLiteral("#f1f5f9")},
    {QStringLiteral("borde_sutil"), QStringLiteral("#e2e8f0")},
    {QStringLiteral("borde_medio"), QStringLiteral("#cbd5e1")},
    {QStringLiteral("azul_accion"), QStringLiteral("#7085DE")},
    {QStringLiteral("azul_accion_hover"), QStringLiteral("#5B6FC9")},
    {QStringLiteral("azul_accion_pressed"), QStringLiteral("#4B5DB7")},
    {QStringLiteral("azul_llamativo_inicio"), QStringLiteral("#5B6FC9")},
    {QStringLiteral("azul_llamativo_fin"), QStringLiteral("#4B5DB7")},
    {QStringLiteral("azul_destacado_fondo"), QStringLiteral("rgba(112, 133, 222, 0.12)")},
    {QStringLiteral("azul_destacado_hover"), QStringLiteral("rgba(112, 133, 222, 0.20)")},
    {QStringLiteral("azul_destacado_texto"), QStringLiteral("#4B5DB7")},
    {QStringLiteral("azul_destacado_borde"), QStringLiteral("#7085DE")},
    {QStringLiteral("texto_primario"), QStringLiteral("#0f172a")},
    {QStringLiteral("texto_secundario"), QStringLiteral("#475569")},
    {QStringLiteral("texto_apoyo"), QStringLiteral("#5b6b80")},
    {QStringLiteral("texto_acento"), QStringLiteral("#4B5DB7")},
    {QStringLiteral("texto_exito"), QStringLiteral("#047857")},
    {QStringLiteral("texto_error"), QStringLiteral("#b91c1c")},
    {QStringLiteral("texto_deshabilitado"), QStringLiteral("#5b6b80")},
    {QStringLiteral("acento_fuerte"), QStringLiteral("#4B5DB7")},
    {QStringLiteral("indicador"), QStringLiteral("#64748b")},
    {QStringLiteral("icono_carpeta"), QStringLiteral("#d97706")},
    {QStringLiteral("campo"), QStringLiteral("#ffffff")},
    {QStringLiteral("exito_fondo"), QStringLiteral("#f0fdf4")},
    {QStringLiteral("exito_borde"), QStringLiteral("#bbf7d0")},
    {QStringLiteral("error_fondo"), QStringLiteral("#fef2f2")},
    {QStringLiteral("error_borde"), QStringLiteral("#fecaca")},
    {QStringLiteral("texto_sobre_acento"), QStringLiteral("#ffffff")},
    {QStringLiteral("pista"), QStringLiteral("#f1f5f9")},
    {QStringLiteral("barra_scroll_handle"), QStringLiteral("rgba(0, 0, 0, 0.16)")},
    {QStringLiteral("barra_scroll_hover"), QStringLiteral("rgba(0, 0, 0, 0.28)")},
};

// Borders are translucent white, so they lighten whatever surface lies beneath: 8 % white over
// #18181b gives about #2a2a2d. azul_accion is the same as in the light palette, but its hover
// shade goes lighter here and darker there. Names that share a value in one palette may part in
// the other, as azul_accion_pressed and azul_destacado_texto do, so they are not interchangeable.
const Paleta PALETA_OSCURO = {
    {QStringLiteral("fondo_app"), QStringLiteral("#000000")},
    {QStringLiteral("superficie_base"), QStringLiteral("#121214")},
    {QStringLiteral("superficie_tarjeta"), QStringLiteral("#18181b")},
    {QStringLiteral("superficie_elevada"), QStringLiteral("#202024")},
    {QStringLiteral("borde_sutil"), QStringLiteral("rgba(255, 255, 255, 0.08)")},
    {QStringLiteral("borde_medio"), QStringLiteral("rgba(255, 255, 255, 0.14)")},
    {QStringLiteral("azul_accion"), QStringLiteral("#7085DE")},
    {QStringLiteral("azul_accion_hover"), QStringLiteral("#8496E6")},
    {QStringLiteral("azul_accion_pressed"), QStringLiteral("#5B6FC9")},
    {QStringLiteral("azul_llamativo_inicio"), QStringLiteral("#5B6FC9")},
    {QStringLiteral("azul_llamativo_fin"), QStringLiteral("#4B5DB7")},
    {QStringLiteral("azul_destacado_fondo"), QStringLiteral("rgba(112, 133, 222, 0.18)")},
    {QStringLiteral("azul_destacado_hover"), QStringLiteral("rgba(112, 133, 222, 0.28)")},
    {QStringLiteral("azul_destacado_texto"), QStringLiteral("#A2B0EB")},
    {QStringLiteral("azul_destacado_borde"), QStringLiteral("#7085DE")},
    {QStringLiteral("texto_primario"), QStringLiteral("#ffffff")},
    {QStringLiteral("texto_secundario"), QStringLiteral("#cbd5e1")},
    {QStringLiteral("texto_apoyo"), QStringLiteral("#94a3b8")},
    {QStringLiteral("texto_acento"), QStringLiteral("#A2B0EB")},
    {QStringLiteral("texto_exito"), QStringLiteral("#34d399")},
    {QStringLiteral("texto_error"), QStringLiteral("#f87171")},
    {QStringLiteral("texto_deshabilitado"), QStringLiteral("#a1a1aa")},
    {QStringLiteral("acento_fuerte"), QStringLiteral("#5B6FC9")},
    {QStringLiteral("indicador"), QStringLiteral("#a1a1aa")},
    {QStringLiteral("icono_carpeta"), QStringLiteral("#fbbf24")},
    {QStringLiteral("campo"), QStringLiteral("#18181b")},
    {QStringLiteral("exito_fondo"), QStringLiteral("#0f2a20")},
    {QStringLiteral("exito_borde"), QStringLiteral("#166534")},
    {QStringLiteral("error_fondo"), QStringLiteral("#2a1214")},
    {QStringLiteral("error_borde"), QStringLiteral("#7f1d1d")},
    {QStringLiteral("texto_sobre_acento"), QStringLiteral("#ffffff")},
    {QStringLiteral("pista"), QStringLiteral("#3f3f46")},
    {QStringLiteral("barra_scroll_handle"), QStringLiteral("rgba(255, 255, 255, 0.15)")},
    {QStringLiteral("barra_scroll_hover"), QStringLiteral("rgba(255, 255, 255, 0.30)")},
};

// Each row names a foreground entry, a background entry and the least contrast ratio between them,
// for both palettes: 4.5 for text and 3.0 for graphic elements, the usual WCAG levels. White on
// #5B6FC9 comes to about 4.6. In the dark palette azul_accion on pista comes to about 3.03, so
// neither colour can move much. A style that puts text on a new surface needs its pair added here.
const std::vector<ParContraste>& pares_contraste() {
    // Built on the first call, so it does not depend on static initialisation order, and the
    // returned reference stays valid from then on.
    static const std::vector<ParContraste> pares = {
        {QStringLiteral("texto_primario"), QStringLiteral("fondo_app"), 4.5},
        {QStringLiteral("texto_primario"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_primario"), QStringLiteral("superficie_elevada"), 4.5},
        {QStringLiteral("texto_primario"), QStringLiteral("campo"), 4.5},
        {QStringLiteral("texto_secundario"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_secundario"), QStringLiteral("superficie_elevada"), 4.5},
        {QStringLiteral("texto_apoyo"), QStringLiteral("fondo_app"), 4.5},
        {QStringLiteral("texto_apoyo"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_apoyo"), QStringLiteral("superficie_elevada"), 4.5},
        {QStringLiteral("texto_acento"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_acento"), QStringLiteral("superficie_elevada"), 4.5},
        {QStringLiteral("azul_destacado_texto"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_exito"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_exito"), QStringLiteral("superficie_base"), 4.5},
        {QStringLiteral("texto_error"), QStringLiteral("superficie_tarjeta"), 4.5},
        {QStringLiteral("texto_exito"), QStringLiteral("exito_fondo"), 4.5},
        {QStringLiteral("texto_error"), QStringLiteral("error_fondo"), 4.5},
        {QStringLiteral("texto_deshabilitado"), QStringLiteral("superficie_elevada"), 4.5},
        {QStringLiteral("texto_sobre_acento"), QStringLiteral("acento_fuerte"), 4.5},
        {QStringLiteral("texto_sobre_acento"), QStringLiteral("azul_llamativo_inicio"), 4.5},
        {QStringLiteral("texto_sobre_acento"), QStringLiteral("azul_llamativo_fin"), 4.5},
        {QStringLiteral("indicador"), QStringLiteral("superficie_tarjeta"), 3.0},
        {QStringLiteral("indicador"), QStringLiteral("superficie_elevada"), 3.0},
        {QStringLiteral("icono_carpeta"), QStringLiteral("superficie_tarjeta"), 3.0},
        {QStringLiteral("azul_accion"), QStringLiteral("superficie_tarjeta"), 3.0},
        {QStringLiteral("azul_accion"), QStringLiteral("pista"), 3.0},
    };
    return pares;
}

// Light values until the first establecer_tema. Written as literals rather
// than read from PALETA_CLARO so that no other file's static initialisation
// depends on the order in which this file's objects are built.
QString COLOR_FONDO_APP = QStringLiteral("#f8fafc");
// Each literal must equal the light palette entry that establecer_tema copies into the same
// variable, or colours would shift when the light theme is first applied. These are mutable: a
// copy taken before a theme change keeps the old colour.
QString COLOR_SUPERFICIE_BASE = QStringLiteral("#ffffff");
QString COLOR_SUPERFICIE_TARJETA = QStringLiteral("#ffffff");
QString COLOR_SUPERFICIE_ELEVADA = QStringLiteral("#f1f5f9");
QString COLOR_BORDE_SUTIL = QStringLiteral("#e2e8f0");
QString COLOR_BORDE_MEDIO = QStringLiteral("#cbd5e1");
QString COLOR_AZUL_ACCION = QStringLiteral("#7085DE");
QString COLOR_AZUL_ACCION_HOVER = QStringLiteral("#5B6FC9");
QString COLOR_AZUL_ACCION_PRESSED = QStringLiteral("#4B5DB7");
// A second name for the azul_accion entry: establecer_tema fills both from it, so the two literals
// have to stay equal as well.
QString COLOR_ACENTO_PRIMARIO = QStringLiteral("#7085DE");
QString COLOR_TEXTO_PRIMARIO = QStringLiteral("#0f172a");
QString COLOR_TEXTO_SECUNDARIO = QStringLiteral("#475569");
QString COLOR_TEXTO_APOYO = QStringLiteral("#5b6b80");

// From here on the colours are constant: establecer_tema does not touch them, and they look the
// same in both themes. Several names share one value, such as the three that hold #059669, so
// changing one leaves its twins behind.
const QString COLOR_PASTEL_CIELO = QStringLiteral("#7085DE");
const QString COLOR_CIELO_FRANJA = QStringLiteral("#7085DE");
const QString COLOR_PASTEL_MENTA = QStringLiteral("#059669");
const QString COLOR_MENTA_CLARO = QStringLiteral("#059669");
const QString COLOR_PASTEL_VERDE = QStringLiteral("#059669");
const QString COLOR_PASTEL_MELOCOTON = QStringLiteral("#d97706");
const QString COLOR_PASTEL_ROSA = QStringLiteral("#dc2626");
const QString COLOR_PASTEL_LAVANDA = QStringLiteral("#64748b");

namespace {

// The single record of the active theme. establecer_tema is its only writer; the palette lookup,
// the shadow, the danger button and the scroll bars read it on each call.
bool tema_oscuro = false;

// The core's system-theme detection cannot read a GUI palette itself; on
// systems without a probe of their own it asks through this.
[[maybe_unused]] const bool sonda_paleta_instalada = [] {
    // Runs during static initialisation, before main; the constant exists just so that this call
    // happens. No application object need exist yet, so the palette is read inside the probe, when
    // it is called, and not here.
    establecer_sonda_luminosidad_ventana([]() -> std::optional<int> {
        // With no application, or with a plain QCoreApplication as in a command line run, there is
        // no GUI palette to ask, and the probe answers "unknown" instead of a number.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
            return std::nullopt;
        }
        // Lightness runs from 0 for black to 255 for white.
        return QGuiApplication::palette().color(QPalette::Window).lightness();
    });
    return true;
}();

// Fills "{entry}" with the active palette's value, "{fuentes}" with the font
// stack and any extra names given. Blocks are written "Selector { ... }" with
// spaces, so a placeholder never meets a block brace.
QString rellenar(QString plantilla, const QMap<QString, QString>& extra = {}) {
    const Paleta& paleta = obtener_paleta_activa();
    // Extras go in before the palette, so an extra's value may itself hold a palette placeholder,
    // which the next loop resolves; boton_peligro_style relies on this. An extra named like a
    // palette entry would win over it. The braces are part of the searched text, which keeps
    // "{texto}" from matching inside "{texto_hover}". A name found nowhere stays in the result
    // unchanged.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        plantilla.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    for (auto it = paleta.begin(); it != paleta.end(); ++it) {
        plantilla.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    plantilla.replace(QStringLiteral("{fuentes}"), PILA_FUENTES);
    return plantilla;
}

// A style sheet's url() wants forward slashes on every system.
QString ruta_asset(const QString& nombre) {
    QString ruta = QDir(localizar_directorio_assets()).filePath(nombre);
    // In style sheet syntax a backslash starts an escape, so a Windows path left as it is would
    // not be found.
    ruta.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ruta;
}

// Two steps: arg turns "{%1}" into, say, "{texto_primario}", and rellenar turns that into
// "#0f172a" in the light theme. The order matters, because the placeholder does not exist before
// arg has run. "border: none" keeps a label from taking the frame that a parent's QFrame rule
// would give it, since QLabel is a QFrame.
QString etiqueta_sin_selector(const char* entrada_color) {
    return rellenar(QStringLiteral("background: transparent; border: none; color: {%1}; "
                                   "font-family: {fuentes};")
                        .arg(QLatin1String(entrada_color)));
}

}  // namespace

// Only "oscuro", in any letter case, selects the dark theme; every other id, the empty one
// included, gives the light one. The flag is set first because obtener_paleta_activa reads it. No
// widget is restyled here: that is left to the caller.
void establecer_tema(const QString& tema_id) {
    tema_oscuro = tema_id.compare(QLatin1String("oscuro"), Qt::CaseInsensitive) == 0;
    const Paleta& p = obtener_paleta_activa();
    COLOR_FONDO_APP = p.value(QStringLiteral("fondo_app"));
    COLOR_SUPERFICIE_BASE = p.value(QStringLiteral("superficie_base"));
    COLOR_SUPERFICIE_TARJETA = p.value(QStringLiteral("superficie_tarjeta"));
    COLOR_SUPERFICIE_ELEVADA = p.value(QStringLiteral("superficie_elevada"));
    COLOR_BORDE_SUTIL = p.value(QStringLiteral("borde_sutil"));
    COLOR_BORDE_MEDIO = p.value(QStringLiteral("borde_medio"));
    COLOR_AZUL_ACCION = p.value(QStringLiteral("azul_accion"));
    COLOR_AZUL_ACCION_HOVER = p.value(QStringLiteral("azul_accion_hover"));
    COLOR_AZUL_ACCION_PRESSED = p.value(QStringLiteral("azul_accion_pressed"));
    COLOR_ACENTO_PRIMARIO = p.value(QStringLiteral("azul_accion"));
    COLOR_TEXTO_PRIMARIO = p.value(QStringLiteral("texto_primario"));
    COLOR_TEXTO_SECUNDARIO = p.value(QStringLiteral("texto_secundario"));
    COLOR_TEXTO_APOYO = p.value(QStringLiteral("texto_apoyo"));
}

// Returns the normalised id, so a theme set as "OSCURO" reads back as "oscuro" and an unknown id
// as "claro".
QString obtener_tema_actual() {
    return tema_oscuro ? QStringLiteral("oscuro") : QStringLiteral("claro");
}

bool es_tema_oscuro() {
    return tema_oscuro;
}

// An unknown name gives an empty string, not an error.
QString color_tema(const QString& entrada) {
    return obtener_paleta_activa().value(entrada);
}

// The reference points at a global constant and stays valid, but it does not follow the theme: one
// kept across establecer_tema still shows the old palette.
const Paleta& obtener_paleta_activa() {
    return tema_oscuro ? PALETA_OSCURO : PALETA_CLARO;
}

void apply_shadow(QWidget* widget, int blur_radius, int offset_y, int opacidad) {
    if (widget == nullptr) {
        return;
    }
    // A new effect is made on each call, so calling again after a theme change replaces the shadow
    // instead of adding to it.
    auto* sombra = new QGraphicsDropShadowEffect(widget);
    sombra->setBlurRadius(blur_radius);
    sombra->setOffset(0, offset_y);
    // On black a faint shadow vanishes, so the dark theme triples it (capped).
    if (tema_oscuro) {
        // An opacity of 40 becomes 120, while 80 would be 240 and stops at 180. The outer clamp
        // turns a negative argument into 0, since QColor accepts alpha only from 0 to 255.
        sombra->setColor(QColor(0, 0, 0, std::clamp(std::min(180, opacidad * 3), 0, 255)));
    } else {
        // The tint is the light theme's texto_primario, #0f172a, written as its three channels.
        // Opacity is used as given: 80 stays 80.
        sombra->setColor(QColor(15, 23, 42, std::clamp(opacidad, 0, 255)));
    }
    widget->setGraphicsEffect(sombra);  // deletes the previous effect
}

QString obtener_ruta_chevron() {
    return ruta_asset(QStringLiteral("combobox_chevron.svg"));
}

// The "#name" selector limits the card look to the frame with that object name, so frames nested
// inside do not get a border of their own. The widget's objectName must be the same string,
// otherwise nothing is drawn.
QString get_glass_style(const QString& obj_name) {
    return rellenar(QStringLiteral("QFrame#%1 { background-color: {superficie_tarjeta}; "
                                   "border: 1px solid {borde_sutil}; border-radius: 10px; }")
                        .arg(obj_name));
}

// The same look as get_glass_style but without an object name, so it reaches every QFrame below
// the widget, labels included. Children that should stay plain need a style of their own.
QString tarjeta_carpeta_style() {
    return rellenar(
        QStringLiteral("QFrame { background-color: {superficie_tarjeta}; "
                       "border: 1px solid {borde_sutil}; border-radius: 10px; }"));
}

// The hover and pressed fills are literals because both palettes share the same gradient ends; a
// palette whose gradient differs would need entries for them too. border-top stands after border,
// since the shorthand would otherwise overwrite it, and for that same reason the hover border
// replaces the brighter top edge. The extra 2px of top padding when pressed nudges the label down.
QString boton_llamativo_style() {
    return rellenar(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 {azul_llamativo_inicio}, stop:1 {azul_llamativo_fin}); color: "
        "{texto_sobre_acento}; "
        "border: 1px solid rgba(255, 255, 255, 0.28); border-top: 1px solid rgba(255, 255, 255, "
        "0.40); border-radius: 8px; font-family: {fuentes}; font-weight: 700; font-size: 13px; "
        "padding: 0 20px; outline: none; }\n"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #5468C4, stop:1 #4456AD); border: 1px solid rgba(255, 255, 255, 0.45); }\n"
        "QPushButton:pressed { background-color: #3F50A3; border: 1px solid rgba(0, 0, 0, 0.30); "
        "padding-top: 2px; }\n"
        "QPushButton:disabled { background: {superficie_elevada}; color: {texto_deshabilitado}; "
        "border: 1px solid {borde_medio}; }"));
}

// A pressed button returns to the resting fill; the darker or lighter border and the 2px shift of
// the label are what show the press.
QString boton_destacado_style() {
    return rellenar(QStringLiteral(
        "QPushButton { background-color: {azul_destacado_fondo}; color: {azul_destacado_texto}; "
        "border: 1px solid {azul_destacado_borde}; border-radius: 8px; font-family: {fuentes}; "
        "font-size: 12px; font-weight: 700; padding: 0 16px; outline: none; }\n"
        "QPushButton:hover { background-color: {azul_destacado_hover}; "
        "border: 1px solid {azul_accion_hover}; }\n"
        "QPushButton:pressed { background-color: {azul_destacado_fondo}; "
        "border: 1px solid {azul_accion_pressed}; padding-top: 2px; }\n"
        "QPushButton:disabled { background-color: {superficie_elevada}; "
        "color: {texto_deshabilitado}; border: 1px solid {borde_sutil}; }"));
}

// In the light theme acento_fuerte and azul_llamativo_fin are both #4B5DB7, so hovering changes
// just the border, from 15 % to 25 % white. In the dark theme the fill moves as well, from #5B6FC9
// to #4B5DB7. The fill is acento_fuerte rather than azul_accion because white on #7085DE reaches
// only about 3.4, below the 4.5 that text asks for.
QString boton_primario_style() {
    return rellenar(QStringLiteral(
        "QPushButton { background-color: {acento_fuerte}; color: {texto_sobre_acento}; "
        "border: 1px solid rgba(255, 255, 255, 0.15); border-radius: 8px; "
        "font-family: {fuentes}; font-weight: 600; font-size: 12px; padding: 0 16px; "
        "outline: none; }\n"
        "QPushButton:hover { background-color: {azul_llamativo_fin}; "
        "border: 1px solid rgba(255, 255, 255, 0.25); }\n"
        "QPushButton:pressed { background-color: {azul_accion_pressed}; "
        "border: 1px solid rgba(0, 0, 0, 0.25); padding-top: 2px; }\n"
        "QPushButton:disabled { background-color: {superficie_elevada}; "
        "color: {texto_deshabilitado}; border: 1px solid {borde_medio}; }"));
}

// superficie_base equals the card colour in the light theme, so there the accent border and the
// 2px shift carry the pressed state; in the dark theme the fill also drops from #18181b to
// #121214.
QString boton_secundario_style() {
    return rellenar(QStringLiteral(
        "QPushButton { background-color: {superficie_tarjeta}; color: {texto_primario}; "
        "border: 1px solid {borde_medio}; border-radius: 8px; font-family: {fuentes}; "
        "font-size: 12px; font-weight: 600; padding: 0 16px; outline: none; }\n"
        "QPushButton:hover { background-color: {superficie_elevada}; "
        "border: 1px solid {borde_medio}; color: {texto_primario}; }\n"
        "QPushButton:pressed { background-color: {superficie_base}; "
        "border: 1px solid {azul_accion}; padding-top: 2px; }\n"
        "QPushButton:disabled { background-color: {superficie_elevada}; "
        "color: {texto_deshabilitado}; border: 1px solid {borde_sutil}; }"));
}

QString boton_peligro_style() {
    // The names without a palette entry, such as {texto} and {borde}, are filled by one of the two
    // tables below. Both tables must define the same nine names, or a placeholder would be left in
    // the style sheet of one theme. Rules shared by the themes, such as the #ef4444 hover border,
    // are written once here.
    const QString comun = QStringLiteral(
        "QPushButton { background-color: {superficie_tarjeta}; color: {texto}; "
        "border: 1px solid {borde}; border-radius: 8px; font-family: {fuentes}; "
        "font-size: 12px; font-weight: 600; padding: 0 16px; outline: none; }\n"
        "QPushButton:hover { background-color: {fondo_hover}; border: 1px solid #ef4444; "
        "color: {texto_hover}; }\n"
        "QPushButton:pressed { background-color: {fondo_pressed}; "
        "border: 1px solid {borde_pressed}; padding-top: 2px; }\n"
        "QPushButton:disabled { background-color: {fondo_disabled}; color: {texto_disabled}; "
        "border: 1px solid {borde_disabled}; }");
    if (tema_oscuro) {
        // The value of fondo_disabled is itself a placeholder: the first pass of rellenar inserts
        // "{superficie_tarjeta}" and the palette pass turns it into #18181b.
        return rellenar(
            comun, {{QStringLiteral("texto"), QStringLiteral("#f87171")},
                    {QStringLiteral("borde"), QStringLiteral("#7f1d1d")},
                    {QStringLiteral("fondo_hover"), QStringLiteral("rgba(239, 68, 68, 0.15)")},
                    {QStringLiteral("texto_hover"), QStringLiteral("#fca5a5")},
                    {QStringLiteral("fondo_pressed"), QStringLiteral("rgba(239, 68, 68, 0.25)")},
                    {QStringLiteral("borde_pressed"), QStringLiteral("#dc2626")},
                    {QStringLiteral("fondo_disabled"), QStringLiteral("{superficie_tarjeta}")},
                    {QStringLiteral("texto_disabled"), QStringLiteral("rgba(248, 113, 113, 0.35)")},
                    {QStringLiteral("borde_disabled"), QStringLiteral("rgba(127, 29, 29, 0.35)")}});
    }
    // The light variant uses opaque tints, where the dark one lets the surface show through a
    // translucent red.
    return rellenar(comun, {{QStringLiteral("texto"), QStringLiteral("#dc2626")},
                            {QStringLiteral("borde"), QStringLiteral("#fca5a5")},
                            {QStringLiteral("fondo_hover"), QStringLiteral("#fef2f2")},
                            {QStringLiteral("texto_hover"), QStringLiteral("#b91c1c")},
                            {QStringLiteral("fondo_pressed"), QStringLiteral("#fee2e2")},
                            {QStringLiteral("borde_pressed"), QStringLiteral("#b91c1c")},
                            {QStringLiteral("fondo_disabled"), QStringLiteral("#f8fafc")},
                            {QStringLiteral("texto_disabled"), QStringLiteral("#fca5a5")},
                            {QStringLiteral("borde_disabled"), QStringLiteral("#fecaca")}});
}

// The state comes in as an argument and not through a :checked rule, so the caller has to set the
// style again whenever the chip is switched.
QString chip_exclusion_style(bool activo) {
    if (activo) {
        // The tint 112, 133, 222 is #7085DE, the azul_accion of both palettes, spelled out because
        // a hexadecimal entry cannot take an alpha inside rgba(). If azul_accion changes, these
        // two values must follow it.
        return rellenar(QStringLiteral(
            "QPushButton { background-color: rgba(112, 133, 222, 0.15); color: {azul_accion}; "
            "border: 1px solid {azul_accion}; border-radius: 6px; font-family: {fuentes}; "
            "font-size: 11px; font-weight: 600; padding: 4px 10px; }\n"
            "QPushButton:hover { background-color: rgba(112, 133, 222, 0.25); }"));
    }
    return rellenar(QStringLiteral(
        "QPushButton { background-color: {superficie_tarjeta}; color: {texto_secundario}; "
        "border: 1px solid {borde_sutil}; border-radius: 6px; font-family: {fuentes}; "
        "font-size: 11px; padding: 4px 10px; }\n"
        "QPushButton:hover { background-color: {superficie_elevada}; color: {texto_primario}; "
        "border: 1px solid {borde_medio}; }"));
}

// Works the other way round from the secondary button: raised at rest, and on hover it sinks to
// superficie_base while the border takes the accent colour.
QString boton_carpeta_drive_style() {
    return rellenar(QStringLiteral(
        "QPushButton { background-color: {superficie_elevada}; color: {azul_accion}; "
        "border: 1px solid {borde_medio}; border-radius: 6px; font-family: {fuentes}; "
        "font-size: 11px; font-weight: 600; padding: 4px 10px; }\n"
        "QPushButton:hover { background-color: {superficie_base}; "
        "border: 1px solid {azul_accion}; }"));
}

// The header needs a rule of its own, fonts included, because its sections are drawn by
// QHeaderView and do not take the tree's colours. Clearing its border before setting border-bottom
// leaves a single line between header and rows.
QString lista_style() {
    return rellenar(
        QStringLiteral("QTreeWidget { background-color: {superficie_tarjeta}; "
                       "color: {texto_primario}; border: 1px solid {borde_sutil}; "
                       "border-radius: 6px; font-family: {fuentes}; font-size: 12px; }\n"
                       "QTreeWidget::item { padding: 4px 6px; }\n"
                       "QHeaderView::section { background-color: {superficie_elevada}; "
                       "color: {texto_secundario}; border: none; "
                       "border-bottom: 1px solid {borde_sutil}; padding: 4px 6px; "
                       "font-family: {fuentes}; font-size: 11px; font-weight: 600; }"));
}

// Bare declarations without a selector, ending in a semicolon, so that the caller can append its
// own, such as padding or a radius. Both text and fill pairs appear in pares_contraste.
QString insignia_style(bool exito) {
    return rellenar(exito ? QStringLiteral("background-color: {exito_fondo}; color: {texto_exito}; "
                                           "border: 1px solid {exito_borde};")
                          : QStringLiteral("background-color: {error_fondo}; color: {texto_error}; "
                                           "border: 1px solid {error_borde};"));
}

// When disabled the fill becomes transparent and just a faint outline is left, so the button
// blends into whatever lies behind it.
QString boton_icono_style() {
    return rellenar(
        QStringLiteral("QPushButton { background-color: {campo}; border: 1px solid {borde_medio}; "
                       "border-radius: 6px; }\n"
                       "QPushButton:hover { background-color: {superficie_elevada}; "
                       "border: 1px solid {azul_accion}; }\n"
                       "QPushButton:disabled { background-color: transparent; border: 1px solid "
                       "{borde_sutil}; }"));
}

// The selected rule comes after the hover one: both are equally specific, so the later one wins
// and a selected row keeps its look under the pointer. Its fill is translucent and mixes with the
// list's background.
QString lista_seleccion_style() {
    return rellenar(QStringLiteral(
        "QListWidget { background-color: {campo}; border: 1px solid {borde_sutil}; "
        "border-radius: 8px; padding: 6px; color: {texto_primario}; outline: none; "
        "font-family: {fuentes}; }\n"
        "QListWidget::item { padding: 8px 10px; border-radius: 6px; margin: 1px 0px; }\n"
        "QListWidget::item:hover { background-color: {superficie_elevada}; }\n"
        "QListWidget::item:selected { background-color: {azul_destacado_fondo}; "
        "border: 1px solid {azul_accion}; color: {texto_acento}; }"));
}

// Focus recolours the border but keeps it 1px wide, so the text does not move when the field is
// entered.
QString input_style() {
    return rellenar(
        QStringLiteral("QLineEdit { background-color: {campo}; border: 1px solid {borde_medio}; "
                       "border-radius: 6px; color: {texto_primario}; padding: 8px 12px; "
                       "font-family: {fuentes}; font-size: 12px; }\n"
                       "QLineEdit:focus { border: 1px solid {azul_accion}; "
                       "background-color: {campo}; }"));
}

// The drop-down list is a separate view, which is why it has its own block. Once the drop-down
// part is styled the native arrow is gone, so an image replaces it: 12px plus a 10px margin fit in
// the 24px reserved for it. The image path is known only at run time and therefore goes in as an
// extra.
QString combobox_style() {
    return rellenar(
        QStringLiteral(
            "QComboBox { padding: 6px 14px; border: 1px solid {borde_medio}; border-radius: 6px; "
            "background-color: {campo}; color: {texto_primario}; font-family: {fuentes}; "
            "font-size: 12px; font-weight: 600; }\n"
            "QComboBox:hover { border: 1px solid {azul_accion}; }\n"
            "QComboBox::drop-down { border: none; width: 24px; }\n"
            "QComboBox::down-arrow { image: url({chevron}); width: 12px; height: 12px; "
            "margin-right: 10px; }\n"
            "QComboBox QAbstractItemView { background-color: {campo}; color: {texto_primario}; "
            "selection-background-color: {azul_accion}; selection-color: #ffffff; "
            "border: 1px solid {borde_medio}; border-radius: 6px; padding: 4px; }"),
        {{QStringLiteral("chevron"), obtener_ruta_chevron()}});
}

// Height is not set here, so it comes from the widget. The groove and the chunk share a 2px
// radius, which keeps the filled end inside the groove's corners.
QString barra_progreso_style() {
    return rellenar(
        QStringLiteral("QProgressBar { background-color: {pista}; border: none; "
                       "border-radius: 2px; }\n"
                       "QProgressBar::chunk { background-color: {azul_accion}; "
                       "border-radius: 2px; }"));
}

QString radio_button_style() {
    // Unchecked is an empty ring; checked is the ring with a dot in it. A
    // filled disc either way would read as selected.
    return rellenar(QStringLiteral(
        "QRadioButton { color: {texto_primario}; background: transparent; "
        "font-family: {fuentes}; font-size: 11px; spacing: 8px; }\n"
        "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; "
        "border: 2px solid {indicador}; background-color: {campo}; }\n"
        "QRadioButton::indicator:hover { border: 2px solid {azul_accion}; }\n"
        "QRadioButton::indicator:checked { border: 2px solid {azul_accion}; "
        "background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, "
        "fy: 0.5, stop: 0 {azul_accion}, stop: 0.55 {azul_accion}, stop: 0.6 {campo}, "
        "stop: 1 {campo}); }"));
}

// Width and border add up to 20px, so the box is a little larger than the radio button's 18px
// ring. The checked fill is acento_fuerte and comes with the tick image, whose path is resolved at
// each call.
QString checkbox_style() {
    return rellenar(
        QStringLiteral("QCheckBox { color: {texto_secundario}; font-family: {fuentes}; "
                       "font-size: 11px; }\n"
                       "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 5px; "
                       "border: 2px solid {indicador}; background-color: {campo}; }\n"
                       "QCheckBox::indicator:hover { border: 2px solid {azul_accion}; }\n"
                       "QCheckBox::indicator:checked { background-color: {acento_fuerte}; "
                       "border: 2px solid {acento_fuerte}; image: url({marca}); }"),
        {{QStringLiteral("marca"), ruta_asset(QStringLiteral("casilla_marca.svg"))}});
}

// `ancho` is the thickness in pixels: the width of a vertical bar and the height of a horizontal
// one. With 8, the 1px margins leave a 6px handle, whose ends the 3px radius rounds fully.
QString scrollbar_style(int ancho) {
    // Just the three channels, because the templates add the alpha: "rgba({tinta}, 0.20)" becomes
    // "rgba(255, 255, 255, 0.20)" in the dark theme. Rest and hover thus share one ink and differ
    // in opacity.
    const QString tinta =
        tema_oscuro ? QStringLiteral("255, 255, 255") : QStringLiteral("15, 23, 42");
    // The zero-sized add-line and sub-line remove the arrow buttons, and the 28px minimum keeps
    // the handle easy to grab in very long lists.
    return rellenar(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: {ancho}px; margin: 0; "
            "border: none; }\n"
            "QScrollBar:horizontal { background: transparent; height: {ancho}px; margin: 0; "
            "border: none; }\n"
            "QScrollBar::handle:vertical { background: rgba({tinta}, 0.20); min-height: 28px; "
            "border-radius: 3px; margin: 0px 1px; }\n"
            "QScrollBar::handle:horizontal { background: rgba({tinta}, 0.20); min-width: 28px; "
            "border-radius: 3px; margin: 1px 0px; }\n"
            "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { "
            "background: rgba({tinta}, 0.38); }\n"
            "QScrollBar::handle:vertical:pressed, QScrollBar::handle:horizontal:pressed { "
            "background: #7085DE; }\n"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; "
            "background: none; border: none; }\n"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"),
        {{QStringLiteral("ancho"), QString::number(ancho)}, {QStringLiteral("tinta"), tinta}});
}

// This and the three functions below set colour and font family but no size or weight, so those
// have to come from the widget's font or from declarations the caller appends.
QString estilo_titulo_pestana() {
    return etiqueta_sin_selector("texto_primario");
}

QString estilo_subtitulo_pestana() {
    return etiqueta_sin_selector("texto_secundario");
}

// Yields the same text as the tab title today; a separate function lets the card titles change
// without touching the tabs.
QString estilo_titulo_tarjeta() {
    return etiqueta_sin_selector("texto_primario");
}

QString estilo_texto_secundario() {
    return etiqueta_sin_selector("texto_secundario");
}
