// The Drive request layer against the emulator: queries and escaping,
// paging and its failures, the retry policy seen through the injected wait,
// breadcrumbs, the explorer's order and token renewal.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "services/drive_service.h"
#include "services/subida_drive.h"
#include "support/entorno_drive.h"

using emulador::CREAR;
using emulador::LISTAR;
using emulador::OBTENER;
using emulador::TOKEN;
using nlohmann::json;

namespace {

// Keeps the order of the listing, and any duplicates, because several tests compare the order
// itself. An item without a name gives an empty string.
std::vector<std::string> nombres(const std::vector<json>& items) {
    std::vector<std::string> salida;
    for (const auto& i : items)
        salida.push_back(i.value("name", ""));
    return salida;
}

// Comparing the full key set shows both that each requested field came back and that nothing else
// did.
std::set<std::string> claves(const json& objeto) {
    std::set<std::string> salida;
    for (auto it = objeto.begin(); it != objeto.end(); ++it)
        salida.insert(it.key());
    return salida;
}

// Waits of 0.125-0.25, 0.25-0.5, 0.5-1, 1-2 ... seconds, drawn at random,
// the base never past 8 s.
void esperar_esperas(const std::vector<double>& esperas, std::size_t cuantas) {
    // A fatal assertion leaves only this helper, not the test that called it. It comes first so
    // that a wrong number of waits is reported once and not as a series of range errors.
    ASSERT_EQ(esperas.size(), cuantas);
    // The upper bounds run 0.25, 0.5, 1, 2, 4, 8 and then stay at 8, and each wait must lie
    // between half its bound and the bound. With nine waits, the last four are checked against 4
    // to 8 seconds.
    double base = 0.25;
    for (double espera : esperas) {
        EXPECT_GE(espera, base / 2);
        EXPECT_LE(espera, base);
        base = std::min(base * 2, 8.0);
    }
}

// GoogleTest builds a new fixture for each test, so each one begins with its own emulator
// environment, client and list of waits. Within one test the request log and the waits accumulate,
// which is why many tests clear the log or compare counts before and after.
class PruebaServicioDrive : public ::testing::Test {
  protected:
    emulador::RegistroPeticiones& registro() { return entorno.emulador().registro(); }
    emulador::InyectorFallos& fallos() { return entorno.emulador().fallos(); }

    // Fills the store directly, without going through the client. Five-digit padding makes name
    // order equal to number order, so a test can tell which files a page of results must hold: the
    // first hundred are 00000 to 00099.
    std::string carpeta_con_archivos(const std::string& nombre, int cantidad) {
        std::string id = entorno.almacen().crear_carpeta(nombre);
        for (int i = 0; i < cantidad; ++i) {
            char archivo[32];
            std::snprintf(archivo, sizeof(archivo), "archivo_%05d.txt", i);
            entorno.almacen().crear_archivo(archivo, id, std::to_string(i));
        }
        return id;
    }

    // Only prepares the request; nothing is sent until it is passed to ejecutar_con_reintentos.
    PeticionDrive obtener(const std::string& id) {
        return preparar_peticion(*cliente, "GET", "/files/" + id, {{"fields", "id, name"}});
    }

