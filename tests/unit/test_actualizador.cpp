/*
 * Checks the update checker without an outside server: how version texts become number triples,
 * how a status and a body become a verdict, and how the configured address yields the document
 * URL, the site and the host. The parsing tests run tables of cases through plain functions. The
 * address tests set VELMOLARK_UPDATE_URL through EntornoPrueba, and the last one runs the checking
 * thread itself.
 */
#include <gtest/gtest.h>

#include <QVariantList>

#include "services/actualizador.h"
#include "support/entorno_prueba.h"

// A part counts only when it is made of digits alone, otherwise it reads as 0; missing parts are 0
// and those past the third are ignored. So "1rc1.2.3" gives 0, 2, 3 rather than keeping the
// leading 1, and "V1.2.3" loses its first number because only a lower-case v is stripped.
TEST(Actualizador, LecturaDeVersiones) {
    struct Caso {
        const char* texto;
        TripleVersion esperado;
    };
    const Caso casos[] = {
        {"1.1.0", {1, 1, 0}},
        {"v1.2", {1, 2, 0}},
        {"  vv3.4.5  ", {3, 4, 5}},
        {"1.10.0", {1, 10, 0}},
        {"1.1.0.7", {1, 1, 0}},
        {"2.x", {2, 0, 0}},
        {"1.1.0-beta", {1, 1, 0}},
        {"1rc1.2.3", {0, 2, 3}},
        {"V1.2.3", {0, 2, 3}},
        {"1..3", {1, 0, 3}},
        {"", {0, 0, 0}},
        {"+1.-2. 3", {0, 0, 0}},
        // A number no int holds reads as 0 instead of failing the check.
        {"99999999999999999999.1.2", {0, 1, 2}},
        {"1.2147483648.0", {1, 0, 0}},
        {"1.2147483647.0", {1, 2147483647, 0}},
        // Only ASCII digits are numbers.
        {"1.\u0662.3", {1, 0, 3}},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(parsear_version(QString::fromUtf8(caso.texto)), caso.esperado) << caso.texto;
    }
    // Numbers are compared, not text: as strings "1.10.0" would sort before "1.9.9".
    EXPECT_GT(parsear_version("1.10.0"), parsear_version("1.9.9"));
    EXPECT_EQ(parsear_version("1.1.0.7"), parsear_version(VERSION_ACTUAL));
}

TEST(Actualizador, VersionInstaladaEsLaDelPrograma) {
    // Pinned as literals, so a change of version has to be made here too, along with the table
    // rows that take 1.1.0 as the installed one.
    EXPECT_STREQ(VERSION_ACTUAL, "1.1.0");
    EXPECT_EQ(agente_usuario_actualizador(), "VelmoLark-Enterprise-Client/1.1.0");
}

// The status is judged before the body: a 404 carrying version 9.0.0 is an error, not an update.
// With 200, a triple above the installed one is available and an equal or lower one is up to date.
// A missing version key counts as the installed version, while a value that is not text is an
// error.
TEST(Actualizador, DocumentosDelServidor) {
    using Tipo = ResultadoVerificacion::Tipo;
    struct Caso {
        long estado;
        const char* cuerpo;
        Tipo tipo;
        const char* version_o_error;  // AlDia: the version; Error: part of the text
    };
    const Caso casos[] = {
        {200, R"({"version": "1.1.1"})", Tipo::Disponible, ""},
        {200, R"({"version": "1.2"})", Tipo::Disponible, ""},
        {200, R"({"version": "v1.1.0"})", Tipo::AlDia, "v1.1.0"},
        {200, R"({"version": "1.0.9"})", Tipo::AlDia, "1.0.9"},
        {200, R"({"version": "1.1.0-beta"})", Tipo::AlDia, "1.1.0-beta"},
        {200, R"({"build_date": "2026-01-01"})", Tipo::AlDia, "1.1.0"},
        {200, R"({"version": 2})", Tipo::Error, "no es texto"},
        {200, R"({"version": null})", Tipo::Error, "no es texto"},
        {200, R"(["1.2.0"])", Tipo::Error, "no es un objeto"},
        {200, R"("1.2.0")", Tipo::Error, "JSON"},
        {200, "{\"version\": \"1.2.0\"", Tipo::Error, "JSON"},
        {200, "", Tipo::Error, "JSON"},
        {404, R"({"version": "9.0.0"})", Tipo::Error, "Servidor respondió con código 404"},
        {204, "", Tipo::Error, "Servidor respondió con código 204"},
        {503, "<html>", Tipo::Error, "Servidor respondió con código 503"},
    };
    for (const auto& caso : casos) {
        const ResultadoVerificacion r = interpretar_respuesta_version(caso.estado, caso.cuerpo);
        // Stops at the first wrong kind, since which field is checked below depends on it.
        ASSERT_EQ(static_cast<int>(r.tipo), static_cast<int>(caso.tipo)) << caso.cuerpo;
        if (caso.tipo == Tipo::AlDia) {
            EXPECT_EQ(r.version, QString::fromUtf8(caso.version_o_error)) << caso.cuerpo;
        } else if (caso.tipo == Tipo::Error) {
            EXPECT_TRUE(r.error.contains(QString::fromUtf8(caso.version_o_error)))
                << caso.cuerpo << " -> " << r.error.toStdString();
        }
    }
}

