// The Drive/OAuth emulator itself, spoken to over HTTP through the program's
// own client: the other Drive tests are only as good as its answers.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "services/http.h"
#include "support/entorno_drive.h"

using emulador::ACTUALIZAR;
using emulador::CREAR;
using emulador::LISTAR;
using emulador::OBTENER;
using nlohmann::json;
using Pares = std::vector<std::pair<std::string, std::string>>;

namespace {

// Gives the expected md5Checksum as lowercase hex, the form the JSON answers use, so a test can
// compare the two strings directly.
std::string md5_qt(const std::string& datos) {
    return QCryptographicHash::hash(QByteArray::fromStdString(datos), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Builds the S256 challenge of PKCE: the SHA-256 of the verifier in URL-safe base64 without
// padding. The 32 bytes of the hash become 43 characters; the standard alphabet or a trailing =
// would give a challenge that does not match the verifier at the exchange.
std::string s256_qt(const std::string& verificador) {
    return QCryptographicHash::hash(QByteArray::fromStdString(verificador),
                                    QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Reads one query parameter out of a redirect address with its percent escapes undone, so the
// value can be compared with what was sent or used again in a form. A parameter that is absent
// comes back as an empty string.
std::string parametro_de_url(const std::string& url, const std::string& clave) {
    QUrlQuery consulta(QUrl(QString::fromStdString(url)));
    return consulta.queryItemValue(QString::fromStdString(clave), QUrl::FullyDecoded).toStdString();
}

// Sends raw bytes over a new connection and returns everything that arrives
// until the server closes it (or 10 s pass).
std::string conversar_en_crudo(int puerto, const std::string& peticion) {
    const int conexion = ::socket(AF_INET, SOCK_STREAM, 0);
    if (conexion < 0) {
        // A fatal assertion needs a function that returns void, so a failure here is recorded with
        // ADD_FAILURE and the caller gets an empty string.
        ADD_FAILURE() << "socket";
        return {};
    }
    // With a receive limit, a server that keeps the connection open cannot hang the test: recv
    // gives up with -1, and that ends the read loop just as a close does.
    timeval limite{10, 0};
    ::setsockopt(conexion, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof(limite));
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_port = htons(static_cast<std::uint16_t>(puerto));
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string recibido;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // kill the whole test process. A partial send counts as a failure too, since the server would
    // go on waiting for the rest of the request.
    if (::connect(conexion, reinterpret_cast<sockaddr*>(&direccion), sizeof(direccion)) != 0 ||
        ::send(conexion, peticion.data(), peticion.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(peticion.size())) {
        ADD_FAILURE() << "no se pudo hablar con el emulador";
    } else {
        char bloque[4096];
        // Zero means the server closed and -1 means a timeout or a reset. Both end the loop and
        // keep whatever had arrived, which may be nothing.
        for (ssize_t n; (n = ::recv(conexion, bloque, sizeof(bloque), 0)) > 0;) {
            recibido.append(bloque, static_cast<std::size_t>(n));
        }
    }
    ::close(conexion);
    return recibido;
}

// Fills n bytes with a repeating pattern that depends on the seed. With 'a' (97) it starts 97,
// 128, 159, 190, 221, 1. The cycle is 251 bytes long and 262144 mod 251 is 100, so consecutive 256
// KiB chunks start at different points of it, and a chunk stored in the wrong place changes both
// the content and its MD5.
std::string contenido_de_prueba(std::size_t n, char semilla) {
    std::string datos(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        datos[i] = static_cast<char>((i * 31 + static_cast<unsigned char>(semilla)) % 251);
    }
    return datos;
}

// Googletest builds a new fixture for each test, so each one starts with its own emulator
// environment, client and token. Requests go through pedir over HTTP, while entorno also gives
// direct access to the store, the fault injector and the request log, to prepare a state or to
// check what a request really did.
class PruebaEmulador : public ::testing::Test {
  protected:
    // Builds and sends one request. A path is taken relative to the emulator's base address, and a
    // complete URL, such as the session address from a Location header, is used as it stands. Pass
    // con_token as false when the test supplies its own Authorization header or the endpoint takes
    // none; otherwise the fixture's token is added after the given headers.
    RespuestaHttp pedir(const std::string& metodo, const std::string& ruta,
                        const Pares& parametros = {}, const std::string& cuerpo = "",
                        const Pares& cabeceras = {}, bool con_token = true) {
        PeticionHttp p;
        p.metodo = metodo;
        p.url = ruta.rfind("http", 0) == 0 ? ruta : entorno.emulador().url_base() + ruta;
        if (!parametros.empty()) {
            // A URL that already carries a query, as a session address with its upload_id does, is
            // extended with & because a second ? would become part of the last value.
            p.url +=
                (p.url.find('?') == std::string::npos ? "?" : "&") + construir_consulta(parametros);
        }
        p.cabeceras = cabeceras;
        if (con_token) {
            p.cabeceras.emplace_back("Authorization", "Bearer " + token);
        }
        // The write methods get a body even when it is empty, which is what the status query of a
        // resumable upload sends. A GET gets one only if the caller passed some text.
        if (!cuerpo.empty() || metodo == "PUT" || metodo == "POST" || metodo == "PATCH") {
            p.poner_cuerpo(cuerpo);
        }
        return http.enviar(p);
    }

    // Throws when the body is not JSON, which googletest reports as a failure of the running test.
    static json leer(const RespuestaHttp& r) { return json::parse(r.cuerpo); }

    // Reads the reason of the first entry in a Drive error, or an empty string if that entry has
    // none. It does not fit the answers of the token endpoint, where error is a plain string and
    // the lookup would throw.
    static std::string razon(const RespuestaHttp& r) {
        return leer(r)["error"]["errors"][0].value("reason", "");
    }

    // Keeps the order of the answer, so the same helper serves the tests of orderBy; tests that
    // don't care about order turn the result into a set. The request must leave name among the
    // returned fields, since a missing one cannot be converted to a string.
    std::vector<std::string> nombres(const RespuestaHttp& r) {
        std::vector<std::string> salida;
        json cuerpo = leer(r);  // the loop's range must not outlive it
        for (const auto& f : cuerpo["files"])
            salida.push_back(f["name"]);
        return salida;
    }

    // Must stay declared before token, whose initializer asks this emulator for one: members are
    // initialized in declaration order. Destruction runs the other way, so the client goes before
    // the environment it talks to.
    EntornoDriveEmulado entorno;
    ClienteHttp http;
    // Not constant on purpose: the OAuth test replaces it with a token it obtained itself, and
    // later calls to pedir then use that one.
    std::string token = entorno.emulador().emitir_token_acceso();
};

// Runs a table of search expressions against a fixed set of files and compares the names found, or
// checks that the expression is refused as a bad q.
TEST_F(PruebaEmulador, ConsultasDeLaTabla) {
    auto& a = entorno.almacen();
    a.crear_carpeta("Bob's files");
    a.crear_archivo("back\\slash", "root", "1");
    a.crear_archivo("Informe anual.pdf", "root", "22");
    a.crear_archivo("HelloWorld.txt", "root", "333");
    a.crear_archivo("Ñandú café.txt", "root", "4444");
    std::string notas = a.crear_archivo("notas", "root", "55555");
    // Trashing one file lets the table tell queries that filter on trashed from those that do not.
    emulador::CambiosElemento a_papelera;
    a_papelera.papelera = true;
    a.actualizar(notas, a_papelera);

    const std::set<std::string> vivos = {"Bob's files", "back\\slash", "Informe anual.pdf",
                                         "HelloWorld.txt", "Ñandú café.txt"};
    std::set<std::string> todos = vivos;
    todos.insert("notas");
    const std::set<std::string> ninguno;
    // A marker for queries that must be refused. No file here has this name, so it cannot be
    // confused with a real expected result, not even with the empty one in ninguno.
    const std::set<std::string> invalida = {"<400>"};

    struct Caso {
        const char* consulta;
        std::set<std::string> esperados;
    };
    // Inside a literal the accepted escapes shown are \' and \\, so 'back\slash' is refused. The
    // case that begins with not fixes the precedence: not applies to the contains term alone,
    // which leaves just the folder; applied to the whole and, it would return all six items. An
    // empty or blank query filters nothing and returns the trashed file as well.
    const Caso casos[] = {
        {R"(name = 'Bob\'s files')", {"Bob's files"}},
        {R"(name='Bob\'s files')", {"Bob's files"}},
        {R"(  name   =   'Bob\'s files'   and   trashed = false  )", {"Bob's files"}},
        {R"(name = 'back\\slash')", {"back\\slash"}},
        {R"(name = 'back\slash')", invalida},
        {R"(name = 'Bob's files')", invalida},
        {R"(name contains 'hello')", {"HelloWorld.txt"}},
        {R"(name contains 'World')", ninguno},  // words match from their start only
        {R"(name contains 'anual')", {"Informe anual.pdf"}},
        {R"(name contains 'INFORME an')", {"Informe anual.pdf"}},
        {R"(name contains 'café')", {"Ñandú café.txt"}},
        {R"(mimeType = 'application/vnd.google-apps.folder')", {"Bob's files"}},
        {R"(mimeType != 'application/vnd.google-apps.folder' and trashed = false)",
         {"back\\slash", "Informe anual.pdf", "HelloWorld.txt", "Ñandú café.txt"}},
        {R"(trashed=true)", {"notas"}},
        {R"('root' in parents and trashed = false)", vivos},
        {R"(name = 'notas' or name = 'HelloWorld.txt')", {"notas", "HelloWorld.txt"}},
        {R"(not name contains 'hello' and mimeType = 'application/vnd.google-apps.folder')",
         {"Bob's files"}},
        {R"((name = 'notas'))", {"notas"}},
        {"", todos},
        {"   ", todos},
        {R"(name =)", invalida},
        {R"(name ~ 'x')", invalida},
        {R"(size > 3)", invalida},
        {R"(trashed = 'false')", invalida},
        {R"(name = 'x' and)", invalida},
        {R"('root' in owners)", invalida},
        {R"(name = 'sin cerrar)", invalida},
        {R"(name contains 'x' trashed = false)", invalida},
        {R"(name = "Bob")", invalida},
        {R"(name contains 'x'))", invalida},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.consulta);
        // The largest page size keeps the whole result on one page, so a missing name means a
        // wrong match and not a second page.
        auto r = pedir("GET", "/drive/v3/files",
                       {{"q", caso.consulta}, {"fields", "files(name)"}, {"pageSize", "1000"}});
        if (caso.esperados == invalida) {
            // Fatal, because the lines after it read the error object, which an answer with
            // another status need not have.
            ASSERT_EQ(r.estado, 400);
            json error = leer(r)["error"];
            EXPECT_EQ(error["errors"][0]["reason"], "invalid");
            EXPECT_EQ(error["errors"][0]["location"], "q");
            continue;
        }
        ASSERT_EQ(r.estado, 200) << r.cuerpo;
        auto hallados = nombres(r);
        // Compared as sets: the table says which files match and leaves their order to the paging
        // test.
        EXPECT_EQ(std::set<std::string>(hallados.begin(), hallados.end()), caso.esperados);
    }
}

// Walks a folder of 250 files page by page, then checks the limits of each list parameter and the
// order of results.
TEST_F(PruebaEmulador, PaginasCamposYOrden) {
    auto& a = entorno.almacen();
    std::string carpeta = a.crear_carpeta("muchos");
    for (int i = 0; i < 250; ++i) {
        char nombre[16];
        std::snprintf(nombre, sizeof(nombre), "f%03d", i);
        a.crear_archivo(nombre, carpeta, std::to_string(i));
    }
    const std::string q = "'" + carpeta + "' in parents";

    std::set<std::string> vistos;
    std::vector<std::size_t> tamanos;
    std::string token_pagina;
    std::string segundo_token;
    do {
        // The blanks after the commas are deliberate: the field list must be accepted with them,
        // and further down it is also sent without.
        Pares p = {{"q", q}, {"pageSize", "100"}, {"fields", "nextPageToken, files(id, name)"}};
        if (!token_pagina.empty())
            p.emplace_back("pageToken", token_pagina);
        auto r = pedir("GET", "/drive/v3/files", p);
        ASSERT_EQ(r.estado, 200) << r.cuerpo;
        json pagina = leer(r);
        for (const auto& f : pagina["files"]) {
            EXPECT_EQ(f.size(), 2u) << f.dump();  // only the requested fields
            vistos.insert(f["id"].get<std::string>());
        }
        tamanos.push_back(pagina["files"].size());
        token_pagina = pagina.value("nextPageToken", "");
        // This is the token that opens the second page. It is kept to be replayed after the walk
        // has ended.
        if (tamanos.size() == 1)
            segundo_token = token_pagina;
    } while (!token_pagina.empty());
    // With 250 files and pages of 100 the walk takes three requests. Together with the 250
    // distinct ids below, these sizes show that no file was repeated or skipped between pages.
    EXPECT_EQ(tamanos, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(vistos.size(), 250u);

    // The same token twice gives the same page (a retried request).
    auto uno = pedir("GET", "/drive/v3/files",
                     {{"q", q}, {"pageSize", "100"}, {"pageToken", segundo_token}});
    auto otro = pedir("GET", "/drive/v3/files",
                      {{"q", q}, {"pageSize", "100"}, {"pageToken", segundo_token}});
    EXPECT_EQ(leer(uno)["files"], leer(otro)["files"]);
    // A token belongs to its query.
    auto ajeno =
        pedir("GET", "/drive/v3/files", {{"q", "trashed = false"}, {"pageToken", segundo_token}});
    // The token was issued for the children of one folder; using it with another q must be an
    // error that points at pageToken, not a page from the wrong list.
    EXPECT_EQ(ajeno.estado, 400);
    EXPECT_EQ(leer(ajeno)["error"]["errors"][0]["location"], "pageToken");

    // Without nextPageToken in the field list there is no way to page: as Drive.
    auto sin_token = leer(pedir("GET", "/drive/v3/files", {{"q", q}, {"fields", "files(id)"}}));
    EXPECT_EQ(sin_token["files"].size(), 100u);
    EXPECT_FALSE(sin_token.contains("nextPageToken"));
    // Without fields: the default shape and page size.
    auto predeterminada = leer(pedir("GET", "/drive/v3/files", {{"q", q}}));
    EXPECT_EQ(predeterminada["kind"], "drive#fileList");
    EXPECT_TRUE(predeterminada.contains("nextPageToken"));
    EXPECT_EQ(predeterminada["files"].size(), 100u);
    std::set<std::string> claves;
    for (auto it = predeterminada["files"][0].begin(); it != predeterminada["files"][0].end(); ++it)
        claves.insert(it.key());
    // The default item has just these four keys, so a caller that wants size, md5Checksum or
    // parents has to ask for them in fields.
    EXPECT_EQ(claves, (std::set<std::string>{"kind", "id", "name", "mimeType"}));

    struct Caso {
        Pares parametros;
        int estado;
    };
    // Accepted page sizes run from 1 to 1000, and both neighbours, 0 and 1001, are refused instead
    // of being clamped. A field list may use parentheses or the slash form, but an unknown field
    // or an unclosed parenthesis is an error.
    const Caso casos[] = {
        {{{"pageSize", "0"}}, 400},
        {{{"pageSize", "1001"}}, 400},
        {{{"pageSize", "diez"}}, 400},
        {{{"pageSize", "1000"}}, 200},
        {{{"fields", "files(id,bogus)"}}, 400},
        {{{"fields", "nextPageToken,files(id"}}, 400},
        {{{"fields", "files/id,nextPageToken"}}, 200},
        {{{"orderBy", "bogus"}}, 400},
        {{{"orderBy", "folder,name desc"}}, 200},
        {{{"spaces", "drive"}}, 200},
        {{{"spaces", "cielo"}}, 400},
        {{{"pageToken", "no-es-un-token"}}, 400},
    };
    for (const auto& caso : casos) {
        Pares p = caso.parametros;
        p.emplace_back("q", q);
        auto r = pedir("GET", "/drive/v3/files", p);
        // The message prints the first parameter, so a case in the table needs at least one.
        EXPECT_EQ(r.estado, caso.estado)
            << caso.parametros[0].first << "=" << caso.parametros[0].second;
    }
    EXPECT_EQ(
        leer(pedir("GET", "/drive/v3/files", {{"q", q}, {"pageSize", "1000"}}))["files"].size(),
        250u);

    std::string mezcla = a.crear_carpeta("mezcla");
    // The four items are created in an order that matches neither sort below, so a result in
    // creation order cannot pass for a sorted one, or the reverse. Folders and files are mixed for
    // the folder key: with it A and c come first, and without it c, b.txt, a.txt, A are sorted by
    // name alone.
    const std::string b = a.crear_archivo("b.txt", mezcla, "");
    a.crear_carpeta("c", mezcla);
    a.crear_archivo("a.txt", mezcla, "");
    a.crear_carpeta("A", mezcla);
    const std::string qm = "'" + mezcla + "' in parents";
    EXPECT_EQ(nombres(pedir("GET", "/drive/v3/files", {{"q", qm}, {"orderBy", "folder,name"}})),
              (std::vector<std::string>{"A", "c", "a.txt", "b.txt"}));
    EXPECT_EQ(nombres(pedir("GET", "/drive/v3/files", {{"q", qm}, {"orderBy", "name desc"}})),
              (std::vector<std::string>{"c", "b.txt", "a.txt", "A"}));
    // No ordering asked: creation order, kept when an item is renamed or rewritten.
    EXPECT_EQ(nombres(pedir("GET", "/drive/v3/files", {{"q", qm}})),
              (std::vector<std::string>{"b.txt", "c", "a.txt", "A"}));
    emulador::CambiosElemento renombrar;
    renombrar.nombre = "b2.txt";
    emulador::ContenidoSubido nuevo{"nuevo", "e2bb8b2d7bd3ac02a8c3c8e1a8cf0a4d", 5};
    // Renames the file and replaces its content in one step, directly in the store. The item must
    // keep its first place in the unsorted list, although both its name and its bytes are new.
    a.actualizar(b, renombrar, &nuevo);
    EXPECT_EQ(nombres(pedir("GET", "/drive/v3/files", {{"q", qm}})),
              (std::vector<std::string>{"b2.txt", "c", "a.txt", "A"}));
    // The lookup by name has to follow the rename: the old name finds nothing and the new one
    // finds a single item, not a copy.
    EXPECT_TRUE(a.buscar_por_nombre("b.txt").empty());
    EXPECT_EQ(a.buscar_por_nombre("b2.txt").size(), 1u);
}

// Follows one resumable upload from opening the session to the last byte, with the interruptions a
// client has to survive, and then replaces the content of the same file through a second session.
TEST_F(PruebaEmulador, SubidaReanudableConConsultasDeEstado) {
    std::string carpeta = entorno.almacen().crear_carpeta("subidas");
    const std::int64_t fragmento = emulador::UNIDAD_FRAGMENTO;
    // Three full units and a short tail make 786532 bytes, so the last chunk is one that is not a
    // multiple of 256 KiB and is still valid because it completes the file.
    const std::string datos = contenido_de_prueba(3 * fragmento + 100, 'a');
    const std::string total = std::to_string(datos.size());

    auto inicio = pedir("POST", "/upload/drive/v3/files",
                        {{"uploadType", "resumable"}, {"fields", "id, name, size, md5Checksum"}},
                        json{{"name", "grande.bin"}, {"parents", {carpeta}}}.dump(),
                        {{"Content-Type", "application/json; charset=UTF-8"},
                         {"X-Upload-Content-Type", "text/plain"},
                         {"X-Upload-Content-Length", total}});
    ASSERT_EQ(inicio.estado, 200) << inicio.cuerpo;
    // The session lives in the Location header; the later PUT requests go to that address and need
    // no other parameters.
    const std::string sesion = inicio.cabecera("location");
    ASSERT_NE(sesion.find("upload_id="), std::string::npos) << sesion;
    // Opening a session creates no file. It appears in the store only once the content is
    // complete, so an abandoned upload leaves nothing half written.
    EXPECT_TRUE(entorno.almacen().buscar_por_nombre("grande.bin").empty());

    // Sends a slice of the data with its Content-Range. Both ends of the range are inclusive,
    // hence the minus one: trozo(0, 262144) sends "bytes 0-262143/786532".
    auto trozo = [&](std::int64_t desde, std::int64_t longitud) {
        std::string rango = "bytes " + std::to_string(desde) + "-" +
                            std::to_string(desde + longitud - 1) + "/" + total;
        return pedir(
            "PUT", sesion, {},
            datos.substr(static_cast<std::size_t>(desde), static_cast<std::size_t>(longitud)),
            {{"Content-Range", rango}});
    };
    // A PUT without content and with * in place of the range asks how much has arrived. A client
    // uses the answer to learn where to resume after losing a connection.
    auto estado = [&]() {
        return pedir("PUT", sesion, {}, "", {{"Content-Range", "bytes */" + total}});
    };

    auto r = estado();
    // 308 means the upload is still incomplete. The Range header then names the last byte kept,
    // and its absence means that not even byte 0 is there.
    EXPECT_EQ(r.estado, 308);
    EXPECT_EQ(r.cabecera("range"), "");  // nothing received yet

    r = trozo(0, fragmento);
    EXPECT_EQ(r.estado, 308);
    EXPECT_EQ(r.cabecera("range"), "bytes=0-262143");
    r = estado();
    EXPECT_EQ(r.estado, 308);
    EXPECT_EQ(r.cabecera("range"), "bytes=0-262143");

    EXPECT_EQ(trozo(fragmento, 1000).estado, 400);           // not a multiple of 256 KiB
    EXPECT_EQ(trozo(2 * fragmento, fragmento).estado, 400);  // leaves a gap
    r = trozo(0, fragmento);                                 // a resent chunk is harmless
    EXPECT_EQ(r.estado, 308);
    // The two refused chunks kept nothing either: the range still ends at 262143, so the upload
    // can go on from byte 262144.
    EXPECT_EQ(r.cabecera("range"), "bytes=0-262143");

    // One request may carry several units. This one covers bytes 262144 to 786431 and leaves only
    // the 100 byte tail.
    r = trozo(fragmento, 2 * fragmento);
    EXPECT_EQ(r.estado, 308);
    EXPECT_EQ(r.cabecera("range"), "bytes=0-786431");

    r = trozo(3 * fragmento, 100);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    json archivo = leer(r);
    EXPECT_EQ(archivo["name"], "grande.bin");
    // The size is a decimal string in the JSON, not a number, so it is compared with the same text
    // that was sent as the total.
    EXPECT_EQ(archivo["size"], total);
    EXPECT_EQ(archivo["md5Checksum"], md5_qt(datos));
    const std::string id = archivo["id"];
    EXPECT_EQ(entorno.almacen().contenido(id), datos);
    EXPECT_EQ(entorno.almacen().obtener(id)->padres, std::vector<std::string>{carpeta});

    // After the end a status query answers with the file.
    r = estado();
    ASSERT_EQ(r.estado, 200);
    EXPECT_EQ(leer(r)["id"], id);

    // New content for the same file through a session opened by files.update,
    // sent in one PUT without Content-Range.
    const std::string nuevos = contenido_de_prueba(1234, 'z');
    // The PATCH to the upload address opens a session bound to an existing id. It sends no
    // metadata, so the name and the folder stay as they were.
    auto inicio2 = pedir("PATCH", "/upload/drive/v3/files/" + id,
                         {{"uploadType", "resumable"}, {"fields", "id,size,md5Checksum"}}, "",
                         {{"X-Upload-Content-Length", std::to_string(nuevos.size())}});
    ASSERT_EQ(inicio2.estado, 200) << inicio2.cuerpo;
    r = pedir("PUT", inicio2.cabecera("location"), {}, nuevos);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(leer(r)["id"], id);
    EXPECT_EQ(leer(r)["md5Checksum"], md5_qt(nuevos));
    EXPECT_EQ(entorno.almacen().contenido(id), nuevos);
    // The update must replace the content in place; a second grande.bin here would mean it had
    // created a new file.
    EXPECT_EQ(entorno.almacen().buscar_por_nombre("grande.bin").size(), 1u);

    EXPECT_EQ(pedir("PUT", "/upload/drive/v3/files",
                    {{"uploadType", "resumable"}, {"upload_id", "desconocida"}}, "x",
                    {{"Content-Range", "bytes 0-0/1"}})
                  .estado,
              404);
    // An unknown file is refused when the session is opened, before any content is sent.
    EXPECT_EQ(
        pedir("PATCH", "/upload/drive/v3/files/no-existe", {{"uploadType", "resumable"}}).estado,
        404);
}

// Covers the uploads that take a single request, multipart and media, and then the changes that
// touch only metadata: trash, parents and creation without content.
TEST_F(PruebaEmulador, SubidasMultipartYSimplesYMetadatos) {
    std::string carpeta = entorno.almacen().crear_carpeta("docs");
    const std::string frontera = "frontera_de_prueba";
    // Builds a body with the JSON metadata first and the content second. The line break before
    // each boundary belongs to the boundary and not to the data, so "hola\r\nmundo" keeps its
    // inner break and must be stored as 4 + 2 + 5 = 11 bytes.
    auto multipart = [&](const json& metadatos, const std::string& datos) {
        return "--" + frontera + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
               metadatos.dump() + "\r\n--" + frontera + "\r\nContent-Type: text/plain\r\n\r\n" +
               datos + "\r\n--" + frontera + "--\r\n";
    };
    const Pares tipo_multipart = {{"Content-Type", "multipart/related; boundary=" + frontera}};

    auto r = pedir(
        "POST", "/upload/drive/v3/files",
        {{"uploadType", "multipart"}, {"fields", "id,name,mimeType,size,md5Checksum,parents"}},
        multipart({{"name", "O'Brien.txt"}, {"parents", {carpeta}}}, "hola\r\nmundo"),
        tipo_multipart);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    json creado = leer(r);
    const std::string id = creado["id"];
    EXPECT_EQ(creado["name"], "O'Brien.txt");
    // The metadata names no type, so this one comes from the Content-Type of the content part.
    EXPECT_EQ(creado["mimeType"], "text/plain");
    EXPECT_EQ(creado["size"], "11");
    EXPECT_EQ(creado["md5Checksum"], md5_qt("hola\r\nmundo"));
    EXPECT_EQ(creado["parents"], json::array({carpeta}));

    r = pedir("PATCH", "/upload/drive/v3/files/" + id,
              {{"uploadType", "multipart"}, {"fields", "id,name,size"}},
              multipart({{"name", "renombrado.txt"}}, "otro contenido"), tipo_multipart);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(leer(r)["name"], "renombrado.txt");
    EXPECT_EQ(leer(r)["size"], "14");

    // A media upload carries nothing but the content, so it can change the size but has no place
    // for a new name.
    r = pedir("PATCH", "/upload/drive/v3/files/" + id,
              {{"uploadType", "media"}, {"fields", "size"}}, "12345",
              {{"Content-Type", "application/octet-stream"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(leer(r)["size"], "5");
    r = pedir("GET", "/drive/v3/files/" + id, {{"alt", "media"}});
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "12345");

    // The header announces a boundary that the body does not contain, so the request cannot be
    // split into its two parts.
    EXPECT_EQ(pedir("POST", "/upload/drive/v3/files", {{"uploadType", "multipart"}},
                    "no es multipart", tipo_multipart)
                  .estado,
              400);
    EXPECT_EQ(pedir("POST", "/upload/drive/v3/files", {{"uploadType", "otro"}}, "x").estado, 400);

    // Metadata: trash, parents only through addParents/removeParents, the root alias.
    r = pedir("PATCH", "/drive/v3/files/" + id, {{"fields", "trashed,explicitlyTrashed"}},
              R"({"trashed": true})", {{"Content-Type", "application/json"}});
    ASSERT_EQ(r.estado, 200);
    EXPECT_EQ(leer(r)["trashed"], true);
    // A move is not made by writing parents in the body; that is refused with 403, and the request
    // below does it through the query parameters.
    EXPECT_EQ(pedir("PATCH", "/drive/v3/files/" + id, {}, R"({"parents": ["root"]})",
                    {{"Content-Type", "application/json"}})
                  .estado,
              403);
    r = pedir("PATCH", "/drive/v3/files/" + id,
              {{"addParents", "root"}, {"removeParents", carpeta}, {"fields", "parents"}}, "{}",
              {{"Content-Type", "application/json"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    // root is an alias that answers translate into the folder's real id. The id is fetched here to
    // compare with, since a literal "root" would not match what parents contains.
    json raiz = leer(pedir("GET", "/drive/v3/files/root", {{"fields", "id,name,parents"}}));
    EXPECT_EQ(raiz["name"], "My Drive");
    EXPECT_FALSE(raiz.contains("parents"));
    EXPECT_EQ(leer(r)["parents"], json::array({raiz["id"]}));

    // A folder trashed takes its content along; restoring brings it back.
    std::string dentro = entorno.almacen().crear_archivo("dentro.txt", carpeta, "x");
    pedir("PATCH", "/drive/v3/files/" + carpeta, {}, R"({"trashed": true})",
          {{"Content-Type", "application/json"}});
    // Only the folder was patched, yet the file inside must now read as trashed, and must stop
    // doing so once the folder is restored.
    EXPECT_TRUE(entorno.almacen().obtener(dentro)->papelera);
    pedir("PATCH", "/drive/v3/files/" + carpeta, {}, R"({"trashed": false})",
          {{"Content-Type", "application/json"}});
    EXPECT_FALSE(entorno.almacen().obtener(dentro)->papelera);

    auto nuevo = pedir("POST", "/drive/v3/files", {{"fields", "id,parents,mimeType"}},
                       R"({"name": "sin padre", "mimeType": "application/vnd.google-apps.folder"})",
                       {{"Content-Type", "application/json"}});
    ASSERT_EQ(nuevo.estado, 200);
    // A file or folder created without parents lands in the root, while a parent that does not
    // exist is an error and not a reason to fall back to the root.
    EXPECT_EQ(leer(nuevo)["parents"], json::array({raiz["id"]}));
    EXPECT_EQ(pedir("POST", "/drive/v3/files", {}, R"({"name": "x", "parents": ["no-existe"]})",
                    {{"Content-Type", "application/json"}})
                  .estado,
              404);
    EXPECT_EQ(pedir("GET", "/drive/v3/files/no-existe").estado, 404);
    EXPECT_EQ(razon(pedir("GET", "/drive/v3/files/no-existe")), "notFound");
}

// Checks the account data and the storage figures, and that the answer is cut down to the
// requested fields.
TEST_F(PruebaEmulador, AcercaDeLaCuenta) {
    entorno.almacen().crear_archivo("a", "root", std::string(1000, 'x'));
    auto r =
        pedir("GET", "/drive/v3/about",
              {{"fields", "user(displayName, emailAddress), storageQuota(limit, usageInDrive)"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    json acerca = leer(r);
    EXPECT_EQ(acerca["user"].size(), 2u);
    EXPECT_EQ(acerca["user"]["displayName"], "Usuario Emulado");
    // The only file in the store holds 1000 bytes, so the usage is exactly its content. Like the
    // file sizes, the quota figures are strings.
    EXPECT_EQ(acerca["storageQuota"]["usageInDrive"], "1000");
    // The LL suffix makes the product 64-bit; 15 GiB is 16106127360, too large for a 32-bit int.
    EXPECT_EQ(acerca["storageQuota"]["limit"], std::to_string(15LL * 1024 * 1024 * 1024));
    EXPECT_FALSE(acerca.contains("kind"));

    emulador::PerfilCuenta ilimitada;
    ilimitada.limite_bytes.reset();
    entorno.emulador().establecer_perfil(ilimitada);
    acerca = leer(pedir("GET", "/drive/v3/about", {{"fields", "storageQuota"}}));
    // An unlimited account is shown by leaving out limit, so a client must not read its absence as
    // zero.
    EXPECT_FALSE(acerca["storageQuota"].contains("limit"));
    EXPECT_EQ(pedir("GET", "/drive/v3/about").estado, 400);  // fields is required
}

// Tells apart the ways a bearer token can fail: absent, unknown, expired, or valid but without
// access to Drive.
TEST_F(PruebaEmulador, ComprobacionDelTokenPortador) {
    auto& oauth = entorno.emulador().oauth();
    oauth.agregar_token_acceso("caducado", 3600);
    // Expired by hand, so the test does not have to wait for the 3600 seconds it was issued with.
    oauth.expirar_token_acceso("caducado");
    oauth.agregar_token_acceso("solo-perfil", 3600, {"openid", "email"});

    struct Caso {
        std::optional<std::string> autorizacion;
        int estado;
        const char* razon;
    };
    // A token that is not accepted gives 401, which a client may answer by renewing it. A good
    // token without the Drive scope gives 403, where renewing would not help. The scheme name is
    // matched without regard to case, as the last row shows.
    const Caso casos[] = {
        {std::nullopt, 401, "required"},
        {"Bearer inventado", 401, "authError"},
        {"Basic " + token, 401, "authError"},
        {"Bearer caducado", 401, "authError"},
        {"Bearer solo-perfil", 403, "insufficientPermissions"},
        {"Bearer " + token, 200, ""},
        {"bearer " + token, 200, ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.autorizacion.value_or("(sin cabecera)"));
        Pares cabeceras;
        if (caso.autorizacion)
            cabeceras.emplace_back("Authorization", *caso.autorizacion);
        // The fixture's token is left out, so the header from the table is the only one, or there
        // is none at all in the first case.
        auto r = pedir("GET", "/drive/v3/files", {}, "", cabeceras, false);
        EXPECT_EQ(r.estado, caso.estado);
        if (caso.estado != 200) {
            EXPECT_EQ(razon(r), caso.razon);
            EXPECT_NE(r.cabecera("www-authenticate").find("Bearer"), std::string::npos);
        }
    }
    // Expiring a token takes effect on the next request.
    oauth.expirar_token_acceso(token);
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 401);
}

// Goes through the whole authorization: a code bound to a PKCE challenge, its exchange for tokens,
// a renewal, and a revocation.
TEST_F(PruebaEmulador, AutorizacionConPkceYRenovacion) {
    const std::string redireccion = "http://127.0.0.1:8765/";
    // PKCE requires 43 to 128 characters. This has 57 and includes the four punctuation marks the
    // standard allows, so a server that rejected or altered them would fail here.
    const std::string verificador = std::string(43, 'v') + "-._~0123456789";
    // Plays the browser's part: the answer is a redirect straight away, and the code is read from
    // its Location instead of being received on the loopback port, so nothing has to listen there.
    // The state must come back unchanged, since it is what ties an answer to the request that
    // caused it.
    auto pedir_codigo = [&](const std::string& desafio, const std::string& estado_oauth) {
        auto r = pedir("GET", "/o/oauth2/auth",
                       {{"client_id", "cliente"},
                        {"redirect_uri", redireccion},
                        {"response_type", "code"},
                        {"scope", emulador::ALCANCE_DRIVE},
                        {"state", estado_oauth},
                        {"code_challenge", desafio},
                        {"code_challenge_method", "S256"},
                        {"access_type", "offline"},
                        {"prompt", "select_account"}},
                       "", {}, false);
        EXPECT_EQ(r.estado, 302);
        std::string destino = r.cabecera("location");
        EXPECT_EQ(destino.rfind(redireccion + "?", 0), 0u) << destino;
        EXPECT_EQ(parametro_de_url(destino, "state"), estado_oauth);
        return parametro_de_url(destino, "code");
    };
    auto canjear = [&](Pares campos) {
        return pedir("POST", "/token", {}, construir_formulario(campos),
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, false);
    };
    // A correct exchange form for the given code. The rejection cases alter one field of it, so
    // each refusal can be put down to that field.
    auto formulario = [&](const std::string& codigo) {
        return Pares{{"grant_type", "authorization_code"}, {"code", codigo},
                     {"redirect_uri", redireccion},        {"client_id", "cliente"},
                     {"client_secret", "secreto"},         {"code_verifier", verificador}};
    };
    // Returns the form with one field replaced, or removed when the value is nullopt. The other
    // fields keep their values and order.
    auto cambiar = [](Pares campos, const std::string& clave, std::optional<std::string> valor) {
        Pares salida;
        for (auto& [c, v] : campos) {
            if (c != clave)
                salida.emplace_back(c, v);
            else if (valor)
                salida.emplace_back(c, *valor);
        }
        return salida;
    };

    struct Rechazo {
        const char* que;
        std::string clave;
        std::optional<std::string> valor;
        int estado;
        const char* error;
        bool gasta_el_codigo;
    };
    // Four rows present the real code with something wrong beside it, and that uses the code up.
    // The other two do not: an invented code leaves the real one untouched, and an unknown grant
    // type is refused before the code matters.
    const Rechazo rechazos[] = {
        {"verificador equivocado", "code_verifier", verificador + "x", 400, "invalid_grant", true},
        {"sin verificador", "code_verifier", std::nullopt, 400, "invalid_grant", true},
        {"otra dirección de vuelta", "redirect_uri", "http://127.0.0.1:8766/", 400,
         "redirect_uri_mismatch", true},
        {"otro cliente", "client_id", "intruso", 400, "invalid_grant", true},
        {"código inventado", "code", "4/inventado", 400, "invalid_grant", false},
        {"tipo de concesión desconocido", "grant_type", "password", 400, "unsupported_grant_type",
         false},
    };
    for (const auto& rechazo : rechazos) {
        SCOPED_TRACE(rechazo.que);
        // Each row gets a fresh code, because the row before it has consumed its own, either in
        // the refused exchange or in the second one that follows.
        std::string codigo = pedir_codigo(s256_qt(verificador), "estado-1");
        auto r = canjear(cambiar(formulario(codigo), rechazo.clave, rechazo.valor));
        EXPECT_EQ(r.estado, rechazo.estado) << r.cuerpo;
        EXPECT_EQ(leer(r)["error"], rechazo.error);
        // An exchange refused on the code itself uses it up, so a guessed
        // verifier cannot be retried against it.
        EXPECT_EQ(canjear(formulario(codigo)).estado, rechazo.gasta_el_codigo ? 400 : 200);
    }

    std::string codigo = pedir_codigo(s256_qt(verificador), "estado-bueno");
    auto r = canjear(formulario(codigo));
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    json concedido = leer(r);
    EXPECT_EQ(concedido["token_type"], "Bearer");
    EXPECT_EQ(concedido["scope"], emulador::ALCANCE_DRIVE);
    EXPECT_GT(concedido["expires_in"].get<int>(), 0);
    const std::string refresco = concedido["refresh_token"];
    // From here on pedir sends the newly granted token, so the request below proves that it is
    // accepted by the Drive side.
    token = concedido["access_token"];
    EXPECT_EQ(pedir("GET", "/drive/v3/about", {{"fields", "user"}}).estado, 200);
    EXPECT_EQ(canjear(formulario(codigo)).estado, 400);  // one exchange per code

    r = canjear({{"grant_type", "refresh_token"},
                 {"refresh_token", refresco},
                 {"client_id", "cliente"},
                 {"client_secret", "secreto"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    // A renewal returns only a new access token. The client has to keep the refresh token it
    // already holds, because it will not be sent again.
    EXPECT_FALSE(leer(r).contains("refresh_token"));
    EXPECT_NE(leer(r)["access_token"], token);

    entorno.emulador().oauth().revocar_token_refresco(refresco);
    r = canjear({{"grant_type", "refresh_token"},
                 {"refresh_token", refresco},
                 {"client_id", "cliente"},
                 {"client_secret", "secreto"}});
    EXPECT_EQ(r.estado, 400);
    // invalid_grant on a renewal is what a revoked token looks like to the program; repeating the
    // request would not help, and the user has to authorize again.
    EXPECT_EQ(leer(r)["error"], "invalid_grant");

    // Nothing is sent to an address that is not a loopback one.
    r = pedir("GET", "/o/oauth2/auth",
              {{"client_id", "cliente"},
               {"redirect_uri", "https://ajeno.example/cb"},
               {"response_type", "code"},
               {"scope", emulador::ALCANCE_DRIVE},
               {"state", "s"}},
              "", {}, false);
    EXPECT_EQ(r.estado, 400);
    // The refusal itself is not sent there either: without a Location the browser stays on the
    // emulator's answer.
    EXPECT_EQ(r.cabecera("location"), "");
    // A refusal in the browser comes back to the program with the state.
    entorno.emulador().oauth().denegar_consentimiento(true);
    r = pedir("GET", "/o/oauth2/auth",
              {{"client_id", "cliente"},
               {"redirect_uri", redireccion},
               {"response_type", "code"},
               {"scope", emulador::ALCANCE_DRIVE},
               {"state", "s2"}},
              "", {}, false);
    EXPECT_EQ(r.estado, 302);
    EXPECT_EQ(parametro_de_url(r.cabecera("location"), "error"), "access_denied");
    EXPECT_EQ(parametro_de_url(r.cabecera("location"), "state"), "s2");
}

// Checks that planned faults hit only the kind of request they were set for and only as many times
// as asked, and that the log records refused requests as well as good ones.
TEST_F(PruebaEmulador, FallosInyectadosPorTipoYRegistro) {
    auto& fallos = entorno.emulador().fallos();
    auto& registro = entorno.emulador().registro();
    fallos.fallar_siguientes(LISTAR, 503, 2);
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 503);
    EXPECT_EQ(pedir("GET", "/drive/v3/files/root").estado, 200);  // another kind
    auto r = pedir("GET", "/drive/v3/files");
    EXPECT_EQ(r.estado, 503);
    // No reason was given for this fault, so it is the default one for a 503.
    EXPECT_EQ(razon(r), "backendError");
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 200);

    fallos.fallar_siguientes(OBTENER, 403, 1, "userRateLimitExceeded");
    r = pedir("GET", "/drive/v3/files/root");
    EXPECT_EQ(r.estado, 403);
    EXPECT_EQ(razon(r), "userRateLimitExceeded");
    // The quota reasons carry the domain usageLimits, which distinguishes this 403 from one about
    // permissions.
    EXPECT_EQ(leer(r)["error"]["errors"][0]["domain"], "usageLimits");

    fallos.fallar_siguientes(LISTAR, 500, 1, "", 1);  // after one good request
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 200);
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 500);
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 200);

    auto listados = registro.de_tipo(LISTAR);
    // The six are the list requests above, in order: 503, 503, 200, 200, 500, 200. Injected
    // refusals are logged too, which is why index 0 is a fault and index 2 is the first real
    // answer. A new list request above this line changes the count.
    ASSERT_EQ(listados.size(), 6u);
    EXPECT_TRUE(listados[0].inyectada);
    EXPECT_EQ(listados[0].estado, 503);
    EXPECT_FALSE(listados[2].inyectada);
    EXPECT_EQ(listados[0].metodo, "GET");
    EXPECT_EQ(listados[0].ruta, "/drive/v3/files");
    EXPECT_EQ(listados[0].cabecera("authorization"), "Bearer " + token);
    EXPECT_EQ(registro.contar(OBTENER), 2u);

    pedir("POST", "/drive/v3/files", {{"fields", "id"}}, R"({"name": "registrada"})",
          {{"Content-Type", "application/json"}});
    auto creacion = registro.de_tipo(CREAR).back();
    EXPECT_EQ(creacion.parametro("fields"), "id");
    EXPECT_EQ(creacion.tamano_cuerpo, std::string(R"({"name": "registrada"})").size());
    EXPECT_EQ(creacion.estado, 200);
    EXPECT_EQ(json::parse(creacion.cuerpo)["name"], "registrada");

    // The token endpoint fails the OAuth way.
    fallos.fallar_siguientes(emulador::TOKEN, 503);
    // Here error is a plain string, not the nested Drive object, so it is read directly and not
    // through razon.
    r = pedir("POST", "/token", {}, "grant_type=refresh_token&refresh_token=x&client_id=c",
              {{"Content-Type", "application/x-www-form-urlencoded"}}, false);
    EXPECT_EQ(r.estado, 503);
    EXPECT_EQ(leer(r)["error"], "temporarily_unavailable");
}

// A random fault sequence is only useful in a test if it can be repeated, so the same seed must
// give the same 40 outcomes and another seed different ones.
TEST_F(PruebaEmulador, FallosAlAzarReproduciblesPorSemilla) {
    auto secuencia = [&](double probabilidad, std::uint32_t semilla) {
        entorno.emulador().fallos().fallar_al_azar(probabilidad, semilla);
        std::vector<long> estados;
        for (int i = 0; i < 40; ++i)
            estados.push_back(pedir("GET", "/drive/v3/files").estado);
        // Clears the faults before returning, so the next sequence starts from its own seed and
        // settings alone.
        entorno.emulador().fallos().limpiar();
        return estados;
    };
    auto primera = secuencia(0.5, 42);
    EXPECT_EQ(secuencia(0.5, 42), primera);
    EXPECT_NE(secuencia(0.5, 43), primera);
    std::set<long> fallidos;
    for (long e : primera) {
        if (e != 200)
            fallidos.insert(e);
    }
    // At a probability of 0.5 about 20 of the 40 requests fail, enough for at least three of the
    // four possible statuses to turn up.
    EXPECT_GE(fallidos.size(), 3u);
    for (long e : fallidos)
        EXPECT_TRUE(e == 429 || e == 403 || e == 500 || e == 503) << e;
    for (long e : secuencia(0.0, 42))
        EXPECT_EQ(e, 200);
}

// Both ways of losing an answer after the work is done, seen on the wire and
// through the program's client over a kept-alive connection. A close without
// a byte is what libcurl takes for a stale connection and answers by sending
// the request again: it may, for a read; it must not, for a create or an
// update, whose one copy already took effect.
TEST_F(PruebaEmulador, ConexionCortadaTrasAplicar) {
    struct Caso {
        const char* nombre;
        emulador::FormaCorte forma;
        unsigned tipo;
        const char* metodo;
        std::string ruta;
        bool lanza;
        std::size_t llegadas;  // of the request's kind, at the server
    };
    const std::string existente = entorno.almacen().crear_archivo("existente.txt", "root", "x");
    const Caso casos[] = {
        {"creación, cuerpo incompleto", emulador::FormaCorte::CUERPO_INCOMPLETO, CREAR, "POST",
         "/drive/v3/files", true, 1},
        {"creación, sin un byte", emulador::FormaCorte::SIN_RESPUESTA, CREAR, "POST",
         "/drive/v3/files", true, 1},
        {"actualización, sin un byte", emulador::FormaCorte::SIN_RESPUESTA, ACTUALIZAR, "PATCH",
         "/drive/v3/files/" + existente, true, 1},
        {"lectura, sin un byte: se repite sola", emulador::FormaCorte::SIN_RESPUESTA, OBTENER,
         "GET", "/drive/v3/files/" + existente, false, 2},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        auto& registro = entorno.emulador().registro();
        // Leaves an open connection in the client, so the request that is cut travels over a
        // reused one. That is the situation in which libcurl may send it again by itself.
        ASSERT_EQ(pedir("GET", "/drive/v3/about", {{"fields", "user"}}).estado, 200);
        // The log keeps growing over the whole test, so arrivals are counted as the difference
        // from this value.
        const std::size_t antes = registro.contar(caso.tipo);
        entorno.emulador().fallos().cortar_tras_aplicar(caso.tipo, 1, 0, caso.forma);
        const std::string metodo = caso.metodo;
        const std::string cuerpo = metodo == "GET"     ? ""
                                   : metodo == "PATCH" ? R"({"name": "renombrada"})"
                                                       : R"({"name": "huérfana"})";
        const Pares tipo_json = {{"Content-Type", "application/json"}};
        if (caso.lanza) {
            EXPECT_THROW(pedir(caso.metodo, caso.ruta, {}, cuerpo, tipo_json), ErrorRed);
        } else {
            // The caller sees an ordinary 200: the first answer was lost, and the repeated read
            // succeeded because only one cut was set.
            EXPECT_EQ(pedir(caso.metodo, caso.ruta, {}, cuerpo, tipo_json).estado, 200);
        }
        EXPECT_EQ(registro.contar(caso.tipo) - antes, caso.llegadas);
        const auto entradas = registro.de_tipo(caso.tipo);
        ASSERT_GE(entradas.size(), caso.llegadas);
        // Counting back by the number of arrivals gives the first one of this case. For the read,
        // with two arrivals, it is the entry before the last: the first was cut and its repetition
        // was answered.
        EXPECT_TRUE(entradas[entradas.size() - caso.llegadas].cortada);
        entorno.emulador().fallos().limpiar();
    }
    // Two creates failed for the client, yet each left one file. More than two would mean a create
    // had been sent twice, and fewer that the work was not done before the cut.
    EXPECT_EQ(entorno.almacen().buscar_por_nombre("huérfana").size(), 2u);
    EXPECT_EQ(entorno.almacen().obtener(existente)->nombre, "renombrada");
    // Only the next one.
    entorno.emulador().fallos().cortar_tras_aplicar(CREAR);
    // Called with its default arguments, the cut applies to a single create: this one throws, and
    // the one after it gets its answer.
    EXPECT_THROW(pedir("POST", "/drive/v3/files", {}, R"({"name": "tercera"})",
                       {{"Content-Type", "application/json"}}),
                 ErrorRed);
    EXPECT_EQ(pedir("POST", "/drive/v3/files", {}, R"({"name": "cuarta"})",
                    {{"Content-Type", "application/json"}})
                  .estado,
              200);
}

// On the wire: the broken body still sends headers; the silent close sends
// nothing at all, and the work is done either way.
TEST_F(PruebaEmulador, CorteSinRespuestaNoEnviaNingunByte) {
    struct Caso {
        emulador::FormaCorte forma;
        const char* nombre;
        bool con_bytes;
    };
    const Caso casos[] = {
        {emulador::FormaCorte::CUERPO_INCOMPLETO, "cabeceras", true},
        {emulador::FormaCorte::SIN_RESPUESTA, "silencio", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        entorno.emulador().fallos().cortar_tras_aplicar(CREAR, 1, 0, caso.forma);
        // The file takes the name of the case, so the store can be asked afterwards whether this
        // particular request was applied.
        const std::string cuerpo = std::string(R"({"name": ")") + caso.nombre + "\"}";
        // Written to a bare socket because the client reports both forms of cut as the same
        // exception, and only the received bytes tell them apart.
        const std::string recibido = conversar_en_crudo(
            entorno.emulador().puerto(),
            "POST /drive/v3/files HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
        EXPECT_EQ(!recibido.empty(), caso.con_bytes) << recibido;
        if (caso.con_bytes) {
            // The status line says 200 although the body will not be complete, so a status alone
            // does not prove that the answer arrived whole.
            EXPECT_EQ(recibido.rfind("HTTP/1.1 200", 0), 0u) << recibido;
        }
        EXPECT_EQ(entorno.almacen().buscar_por_nombre(caso.nombre).size(), 1u);
    }
}

// Only a lower bound is checked, on a clock that cannot go backwards; a busy machine can make the
// request slower but not faster than the delay.
TEST_F(PruebaEmulador, RetardoPorPeticion) {
    entorno.emulador().fallos().establecer_retardo(std::chrono::milliseconds(150));
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(150));
}

// Google's per-user write limit, on a clock the test moves: a second of burst,
// then one write per 1/rate seconds, per access token; reads are never counted.
TEST_F(PruebaEmulador, CuotaDeEscriturasPorToken) {
    auto& cuota = entorno.emulador().cuota();
    // Atomic because the test moves it while the quota reads it through the function below,
    // possibly from a server thread.
    std::atomic<double> ahora{100.0};
    cuota.establecer_reloj([&ahora] { return ahora.load(); });
    // Two writes per second also means a burst of two, so the first two creates pass and the third
    // is refused while the clock stands still.
    cuota.establecer(2);
    // Takes the token as an argument instead of using pedir, since the test has to write as two
    // different users.
    auto crear = [&](const std::string& nombre, const std::string& con_token) {
        PeticionHttp p;
        p.metodo = "POST";
        p.url = entorno.emulador().url_base() + "/drive/v3/files";
        p.cabeceras = {{"Authorization", "Bearer " + con_token},
                       {"Content-Type", "application/json"}};
        p.poner_cuerpo(json{{"name", nombre}}.dump());
        return http.enviar(p);
    };
    EXPECT_EQ(crear("uno", token).estado, 200);
    EXPECT_EQ(crear("dos", token).estado, 200);
    auto rechazada = crear("tres", token);
    EXPECT_EQ(rechazada.estado, 403);
    EXPECT_EQ(razon(rechazada), "userRateLimitExceeded");
    EXPECT_EQ(leer(rechazada)["error"]["errors"][0]["domain"], "usageLimits");
    // The refusal comes before the work: a write over the limit leaves no file behind, unlike a
    // cut connection.
    EXPECT_TRUE(entorno.almacen().buscar_por_nombre("tres").empty());
    // Reads pass, and another user's token has its own bucket.
    EXPECT_EQ(pedir("GET", "/drive/v3/files").estado, 200);
    const std::string otro = entorno.emulador().emitir_token_acceso();
    EXPECT_EQ(crear("de otro", otro).estado, 200);
    // Half a second refills one write at 2 per second; a long pause never
    // more than the second of burst.
    ahora = ahora + 0.5;
    // 0.5 s at 2 per second gives back exactly one write, so this one passes and the next is
    // refused.
    EXPECT_EQ(crear("cuatro", token).estado, 200);
    EXPECT_EQ(crear("cinco", token).estado, 403);
    ahora = ahora + 60.0;
    // A minute would earn 120 writes, but the bucket holds only 2, so the third is refused again.
    EXPECT_EQ(crear("seis", token).estado, 200);
    EXPECT_EQ(crear("siete", token).estado, 200);
    EXPECT_EQ(crear("ocho", token).estado, 403);
    // Trash moves are writes too; lifting the limit admits everything again.
    auto id = entorno.almacen().buscar_por_nombre("uno").at(0).id;
    // The bucket was emptied just above, so this metadata change is refused if it counts as a
    // write.
    EXPECT_EQ(pedir("PATCH", "/drive/v3/files/" + id, {}, R"({"trashed": true})",
                    {{"Content-Type", "application/json"}})
                  .estado,
              403);
    // A rate of zero switches the limit off instead of blocking all writes.
    cuota.establecer(0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(crear("libre " + std::to_string(i), token).estado, 200);
    }
}

// The added latency is slept by each request on its own server thread, so
// requests in flight together wait together instead of one after another.
TEST_F(PruebaEmulador, LatenciaSimultaneaEntrePeticiones) {
    auto& fallos = entorno.emulador().fallos();
    const int clientes = 8;
    // All eight are let go at the same instant, then sleep a second each.
    fallos.retener_siguientes(LISTAR, clientes);
    // The requests are first held at the emulator and then released together, so the delay starts
    // for all of them at nearly the same moment and their waits overlap, however slowly the
    // threads were started.
    fallos.establecer_retardo(std::chrono::milliseconds(1000));
    // The peak is reset so that it counts only the requests sent from here on.
    entorno.emulador().reiniciar_max_simultaneas();
    std::vector<std::thread> hilos;
    std::atomic<int> correctas{0};
    for (int i = 0; i < clientes; ++i) {
        hilos.emplace_back([&] {
            // Each thread has its own client, so the requests do not share a connection that could
            // put them in line.
            ClienteHttp propio;
            PeticionHttp p;
            p.url = entorno.emulador().url_base() + "/drive/v3/files";
            p.cabeceras = {{"Authorization", "Bearer " + token}};
            if (propio.enviar(p).estado == 200) {
                ++correctas;
            }
        });
    }
    // Waits until the emulator really holds all eight. Releasing earlier would let the first ones
    // finish before the last arrived, and the peak would fall short of eight.
    while (fallos.retenidas_en_espera() < clientes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fallos.soltar_retenidas();
    for (auto& hilo : hilos) {
        hilo.join();
    }
    EXPECT_EQ(correctas.load(), clientes);
    EXPECT_EQ(entorno.emulador().max_simultaneas(), clientes);
}

// Tests the injector alone, without a server: which specification texts it accepts, and what it
// decides after accepting them.
TEST(InyectorFallos, EspecificacionesDeLaLineaDeOrdenes) {
    struct Caso {
        const char* especificacion;
        bool valida;
    };
    // A count, a reason or a seed may be left out, but not a status or the probability of a random
    // drop. Refused are an unknown kind, a status that is not an error such as 200, a probability
    // above 1, text where a number belongs, and surplus parts.
    const Caso casos[] = {
        {"list:503:2", true},
        {"get:403:1:insufficientFilePermissions", true},
        {"token:400", true},
        {"random:0.05:42", true},
        {"random:1", true},
        {"drop:create", true},
        {"drop:upload:3", true},
        {"randomdrop:create:0.05", true},
        {"randomdrop:create:0.05:7", true},
        {"silentdrop:create", true},
        {"silentdrop:update:2", true},
        {"randomsilentdrop:create:0.02:7", true},
        {"list", false},
        {"list:200", false},
        {"nada:503", false},
        {"random:2", false},
        {"random:x", false},
        {"drop:nada", false},
        {"randomdrop:create", false},
        {"randomdrop:create:1.5", false},
        {"randomdrop:nada:0.1", false},
        {"silentdrop:nada", false},
        {"randomsilentdrop:create", false},
        {"list:abc", false},
        {"list:503:2:r:extra", false},
    };
    for (const auto& caso : casos) {
        // A new injector for each text, so no specification is judged with the faults of the
        // previous ones still in place.
        emulador::InyectorFallos inyector;
        if (caso.valida) {
            EXPECT_NO_THROW(inyector.aplicar_especificacion(caso.especificacion))
                << caso.especificacion;
        } else {
            EXPECT_THROW(inyector.aplicar_especificacion(caso.especificacion),
                         std::invalid_argument)
                << caso.especificacion;
        }
    }
    emulador::InyectorFallos inyector;
    inyector.aplicar_especificacion("list:503:2");
    // Asking about another kind returns nothing and does not use up either of the two planned
    // faults.
    EXPECT_FALSE(inyector.decidir_fallo(OBTENER));
    EXPECT_EQ(inyector.decidir_fallo(LISTAR)->estado, 503);
    // Kinds are bit flags and a request may carry several; sharing one with the fault is enough.
    // This call takes the second and last of the two, so the next one returns nothing.
    EXPECT_EQ(inyector.decidir_fallo(LISTAR | OBTENER)->estado, 503);
    EXPECT_FALSE(inyector.decidir_fallo(LISTAR));
    inyector.aplicar_especificacion("drop:update");
    EXPECT_FALSE(inyector.decidir_corte(CREAR));
    // drop alone means a broken body and silentdrop means no byte at all. Without a count each of
    // them applies once.
    EXPECT_EQ(inyector.decidir_corte(ACTUALIZAR), emulador::FormaCorte::CUERPO_INCOMPLETO);
    EXPECT_FALSE(inyector.decidir_corte(ACTUALIZAR));
    inyector.aplicar_especificacion("silentdrop:create");
    EXPECT_EQ(inyector.decidir_corte(CREAR), emulador::FormaCorte::SIN_RESPUESTA);
    EXPECT_FALSE(inyector.decidir_corte(CREAR));
    inyector.aplicar_especificacion("randomsilentdrop:create:1");
    // Probability 1 cuts a create with certainty, which makes the random form testable without
    // depending on a seed.
    EXPECT_EQ(inyector.decidir_corte(CREAR), emulador::FormaCorte::SIN_RESPUESTA);

    // Random drops hit about the share asked for, only of their kind, and
    // the same seed draws the same requests.
    auto cortes = [](std::uint32_t semilla) {
        emulador::InyectorFallos azar;
        azar.cortar_al_azar(CREAR, 0.05, semilla);
        std::vector<int> cortadas;
        for (int i = 0; i < 2000; ++i) {
            // A list request is asked about on every turn, in between the creates, and must not be
            // cut.
            EXPECT_FALSE(azar.decidir_corte(LISTAR));
            if (azar.decidir_corte(CREAR | emulador::SUBIDA)) {
                cortadas.push_back(i);
            }
        }
        return cortadas;
    };
    const auto primera = cortes(7);
    // 2000 requests at 0.05 should give about 100 cuts. The margin of 40 on either side is some
    // four standard deviations, and with fixed seeds the result does not vary from run to run.
    EXPECT_GT(primera.size(), 60u);
    EXPECT_LT(primera.size(), 140u);
    EXPECT_EQ(cortes(7), primera);
    EXPECT_NE(cortes(8), primera);
}

// Eight threads create 50 files each in the same folder, to show that simultaneous writes neither
// fail nor get lost nor share an id.
TEST_F(PruebaEmulador, CreacionesConcurrentesEnUnaCarpeta) {
    std::string carpeta = entorno.almacen().crear_carpeta("concurrida");
    std::atomic<int> fallidas{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
        // h is captured by value because the loop changes it while the threads are already
        // running; the other names are shared by reference and outlive the threads, which are
        // joined below.
        hilos.emplace_back([&, h] {
            ClienteHttp propio;
            for (int i = 0; i < 50; ++i) {
                PeticionHttp p;
                p.metodo = "POST";
                p.url = entorno.emulador().url_base() + "/drive/v3/files?fields=id";
                p.cabeceras = {{"Authorization", "Bearer " + token},
                               {"Content-Type", "application/json"}};
                p.poner_cuerpo(json{
                    {"name", "h" + std::to_string(h) + "_" + std::to_string(i)},
                    {"parents",
                     {carpeta}}}.dump());
                if (propio.enviar(p).estado != 200)
                    ++fallidas;
            }
        });
    }
    for (auto& h : hilos)
        h.join();
    EXPECT_EQ(fallidas.load(), 0);
    auto hijos = entorno.almacen().hijos(carpeta);
    std::set<std::string> ids;
    for (const auto& e : hijos)
        ids.insert(e.id);
    // Ids are gathered in a set, so a lost file or a repeated id would both bring the count below
    // 8 * 50 = 400.
    EXPECT_EQ(ids.size(), 400u);
    EXPECT_EQ(entorno.emulador().registro().contar(CREAR), 400u);
}

// The program, as the demo starts it: a tree preloaded, an address printed,
// requests answered, a clean stop on SIGTERM.
TEST(ProgramaEmulador, ArrancaConUnArbolYResponde) {
    QTemporaryDir temporal;
    ASSERT_TRUE(temporal.isValid());
    QDir raiz(temporal.path());
    ASSERT_TRUE(raiz.mkpath("semilla/sub"));
    // The assertion inside ends only this lambda, which is allowed because it returns nothing; the
    // test itself goes on and would fail later, when the tree is read.
    auto escribir = [&](const QString& ruta, const QByteArray& datos) {
        QFile archivo(raiz.filePath(ruta));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
        archivo.write(datos);
    };
    escribir("semilla/a.txt", "hola");
    escribir("semilla/sub/Bob's.txt", "adiós");

    QProcess programa;
    // Merges both output channels, so the address and the loading message are found whichever of
    // them the program writes to.
    programa.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free one, so the test cannot clash with another server; the
    // real port is known only from the printed address.
    programa.start(VELMOLARK_BINARY_DIR "/tools/drive_emulator/velmolark-drive-emulator",
                   {"--port", "0", "--seed-tree", raiz.filePath("semilla"), "--token", "token-fijo",
                    "--fault", "about:503:1", "--latency-ms", "1", "--write-quota", "1"});
    ASSERT_TRUE(programa.waitForStarted(10000));
    std::string url;
    std::string salida;
    // Output may arrive in pieces, so it is gathered until the message that the tree is loaded. If
    // the program ends or stays silent for 10 s the loop stops, and the assertion below shows what
    // was printed.
    while (salida.find("precargada") == std::string::npos && programa.waitForReadyRead(10000)) {
        salida += programa.readAll().toStdString();
    }
    std::size_t pos = salida.find("VELMOLARK_GOOGLE_API_URL=");
    ASSERT_NE(pos, std::string::npos) << salida;
    // 25 is the length of "VELMOLARK_GOOGLE_API_URL=", and the value runs from there to the end of
    // the line.
    url = salida.substr(pos + 25, salida.find('\n', pos) - pos - 25);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    {
        ClienteHttp http;
        auto pedir_programa = [&](const std::string& ruta, const Pares& parametros) {
            PeticionHttp p;
            p.url = url + ruta + "?" + construir_consulta(parametros);
            p.cabeceras = {{"Authorization", "Bearer token-fijo"}};
            return http.enviar(p);
        };
        // Returns the files array by value; the parsed answer it comes from is gone when the
        // lambda ends.
        auto listar = [&](const std::string& q) {
            auto r = pedir_programa("/drive/v3/files",
                                    {{"q", q}, {"fields", "files(id,name,size,md5Checksum)"}});
            EXPECT_EQ(r.estado, 200) << r.cuerpo;
            return json::parse(r.cuerpo)["files"];
        };
        // Goes down the tree one level at a time, since a query matches direct parents only by id:
        // the seed folder in the root, sub inside it, then the file inside sub.
        auto semilla = listar("name = 'semilla' and 'root' in parents");
        ASSERT_EQ(semilla.size(), 1u);
        auto sub =
            listar("name = 'sub' and '" + semilla[0]["id"].get<std::string>() + "' in parents");
        ASSERT_EQ(sub.size(), 1u);
        auto bob = listar("'" + sub[0]["id"].get<std::string>() + "' in parents");
        ASSERT_EQ(bob.size(), 1u);
        EXPECT_EQ(bob[0]["name"], "Bob's.txt");
        // Six bytes for five letters: the ó takes two in UTF-8.
        EXPECT_EQ(bob[0]["size"], "6");
        EXPECT_EQ(bob[0]["md5Checksum"], md5_qt("adiós"));

        // The fault given on the command line: the first about.get only.
        EXPECT_EQ(pedir_programa("/drive/v3/about", {{"fields", "user"}}).estado, 503);
        EXPECT_EQ(pedir_programa("/drive/v3/about", {{"fields", "user"}}).estado, 200);

        auto crear = [&](const std::string& nombre) {
            PeticionHttp p;
            p.metodo = "POST";
            p.url = url + "/drive/v3/files";
            p.cabeceras = {{"Authorization", "Bearer token-fijo"},
                           {"Content-Type", "application/json"}};
            p.poner_cuerpo(json{{"name", nombre}}.dump());
            return http.enviar(p).estado;
        };
        // One write per second: of three creates in a row some are refused.
        std::vector<long> estados = {crear("primera"), crear("segunda"), crear("tercera")};
        // The calls in a braced list run from left to right, so the first status belongs to the
        // first create. The limit runs on the real clock here, so a slow run may regain a write,
        // and the test asks only for some refusal, not for a number of them.
        EXPECT_EQ(estados[0], 200);
        EXPECT_NE(std::count(estados.begin(), estados.end(), 403L), 0);
    }  // the client's connection closes before the stop

    // On Unix this sends SIGTERM. A normal exit with code 0 shows that the program handled the
    // signal and shut down by itself, because a process killed by it would be reported as a crash.
    programa.terminate();
    ASSERT_TRUE(programa.waitForFinished(10000));
    EXPECT_EQ(programa.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(programa.exitCode(), 0);
}

}  // namespace