    // Declaration order matters: cliente is built from entorno and is given a pointer to esperas,
    // so both must be declared before it. Destruction runs in reverse, and the client goes first.
    EntornoDriveEmulado entorno;
    GrabadorEsperas esperas;
    std::unique_ptr<ClienteDrive> cliente = entorno.cliente(&esperas);
    // The tests pass the client to each call, and none of them signs in through this object.
    ServicioGoogleDrive servicio{"", ""};
};

TEST_F(PruebaServicioDrive, CarpetasConComillaOBarraSeEncuentranSinDuplicarse) {
    const std::string padre = entorno.almacen().crear_carpeta("padre");
    struct Caso {
        std::string nombre;
        std::string escapado;  // as it must travel inside the query
    };
    // Both the backslash and the quote get a backslash in front. In the third name the pair \'
    // therefore becomes \\\': two characters for the backslash and two for the quote. Escaping
    // only the quote would give \\' and end the string early.
    const Caso casos[] = {
        {"Bob's files", R"(Bob\'s files)"},
        {R"(back\slash)", R"(back\\slash)"},
        {R"(ambos \' juntos)", R"(ambos \\\' juntos)"},
        {R"(O'Brien's \\ share)", R"(O\'Brien\'s \\\\ share)"},
        {"sencilla", "sencilla"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Counted anew for each name because the log keeps the requests of the earlier cases.
        std::size_t creaciones = registro().contar(CREAR);
        std::string id = servicio.obtener_o_crear_carpeta(*cliente, caso.nombre, padre);
        EXPECT_EQ(registro().contar(CREAR), creaciones + 1);
        // The second call must return the same id by search alone. If the escaped name did not
        // match the stored one, the search would come back empty and another folder would appear
        // under the same parent.
        EXPECT_EQ(servicio.obtener_o_crear_carpeta(*cliente, caso.nombre, padre), id);
        EXPECT_EQ(registro().contar(CREAR), creaciones + 1);  // found, not created again

        auto guardada = entorno.almacen().obtener(id);
        ASSERT_TRUE(guardada);
        EXPECT_EQ(guardada->nombre, caso.nombre);  // the body carries the name unescaped
        EXPECT_TRUE(guardada->es_carpeta());
        EXPECT_EQ(guardada->padres, std::vector<std::string>{padre});

        // The latest list request is the look-up made by the second call, the one that found the
        // folder.
        auto busqueda = registro().de_tipo(LISTAR).back();
        EXPECT_EQ(
            busqueda.parametro("q"),
            "name='" + caso.escapado +
                "' and mimeType='application/vnd.google-apps.folder' and trashed=false and '" +
                padre + "' in parents");
        EXPECT_EQ(busqueda.parametro("fields"), "files(id, name)");
        EXPECT_EQ(busqueda.parametro("spaces"), "drive");
    }
    // Without a parent the look-up spans the whole Drive; a new folder lands in the root.
    EXPECT_EQ(servicio.obtener_o_crear_carpeta(*cliente, "Bob's files"),
              entorno.almacen().buscar_por_nombre("Bob's files").at(0).id);
    // No folder has this name yet, so the call has to create one, and its parent can be checked.
    std::string nueva = servicio.obtener_o_crear_carpeta(*cliente, "solo en la raíz");
    EXPECT_EQ(entorno.almacen().obtener(nueva)->padres,
              std::vector<std::string>{entorno.almacen().id_raiz()});
    // A trashed folder of that name does not count.
    emulador::CambiosElemento a_papelera;
    a_papelera.papelera = true;
    entorno.almacen().actualizar(nueva, a_papelera);
    // The search asks for trashed=false, so the folder just moved to the trash is not matched and
    // a new id must come back.
    EXPECT_NE(servicio.obtener_o_crear_carpeta(*cliente, "solo en la raíz"), nueva);
}

// A create that fails after Drive may have carried it out (answer lost, server
// error) looks for the folder before trying again; a refusal does not. Either
// way exactly one folder exists, for both ways of making one.
TEST_F(PruebaServicioDrive, CreacionDeCarpetaFallidaNoDejaDosCarpetas) {
    // creaciones counts every create request sent in the case, the failed one included.
    // busquedas_tras_fallo counts only the look-ups made because of the failure.
    struct Caso {
        const char* nombre;
        std::function<void(emulador::InyectorFallos&)> armar;
        std::size_t creaciones;
        std::size_t busquedas_tras_fallo;
    };
    // With the answer lost the folder already exists, so one look-up finds it and one create is
    // enough. After the 503 the look-up finds nothing and a second create follows. The 403 says
    // plainly that nothing was made, so the create is repeated with no look-up.
    const Caso casos[] = {
        {"respuesta perdida", [](auto& f) { f.cortar_tras_aplicar(CREAR, 1); }, 1, 1},
        {"503 sin hacerla", [](auto& f) { f.fallar_siguientes(CREAR, 503, 1); }, 2, 1},
        {"403 de cuota",
         [](auto& f) { f.fallar_siguientes(CREAR, 403, 1, "userRateLimitExceeded"); }, 2, 0},
    };
    using Crear = std::function<std::string(const std::string& nombre, const std::string& padre)>;
    // Gives both functions one signature so that the same cases run through each.
    const std::pair<const char*, Crear> formas[] = {
        {"obtener_o_crear_carpeta",
         [&](const std::string& nombre, const std::string& padre) {
             return servicio.obtener_o_crear_carpeta(*cliente, nombre, padre);
         }},
        {"crear_carpeta",
         [&](const std::string& nombre, const std::string& padre) {
             auto creada = servicio.crear_carpeta(*cliente, nombre, padre);
             // crear_carpeta may return no value; the empty string then fails the id comparison
             // below instead of an empty result being dereferenced.
             return creada ? creada->value("id", "") : std::string();
         }},
    };
    for (const auto& [forma, crear] : formas) {
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(forma) + ": " + caso.nombre);
            // A parent of its own for each case, so the children counted below can come only from
            // this case even though the name is the same throughout.
            const std::string padre = entorno.almacen().crear_carpeta("padre");
            caso.armar(fallos());
            // Snapshots taken before the call; the log is not cleared between cases, so only the
            // differences mean anything.
            const std::size_t creaciones = registro().contar(CREAR);
            const std::size_t busquedas = registro().contar(LISTAR);

            const std::string id = crear("O'Brien", padre);

            const auto hijos = entorno.almacen().hijos(padre);
            ASSERT_EQ(hijos.size(), 1u);
            // The returned id must be that of the single child. When the answer was lost, the
            // caller can have learned it only from the look-up.
            EXPECT_EQ(id, hijos[0].id);
            EXPECT_EQ(hijos[0].nombre, "O'Brien");
            EXPECT_EQ(registro().contar(CREAR) - creaciones, caso.creaciones);
            // obtener_o_crear_carpeta also looks once before its first create.
            const std::size_t previas = std::string(forma) == "obtener_o_crear_carpeta" ? 1 : 0;
            EXPECT_EQ(registro().contar(LISTAR) - busquedas, previas + caso.busquedas_tras_fallo);
        }
    }
}

