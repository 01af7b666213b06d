/*
 * Switches the theme with establecer_tema and checks what follows from it: the global colour
 * variables, the generated style sheets, the shadow effects and the pixels that widgets really
 * paint. The theme is shared by the whole process, so the fixture sets it back around each test
 * that changes it. A sheet or a shadow takes its colours at the moment it is built, which is why
 * the tests switch first and ask for the sheet afterwards. Pixel checks go through capturar, which
 * shows a widget and grabs it. The contrast tests leave the theme alone and read both palettes
 * directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "ui/background_widget.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/tema_sistema.h"

namespace {

// Every test starts and ends in the light theme, as the program starts.
class Estilos : public ::testing::Test {
  protected:
    // Set here as well as in TearDown, so that a test outside this fixture that left another theme
    // active cannot change the starting point.
    void SetUp() override { establecer_tema(QStringLiteral("claro")); }
    void TearDown() override { establecer_tema(QStringLiteral("claro")); }
};

// Ties a global colour variable to the palette key it has to mirror. It holds a pointer and not a
// copy of the string, so the current value is read again after every switch.
struct NombreDeTema {
    const QString* variable;
    const char* entrada;
};

// COLOR_ACENTO_PRIMARIO and COLOR_AZUL_ACCION share the key azul_accion, so thirteen variables
// cover twelve keys. A new variable that follows the theme needs a row here to be checked; one
// that stays fixed belongs in colores_fijos.
const NombreDeTema NOMBRES_DE_TEMA[] = {
    {&COLOR_FONDO_APP, "fondo_app"},
    {&COLOR_SUPERFICIE_BASE, "superficie_base"},
    {&COLOR_SUPERFICIE_TARJETA, "superficie_tarjeta"},
    {&COLOR_SUPERFICIE_ELEVADA, "superficie_elevada"},
    {&COLOR_BORDE_SUTIL, "borde_sutil"},
    {&COLOR_BORDE_MEDIO, "borde_medio"},
    {&COLOR_AZUL_ACCION, "azul_accion"},
    {&COLOR_AZUL_ACCION_HOVER, "azul_accion_hover"},
    {&COLOR_AZUL_ACCION_PRESSED, "azul_accion_pressed"},
    {&COLOR_ACENTO_PRIMARIO, "azul_accion"},
    {&COLOR_TEXTO_PRIMARIO, "texto_primario"},
    {&COLOR_TEXTO_SECUNDARIO, "texto_secundario"},
    {&COLOR_TEXTO_APOYO, "texto_apoyo"},
};

// Returns the values of the moment as a new list, so a list taken before a switch can be compared
// with one taken after it.
QStringList colores_fijos() {
    return {COLOR_PASTEL_CIELO, COLOR_CIELO_FRANJA,     COLOR_PASTEL_MENTA, COLOR_MENTA_CLARO,
            COLOR_PASTEL_VERDE, COLOR_PASTEL_MELOCOTON, COLOR_PASTEL_ROSA,  COLOR_PASTEL_LAVANDA};
}

// Shows the widget and drains the event queue, so that polishing, resizing and the first paint are
// done before the grab. The callers read pixels at widget coordinates, which match the image when
// the device pixel ratio is 1. The fixed format makes those reads independent of the platform's
// pixmap format.
QImage capturar(QWidget& widget, QSize tamano) {
    widget.resize(tamano);
    widget.show();
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Qt reports a sheet it cannot parse as a warning and ignores it silently.
QStringList* avisos_capturados = nullptr;
// A Qt message handler is a plain function and cannot capture anything, so the list it fills is
// reached through the global pointer. While that pointer is null, messages are dropped. Debug
// output ranks below QtWarningMsg and is dropped too.
void capturar_avisos(QtMsgType tipo, const QMessageLogContext&, const QString& mensaje) {
    if (avisos_capturados != nullptr && tipo >= QtWarningMsg) {
        avisos_capturados->append(mensaje);
    }
}

}  // namespace

// The order dark, light, dark covers both directions of the switch and shows that a second visit
// to a theme gives the same values as the first. The fixed colours are compared with the list
// taken before any switch.
TEST_F(Estilos, CambioDeTemaReescribeSoloLosNombresQueLoSiguen) {
    const QStringList fijos = colores_fijos();
    EXPECT_EQ(obtener_tema_actual(), QStringLiteral("claro"));
    for (const auto& [tema, paleta] :
         {std::pair<const char*, const Paleta*>{"oscuro", &PALETA_OSCURO},
          {"claro", &PALETA_CLARO},
          {"oscuro", &PALETA_OSCURO}}) {
        SCOPED_TRACE(tema);
        establecer_tema(QLatin1String(tema));
        // Compares addresses, so the active palette has to be the constant itself and not an equal
        // copy.
        EXPECT_EQ(&obtener_paleta_activa(), paleta);
        for (const NombreDeTema& nombre : NOMBRES_DE_TEMA) {
            EXPECT_EQ(*nombre.variable, paleta->value(QLatin1String(nombre.entrada)))
                << nombre.entrada;
        }
        EXPECT_EQ(colores_fijos(), fijos);
    }
    // The loop would still pass if a variable and its palette entry changed together, so a few
    // real values are pinned here. The loop ended in the dark theme, which is the one these three
    // lines read.
    EXPECT_EQ(COLOR_TEXTO_PRIMARIO, QStringLiteral("#ffffff"));
    EXPECT_EQ(COLOR_FONDO_APP, QStringLiteral("#000000"));
    EXPECT_EQ(COLOR_PASTEL_MENTA, QStringLiteral("#059669"));
    establecer_tema(QStringLiteral("claro"));
    EXPECT_EQ(COLOR_TEXTO_PRIMARIO, QStringLiteral("#0f172a"));
    EXPECT_EQ(COLOR_FONDO_APP, QStringLiteral("#f8fafc"));
    EXPECT_EQ(COLOR_PASTEL_MENTA, QStringLiteral("#059669"));
}

TEST_F(Estilos, PaletasCompletas) {
    // The counts have to be updated when a key is added. Equal key lists matter more: a key
    // present in one palette only would look up fine in one theme and give an empty colour in the
    // other.
    EXPECT_EQ(PALETA_CLARO.size(), 34);
    EXPECT_EQ(PALETA_OSCURO.size(), 34);
    EXPECT_EQ(PALETA_CLARO.keys(), PALETA_OSCURO.keys());
}

// Letter case is ignored, so OSCURO selects dark, but spaces are not trimmed: " oscuro" ends in
// light, as do the empty id and the unknown ones listed.
TEST_F(Estilos, IdentificadorDeTema) {
    struct Caso {
        const char* id;
        bool oscuro;
    };
    const Caso casos[] = {{"oscuro", true}, {"OSCURO", true},   {"Oscuro", true},
                          {"claro", false}, {"sistema", false}, {"", false},
                          {"azul", false},  {" oscuro", false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.id);
        // Going back to light first keeps the result of one case from leaking into the next: an id
        // that changed nothing would otherwise inherit the dark theme of the case before it.
        establecer_tema(QStringLiteral("claro"));
        establecer_tema(QLatin1String(caso.id));
        EXPECT_EQ(es_tema_oscuro(), caso.oscuro);
        EXPECT_EQ(obtener_tema_actual(),
                  caso.oscuro ? QStringLiteral("oscuro") : QStringLiteral("claro"));
        EXPECT_EQ(COLOR_FONDO_APP,
                  caso.oscuro ? QStringLiteral("#000000") : QStringLiteral("#f8fafc"));
    }
}

TEST_F(Estilos, SombraSegunTema) {
    struct Caso {
        const char* tema;
        int opacidad;
        QColor color;
    };
    // In light the opacity becomes the alpha unchanged, over a dark blue. In dark the shadow is
    // black and its alpha is three times the opacity, capped at 180: 15 gives 45, 59 gives 177, 60
    // reaches 180 exactly, and 70, which would be 210, stays at 180.
    const Caso casos[] = {
        {"oscuro", 70, QColor(0, 0, 0, 180)},    {"claro", 70, QColor(15, 23, 42, 70)},
        {"oscuro", 15, QColor(0, 0, 0, 45)},     {"claro", 15, QColor(15, 23, 42, 15)},
        {"oscuro", 60, QColor(0, 0, 0, 180)},    {"oscuro", 59, QColor(0, 0, 0, 177)},
        {"claro", 255, QColor(15, 23, 42, 255)}, {"oscuro", 0, QColor(0, 0, 0, 0)},
    };
    QWidget widget;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.tema) + " " + std::to_string(caso.opacidad));
        establecer_tema(QLatin1String(caso.tema));
        apply_shadow(&widget, 16, 4, caso.opacidad);
        // Fetched again after each call, because a widget deletes its old effect when it is given
        // another one, and a pointer kept from before would then dangle.
        auto* sombra = qobject_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
        ASSERT_NE(sombra, nullptr);
        EXPECT_EQ(sombra->color(), caso.color);
    }

    establecer_tema(QStringLiteral("oscuro"));
    apply_shadow(&widget);
    auto* por_defecto = qobject_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
    ASSERT_NE(por_defecto, nullptr);
    EXPECT_EQ(por_defecto->blurRadius(), 16);
    EXPECT_EQ(por_defecto->offset(), QPointF(0, 4));
    // The default opacity is 15, tripled here by the dark theme. The light call further down also
    // leaves it out and ends with alpha 15.
    EXPECT_EQ(por_defecto->color().alpha(), 45);

    // The colour was fixed when applied: a later switch does not touch it.
    establecer_tema(QStringLiteral("claro"));
    EXPECT_EQ(por_defecto->color(), QColor(0, 0, 0, 45));
    apply_shadow(&widget, 24, 8);
    auto* nueva = qobject_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
    ASSERT_NE(nueva, nullptr);
    EXPECT_EQ(nueva->blurRadius(), 24);
    EXPECT_EQ(nueva->offset(), QPointF(0, 8));
    EXPECT_EQ(nueva->color(), QColor(15, 23, 42, 15));
}

// Each case holds a function that returns the sheet and not the sheet itself. Stored text would
// keep the colours of the theme active when the table was built, and the second pass would test
// the first theme again.
TEST_F(Estilos, TodasLasHojasSeEntiendenEnAmbosTemas) {
    struct Caso {
        const char* nombre;
        std::function<QWidget*()> widget;
        std::function<QString()> hoja;
    };
    const auto boton = [] { return new QPushButton(QStringLiteral("Aceptar")); };
    const auto etiqueta = [] { return new QLabel(QStringLiteral("Título")); };
    const Caso casos[] = {
        {"glass",
         [] {
             auto* f = new QFrame;
             f->setObjectName(QStringLiteral("Tarjeta"));
             return f;
         },
         [] { return get_glass_style(QStringLiteral("Tarjeta")); }},
        {"tarjeta_carpeta", [] { return new QFrame; }, tarjeta_carpeta_style},
        {"llamativo", boton, boton_llamativo_style},
        {"destacado", boton, boton_destacado_style},
        {"primario", boton, boton_primario_style},
        {"secundario", boton, boton_secundario_style},
        {"peligro", boton, boton_peligro_style},
        {"chip activo", boton, [] { return chip_exclusion_style(true); }},
        {"chip inactivo", boton, [] { return chip_exclusion_style(false); }},
        {"carpeta_drive", boton, boton_carpeta_drive_style},
        {"input", [] { return new QLineEdit; }, input_style},
        {"combobox",
         [] {
             auto* c = new QComboBox;
             c->addItem(QStringLiteral("uno"));
             return c;
         },
         combobox_style},
        {"progreso", [] { return new QProgressBar; }, barra_progreso_style},
        {"radio", [] { return new QRadioButton(QStringLiteral("uno")); }, radio_button_style},
        {"checkbox", [] { return new QCheckBox(QStringLiteral("uno")); }, checkbox_style},
        {"scrollbar", [] { return new QScrollBar(Qt::Vertical); },
         [] { return scrollbar_style(); }},
        {"titulo_pestana", etiqueta, estilo_titulo_pestana},
        {"subtitulo_pestana", etiqueta, estilo_subtitulo_pestana},
        {"titulo_tarjeta", etiqueta, estilo_titulo_tarjeta},
        {"texto_secundario", etiqueta, estilo_texto_secundario},
    };
    QStringList avisos;
    avisos_capturados = &avisos;
    const QtMessageHandler anterior = qInstallMessageHandler(capturar_avisos);
    for (const char* tema : {"claro", "oscuro"}) {
        establecer_tema(QLatin1String(tema));
        for (const Caso& caso : casos) {
            SCOPED_TRACE(std::string(tema) + " " + caso.nombre);
            // The factories return a widget without a parent, so this pointer is its only owner
            // and frees it at the end of each pass.
            std::unique_ptr<QWidget> widget(caso.widget());
            const QString hoja = caso.hoja();
            // A placeholder left unfilled would stay in the sheet as plain text. The next check
            // asks for the font stack itself, except in the four sheets named there; a new sheet
            // without fonts has to be added to that list.
            EXPECT_FALSE(hoja.contains(QLatin1Char('{') + QStringLiteral("fuentes")));
            EXPECT_TRUE(hoja.contains(PILA_FUENTES) || caso.nombre == std::string("glass") ||
                        caso.nombre == std::string("tarjeta_carpeta") ||
                        caso.nombre == std::string("progreso") ||
                        caso.nombre == std::string("scrollbar"));
            widget->setStyleSheet(hoja);
            // Qt applies a sheet when the widget is polished, which happens on showing it. Without
            // this step a broken sheet could go by with no warning to capture.
            capturar(*widget, QSize(120, 40));
        }
    }
    // The handler and the pointer have to be reset before avisos goes out of scope, since the
    // pointer refers to that local. The loop uses EXPECT and not ASSERT, so a failed check does
    // not leave the function before reaching this line.
    qInstallMessageHandler(anterior);
    avisos_capturados = nullptr;
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('\n')).toStdString();
}

// Looks at the painted colour, which catches a sheet that parses well but whose rule does not
// reach the button.
TEST_F(Estilos, BotonesPintanSuRelleno) {
    struct Caso {
        const char* tema;
        std::function<QString()> hoja;
        QColor relleno;
    };
    const Caso casos[] = {
        {"claro", boton_primario_style, QColor("#4B5DB7")},
        {"oscuro", boton_primario_style, QColor("#5B6FC9")},
        {"claro", boton_secundario_style, QColor("#ffffff")},
        {"oscuro", boton_secundario_style, QColor("#18181b")},
        {"claro", boton_peligro_style, QColor("#ffffff")},
        {"oscuro", boton_peligro_style, QColor("#18181b")},
        {"claro", boton_carpeta_drive_style, QColor("#f1f5f9")},
        {"oscuro", boton_carpeta_drive_style, QColor("#202024")},
    };
    for (const Caso& caso : casos) {
        establecer_tema(QLatin1String(caso.tema));
        QPushButton boton;
        boton.setStyleSheet(caso.hoja());
        const QImage imagen = capturar(boton, QSize(120, 36));
        // Sampled off the centre line so the (empty) text cannot touch it.
        EXPECT_EQ(QColor(imagen.pixel(6, 8)).name(), caso.relleno.name()) << caso.tema;
    }

    // The call to action runs a vertical gradient from the top colour to the bottom one.
    QPushButton llamativo;
    llamativo.setStyleSheet(boton_llamativo_style());
    const QImage imagen = capturar(llamativo, QSize(120, 60));
    const QColor arriba(imagen.pixel(60, 3));
    const QColor abajo(imagen.pixel(60, 56));
    // Rows 3 and 56 of 60 lie near the ends of the gradient, not on them, hence the tolerance of
    // 12. The ends are only 16 apart in red (91 and 75), so the two accepted ranges overlap and
    // this comparison is what fixes the direction.
    EXPECT_GT(arriba.red(), abajo.red());
    EXPECT_NEAR(arriba.red(), 0x5B, 12);
    EXPECT_NEAR(abajo.red(), 0x4B, 12);
}

namespace {

// WCAG 2 relative luminance and contrast ratio.
double luminancia(const QColor& color) {
    // Turns an sRGB channel between 0 and 1 into linear light: a straight line near black, a power
    // curve above it. For example 0.5 becomes about 0.214, and 1 stays 1.
    auto canal = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * canal(color.redF()) + 0.7152 * canal(color.greenF()) +
           0.0722 * canal(color.blueF());
}

// The lighter colour always goes on top, so the order of the arguments does not matter and the
// result is at least 1. The 0.05 keeps the divisor above zero for black: white on black is 1.05 /
// 0.05 = 21.
double contraste(const QColor& a, const QColor& b) {
    const double la = luminancia(a);
    const double lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Checks the helper that the palette test below relies on. Black takes the straight-line branch,
// white the power branch, and the third pair has unequal channels, so a swapped weight would show.
TEST(Contraste, LaFormulaDaLosValoresConocidos) {
    EXPECT_NEAR(contraste(QColor("#000000"), QColor("#ffffff")), 21.0, 0.01);
    EXPECT_NEAR(contraste(QColor("#ffffff"), QColor("#ffffff")), 1.0, 0.01);
    EXPECT_NEAR(contraste(QColor("#ffffff"), QColor("#7085DE")), 3.44, 0.01);
}

// Every pair the sheets draw, in both themes, reaches its ratio.
TEST(Contraste, CadaParDeLaPaletaSeLeeEnAmbosTemas) {
    // With an empty list the loops below would pass without comparing anything.
    ASSERT_FALSE(pares_contraste().empty());
    for (const auto& [nombre, paleta] :
         {std::pair<const char*, const Paleta*>{"claro", &PALETA_CLARO},
          {"oscuro", &PALETA_OSCURO}}) {
        for (const ParContraste& par : pares_contraste()) {
            const QColor primer_plano(paleta->value(par.primer_plano));
            const QColor fondo(paleta->value(par.fondo));
            // A key missing from the palette gives an empty string and so an invalid colour, whose
            // channels read as black. Stopping here keeps that from being measured as if it were a
            // real colour.
            ASSERT_TRUE(primer_plano.isValid()) << nombre << " " << par.primer_plano.toStdString();
            ASSERT_TRUE(fondo.isValid()) << nombre << " " << par.fondo.toStdString();
            EXPECT_GE(contraste(primer_plano, fondo), par.minimo)
                << nombre << ": " << par.primer_plano.toStdString() << " on "
                << par.fondo.toStdString();
        }
    }
}

// The argument of scrollbar_style is the thickness in pixels: the width of a vertical bar and the
// height of a horizontal one, 7 when left out.
TEST_F(Estilos, BarraDeDesplazamientoYChips) {
    for (const char* tema : {"claro", "oscuro"}) {
        establecer_tema(QLatin1String(tema));
        QScrollBar vertical(Qt::Vertical);
        vertical.setStyleSheet(scrollbar_style(10));
        // The size hint takes the sheet into account once the bar is polished. This does it
        // without having to show the bar.
        vertical.ensurePolished();
        EXPECT_EQ(vertical.sizeHint().width(), 10) << tema;
        QScrollBar horizontal(Qt::Horizontal);
        horizontal.setStyleSheet(scrollbar_style());
        horizontal.ensurePolished();
        EXPECT_EQ(horizontal.sizeHint().height(), 7) << tema;
        EXPECT_TRUE(
            scrollbar_style().contains(QStringLiteral(":pressed { background: #7085DE; }")));

        const QString activo = chip_exclusion_style(true);
        const QString inactivo = chip_exclusion_style(false);
        EXPECT_NE(activo, inactivo);
        for (const QString& hoja : {activo, inactivo}) {
            EXPECT_TRUE(hoja.contains(QStringLiteral("border-radius: 6px")));
            EXPECT_TRUE(hoja.contains(QStringLiteral("padding: 4px 10px")));
        }
        EXPECT_TRUE(activo.contains(QStringLiteral("font-weight: 600")));
        EXPECT_FALSE(inactivo.contains(QStringLiteral("font-weight")));

        QPushButton chip_activo;
        chip_activo.setStyleSheet(activo);
        QPushButton chip_inactivo;
        chip_inactivo.setStyleSheet(inactivo);
        // With a 6px radius the corner arc is centred on (6, 6), so pixel (5, 5) falls inside the
        // filled area and not on the rounded edge.
        const QColor fondo_activo(capturar(chip_activo, QSize(80, 28)).pixel(5, 5));
        const QColor fondo_inactivo(capturar(chip_inactivo, QSize(80, 28)).pixel(5, 5));
        EXPECT_NE(fondo_activo.name(), fondo_inactivo.name()) << tema;
        EXPECT_EQ(fondo_inactivo.name(), obtener_paleta_activa().value("superficie_tarjeta"));
    }
}

// The background is a vertical gradient whose colours are read when it paints. After the switch
// nothing is called on the widget: the grab alone has to show the new theme.
TEST_F(Estilos, FondoSigueAlTemaEnCadaRepintado) {
    BackgroundWidget fondo;
    QImage imagen = capturar(fondo, QSize(50, 200));
    EXPECT_EQ(QColor(imagen.pixel(25, 0)).name(), QStringLiteral("#f8fafc"));
    EXPECT_EQ(QColor(imagen.pixel(25, 199)).name(), QStringLiteral("#ffffff"));

    establecer_tema(QStringLiteral("oscuro"));
    imagen = fondo.grab().toImage();
    EXPECT_EQ(QColor(imagen.pixel(25, 0)).name(), QStringLiteral("#000000"));
    EXPECT_EQ(QColor(imagen.pixel(25, 199)).name(), QStringLiteral("#121214"));
    // Blue runs from 0x00 at the top to 0x14 at the bottom, so halfway down it has to lie strictly
    // between them. Two flat bands would pass the end checks and fail here.
    const QColor medio(imagen.pixel(25, 100));
    EXPECT_GT(medio.blue(), 0x00);
    EXPECT_LT(medio.blue(), 0x14);
}

TEST_F(Estilos, TarjetaConFranjaConservaSuHojaHastaActualizarla) {
    TarjetaConFranjaSuperior tarjeta(nullptr, QStringLiteral("MiTarjeta"));
    EXPECT_EQ(tarjeta.objectName(), QStringLiteral("MiTarjeta"));
    EXPECT_EQ(tarjeta.get_stylesheet(), get_glass_style(QStringLiteral("MiTarjeta")));
    TarjetaConFranjaSuperior por_defecto;
    EXPECT_EQ(por_defecto.objectName(), QStringLiteral("TarjetaConFranja"));

    QImage imagen = capturar(tarjeta, QSize(200, 100));
    // The stripe has this same colour in both themes, unlike the fill below it, so it is expected
    // again unchanged after the switch.
    EXPECT_EQ(QColor(imagen.pixel(100, 0)).name(), QStringLiteral("#7085de"));
    EXPECT_EQ(QColor(imagen.pixel(100, 50)).name(), QStringLiteral("#ffffff"));

    // The stripe follows the switch at once; the fill waits for actualizar_estilo.
    establecer_tema(QStringLiteral("oscuro"));
    imagen = tarjeta.grab().toImage();
    EXPECT_EQ(QColor(imagen.pixel(100, 0)).name(), QStringLiteral("#7085de"));
    EXPECT_EQ(QColor(imagen.pixel(100, 50)).name(), QStringLiteral("#ffffff"));
    tarjeta.actualizar_estilo();
    imagen = tarjeta.grab().toImage();
    EXPECT_EQ(QColor(imagen.pixel(100, 50)).name(), QStringLiteral("#18181b"));
    // get_glass_style runs in the dark theme here, so equality shows that the card now holds a
    // newly built sheet and not the one from its construction.
    EXPECT_EQ(tarjeta.styleSheet(), get_glass_style(QStringLiteral("MiTarjeta")));
}

TEST_F(Estilos, RutaDelChevron) {
    const QString ruta = obtener_ruta_chevron();
    EXPECT_TRUE(ruta.endsWith(QStringLiteral("/assets/icons/combobox_chevron.svg")))
        << ruta.toStdString();
    // The path goes into url() in a style sheet, where a backslash starts an escape, so forward
    // slashes are needed on every platform.
    EXPECT_FALSE(ruta.contains(QLatin1Char('\\')));
    EXPECT_TRUE(QFileInfo::exists(ruta)) << ruta.toStdString();
    EXPECT_TRUE(combobox_style().contains(QStringLiteral("url(") + ruta + QLatin1Char(')')));
}

// The brightness of the Window colour decides the answer. The palette belongs to the whole
// application, so the original is put back at the end; the checks are EXPECT, so a failed one does
// not skip that.
TEST_F(Estilos, PaletaDeLaAplicacionDecideEnSistemasSinSonda) {
    const QPalette original = QApplication::palette();
    QPalette oscura = original;
    oscura.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QApplication::setPalette(oscura);
    EXPECT_TRUE(modo_oscuro_por_paleta());
    QPalette clara = original;
    clara.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    QApplication::setPalette(clara);
    EXPECT_FALSE(modo_oscuro_por_paleta());
    QApplication::setPalette(original);
}
