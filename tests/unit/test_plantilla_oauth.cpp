/*
 * Checks the confirmation page shown after an account is linked, first as text and then as a
 * browser runs it. The text tests look for expected fragments in Spanish and English and for the
 * absence of outside resources. Another test calls the object that serves the page and keeps the
 * address it was asked for. The last one writes the page to a temporary file, lets headless
 * Chromium run its countdown to three chosen moments and searches the resulting DOM.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>
#include <regex>

#include "services/plantilla_oauth.h"
#include "utils/i18n.h"

namespace {

TEST(PlantillaOAuth, DocumentoAutonomo) {
    const std::string pagina = obtener_html_conexion_exitosa();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: nothing may come before the doctype.
    EXPECT_EQ(pagina.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* fragmento : {
             "<html lang=\"es\">",
             "<meta charset=\"utf-8\">",
             "name=\"viewport\"",
             "<title>¡Conectado! - VelmoLark Enterprise</title>",
             "Google Drive Conectado",
             "<h1>¡Conectado!</h1>",
             "Tu cuenta se ha vinculado exitosamente. Puedes volver a <strong>VelmoLark "
             "Enterprise</strong> para comenzar la sincronización.",
             "Cerrando pestaña automáticamente en",
             "Cerrar pestaña ahora",
             "#0b0f19",
             "radial-gradient(circle at 50% 30%, #1e293b 0%, #0b0f19 75%)",
             "linear-gradient(90deg, #38bdf8, #34d399)",
             "max-width: 440px",
             "padding: 38px 32px 34px",
             "animation: pulso 2.5s",
             "transition: width 1s linear",
             "#0284c7",
             "#0369a1",
         }) {
        EXPECT_NE(pagina.find(fragmento), std::string::npos) << fragmento;
    }
    // Nothing is fetched from elsewhere: no external scripts, styles, images
    // or fonts.
    EXPECT_FALSE(std::regex_search(pagina, std::regex(R"((src|href)\s*=)")));
    // Stylesheets can load files without any src or href, so the two CSS ways of doing so are
    // ruled out separately.
    EXPECT_EQ(pagina.find("@import"), std::string::npos);
    EXPECT_EQ(pagina.find("url("), std::string::npos);
}

// The page speaks the interface's language, with nothing left of the other.
TEST(PlantillaOAuth, EnInglesLaPaginaNoTieneTextosEnEspanol) {
    ASSERT_TRUE(establecer_idioma_global("en"));
    const std::string pagina = obtener_html_conexion_exitosa();
    // The language is global to the process, so Spanish is put back as soon as the page is built.
    // The other tests here expect Spanish text.
    establecer_idioma_global("es");
    for (const char* fragmento :
         {"<html lang=\"en\">", "<title>Connected! - VelmoLark Enterprise</title>",
          "<h1>Connected!</h1>", "Closing this tab automatically in", "Close tab now",
          "You can close this tab now."}) {
        EXPECT_NE(pagina.find(fragmento), std::string::npos) << fragmento;
    }
    for (const char* espanol : {"Conectado", "pestaña", "Brookvale", "@oauth", "@idioma"}) {
        EXPECT_EQ(pagina.find(espanol), std::string::npos) << espanol;
    }
}

TEST(PlantillaOAuth, AplicacionRecuerdaLaUltimaPeticion) {
    // The object answers with the HTML it was built with, whatever address it is called with. The
    // address is kept whole, query included, and stays empty until the first call.
    AplicacionExitoHTML aplicacion("<p>hola</p>");
    EXPECT_FALSE(aplicacion.last_request_uri.has_value());
    RespuestaLocal r = aplicacion("http://localhost:5000/?state=s&code=c");
    EXPECT_EQ(r.tipo_contenido, "text/html; charset=utf-8");
    EXPECT_EQ(r.cuerpo, "<p>hola</p>");
    EXPECT_EQ(aplicacion.last_request_uri, "http://localhost:5000/?state=s&code=c");
}

// The page as a browser runs it: headless Chromium with virtual time, so the
// three seconds pass without being waited for.
TEST(PlantillaOAuth, CuentaAtrasEnChromium) {
    // The result is empty when the program is not on the search path, and the test is then
    // skipped, not failed.
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) {
        GTEST_SKIP() << "chromium is not installed: the confirmation page's script is not run "
                        "in a browser here";
    }
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string archivo = tmp.path().toStdString() + "/pagina.html";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Chromium opens it. Binary mode keeps the UTF-8 bytes and line ends as they are.
    std::ofstream(archivo, std::ios::binary) << obtener_html_conexion_exitosa();

    struct Caso {
        int milisegundos;
        std::string contador;  // empty: the notice no longer counts
        std::string ancho_barra;
    };
    // The bar shows the seconds left out of three. At 1500 ms one tick has passed, leaving 2 of 3,
    // or 66.6667%; at 2500 ms two have, leaving 33.3333%. By 5000 ms the count is over and the
    // closing notice has replaced it. The moments fall between ticks so that a small shift does
    // not change the result.
    const Caso casos[] = {
        {1500, "2", "width: 66.6667%"},
        {2500, "1", "width: 33.3333%"},
        {5000, "", "width: 0%"},
    };
    for (const auto& caso : casos) {
        QProcess proceso;
        proceso.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu",
                                 "--disable-background-networking", "--no-first-run",
                                 // A profile per run: a browser still closing must not
                                 // capture the next one through its profile lock.
                                 "--user-data-dir=" + tmp.path() + "/perfil" +
                                     QString::number(caso.milisegundos),
                                 "--virtual-time-budget=" + QString::number(caso.milisegundos),
                                 "--dump-dom", QString::fromStdString("file://" + archivo)});
        // This limit is in real milliseconds, unlike the virtual budget above. The wait also fails
        // if the browser never started.
        ASSERT_TRUE(proceso.waitForFinished(120000)) << "chromium did not finish";
        const std::string dom = proceso.readAllStandardOutput().toStdString();
        ASSERT_NE(dom.find("<h1>¡Conectado!</h1>"), std::string::npos)
            << dom << proceso.readAllStandardError().toStdString();
        if (!caso.contador.empty()) {
            EXPECT_NE(dom.find("id=\"contador\">" + caso.contador + "</span>s..."),
                      std::string::npos)
                << caso.milisegundos << " ms\n"
                << dom;
            EXPECT_EQ(dom.find("<span class=\"listo\">"), std::string::npos);
        } else {
            EXPECT_NE(dom.find("<span class=\"listo\">✔ Conexión lista.</span> Ya puedes cerrar "
                               "esta pestaña."),
                      std::string::npos)
                << dom;
        }
        // The quote after the width is left out of the search, so further declarations in the same
        // style attribute do not matter.
        EXPECT_NE(dom.find("id=\"barra\" style=\"" + caso.ancho_barra), std::string::npos)
            << caso.milisegundos << " ms\n"
            << dom;
    }
}

}  // namespace