// Drive carries out a create and the connection, kept alive from an earlier
// request, closes without a byte of the answer: what a server that dies or a
// dropped network leaves behind. Nothing below the create's own retry may
// send it again (libcurl would, on a new connection); the retry looks first,
// finds what the lost answer made and takes it. Folders both ways and a file
// in one request alike.
TEST_F(PruebaServicioDrive, CreacionSinNingunByteDeRespuestaLlegaUnaSolaVez) {
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const std::string ruta = local.filePath("informe.txt").toStdString();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload reads it.
    std::ofstream(ruta, std::ios::binary) << "contenido del informe";
    SubidaDrive subida(*cliente);

    // creado is the name the single child must have afterwards: the folder name for two of the
    // ways, the file name for the upload.
    struct Forma {
        const char* nombre;
        const char* creado;
        std::function<std::string(const std::string& padre)> crear;
    };
    const Forma formas[] = {
        {"obtener_o_crear_carpeta", "O'Brien",
         [&](const std::string& padre) {
             return servicio.obtener_o_crear_carpeta(*cliente, "O'Brien", padre);
         }},
        {"crear_carpeta", "O'Brien",
         [&](const std::string& padre) {
             auto creada = servicio.crear_carpeta(*cliente, "O'Brien", padre);
             return creada ? creada->value("id", "") : std::string();
         }},
        {"subida en una petición", "informe.txt",
         [&](const std::string& padre) {
             return subida.crear(ruta, "informe.txt", padre).value("id", "");
         }},
    };
    for (const auto& forma : formas) {
        SCOPED_TRACE(forma.nombre);
        const std::string padre = entorno.almacen().crear_carpeta("padre");
        // The connection the create will ride is already in use.
        ejecutar_con_reintentos(obtener(padre));
        // The GET just sent is the reference point: its number separates earlier requests from
        // later ones, and its client port identifies the connection.
        const emulador::PeticionRegistrada calentada = registro().todas().back();
        fallos().cortar_tras_aplicar(CREAR, 1, 0, emulador::FormaCorte::SIN_RESPUESTA);
        // The recorder is shared by the three ways, so the wait is checked as an increase over
        // this count.
        const std::size_t esperas_antes = esperas.esperas().size();

        const std::string id = forma.crear(padre);

        const auto hijos = entorno.almacen().hijos(padre);
        ASSERT_EQ(hijos.size(), 1u);
        EXPECT_EQ(hijos[0].nombre, forma.creado);
        EXPECT_EQ(id, hijos[0].id);

        // Keeps just the requests made after the warm-up, leaving out those of the earlier ways.
        std::vector<emulador::PeticionRegistrada> tras_calentar;
        for (const auto& p : registro().todas()) {
            if (p.numero > calentada.numero) {
                tras_calentar.push_back(p);
            }
        }
        std::vector<emulador::PeticionRegistrada> creaciones;
        for (const auto& p : tras_calentar) {
            // tipos is a set of bits, so a request is tested with a mask here and may carry other
            // types as well.
            if (p.tipos & CREAR) {
                creaciones.push_back(p);
            }
        }
        // One create must have reached the server. A resend by the HTTP library would show up as a
        // second one here, even if the caller noticed nothing.
        ASSERT_EQ(creaciones.size(), 1u);
        EXPECT_TRUE(creaciones[0].cortada);
        // Over the kept-alive connection: the case in which an HTTP client
        // takes the silence for a stale connection.
        EXPECT_EQ(creaciones[0].puerto_cliente, calentada.puerto_cliente);
        // The look-up comes right after the lost create, after one back-off
        // wait that was recorded, not slept.
        auto cortada = std::find_if(tras_calentar.begin(), tras_calentar.end(),
                                    [](const auto& p) { return p.cortada; });
        // Makes sure that a request follows the cut one before it is dereferenced.
        ASSERT_NE(std::next(cortada), tras_calentar.end());
        // Compared whole and not by mask: the next request must be a list and nothing else.
        EXPECT_EQ(std::next(cortada)->tipos, static_cast<unsigned>(LISTAR));
        EXPECT_EQ(esperas.esperas().size(), esperas_antes + 1);
    }
}

