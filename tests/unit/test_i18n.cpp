/*
 * Checks the Spanish and English text catalogue, the filling of placeholders and the choice of
 * language. Catalogue tests name the language in each call, while _t follows whichever language
 * was set last. That choice is shared by the whole process, so the fixture resets it around each
 * test and the order of tests does not matter. Expected texts pass through fromUtf8 before they
 * are compared, so the accented literals must reach the program as UTF-8.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "utils/i18n.h"

namespace {

// The language is process-wide: every test starts and ends in Spanish.
class I18n : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(establecer_idioma_global("es")); }
    // Runs even when an assertion has ended the test early, so a test may leave the language in
    // English.
    void TearDown() override { establecer_idioma_global("es"); }
};

}  // namespace

// A new text needs its key in both languages at the same position, and the count here raised with
// it.
TEST_F(I18n, AmbosIdiomasTienenLasMismas117ClavesYNingunTextoVacio) {
    EXPECT_EQ(idiomas_catalogo(), (std::vector<std::string>{"es", "en"}));
    const std::vector<std::string> es = claves_catalogo("es");
    const std::vector<std::string> en = claves_catalogo("en");
    EXPECT_EQ(es.size(), 117u);
    // Comparing vectors checks order as well as content, so what is shown below for the Spanish
    // keys holds for the English ones too.
    EXPECT_EQ(es, en);
    // A set drops repeats, so equal sizes mean that no key appears twice.
    EXPECT_EQ(std::set<std::string>(es.begin(), es.end()).size(), es.size()) << "duplicate key";
    EXPECT_EQ(es.front(), "app_nombre");
    EXPECT_EQ(es.back(), "toast_cache_purgada");
    // An unknown language has no keys; it does not fall back to Spanish.
    EXPECT_TRUE(claves_catalogo("fr").empty());

    // Lower-case words joined by single underscores, with no digits: "tab_inicio" fits,
    // "tab__inicio" and "tab_2" do not.
    const QRegularExpression forma_clave(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
    for (const std::string& idioma : idiomas_catalogo()) {
        for (const std::string& clave : claves_catalogo(idioma)) {
            EXPECT_TRUE(forma_clave.match(QString::fromStdString(clave)).hasMatch()) << clave;
            const std::optional<QString> texto = texto_catalogo(idioma, clave);
            ASSERT_TRUE(texto.has_value()) << idioma << " " << clave;
            // Trimmed first, so a text made only of spaces or line breaks counts as empty.
            EXPECT_FALSE(texto->trimmed().isEmpty()) << idioma << " " << clave;
            // Every text must be usable with arguments: its braces are well formed.
            EXPECT_TRUE(sustituir_marcadores(*texto, {{"usado", "u"},
                                                      {"limite", "l"},
                                                      {"porcentaje", 1},
                                                      {"tiempo", "t"},
                                                      {"version", "v"}})
                            .has_value())
                << idioma << " " << clave;
        }
    }
}

// Texts are compared as stored, with their markers unfilled. Some entries depend on the platform:
// the watchdog title differs between Windows and the rest, and two settings texts are checked only
// outside Windows.
TEST_F(I18n, TextosExactosConAcentosSaltosYMarcadores) {
    struct Caso {
        const char* clave;
        const char* es;
        const char* en;
    };
    const Caso casos[] = {
        {"app_nombre", "VelmoLark Enterprise", "VelmoLark Enterprise"},
        {"explorador_col_modificado", "Última Modificación", "Last Modified"},
        {"ajustes_btn_purgar_cache", "Purgar Caché Local", "Purge Local Cache"},
        {"inicio_add_carpeta", "Añadir Carpeta", "Add Folder"},
        {"msg_no_carpetas",
         "No hay carpetas conectadas todavía.\nHaz clic en 'Añadir carpeta' o arrastra una carpeta "
         "aquí directamente.",
         "No folders connected yet.\nClick 'Add folder' or drag and drop a folder here directly."},
        {"almacenamiento_usado", "Almacenamiento: {usado} de {limite} usados ({porcentaje}%)",
         "Storage: {usado} of {limite} used ({porcentaje}%)"},
        {"prog_proxima", "Próximo escaneo programado en: {tiempo}",
         "Next scheduled scan in: {tiempo}"},
#ifndef _WIN32
        {"ajustes_inicio",
         "Iniciar VelmoLark automáticamente al iniciar sesión (en la bandeja del sistema)",
         "Launch VelmoLark automatically at login (in system tray)"},
        {"ajustes_notificaciones", "Mostrar notificaciones emergentes",
         "Display notification popups"},
#endif
        {"ajustes_acerca_card", "Acerca de VelmoLark Enterprise", "About VelmoLark Enterprise"},
        {"ajustes_version_texto", "VelmoLark Enterprise v{version} · Canal Estable",
         "VelmoLark Enterprise v{version} · Stable Channel"},
        {"tab_programacion", "Automatización", "Automation"},
#ifdef _WIN32
        {"card_watchdog_titulo", "Escudo en Tiempo Real (Motor WinAPI Watchdog)",
         "Real-Time Shield (Native WinAPI Watchdog Engine)"},
#else
        {"card_watchdog_titulo", "Escudo en Tiempo Real (Motor inotify de Linux)",
         "Real-Time Shield (Native Linux inotify Engine)"},
#endif
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(texto_catalogo("es", caso.clave), QString::fromUtf8(caso.es)) << caso.clave;
        EXPECT_EQ(texto_catalogo("en", caso.clave), QString::fromUtf8(caso.en)) << caso.clave;
    }
    // The catalogue reports a missing key as no value, whereas _t answers with the key itself.
    EXPECT_EQ(texto_catalogo("es", "no_existe"), std::nullopt);
}

TEST_F(I18n, BusquedaYSustitucion) {
    struct Caso {
        const char* idioma;
        const char* clave;
        // Values may be of mixed types within one call: 100LL, a std::string and a QString all end
        // up as plain text.
        ArgumentosI18n argumentos;
        const char* esperado;
    };
    // Arguments are matched by name, so their order is free. The last case shows that a filled-in
    // value is not scanned again: tiempo = "{usado}" stays in the result with its braces.
    const Caso casos[] = {
        {"es", "tab_ajustes", {}, "Ajustes"},
        {"en", "tab_ajustes", {}, "Settings"},
        {"es", "no_existe", {}, "no_existe"},
        {"en", "no_existe", {}, "no_existe"},
        {"en", "no_existe", {{"x", 1}}, "no_existe"},
        {"en",
         "almacenamiento_usado",
         {{"usado", "1 GB"}, {"limite", "15 GB"}, {"porcentaje", 6}},
         "Storage: 1 GB of 15 GB used (6%)"},
        {"es",
         "almacenamiento_usado",
         {{"porcentaje", 100LL}, {"limite", std::string("15 GB")}, {"usado", QString("1,5 GB")}},
         "Almacenamiento: 1,5 GB de 15 GB usados (100%)"},
        // Without arguments the stored text comes back braces and all.
        {"es",
         "almacenamiento_usado",
         {},
         "Almacenamiento: {usado} de {limite} usados ({porcentaje}%)"},
        // Never a partly filled text.
        {"es",
         "almacenamiento_usado",
         {{"usado", "1 GB"}},
         "Almacenamiento: {usado} de {limite} usados ({porcentaje}%)"},
        {"en",
         "almacenamiento_usado",
         {{"otro", "x"}},
         "Storage: {usado} of {limite} used ({porcentaje}%)"},
        // Arguments the text does not name are ignored.
        {"es", "tab_inicio", {{"usado", "1 GB"}}, "Panel Principal"},
        {"en",
         "prog_proxima",
         {{"tiempo", "05m 00s"}, {"sobra", -3}},
         "Next scheduled scan in: 05m 00s"},
        {"es", "prog_proxima", {{"tiempo", "{usado}"}}, "Próximo escaneo programado en: {usado}"},
    };
    for (const auto& caso : casos) {
        // _t takes no language, so each case has to set it first.
        ASSERT_TRUE(establecer_idioma_global(caso.idioma));
        EXPECT_EQ(_t(caso.clave, caso.argumentos), QString::fromUtf8(caso.esperado))
            << caso.idioma << " " << caso.clave;
    }
}

TEST_F(I18n, MarcadoresYLlavesEscapadas) {
    struct Caso {
        const char* plantilla;
        const char* esperado;  // nullptr: returned unformatted
    };
    // A doubled brace stands for one literal brace and a single one must belong to a named marker.
    // In "{a}}" the marker closes and a lone "}" is left over; in "{{a}" the opening pair is
    // literal, so the final "}" closes nothing. Either way the whole template is refused, not just
    // the bad part.
    const Caso casos[] = {
        {"{a} y {b}", "1 y dos"},
        {"{{a}} = {a}", "{a} = 1"},
        {"}}{{", "}{"},
        {"{a}{a}", "11"},
        {"sin marcadores 100%", "sin marcadores 100%"},
        {"{c}", nullptr},
        {"{}", nullptr},
        {"{a", nullptr},
        {"a}", nullptr},
        {"{a}}", nullptr},
        {"{{a}", nullptr},
        {"{a{b}}", nullptr},
    };
    const ArgumentosI18n argumentos = {{"a", 1}, {"b", "dos"}};
    for (const auto& caso : casos) {
        const std::optional<QString> r =
            sustituir_marcadores(QString::fromUtf8(caso.plantilla), argumentos);
        // Refusal is an empty optional, which keeps it apart from a template that merely has no
        // markers and comes back unchanged.
        if (caso.esperado == nullptr) {
            EXPECT_FALSE(r.has_value()) << caso.plantilla;
        } else {
            EXPECT_EQ(r, QString::fromUtf8(caso.esperado)) << caso.plantilla;
        }
    }
}

TEST_F(I18n, IdiomaDesconocidoNoCambiaNada) {
    EXPECT_EQ(obtener_idioma_global(), "es");
    // Switching to English first lets the test tell "left unchanged" from "reset to Spanish".
    ASSERT_TRUE(establecer_idioma_global("en"));
    EXPECT_EQ(obtener_idioma_global(), "en");
    // Codes must match exactly: another case, a region suffix or a leading space is enough to be
    // refused.
    for (const char* codigo : {"fr", "", "EN", "en-US", " es"}) {
        EXPECT_FALSE(establecer_idioma_global(codigo)) << codigo;
        EXPECT_EQ(obtener_idioma_global(), "en") << codigo;
        EXPECT_FALSE(GestorI18n::obtener_instancia().establecer_idioma(codigo)) << codigo;
    }
    EXPECT_EQ(_t("tab_consola"), "Console");
}

// The argument of obtener_instancia has no effect once the instance exists, so changing the
// language later takes establecer_idioma.
TEST_F(I18n, UnaSolaInstanciaQueIgnoraElIdiomaDeLlamadasPosteriores) {
    GestorI18n& primera = GestorI18n::obtener_instancia();
    GestorI18n& segunda = GestorI18n::obtener_instancia("en");
    EXPECT_EQ(&primera, &segunda);
    EXPECT_EQ(segunda.idioma_actual(), "es");
    EXPECT_EQ(obtener_idioma_global(), "es");
    // A change made through one reference shows in the free function and in the other reference,
    // since all share one state.
    ASSERT_TRUE(segunda.establecer_idioma("en"));
    EXPECT_EQ(obtener_idioma_global(), "en");
    EXPECT_EQ(primera.t("tab_inicio"), "Main Dashboard");
}
