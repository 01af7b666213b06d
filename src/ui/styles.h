#pragma once

#include <QMap>
#include <QString>

#include <vector>

class QWidget;

// The two themes of the interface, the active one, and the style sheets every
// screen takes its look from. A sheet is finished text built from the palette
// active when the function is called: it does not follow a later switch, so
// screens ask again when they restyle.

using Paleta = QMap<QString, QString>;

extern const QString PILA_FUENTES;

extern const Paleta PALETA_CLARO;
extern const Paleta PALETA_OSCURO;

// A text or mark and what the sheets draw it on, both palette entries, with
// the contrast ratio it must reach in either theme: 4.5 for body text, 3 for
// icons, indicators and bars.
struct ParContraste {
    QString primer_plano;
    QString fondo;
    double minimo;
};
const std::vector<ParContraste>& pares_contraste();

// A palette entry of the active theme.
QString color_tema(const QString& entrada);

// Follow the active theme; rewritten by establecer_tema. A copy keeps the
// value of the moment it was taken.
extern QString COLOR_FONDO_APP;
extern QString COLOR_SUPERFICIE_BASE;
extern QString COLOR_SUPERFICIE_TARJETA;
extern QString COLOR_SUPERFICIE_ELEVADA;
extern QString COLOR_BORDE_SUTIL;
extern QString COLOR_BORDE_MEDIO;
extern QString COLOR_AZUL_ACCION;
extern QString COLOR_AZUL_ACCION_HOVER;
extern QString COLOR_AZUL_ACCION_PRESSED;
extern QString COLOR_ACENTO_PRIMARIO;
extern QString COLOR_TEXTO_PRIMARIO;
extern QString COLOR_TEXTO_SECUNDARIO;
extern QString COLOR_TEXTO_APOYO;

// The same in both themes.
extern const QString COLOR_PASTEL_CIELO;
extern const QString COLOR_CIELO_FRANJA;
extern const QString COLOR_PASTEL_MENTA;
extern const QString COLOR_MENTA_CLARO;
extern const QString COLOR_PASTEL_VERDE;
extern const QString COLOR_PASTEL_MELOCOTON;
extern const QString COLOR_PASTEL_ROSA;
extern const QString COLOR_PASTEL_LAVANDA;

// "oscuro" in any letter case selects the dark theme; anything else, the
// light one (a "sistema" preference must be resolved before).
void establecer_tema(const QString& tema_id);
QString obtener_tema_actual();
bool es_tema_oscuro();
const Paleta& obtener_paleta_activa();

// Replaces any effect the widget had. The colour is fixed now: a widget that
// must follow a switch gets its shadow again.
void apply_shadow(QWidget* widget, int blur_radius = 16, int offset_y = 4, int opacidad = 15);

// Where the combo-box arrow lives, with forward slashes so it can stand inside
// url(...). Worked out at each call; a missing file leaves the arrow blank.
QString obtener_ruta_chevron();

QString get_glass_style(const QString& obj_name);
QString tarjeta_carpeta_style();
QString boton_llamativo_style();
QString boton_destacado_style();
QString boton_primario_style();
QString boton_secundario_style();
QString boton_peligro_style();
QString chip_exclusion_style(bool activo);
QString boton_carpeta_drive_style();
QString input_style();
// The fill, text and border of a small status pill: green for a good state,
// red for a bad one. Properties only, to go inside the caller's own block.
QString insignia_style(bool exito);
// A small square button that shows only an icon (up, reload).
QString boton_icono_style();
// A list to pick one entry from, as the Drive folder picker's.
QString lista_seleccion_style();
// A list or table of rows (the Progress tab's failed items).
QString lista_style();
QString combobox_style();
QString barra_progreso_style();
QString radio_button_style();
QString checkbox_style();
QString scrollbar_style(int ancho = 7);

// Declarations without a selector, for labels.
QString estilo_titulo_pestana();
QString estilo_subtitulo_pestana();
QString estilo_titulo_tarjeta();
QString estilo_texto_secundario();