// A filter is trimmed before use, and one that is empty after trimming adds no condition to the
// query. The test compares the query sent as well as the items returned, so a stray "name
// contains" clause would be noticed.
TEST_F(PruebaServicioDrive, FiltroDeEspaciosEsComoSinFiltro) {
    auto& a = entorno.almacen();
    a.crear_carpeta("Informes");
    a.crear_archivo("informe.txt", "root", "1");
    a.crear_archivo("otro.txt", "root", "2");
    a.crear_archivo("Bob's notes", "root", "3");

    auto sin_filtro = servicio.listar_archivos_y_carpetas(*cliente, "root", "");
    std::string q_sin_filtro = registro().de_tipo(LISTAR).back().parametro("q");
    auto espacios = servicio.listar_archivos_y_carpetas(*cliente, "root", " \t  ");
    EXPECT_EQ(registro().de_tipo(LISTAR).back().parametro("q"), q_sin_filtro);
    EXPECT_EQ(q_sin_filtro, "'root' in parents and trashed=false");
    EXPECT_EQ(espacios, sin_filtro);
    EXPECT_EQ(sin_filtro.size(), 4u);

    // The outer spaces are dropped and "inf" is sent. It matches "Informes" and "informe.txt"
    // whatever their case, and leaves out the other two files.
    auto filtrado = servicio.listar_archivos_y_carpetas(*cliente, "root", "  inf  ");
    EXPECT_EQ(registro().de_tipo(LISTAR).back().parametro("q"),
              "'root' in parents and trashed=false and name contains 'inf'");
    EXPECT_EQ(nombres(filtrado), (std::vector<std::string>{"Informes", "informe.txt"}));
    // The quote has to be escaped in this condition too, or it would close the string in the query
    // early.
    auto con_comilla = servicio.listar_archivos_y_carpetas(*cliente, "root", "bob's");
    EXPECT_EQ(nombres(con_comilla), std::vector<std::string>{"Bob's notes"});
}

// With 150 files and pages of 100, the second page is needed to complete the listing. When it
// cannot be had, the caller gets the 100 items already read and no exception.
TEST_F(PruebaServicioDrive, SegundaPaginaFallidaDevuelveLaPrimera) {
    const std::string carpeta = carpeta_con_archivos("paginas", 150);
    struct Caso {
        const char* que;
        int estado;  // 0: the connection drops after each answer is prepared
        std::size_t peticiones_de_lista;
        std::size_t esperas;
    };
    // The leading 1 is the first page, which succeeds. A 503 then uses up five attempts for the
    // second page, with a wait between each pair: 6 requests and 4 waits. A 404 is tried once and
    // not waited for.
    const Caso casos[] = {
        {"503 en cada intento", 503, 1 + 5, 4},
        {"404 sin reintento", 404, 1 + 1, 0},
        {"conexión cortada en cada intento", 0, 1 + 5, 4},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        // A recorder and client for each case, so the number of waits and the growing bounds start
        // from the beginning.
        GrabadorEsperas propias;
        auto propio = entorno.cliente(&propias);
        registro().limpiar();
        if (caso.estado == 0) {
            // The last argument lets one list request through before the faults begin, so the
            // first page arrives. Five faults cover each attempt at the second.
            fallos().cortar_tras_aplicar(LISTAR, 5, 1);
        } else {
            fallos().fallar_siguientes(LISTAR, caso.estado, 5, "", 1);
        }
        auto items = servicio.listar_archivos_y_carpetas(*propio, carpeta);
        // The 404 case uses only one of its five armed faults; the rest would otherwise hit the
        // next case.
        fallos().limpiar();
        ASSERT_EQ(items.size(), 100u);
        EXPECT_EQ(items.front()["name"], "archivo_00000.txt");
        EXPECT_EQ(items.back()["name"], "archivo_00099.txt");
        EXPECT_EQ(registro().contar(LISTAR), caso.peticiones_de_lista);
        esperar_esperas(propias.esperas(), caso.esperas);
    }
    // A failing first page gives an empty list, and nothing is raised.
    fallos().fallar_siguientes(LISTAR, 400, 1);
    // An empty list can therefore mean a failed read as well as an empty folder.
    EXPECT_TRUE(servicio.listar_elementos_directorio(*cliente, carpeta).empty());
}

