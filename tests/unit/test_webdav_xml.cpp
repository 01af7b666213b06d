/*
 * Tests the XML that is sent to and read from WebDAV servers, and the verifier and challenge pair
 * used in OAuth logins. The request body is checked as text, while the two readers are given
 * replies with varied prefixes, order, foreign elements and broken endings. The readers differ on
 * purpose: the profile reader accepts a property from any namespace, the listing reader takes only
 * DAV: elements. Both keep what they had read when a document breaks off.
 */
#include <gtest/gtest.h>

#include "services/proveedores/pkce.h"
#include "services/proveedores/webdav_xml.h"

TEST(WebDavXml, CuerpoPropfindConPrefijoDav) {
    const std::string cuerpo =
        cuerpo_propfind({"quota-available-bytes", "quota-used-bytes", "displayname"});
    // A search limited to position 0 tests that the text starts this way.
    EXPECT_EQ(cuerpo.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << cuerpo;
    EXPECT_NE(cuerpo.find("<d:propfind xmlns:d=\"DAV:\">"), std::string::npos) << cuerpo;
    const auto a = cuerpo.find("<d:quota-available-bytes/>");
    const auto b = cuerpo.find("<d:quota-used-bytes/>");
    const auto c = cuerpo.find("<d:displayname/>");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    // The properties must appear in the order they were asked for.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(WebDavXml, PerfilIgnoraElEspacioDeNombresYElOrden) {
    struct Caso {
        const char* nombre;
        std::string xml;
        // An empty optional means the server gave no usable figure, which is not the same as 0
        // bytes.
        std::optional<std::int64_t> usados;
        std::optional<std::int64_t> disponibles;
        std::string visible;
    };
    // Each figure stands alone: a bad or missing one does not spoil the other. A negative quota
    // such as -3 gives no value instead of a number, "12 MB" is refused as a whole and not read as
    // 12, and a name made only of spaces comes out empty. The last document never closes, yet the
    // 7 read before the break is kept.
    const Caso casos[] = {
        {"usados antes",
         R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/</d:href>
            <d:propstat><d:prop><d:quota-used-bytes>100</d:quota-used-bytes>
            <d:quota-available-bytes>900</d:quota-available-bytes>
            <d:displayname>Mi nube</d:displayname></d:prop></d:propstat></d:response></d:multistatus>)",
         100, 900, "Mi nube"},
        {"disponibles antes, otro prefijo",
         R"(<D:multistatus xmlns:D="DAV:"><D:response><D:propstat><D:prop>
            <D:quota-available-bytes>900</D:quota-available-bytes>
            <D:quota-used-bytes>100</D:quota-used-bytes></D:prop></D:propstat></D:response></D:multistatus>)",
         100, 900, ""},
        {"otro espacio de nombres",
         R"(<m xmlns:x="urn:otro"><x:quota-used-bytes>5</x:quota-used-bytes><x:displayname>N</x:displayname></m>)",
         5, std::nullopt, "N"},
        {"cuota ilimitada negativa",
         R"(<d:multistatus xmlns:d="DAV:"><d:quota-available-bytes>-3</d:quota-available-bytes>
            <d:quota-used-bytes>42</d:quota-used-bytes></d:multistatus>)",
         42, std::nullopt, ""},
        {"valores no numéricos y nombre vacío",
         R"(<d:multistatus xmlns:d="DAV:"><d:quota-used-bytes>12 MB</d:quota-used-bytes>
            <d:displayname>  </d:displayname></d:multistatus>)",
         std::nullopt, std::nullopt, ""},
        {"documento roto tras los datos",
         R"(<d:multistatus xmlns:d="DAV:"><d:quota-used-bytes>7</d:quota-used-bytes><d:roto>)", 7,
         std::nullopt, ""},
    };
    for (const auto& caso : casos) {
        PropiedadesPerfilDav perfil = leer_propiedades_perfil(caso.xml);
        EXPECT_EQ(perfil.usados, caso.usados) << caso.nombre;
        EXPECT_EQ(perfil.disponibles, caso.disponibles) << caso.nombre;
        EXPECT_EQ(perfil.nombre_visible, caso.visible) << caso.nombre;
    }
}

