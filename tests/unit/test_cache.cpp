/*
 * Exercises the cache kept in two JSON files, one mapping local files to time, size, id and
 * digest, the other mapping folders to ids. Tests build a GestorCache over a fresh temporary
 * folder, change it in memory, save, and read the result back as raw text, through another JSON
 * parser or through a second GestorCache. Others damage the files, make saves and purges fail, or
 * kill a child process in the middle of a save. The last ones cover how a CarpetaSincronizada is
 * read from JSON, picks its destination rule and gets its name.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/cache.h"
#include "core/models.h"
#include "support/registro_guardado.h"

namespace fs = std::filesystem;

namespace {

// A folder for one test, empty at creation and deleted with the object. The pid keeps apart test
// processes that run at the same time, the counter separates objects within one process, and the
// first remove_all clears what an earlier process with the same pid may have left.
class CarpetaTemporal {
  public:
    CarpetaTemporal() {
        ruta_ = fs::temp_directory_path() / ("velmolark_cache_" + std::to_string(::getpid()) + "_" +
                                             std::to_string(contador_++));
        fs::remove_all(ruta_);
        fs::create_directories(ruta_);
    }
    ~CarpetaTemporal() { fs::remove_all(ruta_); }
    std::string archivo(const std::string& nombre) const { return (ruta_ / nombre).string(); }
    const fs::path& ruta() const { return ruta_; }

  private:
    static inline int contador_ = 0;
    fs::path ruta_;
};

// Reads in binary, so comparisons see the exact bytes; a missing file gives an empty string.
std::string leer(const std::string& ruta) {
    std::ifstream entrada(ruta, std::ios::binary);
    std::stringstream ss;
    ss << entrada.rdbuf();
    return ss.str();
}

void escribir(const std::string& ruta, const std::string& contenido) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(ruta, std::ios::binary) << contenido;
}

// Gives the same map for the same arguments, so equality can be checked after a reload. Dividing
// by 7 yields many times with no short decimal form, which only an exact number format brings
// back. The marker goes into keys and ids, so maps with different markers have no key in common.
MapaArchivos mapa_de_prueba(int cantidad, const std::string& marca) {
    MapaArchivos mapa;
    for (int i = 0; i < cantidad; ++i) {
        EntradaCache e;
        e.mtime = 1700000000.0 + i / 7.0;
        e.size = i * 13;
        e.id = "id_" + marca + std::to_string(i);
        // The letter cycles from a to f, for example b for i = 7, so each digest is 32 valid
        // hexadecimal digits.
        e.md5 = std::string(32, 'a' + (i % 6));
        mapa["/datos/carpeta " + marca + "/archivo_" + std::to_string(i) + ".bin"] = e;
    }
    return mapa;
}

}  // namespace

TEST(Cache, PrimerInicioSinArchivosYPrimerGuardado) {
    CarpetaTemporal tmp;
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    EXPECT_EQ(cache.cantidad_archivos(), 0u);
    EXPECT_EQ(cache.cantidad_carpetas(), 0u);
    // Loading must not create the file; that is left to the save.
    EXPECT_FALSE(fs::exists(tmp.archivo("sync_cache.json")));
    cache.guardar_todo();
    EXPECT_EQ(leer(tmp.archivo("sync_cache.json")), "{}");
    EXPECT_EQ(leer(tmp.archivo("sync_folders.json")), "{}");
}

TEST(Cache, AmbosArchivosIdaYVueltaConRutasNoAsciiYMtimeExacto) {
    CarpetaTemporal tmp;
    const std::string ruta_archivo = "/home/usuario/Fotos año/niño \"comillas\" \\ barra/é.jpg";
    const std::string ruta_carpeta = "/home/usuario/Fotos año/Ñandú";
    EntradaCache entrada;
    entrada.mtime = 1733412345.123456789;  // every digit of the double matters
    // 5 GiB, more than 32 bits can hold.
    entrada.size = 5368709120LL;
    entrada.id = "1AbC-dEf_";
    entrada.md5 = "0123456789abcdef0123456789abcdef";
    EntradaCache sin_id;
    // The sum is 0.30000000000000004 as a double, so a writer that rounds to fewer digits would
    // fail the equality below.
    sin_id.mtime = 0.1 + 0.2;
    sin_id.size = 0;
    {
        // The scope ends this instance before the files are read, so nothing checked below can
        // come from its memory.
        GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
        cache.actualizar_archivo(ruta_archivo, entrada);
        // A whole number of seconds must still be written as a float, as the is_number_float check
        // below demands.
        cache.actualizar_archivo("/x/entero", EntradaCache{1700000000.0, 1, std::string("i"), {}});
        cache.actualizar_archivo("/x/sin_id", sin_id);
        cache.actualizar_carpeta(ruta_carpeta, "carpetaId");
        cache.guardar_todo();
    }

    const std::string texto = leer(tmp.archivo("sync_cache.json"));
    // The layout is fixed as well as the values: a single line, a blank after colons and commas,
    // and non-ASCII letters written as they are.
    EXPECT_EQ(texto.find('\n'), std::string::npos);
    EXPECT_NE(texto.find("año"), std::string::npos) << "non-ASCII must be written unescaped";
    EXPECT_EQ(texto.find("\\u"), std::string::npos);
    EXPECT_NE(texto.find("\": {\"mtime\": "), std::string::npos);
    EXPECT_NE(texto.find(", \"size\": "), std::string::npos);
    EXPECT_NE(leer(tmp.archivo("sync_folders.json")).find("Ñandú"), std::string::npos);

    // Any JSON reader sees the same values.
    auto documento = nlohmann::json::parse(texto);
    EXPECT_EQ(documento[ruta_archivo]["mtime"].get<double>(), entrada.mtime);
    EXPECT_TRUE(documento["/x/entero"]["mtime"].is_number_float());
    EXPECT_TRUE(documento["/x/sin_id"]["id"].is_null());
    EXPECT_TRUE(documento["/x/sin_id"]["md5"].is_null());

    GestorCache recargada(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    ASSERT_TRUE(recargada.obtener_archivo(ruta_archivo));
    EXPECT_EQ(*recargada.obtener_archivo(ruta_archivo), entrada);
    EXPECT_EQ(recargada.obtener_archivo("/x/sin_id")->mtime, 0.1 + 0.2);
    EXPECT_EQ(recargada.obtener_id_carpeta(ruta_carpeta).value_or(""), "carpetaId");
    // The temporary file of the save must have been renamed away.
    EXPECT_FALSE(fs::exists(tmp.archivo("sync_cache.json.tmp")));
}

TEST(Cache, EntradasDeVersionesAnterioresSinId) {
    CarpetaTemporal tmp;
    // The id key is absent here, unlike the null that the current writer stores; both have to read
    // as having no id.
    escribir(tmp.archivo("c.json"), R"({"/a": {"mtime": 12.5, "size": 3, "md5": null}})");
    MapaArchivos mapa = cargar_mapa_archivos(tmp.archivo("c.json"));
    ASSERT_EQ(mapa.count("/a"), 1u);
    EXPECT_FALSE(mapa["/a"].tiene_id());
    EXPECT_EQ(mapa["/a"].size, 3);
    EXPECT_EQ(mapa["/a"].mtime, 12.5);
}

TEST(Cache, IdsLargosYMd5Irregulares) {
    CarpetaTemporal tmp;
    const std::string id_largo(300, 'x');
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    // An id is opaque and kept as given, whether it has 300 characters or none. A digest is
    // normalised instead: upper-case letters are lowered, and a text that is no digest is dropped
    // while its entry stays.
    cache.actualizar_archivo(
        "/largo", EntradaCache{1.5, 2, id_largo, std::string("ABCDEF0123456789abcdef0123456789")});
    cache.actualizar_archivo("/raro",
                             EntradaCache{1.5, 2, std::string(""), std::string("no-es-un-md5")});
    cache.guardar_todo();
    GestorCache recargada(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    EntradaCache largo = *recargada.obtener_archivo("/largo");
    EXPECT_EQ(largo.id.value_or(""), id_largo);
    EXPECT_EQ(largo.md5.value_or(""), "abcdef0123456789abcdef0123456789")
        << "digests are lower case";
    EntradaCache raro = *recargada.obtener_archivo("/raro");
    EXPECT_EQ(raro.id.value_or("?"), "") << "an empty id is still an id";
    EXPECT_FALSE(raro.md5) << "an unusable digest is only a re-hash later";
}

TEST(Cache, ArchivosDanadosODeFormaIncorrectaCarganVacios) {
    struct Caso {
        const char* nombre;
        const char* contenido;  // nullptr: no file at all
    };
    const Caso casos[] = {
        {"ausente", nullptr},
        {"vacío", ""},
        {"no es JSON", "esto no es json"},
        {"truncado", R"({"/a": {"mtime": 1.5, "size": 3, "id": "x")"},
        {"lista", R"([1, 2, 3])"},
        {"texto suelto", R"("hola")"},
    };
    // The same damage goes into both files, and each kind gives an empty cache instead of an
    // error. In the truncated row not even the entry that had begun is kept.
    for (const auto& caso : casos) {
        CarpetaTemporal tmp;
        if (caso.contenido) {
            escribir(tmp.archivo("sync_cache.json"), caso.contenido);
            escribir(tmp.archivo("sync_folders.json"), caso.contenido);
        }
        GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
        EXPECT_EQ(cache.cantidad_archivos(), 0u) << caso.nombre;
        EXPECT_EQ(cache.cantidad_carpetas(), 0u) << caso.nombre;
        // The next save replaces the damaged file.
        cache.actualizar_archivo("/b", EntradaCache{});
        cache.guardar_todo();
        EXPECT_EQ(cargar_mapa_archivos(tmp.archivo("sync_cache.json")).size(), 1u) << caso.nombre;
    }
}

// One entry of the wrong shape costs that entry alone: the others load with
// their exact values, and the count of left-out entries is reported once.
TEST(Cache, EntradaMalaSeDescartaSolaYSeAvisaUnaVez) {
    // The sizes probe the edge of a signed 64-bit integer: 9223372036854775808 is one past the
    // largest and is refused, while the good entry below holds 9223372036854775807 and must load.
    // The nested values check that skipping a bad entry ends at its own closing bracket, so that
    // /b after it is still read.
    const char* const malas[] = {
        R"({"mtime": 1.5, "size": true})",
        R"({"mtime": 1.5, "size": 1e19})",
        R"({"mtime": 1.5, "size": 18446744073709551615})",
        R"({"mtime": 1.5, "size": 9223372036854775808})",
        R"({"mtime": 1.5, "size": -1})",
        R"({"mtime": 1.5, "size": 2.5})",
        R"({"mtime": "ayer", "size": 3})",
        R"({"size": 3})",
        R"({"mtime": 1.5})",
        R"({"mtime": 1.5, "size": 3, "id": 7})",
        R"({"mtime": 1.5, "size": 3, "md5": ["a"]})",
        R"({"mtime": {"x": 1}, "size": 3})",
        R"({"mtime": 1.5, "size": {"a": [1, {"b": 2}]}})",
        R"(5)",
        R"(null)",
        R"("texto")",
        R"([1, [2], {"mtime": 1.5, "size": 3}])",
    };
    const std::string buena_a = R"({"mtime": 1733412345.123456789, "size": 9223372036854775807, )"
                                R"("id": "ida", "md5": null})";
    // Unusual but accepted: a whole number as time, a size written 4096.0 and an unknown nested
    // key. The bad digest costs only the digest, whereas a size of 2.5 above costs the entry.
    const std::string buena_b = R"({"mtime": 2, "size": 4096.0, "md5": "no-es-un-md5", )"
                                R"("otra": {"ignorada": [1, 2]}})";
    for (const char* mala : malas) {
        CarpetaTemporal tmp;
        // The bad entry sits between the two good ones, so the check covers what precedes it and
        // what follows it.
        escribir(tmp.archivo("c.json"),
                 "{\"/a\": " + buena_a + ", \"/mala\": " + mala + ", \"/b\": " + buena_b + "}");
        std::size_t descartadas = 0;
        MapaArchivos mapa = cargar_mapa_archivos(tmp.archivo("c.json"), &descartadas);
        EXPECT_EQ(descartadas, 1u) << mala;
        ASSERT_EQ(mapa.size(), 2u) << mala;
        EXPECT_EQ(mapa["/a"].mtime, 1733412345.123456789);
        EXPECT_EQ(mapa["/a"].size, std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(mapa["/a"].a_entrada().id, std::optional<std::string>("ida"));
        EXPECT_EQ(mapa["/b"].size, 4096);
        EXPECT_FALSE(mapa["/b"].tiene_md5());
    }

    CarpetaTemporal tmp;
    // Two entries are bad in each file: /x and /y here, /b and /c among the folders. The notice
    // joins one sentence per file, files first, and taking it empties it.
    escribir(tmp.archivo("sync_cache.json"),
             R"({"/x": {"mtime": 1, "size": true}, "/y": 3, "/z": {"mtime": 1, "size": 1}})");
    escribir(tmp.archivo("sync_folders.json"), R"({"/a": "id1", "/b": 7, "/c": {"d": "e"}})");
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    EXPECT_EQ(cache.cantidad_archivos(), 1u);
    EXPECT_EQ(cache.obtener_id_carpeta("/a"), std::optional<std::string>("id1"));
    EXPECT_EQ(cache.cantidad_carpetas(), 1u);
    EXPECT_EQ(cache.tomar_aviso_carga(), "[Caché] Se descartaron 2 entradas no válidas de " +
                                             tmp.archivo("sync_cache.json") +
                                             ". [Caché] Se descartaron 2 entradas no válidas de " +
                                             tmp.archivo("sync_folders.json") + ".");
    EXPECT_EQ(cache.tomar_aviso_carga(), "") << "said once";
}

TEST(Cache, OperacionesDelMapa) {
    CarpetaTemporal tmp;
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    EntradaCache a{1.0, 10, std::string("id1"), std::string("md5")};
    cache.actualizar_archivo("/a", a);
    // Has neither id nor digest, so a merge that kept id1 from the old record would show up in the
    // comparison.
    EntradaCache b{2.0, 20, std::nullopt, std::nullopt};
    cache.actualizar_archivo("/a", b);  // replaced whole
    EXPECT_EQ(*cache.obtener_archivo("/a"), b);
    EXPECT_FALSE(cache.obtener_archivo("/A")) << "keys are exact and case-sensitive";
    // Removal hands back the value it took out; a second removal of the same key gives nothing.
    EXPECT_EQ(*cache.eliminar_archivo("/a"), b);
    EXPECT_FALSE(cache.eliminar_archivo("/a"));
    cache.actualizar_carpeta("/d", "x");
    EXPECT_EQ(cache.eliminar_carpeta("/d").value_or(""), "x");
    EXPECT_FALSE(cache.obtener_id_carpeta("/d"));
    // Nothing reaches the disk except through a save.
    EXPECT_FALSE(fs::exists(tmp.archivo("sync_cache.json")));
}

// A folder that moved takes its entries along: those at or below it, not
// those of a folder whose name only starts the same way.
TEST(Cache, MoverBajoRutaLlevaArchivosYCarpetas) {
    // The paths need not exist: missing files load as an empty cache, and this test never saves.
    GestorCache cache("/nonexistent/c.json", "/nonexistent/f.json");
    const EntradaCache e{1.5, 10, std::string("id-a"), std::string(32, 'a')};
    for (const char* ruta : {"/d/fotos/a.jpg", "/d/fotos/sub/b.jpg", "/d/fotos2/c.jpg"}) {
        cache.actualizar_archivo(ruta, e);
    }
    cache.actualizar_carpeta("/d/fotos", "F");
    cache.actualizar_carpeta("/d/fotos/sub", "S");
    cache.actualizar_carpeta("/d/fotos2", "F2");
    // Four entries move: a.jpg and sub/b.jpg, plus the folders fotos and sub. The name fotos2
    // starts the same way but has no separator after fotos, so it stays.
    EXPECT_EQ(cache.mover_bajo_ruta("/d/fotos", "/e/imagenes"), 4u);
    EXPECT_EQ(cache.obtener_archivo("/e/imagenes/a.jpg"), e);
    EXPECT_EQ(cache.obtener_archivo("/e/imagenes/sub/b.jpg"), e);
    EXPECT_EQ(cache.obtener_id_carpeta("/e/imagenes"), "F");
    EXPECT_EQ(cache.obtener_id_carpeta("/e/imagenes/sub"), "S");
    EXPECT_FALSE(cache.obtener_archivo("/d/fotos/a.jpg"));
    EXPECT_FALSE(cache.obtener_id_carpeta("/d/fotos"));
    EXPECT_TRUE(cache.obtener_archivo("/d/fotos2/c.jpg"));
    EXPECT_EQ(cache.obtener_id_carpeta("/d/fotos2"), "F2");
    // The totals are as before, which shows that entries were moved and not copied.
    EXPECT_EQ(cache.cantidad_archivos(), 3u);
    EXPECT_EQ(cache.cantidad_carpetas(), 3u);
}

TEST(Cache, LimpiarMemoriaDejaDosObjetosVacios) {
    CarpetaTemporal tmp;
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    cache.actualizar_archivo("/a", EntradaCache{1.0, 1, std::nullopt, std::nullopt});
    cache.actualizar_carpeta("/d", "x");
    cache.guardar_todo();
    // No save follows this call: clearing the memory must itself rewrite both files as empty
    // objects.
    cache.limpiar_memoria();
    EXPECT_EQ(cache.cantidad_archivos(), 0u);
    EXPECT_EQ(leer(tmp.archivo("sync_cache.json")), "{}");
    EXPECT_EQ(leer(tmp.archivo("sync_folders.json")), "{}");
}

TEST(Cache, PurgaBorraSoloElMapaDeArchivos) {
    CarpetaTemporal tmp;
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    cache.actualizar_archivo("/a", EntradaCache{});
    cache.actualizar_carpeta("/d", "x");
    cache.guardar_todo();
    // Drops the file map from disk and from memory but leaves the folder ids alone. A file that is
    // already gone counts as success.
    EXPECT_TRUE(cache.purgar_cache_archivos());
    EXPECT_FALSE(fs::exists(tmp.archivo("sync_cache.json")));
    EXPECT_EQ(cache.cantidad_archivos(), 0u);
    EXPECT_EQ(cache.obtener_id_carpeta("/d").value_or(""), "x");
    EXPECT_TRUE(cache.purgar_cache_archivos()) << "purging twice is not a failure";
}

TEST(Cache, PurgaFallidaNoTocaNada) {
    CarpetaTemporal tmp;
    // Something that cannot be deleted as a file stands where the cache file is.
    fs::create_directories(tmp.ruta() / "sync_cache.json" / "dentro");
    // The directory loads as an empty cache, so the one entry added next shows whether a failed
    // purge leaves the memory alone.
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    cache.actualizar_archivo("/a", EntradaCache{1.0, 2, std::string("id"), std::nullopt});
    EXPECT_FALSE(cache.purgar_cache_archivos());
    EXPECT_EQ(cache.cantidad_archivos(), 1u) << "a failed purge keeps the entries";
    EXPECT_TRUE(fs::is_directory(tmp.ruta() / "sync_cache.json" / "dentro"));
}

TEST(Cache, GuardadoFallidoDejaElArchivoAnteriorYNingunTmp) {
    CarpetaTemporal tmp;
    // A target that cannot be replaced: the rename fails after the .tmp was written.
    fs::create_directories(tmp.ruta() / "ocupado" / "dentro");
    // A failed save has to report false, keep what stood at the target and remove its own
    // temporary file.
    EXPECT_FALSE(guardar_mapa_archivos(tmp.archivo("ocupado"), mapa_de_prueba(3, "a")));
    EXPECT_TRUE(fs::is_directory(tmp.ruta() / "ocupado" / "dentro"));
    EXPECT_FALSE(fs::exists(tmp.archivo("ocupado.tmp")));
    // A folder that does not exist: nothing can be written at all.
    EXPECT_FALSE(guardar_mapa_carpetas(tmp.archivo("no/existe.json"), {{"/a", "b"}}));
}

TEST(Cache, GuardadoDuraderoDeAmbosArchivos) {
    CarpetaTemporal tmp;
    GestorCache cache(tmp.archivo("sync_cache.json"), tmp.archivo("sync_folders.json"));
    cache.actualizar_archivo("/a", EntradaCache{1.5, 2, std::string("id"), std::nullopt});
    cache.actualizar_carpeta("/d", "x");
    // Has to exist before the save whose steps it is asked for below.
    RegistroGuardado registro;
    cache.guardar_todo();
    // The steps for the file map come first and those for the folders are appended, so the order
    // of the two saves is fixed along with the steps of each.
    std::vector<std::string> esperados =
        RegistroGuardado::esperados(tmp.archivo("sync_cache.json"));
    for (const auto& paso : RegistroGuardado::esperados(tmp.archivo("sync_folders.json"))) {
        esperados.push_back(paso);
    }
    EXPECT_EQ(registro.pasos(), esperados);
}

// Each round starts from the old map on disk, lets a child process begin to save the new one and
// kills it at a random moment. What can be loaded afterwards must equal one map or the other
// entirely; a mixture or an empty result fails the test.
TEST(Cache, GuardadoSobreviveAUnProcesoMatadoEnCualquierInstante) {
    CarpetaTemporal tmp;
    const std::string ruta = tmp.archivo("sync_cache.json");
    // The maps differ in keys and in size, so a loaded file can match only one of them, and
    // thousands of entries make the save last long enough to be interrupted.
    const MapaArchivos viejo = mapa_de_prueba(20000, "viejo");
    const MapaArchivos nuevo = mapa_de_prueba(25000, "nuevo");

    // Puts a file in place, so that the timed save replaces an existing one as the saves in the
    // rounds do.
    ASSERT_TRUE(guardar_mapa_archivos(ruta, nuevo));
    auto inicio = std::chrono::steady_clock::now();
    ASSERT_TRUE(guardar_mapa_archivos(ruta, viejo));
    auto duracion = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - inicio)
                        .count();

    std::mt19937 azar(12345);
    // Delays in microseconds, from 0 to a quarter past the measured time plus 100. A save that
    // took 20000 gives a range of 0 to 25100, so kills can fall before, during and after the
    // replacement.
    std::uniform_int_distribution<long> instante(0, duracion + duracion / 4 + 100);
    int viejos = 0;
    int nuevos = 0;
    int a_medias = 0;
    for (int ronda = 0; ronda < 40; ++ronda) {
        ASSERT_TRUE(guardar_mapa_archivos(ruta, viejo));
        int aviso[2];
        ASSERT_EQ(::pipe(aviso), 0);
        pid_t hijo = ::fork();
        ASSERT_GE(hijo, 0);
        // The child must leave through _exit: if it went on with the test, it would delete the
        // shared folder and report results of its own.
        if (hijo == 0) {
            // The clock starts when the save does, not when a slow fork ends.
            char listo = 1;
            (void)!::write(aviso[1], &listo, 1);
            guardar_mapa_archivos(ruta, nuevo);
            ::_exit(0);
        }
        ::close(aviso[1]);
        char listo = 0;
        // Blocks until the child has sent its byte. As the parent has closed its own write end, a
        // child that dies early makes read return 0 and fail here instead of hanging.
        ASSERT_EQ(::read(aviso[0], &listo, 1), 1);
        ::close(aviso[0]);
        ::usleep(static_cast<useconds_t>(instante(azar)));
        ::kill(hijo, SIGKILL);
        // The child is reaped before the folder is examined, so it can no longer be writing there.
        int estado = 0;
        ::waitpid(hijo, &estado, 0);
        // A save cut short leaves its temporary file behind.
        if (fs::exists(ruta + ".tmp")) {
            // Counts this round alone, since the save of the old map at the start of a round
            // leaves no .tmp behind.
            ++a_medias;
        }

        MapaArchivos leido = cargar_mapa_archivos(ruta);
        // The comparison covers whole maps, exact times included, so a single lost or altered
        // entry lands in the last branch.
        if (leido == viejo) {
            ++viejos;
        } else if (leido == nuevo) {
            ++nuevos;
        } else {
            FAIL() << "round " << ronda << ": torn file with " << leido.size() << " entries";
        }
    }
    // A leftover .tmp from a killed save is gone after the next successful one.
    ASSERT_TRUE(guardar_mapa_archivos(ruta, viejo));
    EXPECT_FALSE(fs::exists(ruta + ".tmp"));
    EXPECT_EQ(viejos + nuevos, 40);
    // Otherwise the rounds above tested nothing.
    EXPECT_GT(a_medias, 0) << viejos << " old, " << nuevos << " new";
}

TEST(CarpetaSincronizada, LecturaConClavesAntiguasYValoresVacios) {
    auto antigua = nlohmann::ordered_json::parse(
        R"({"ruta_local": "/home/u/Docs", "nombre_drive": "Docs Drive", "id_drive": null,
            "extra": 1})");
    // The older keys ruta_local and nombre_drive fill local and drive, a missing provider becomes
    // google_drive, and a null id becomes an empty string.
    CarpetaSincronizada carpeta = CarpetaSincronizada::desde_json(antigua);
    EXPECT_EQ(carpeta.local, "/home/u/Docs");
    EXPECT_EQ(carpeta.drive, "Docs Drive");
    EXPECT_EQ(carpeta.proveedor, "google_drive");
    EXPECT_TRUE(carpeta.id_drive.empty());

    // Writing uses the current key names, so a record read with the old ones is converted by its
    // next save; an empty parent id goes out as null.
    auto guardada = carpeta.a_json();
    EXPECT_EQ(guardada["local"], "/home/u/Docs");
    EXPECT_EQ(guardada["drive"], "Docs Drive");
    EXPECT_FALSE(guardada.contains("ruta_local"));
    EXPECT_EQ(guardada["extra"], 1) << "unknown keys survive a round trip";
    EXPECT_TRUE(guardada["id_padre_drive"].is_null());

    auto actual = nlohmann::ordered_json::parse(
        R"({"local": "/a", "ruta_local": "/viejo", "drive": "", "proveedor": "dropbox"})");
    CarpetaSincronizada nueva = CarpetaSincronizada::desde_json(actual);
    EXPECT_EQ(nueva.local, "/a") << "the current key wins over the older one";
    EXPECT_EQ(nueva.proveedor, "dropbox");
}

TEST(CarpetaSincronizada, ReglasDeDestino) {
    using R = CarpetaSincronizada::ReglaDestino;
    struct Caso {
        const char* id_drive;
        const char* id_padre;
        R regla;
    };
    // A parent id wins whenever there is one, even next to a folder id. Without it a folder id,
    // root included, names the folder itself, and with neither the folder is searched for by name.
    const Caso casos[] = {
        {"abc", "", R::CarpetaExacta},        {"root", "", R::CarpetaExacta},
        {"", "padre", R::SubcarpetaDelPadre}, {"abc", "padre", R::SubcarpetaDelPadre},
        {"", "", R::BuscarPorNombre},
    };
    for (const auto& caso : casos) {
        CarpetaSincronizada c;
        c.id_drive = caso.id_drive;
        c.id_padre_drive = caso.id_padre;
        EXPECT_EQ(c.regla_destino(), caso.regla) << caso.id_drive << "|" << caso.id_padre;
    }
}

TEST(CarpetaSincronizada, NuevaEntrada) {
    // Both the doubled and the trailing slash have to go: the drive name is the last part of the
    // path, Año, and with the final slash kept there would be nothing after it.
    CarpetaSincronizada c = CarpetaSincronizada::nueva("/home/u/Proyectos//Año/");
    EXPECT_EQ(c.local, "/home/u/Proyectos/Año");
    EXPECT_EQ(c.drive, "Año");
    EXPECT_EQ(c.ruta_drive_visual, "Mi unidad / Año");
}