// The thousand files are twice what the explorer will list, so the stop comes from its own limit:
// five pages of 100 make 500, and a sixth page is not asked for although more files remain.
TEST_F(PruebaServicioDrive, ExploradorSeDetieneEnQuinientosTrasCincoPaginas) {
    const std::string carpeta = carpeta_con_archivos("mil", 1000);
    auto items = servicio.listar_archivos_y_carpetas(*cliente, carpeta);
    EXPECT_EQ(items.size(), 500u);
    auto paginas = registro().de_tipo(LISTAR);
    ASSERT_EQ(paginas.size(), 5u);
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        EXPECT_EQ(paginas[i].parametro("q"), "'" + carpeta + "' in parents and trashed=false");
        EXPECT_EQ(paginas[i].parametro("pageSize"), "100");
        EXPECT_EQ(paginas[i].parametro("orderBy"), "folder,name");
        EXPECT_EQ(paginas[i].parametro("fields"),
                  "nextPageToken, files(id, name, mimeType, size, modifiedTime, webViewLink, "
                  "iconLink, parents)");
        // The first page is requested without a token, and each later one must carry the token
        // that continues the listing.
        EXPECT_EQ(paginas[i].parametros.count("pageToken"), i == 0 ? 0u : 1u);
    }
    EXPECT_EQ(claves(items[0]),
              (std::set<std::string>{"id", "name", "mimeType", "size", "modifiedTime",
                                     "webViewLink", "iconLink", "parents"}));

    // The engine's listing takes the thousand in one page of 1000.
    registro().limpiar();
    // Unlike the explorer's listing, this one has no stop at 500. It asks for no order, and it
    // includes md5Checksum but leaves out the links and parents.
    auto todos = servicio.listar_elementos_directorio(*cliente, carpeta);
    EXPECT_EQ(todos.size(), 1000u);
    ASSERT_EQ(registro().contar(LISTAR), 1u);
    auto pagina = registro().de_tipo(LISTAR)[0];
    EXPECT_EQ(pagina.parametro("pageSize"), "1000");
    EXPECT_EQ(pagina.parametros.count("orderBy"), 0u);
    EXPECT_EQ(claves(todos[0]), (std::set<std::string>{"id", "name", "mimeType", "md5Checksum",
                                                       "size", "modifiedTime"}));
}

TEST_F(PruebaServicioDrive, ReintentosSegunElEstado) {
    const std::string id = entorno.almacen().crear_carpeta("objetivo");
    // Each case makes the server fail veces times in a row and then answer normally, so the table
    // shows both where retrying stops and where it succeeds.
    struct Caso {
        int estado;
        int veces;      // consecutive injected failures
        bool se_lanza;  // the failure reaches the caller
        std::size_t peticiones;
        std::size_t esperas;
    };
    // Server errors have five attempts. Four 502 answers leave the fifth to succeed, with 5
    // requests and 4 waits, while five 503 answers use them all and the last error is thrown.
    // Rate-limit answers go further: five 403 still succeed on the sixth request, and ten reach
    // the caller.
    const Caso casos[] = {
        {404, 1, true, 1, 0},
        {400, 1, true, 1, 0},
        {401, 1, true, 1, 0},
        {503, 5, true, 5, 4},
        {500, 5, true, 5, 4},
        {502, 4, false, 5, 4},
        {504, 1, false, 2, 1},
        // Rate-limit answers (the emulator's 403 says "rateLimitExceeded"):
        // a budget of their own, ten attempts.
        {429, 2, false, 3, 2},
        {403, 5, false, 6, 5},
        {403, 10, true, 10, 9},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.estado);
        GrabadorEsperas propias;
        auto propio = entorno.cliente(&propias);
        registro().limpiar();
        fallos().fallar_siguientes(OBTENER, caso.estado, caso.veces);
        PeticionDrive peticion =
            preparar_peticion(*propio, "GET", "/files/" + id, {{"fields", "id, name"}});
        if (caso.se_lanza) {
            try {
                ejecutar_con_reintentos(peticion);
                // Reached only when no exception was thrown; without it, a request that wrongly
                // succeeded would pass unnoticed.
                ADD_FAILURE() << "no se lanzó";
            } catch (const ErrorHttp& e) {
                EXPECT_EQ(e.estado(), caso.estado);  // raised unchanged
            }
        } else {
            EXPECT_EQ(ejecutar_con_reintentos(peticion)["id"], id);
        }
        // Clears the injector so that one row cannot affect the next.
        fallos().limpiar();
        EXPECT_EQ(registro().contar(OBTENER), caso.peticiones);
        esperar_esperas(propias.esperas(), caso.esperas);
    }

    // A real 404 from Drive, not an injected one.
    registro().limpiar();
    EXPECT_THROW(ejecutar_con_reintentos(obtener("no-existe")), ErrorHttp);
    EXPECT_EQ(registro().contar(OBTENER), 1u);
    // A token the server no longer accepts: 401 at once.
    entorno.emulador().oauth().expirar_todos_los_tokens();
    registro().limpiar();
    // The service call turns the error into an empty object, so the request count below is what
    // shows that the 401 was not retried.
    EXPECT_TRUE(servicio.obtener_informacion_archivo(*cliente, id).empty());
    EXPECT_EQ(registro().contar(OBTENER), 1u);
}