TEST(WebDavXml, MultistatusSoloRespuestasDav) {
    // Five response elements, but the one in the "urn:x" namespace is left out even though the
    // href and collection inside it are DAV: ones, so four resources are expected.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:x="urn:x">
  <D:response><D:href>/dav/</D:href><D:propstat><D:prop>
    <D:resourcetype><D:collection/></D:resourcetype><D:displayname></D:displayname>
  </D:prop></D:propstat></D:response>
  <D:response><D:href>/dav/Fotos%20%23%201/</D:href><D:propstat><D:prop>
    <D:resourcetype><D:collection xmlns:D="DAV:"/></D:resourcetype>
    <D:displayname>Fotos # 1</D:displayname></D:prop></D:propstat></D:response>
  <D:response><D:href>/dav/nota.txt</D:href><D:propstat><D:prop>
    <D:resourcetype/><D:getcontentlength>3</D:getcontentlength></D:prop></D:propstat></D:response>
  <x:response><D:href>/dav/falso/</D:href><D:collection/></x:response>
  <D:response><D:propstat><D:prop><D:resourcetype><x:collection/></D:resourcetype></D:prop></D:propstat></D:response>
</D:multistatus>)";
    std::vector<RecursoDav> recursos = leer_multistatus(xml);
    ASSERT_EQ(recursos.size(), 4u);
    EXPECT_EQ(recursos[0].href, "/dav/");
    EXPECT_TRUE(recursos[0].es_coleccion);
    // The href stays percent-encoded as the server sent it: "%20%23%201" is " # 1" and is decoded
    // only in the display name, which the server sends separately.
    EXPECT_EQ(recursos[1].href, "/dav/Fotos%20%23%201/");
    // Declaring the prefix again on the element itself does not change its namespace, so it still
    // counts as a collection.
    EXPECT_TRUE(recursos[1].es_coleccion);
    EXPECT_EQ(recursos[1].nombre_visible, "Fotos # 1");
    EXPECT_EQ(recursos[2].href, "/dav/nota.txt");
    EXPECT_FALSE(recursos[2].es_coleccion);
    // No href, and a collection marker from another namespace does not count.
    EXPECT_EQ(recursos[3].href, "");
    EXPECT_FALSE(recursos[3].es_coleccion);
}

TEST(WebDavXml, MultistatusRotoDevuelveLoLeido) {
    const std::string xml = R"(<D:multistatus xmlns:D="DAV:">
  <D:response><D:href>/a/</D:href><D:resourcetype><D:collection/></D:resourcetype></D:response>
  <D:response><D:href>/b/</D:href><D:resourcetype><D:collection/>)";
    std::vector<RecursoDav> recursos = leer_multistatus(xml);
    // The second response had given its href and its collection mark, but it never closes, so it
    // is dropped: a resource is added only when complete.
    ASSERT_EQ(recursos.size(), 1u);
    EXPECT_EQ(recursos[0].href, "/a/");
}

TEST(Pkce, VectorDelRfc7636) {
    // A known pair fixes the whole computation: SHA-256 of the verifier text, then URL-style
    // base64 with no "=" at the end, so 32 bytes become 43 characters.
    EXPECT_EQ(desafio_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    ParPkce a = generar_pkce();
    ParPkce b = generar_pkce();
    // The standard allows 43 to 128 characters, so 64 fits.
    EXPECT_EQ(a.verificador.size(), 64u);
    // These 64 symbols need no escaping in a URL; finding none outside them gives npos.
    EXPECT_EQ(a.verificador.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Two calls must not repeat a verifier, since each login needs its own.
    EXPECT_NE(a.verificador, b.verificador);
    // The challenge has to come from the very verifier returned beside it, or the server would
    // refuse the exchange.
    EXPECT_EQ(a.desafio, desafio_s256(a.verificador));
}