TEST(Actualizador, ElDocumentoViajaEnteroSalvoUnaDescargaQueNoEsWeb) {
    const char* documento = R"({"version": "2.0.0", "build_date": "2026-03-01",
        "changelog": ["Uno", "Dos"], "mandatory": true, "canal": "estable",
        "download_url": "https://velmolark.example/descargas/2.0.0"})";
    ResultadoVerificacion r = interpretar_respuesta_version(200, documento);
    ASSERT_EQ(r.tipo, ResultadoVerificacion::Tipo::Disponible);
    EXPECT_EQ(r.documento.value("canal").toString(), "estable");
    EXPECT_EQ(r.documento.value("changelog").toList().size(), 2);
    EXPECT_EQ(r.documento.value("mandatory").toBool(), true);
    EXPECT_EQ(r.documento.value("download_url").toString(),
              "https://velmolark.example/descargas/2.0.0");

    // Whatever is not a web page never reaches the desktop's opener: the
    // home page stands in for it. An empty address stays empty.
    const char* ajenas[] = {R"("file:///etc/passwd")",
                            R"x("javascript:alert(1)")x",
                            R"("smb://servidor/instalador.exe")",
                            R"("/tmp/instalador")",
                            R"("http://")",
                            "42",
                            "null"};
    for (const char* ajena : ajenas) {
        const std::string cuerpo =
            std::string(R"({"version": "2.0.0", "download_url": )") + ajena + "}";
        r = interpretar_respuesta_version(200, QByteArray::fromStdString(cuerpo));
        ASSERT_EQ(r.tipo, ResultadoVerificacion::Tipo::Disponible) << ajena;
        // The update itself still stands; only the address is left out of the document.
        EXPECT_FALSE(r.documento.contains("download_url")) << ajena;
    }
    r = interpretar_respuesta_version(200, R"({"version": "2.0.0", "download_url": ""})");
    EXPECT_EQ(r.documento.value("download_url"), QVariant(QString()));
}

// An address with no path, or with just a slash, gets /api/version.json; one with a path is used
// as it is. The site keeps scheme and port while the host drops both, so 8123 shows in the one and
// not in the other. Blank text counts as not configured and leaves all of them empty.
TEST(Actualizador, DireccionDelServidor) {
    struct Caso {
        const char* variable;
        const char* documento;
        const char* host;
        const char* sitio;
    };
    const Caso casos[] = {
        {"https://updates.example.org", "https://updates.example.org/api/version.json",
         "updates.example.org", "https://updates.example.org"},
        {"https://updates.example.org/", "https://updates.example.org/api/version.json",
         "updates.example.org", "https://updates.example.org"},
        {"http://127.0.0.1:8123/v/latest.json", "http://127.0.0.1:8123/v/latest.json", "127.0.0.1",
         "http://127.0.0.1:8123"},
        {"", "", "", ""},
        {"   ", "", "", ""},
    };
    for (const auto& caso : casos) {
        EntornoPrueba entorno;
        entorno.poner("VELMOLARK_UPDATE_URL", caso.variable);
        EXPECT_EQ(url_documento_version(), QString::fromUtf8(caso.documento)) << caso.variable;
        EXPECT_EQ(verificacion_actualizaciones_configurada(), *caso.documento != '\0');
        EXPECT_EQ(host_servidor_actualizaciones(), QString::fromUtf8(caso.host));
        EXPECT_EQ(url_sitio_actualizaciones(), QString::fromUtf8(caso.sitio));
        EXPECT_EQ(host_sitio_actualizaciones(), QString::fromUtf8(caso.host));
    }
}

TEST(Actualizador, UnaComprobacionSinServidorFallaSinRed) {
    EntornoPrueba entorno;
    entorno.poner("VELMOLARK_UPDATE_URL", "");
    HiloVerificadorActualizaciones hilo;
    QString error;
    // With no receiver object given, the lambda runs directly in the thread that emits, so no
    // event loop is needed here. The test reads error only after wait() has seen that thread end.
    QObject::connect(&hilo, &HiloVerificadorActualizaciones::error_verificacion,
                     [&](const QString& e) { error = e; });
    hilo.start();
    ASSERT_TRUE(hilo.wait(10000));
    EXPECT_EQ(error, mensaje_actualizaciones_desactivadas());
}