// Covers failures with no HTTP status. Two cut connections are followed by success on the third
// request, and with no server at all the error is thrown after five attempts, which leaves four
// recorded waits.
TEST_F(PruebaServicioDrive, FalloDeRedSeReintentaSinExtra) {
    const std::string id = entorno.almacen().crear_carpeta("objetivo");
    fallos().cortar_tras_aplicar(OBTENER, 2);
    EXPECT_EQ(ejecutar_con_reintentos(obtener(id))["id"], id);
    EXPECT_EQ(registro().contar(OBTENER), 3u);
    esperar_esperas(esperas.esperas(), 2);

    // Nobody listening: the port of an emulator that was stopped.
    int puerto_libre = 0;
    {
        // Starting and then destroying this emulator yields a port that was just in use and no
        // longer has a listener.
        emulador::EmuladorDrive efimero;
        efimero.iniciar();
        puerto_libre = efimero.puerto();
    }
    // Set before the client and its request are built, so that both are made with the dead address
    // in place.
    setenv("VELMOLARK_GOOGLE_API_URL", ("http://127.0.0.1:" + std::to_string(puerto_libre)).c_str(),
           1);
    GrabadorEsperas propias;
    ClienteDrive sin_servidor(entorno.credenciales(), propias.funcion());
    EXPECT_THROW(
        ejecutar_con_reintentos(preparar_peticion(sin_servidor, "GET", "/files/" + id, {})),
        ErrorRed);
    esperar_esperas(propias.esperas(), 4);
    // The listing swallows the network error and returns an empty list, unlike
    // ejecutar_con_reintentos above.
    EXPECT_TRUE(servicio.listar_archivos_y_carpetas(sin_servidor).empty());
}

// Builds the chain Uno, Dos, Tres and checks the path shown for a folder. The walk goes upwards
// through the parents, while the result reads downwards from the root.
TEST_F(PruebaServicioDrive, MigasDePan) {
    auto& a = entorno.almacen();
    const std::string uno = a.crear_carpeta("Uno");
    const std::string dos = a.crear_carpeta("Dos", uno);
    const std::string tres = a.crear_carpeta("Tres", dos);
    const MigaPan raiz{"root", "Mi unidad"};

    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, "root"), std::vector<MigaPan>{raiz});
    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, ""), std::vector<MigaPan>{raiz});
    // The root, given by name or as an empty id, is answered without contacting the server.
    EXPECT_EQ(registro().total(), 0u);

    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, tres),
              (std::vector<MigaPan>{raiz, {uno, "Uno"}, {dos, "Dos"}, {tres, "Tres"}}));
    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, uno),
              (std::vector<MigaPan>{raiz, {uno, "Uno"}}));

    // An ancestor that cannot be read ends the walk below it.
    a.marcar_ilegible(uno);
    // Uno is missing, but the root still heads the list and the part already read, Dos and Tres,
    // is kept.
    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, tres),
              (std::vector<MigaPan>{raiz, {dos, "Dos"}, {tres, "Tres"}}));
    a.marcar_ilegible(uno, false);
    // The folder itself cannot be read: the root alone.
    a.marcar_ilegible(tres);
    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, tres), std::vector<MigaPan>{raiz});
    a.marcar_ilegible(tres, false);

    // A cycle among parents (Uno inside Tres) ends when a folder comes round again.
    a.forzar_padres(uno, {tres});
    registro().limpiar();
    // From Tres the walk reads Dos and then Uno, whose parent is now Tres again, so it stops with
    // each folder listed once.
    EXPECT_EQ(servicio.obtener_ruta_migas_pan(*cliente, tres),
              (std::vector<MigaPan>{raiz, {uno, "Uno"}, {dos, "Dos"}, {tres, "Tres"}}));
    // An upper bound and not an exact count: three folders need reading, and one more request is
    // tolerated. A walk that missed the cycle would go past it.
    EXPECT_LE(registro().contar(OBTENER), 4u);
}

TEST_F(PruebaServicioDrive, CarpetasPrimeroYNombresSinDistinguirMayusculas) {
    auto& a = entorno.almacen();
    const std::string x = a.crear_carpeta("x");
    // The files are stored before the folders and out of order, so the expected result cannot come
    // from the order of creation.
    for (const char* archivo : {"beta.txt", "A.txt", "alpha", "Beta2"}) {
        a.crear_archivo(archivo, x, "contenido");
    }
    for (const char* carpeta : {"b", "Zeta", "a dir", "Ñandú", "ñame"}) {
        a.crear_carpeta(carpeta, x);
    }
    // Lower case is Unicode-wide: "Ñandú" sorts next to "ñame", after every ASCII name.
    EXPECT_EQ(nombres(servicio.listar_archivos_y_carpetas(*cliente, x)),
              (std::vector<std::string>{"a dir", "b", "Zeta", "ñame", "Ñandú", "A.txt", "alpha",
                                        "beta.txt", "Beta2"}));
    auto carpetas = servicio.listar_solo_carpetas(*cliente, x);
    // "ñame" precedes "Ñandú" because, once both are in lower case, the first difference is m
    // against n. A comparison that kept the case would put the capital Ñ first.
    EXPECT_EQ(nombres(carpetas), (std::vector<std::string>{"a dir", "b", "Zeta", "ñame", "Ñandú"}));
    EXPECT_EQ(claves(carpetas[0]),
              (std::set<std::string>{"id", "name", "mimeType", "modifiedTime", "parents"}));
    auto consulta = registro().de_tipo(LISTAR).back();
    EXPECT_EQ(consulta.parametro("q"), "'" + x +
                                           "' in parents and mimeType='application/"
                                           "vnd.google-apps.folder' and trashed=false");
    // Only the name is needed as order here, since the query already limits the result to folders.
    EXPECT_EQ(consulta.parametro("orderBy"), "name");
}

TEST_F(PruebaServicioDrive, OperacionesDeUnElemento) {
    // No parent is given, so the new folder must end up in the root, as its parents field confirms
    // below.
    auto creada = servicio.crear_carpeta(*cliente, "Nueva");
    ASSERT_TRUE(creada);
    EXPECT_EQ(claves(*creada), (std::set<std::string>{"id", "name", "mimeType", "modifiedTime",
                                                      "webViewLink", "parents"}));
    EXPECT_EQ((*creada)["parents"], json::array({entorno.almacen().id_raiz()}));
    const std::string id = (*creada)["id"];

    const std::string archivo = entorno.almacen().crear_archivo("datos.bin", id, "12345");
    json info = servicio.obtener_informacion_archivo(*cliente, archivo);
    // Sizes arrive as strings: the five bytes of "12345" give "5", not the number 5.
    EXPECT_EQ(info["size"], "5");
    EXPECT_EQ(info["parents"], json::array({id}));
    EXPECT_FALSE(info.contains("md5Checksum"));  // not asked for

    EXPECT_TRUE(servicio.mover_a_papelera(*cliente, archivo));
    EXPECT_TRUE(entorno.almacen().obtener(archivo)->papelera);
    auto trash = registro().de_tipo(emulador::ACTUALIZAR).back();
    // Moving to the trash is an update that sets one field, and the body must hold nothing besides
    // it. The file stays in the store, marked as trashed, while listings leave it out.
    EXPECT_EQ(json::parse(trash.cuerpo), json({{"trashed", true}}));
    EXPECT_TRUE(servicio.listar_elementos_directorio(*cliente, id).empty());
    // Failure is reported as false, with no exception reaching the caller.
    EXPECT_FALSE(servicio.mover_a_papelera(*cliente, "no-existe"));

    fallos().fallar_siguientes(CREAR, 400);
    // A 400 is not retried, so a single injected fault is enough for the call to come back without
    // a folder.
    EXPECT_FALSE(servicio.crear_carpeta(*cliente, "Rechazada"));
}

TEST_F(PruebaServicioDrive, RenuevaElTokenCaducadoEnElEndpointDelEmulador) {
    // The clock is a plain variable that the credentials read through a lambda holding a
    // reference, so the test can move time forward without sleeping. It is declared first because
    // it must outlive them.
    std::int64_t ahora = 1'700'000'000;
    DatosCredencial datos;
    datos.token = "token-viejo";  // unknown to the server: it must not be sent
    datos.refresh_token = entorno.emulador().oauth().agregar_token_refresco();
    datos.token_uri = entorno.emulador().url_token();
    datos.client_id = "cliente";
    datos.client_secret = "secreto";
    // An hour ahead of the test clock, at 1,700,003,600, so the token still counts as valid until
    // the clock is moved.
    datos.expiry = ahora + 3600;
    auto credenciales = std::make_shared<Credenciales>(datos, [&ahora] { return ahora; });
    GrabadorEsperas propias;
    ClienteDrive propio(credenciales, propias.funcion());
    entorno.almacen().crear_carpeta("visible");

    ahora += 3600 - Credenciales::MARGEN_EXPIRACION;  // counts as expired from here
    EXPECT_EQ(servicio.listar_archivos_y_carpetas(propio).size(), 1u);
    auto peticiones = registro().todas();
    // Exactly two requests in this order: the renewal, then the listing that needed it. The old
    // token must not cause a rejected attempt in between.
    ASSERT_EQ(peticiones.size(), 2u);
    EXPECT_EQ(peticiones[0].tipos, unsigned{TOKEN});
    EXPECT_EQ(peticiones[0].estado, 200);
    auto formulario = emulador::leer_formulario(peticiones[0].cuerpo);
    EXPECT_EQ(emulador::valor(formulario, "grant_type"), "refresh_token");
    EXPECT_EQ(emulador::valor(formulario, "refresh_token"), datos.refresh_token);
    const std::string nuevo = credenciales->instantanea().token;
    EXPECT_NE(nuevo, "token-viejo");
    EXPECT_EQ(peticiones[1].cabecera("authorization"), "Bearer " + nuevo);
    EXPECT_EQ(peticiones[1].estado, 200);
    // The new expiry is reckoned from the injected clock; reading the system time would give a
    // different value.
    EXPECT_EQ(credenciales->instantanea().expiry, ahora + 3599);

    // Valid again: no further renewal.
    servicio.listar_archivos_y_carpetas(propio);
    // Still one in total, because the log has not been cleared since the first renewal.
    EXPECT_EQ(registro().contar(TOKEN), 1u);

    // A refused renewal is a failure without an HTTP status: retried without
    // the extra, and no Drive request leaves with a dead token.
    entorno.emulador().oauth().revocar_token_refresco(datos.refresh_token);
    // Two hours are more than the 3599 seconds the renewed token had left, so another renewal is
    // needed, now with a revoked refresh token.
    ahora += 7200;
    registro().limpiar();
    EXPECT_TRUE(servicio.listar_archivos_y_carpetas(propio).empty());
    // Five attempts at the renewal and, with the next assertion, no list request at all.
    EXPECT_EQ(registro().contar(TOKEN), 5u);
    EXPECT_EQ(registro().contar(LISTAR), 0u);
    // The earlier successful calls recorded no waits, so the four found here all belong to the
    // refused renewal.
    esperar_esperas(propias.esperas(), 4);
}

// Checks the decision by itself, without a server or waiting: each row throws a real exception and
// compares the action chosen for it. The tests above show what those decisions amount to in
// requests and waits.
TEST(ClasificarFallo, TablaDeDecisiones) {
    struct Caso {
        const char* que;
        std::function<void()> lanzar;
        AccionReintento esperada;
    };
    // Returns a function that throws when called, not at once. The status is captured by value
    // because the parameter is gone by the time the row runs.
    auto http = [](long estado) { return [estado] { throw ErrorHttp(estado, "{}"); }; };
    // Not every 5xx status is retried: 501 goes straight to the caller, as do 308, 409 and a
    // cancellation. An exception of an unlisted kind, such as the runtime_error for broken JSON,
    // is treated like a network failure.
    const Caso casos[] = {
        {"400", http(400), AccionReintento::Lanzar},
        {"401", http(401), AccionReintento::Lanzar},
        {"403", http(403), AccionReintento::ReintentarConExtra},
        {"404", http(404), AccionReintento::Lanzar},
        {"409", http(409), AccionReintento::Lanzar},
        {"429", http(429), AccionReintento::ReintentarConExtra},
        {"500", http(500), AccionReintento::ReintentarConExtra},
        {"501", http(501), AccionReintento::Lanzar},
        {"502", http(502), AccionReintento::ReintentarConExtra},
        {"503", http(503), AccionReintento::ReintentarConExtra},
        {"504", http(504), AccionReintento::ReintentarConExtra},
        {"308", http(308), AccionReintento::Lanzar},
        {"ErrorRed", [] { throw ErrorRed("sin conexión"); }, AccionReintento::ReintentarSinExtra},
        {"cancelado", [] { throw ErrorCancelado(); }, AccionReintento::Lanzar},
        {"otro fallo", [] { throw std::runtime_error("JSON roto"); },
         AccionReintento::ReintentarSinExtra},
    };
    for (const auto& caso : casos) {
        // Records that the catch block ran. If a row threw nothing, the comparison inside it would
        // be skipped and the row would seem to pass.
        bool lanzado = false;
        try {
            caso.lanzar();
        } catch (const std::exception& e) {
            lanzado = true;
            // The exception is caught by reference, so its concrete type is kept and
            // clasificar_fallo can tell the kinds apart.
            EXPECT_EQ(clasificar_fallo(e), caso.esperada) << caso.que;
        }
        EXPECT_TRUE(lanzado) << caso.que;
    }
}

}  // namespace
