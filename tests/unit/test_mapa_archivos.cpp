// The cache's file map keeps a path as its folder part and its name: every
// way a path could be split, joined back or found under the wrong folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/cache.h"
#include "core/mapa_archivos.h"

namespace fs = std::filesystem;

namespace {

// The same n gives the same entry, so a test can rebuild the expected value instead of storing it.
// The two remainders cover each mix of optional fields: 1 has only an id, 2 has both, 3 has
// neither and 6 has only an md5.
EntradaCache entrada_numero(int n) {
    EntradaCache e;
    // Eighths are exact in a double at this size (n = 1 gives 1700000000.125), so entries can be
    // compared with == without a tolerance.
    e.mtime = 1700000000.0 + n / 8.0;
    e.size = n;
    if (n % 3 != 0) {
        e.id = "id-" + std::to_string(n);
    }
    if (n % 2 == 0) {
        char md5[33];
        // The unsigned product wraps at 32 bits: n = 2 gives 3c6ef362, padded with zeros to 32
        // digits. The 33rd byte of the buffer is for the terminator.
        std::snprintf(md5, sizeof(md5), "%032x", static_cast<unsigned>(n) * 2654435761u);
        e.md5 = std::string(md5);
    }
    return e;
}

// The map's own view of its content, path by path, built by iterating it.
std::map<std::string, EntradaCache> contenido(const MapaArchivos& mapa) {
    std::map<std::string, EntradaCache> todo;
    for (const auto& [ruta, entrada] : mapa) {
        // emplace refuses a key that is already there, so a path the iteration yields twice is
        // reported; a plain assignment would hide it.
        EXPECT_TRUE(todo.emplace(ruta, entrada.a_entrada()).second) << "twice: " << ruta;
    }
    return todo;
}

// Paths that share a beginning, a folder and a file of the same name, names
// that hold the other system's separator, paths with no folder part at all.
const std::vector<std::string> RUTAS_PARECIDAS = {
    "/datos/fotos/a.jpg",
    "/datos/fotos/a.jpg.bak",
    "/datos/fotos2/a.jpg",
    "/datos/fotosa.jpg",
    "/datos/fotos",
    "/datos/fotos/",
    "/datos//fotos/a.jpg",
    "/raíz.txt",
    "/",
    "sin_separador",
    "",
    "/datos/año/ñandú.md",
    "/datos/ano/ñandú.md",
    "/datos/日本語/ファイル.txt",
    "/datos/Fotos/a.jpg",
    "/datos/a\\b.txt",
    "/datos/a/b.txt",
    "C:\\Usuarios\\ana\\doc.txt",
    "C:\\Usuarios\\ana/doc.txt",
    "C:\\Usuarios\\ana\\",
};

}  // namespace

TEST(MapaArchivos, RutasParecidasGuardanCadaUnaLaSuya) {
    MapaArchivos mapa;
    for (std::size_t i = 0; i < RUTAS_PARECIDAS.size(); ++i) {
        // The position in the list becomes the entry's content, so a path that lands on another's
        // slot shows up as the wrong number.
        mapa[RUTAS_PARECIDAS[i]] = entrada_numero(static_cast<int>(i));
    }
    ASSERT_EQ(mapa.size(), RUTAS_PARECIDAS.size());
    std::map<std::string, EntradaCache> esperado;
    for (std::size_t i = 0; i < RUTAS_PARECIDAS.size(); ++i) {
        const std::string& ruta = RUTAS_PARECIDAS[i];
        const EntradaAlmacenada* encontrada = mapa.buscar(ruta);
        // buscar gives a null pointer for an absent path, so the test has to stop here before the
        // pointer is used.
        ASSERT_TRUE(encontrada) << ruta;
        EXPECT_EQ(encontrada->a_entrada(), entrada_numero(static_cast<int>(i))) << ruta;
        esperado[ruta] = entrada_numero(static_cast<int>(i));
    }
    EXPECT_EQ(contenido(mapa), esperado);
    // Near misses of stored paths: another case, a cut name, a cut folder, no leading separator,
    // one separator too many. erase must report false for them, and the size check at the end, 19
    // of 20, shows that they removed nothing.
    for (const char* ausente : {"/datos/fotos/A.jpg", "/datos/fotos/a", "/datos/foto/a.jpg",
                                "datos/fotos/a.jpg", "/datos/fotos/a.jpg/", "C:", "/raíz"}) {
        EXPECT_FALSE(mapa.buscar(ausente)) << ausente;
        EXPECT_FALSE(mapa.erase(ausente)) << ausente;
    }

    // Removing one leaves its neighbours with the same folder or name alone.
    EXPECT_TRUE(mapa.erase("/datos/fotos/a.jpg"));
    EXPECT_FALSE(mapa.buscar("/datos/fotos/a.jpg"));
    EXPECT_TRUE(mapa.buscar("/datos/fotos/a.jpg.bak"));
    EXPECT_TRUE(mapa.buscar("/datos/fotos2/a.jpg"));
    EXPECT_TRUE(mapa.buscar("/datos//fotos/a.jpg"));
    EXPECT_EQ(mapa.size(), RUTAS_PARECIDAS.size() - 1);
}

// Random additions, replacements and removals against a plain map, with names
// long enough that the removed ones are compacted away several times and the
// table grows and shifts its slots back on removal.
TEST(MapaArchivos, ComoUnMapaCorrienteBajoAltasBajasYCambios) {
    // A fixed seed, and a generator whose sequence the standard defines, repeat the same steps on
    // every run, so the step number in a failure message is enough to find it again.
    std::mt19937 azar(20261218);
    MapaArchivos mapa;
    std::map<std::string, EntradaCache> referencia;
    // There are 40 * 900 = 36000 possible paths for 60000 steps, so paths do come back and get
    // replaced, removed and found. The filler length, 150 to 199, depends on the file number
    // alone; otherwise the same pair of numbers would not give the same path again.
    auto ruta_al_azar = [&azar]() {
        const int carpeta = static_cast<int>(azar() % 40);
        const int archivo = static_cast<int>(azar() % 900);
        return "/home/usuario/Documentos/carpeta_" + std::to_string(carpeta) + "/" +
               std::string(150 + archivo % 50, 'x') + "_" + std::to_string(archivo) + ".dat";
    };
    for (int paso = 0; paso < 60000; ++paso) {
        const std::string ruta = ruta_al_azar();
        // Two of the four outcomes add, one removes and one looks up, so the map tends to grow
        // while removals keep opening gaps in it.
        switch (azar() % 4) {
            case 0:
            case 1: {
                const EntradaCache e = entrada_numero(paso);
                mapa.insert_or_assign(ruta, e);
                referencia[ruta] = e;
                break;
            }
            case 2:
                // Both containers erase inside this check, which keeps them in step; the plain
                // map's count of 1 or 0 is turned into the bool that the other returns.
                EXPECT_EQ(mapa.erase(ruta), referencia.erase(ruta) == 1) << paso;
                break;
            default: {
                const EntradaAlmacenada* encontrada = mapa.buscar(ruta);
                auto it = referencia.find(ruta);
                ASSERT_EQ(encontrada != nullptr, it != referencia.end()) << paso;
                if (encontrada) {
                    EXPECT_EQ(encontrada->a_entrada(), it->second) << paso;
                }
            }
        }
        // True at steps 14999, 29999, 44999 and 59999. Comparing the whole content is too slow for
        // each step, while the lookups above check single paths in between.
        if (paso % 15000 == 14999) {
            ASSERT_EQ(mapa.size(), referencia.size());
            ASSERT_EQ(contenido(mapa), referencia) << paso;
        }
    }
    // Everything out, then in again: nothing left behind by the removals.
    for (const auto& [ruta, e] : referencia) {
        EXPECT_TRUE(mapa.erase(ruta));
    }
    EXPECT_TRUE(mapa.empty());
    // empty() alone could be true while the iteration still yields removed entries, so both are
    // checked.
    EXPECT_TRUE(contenido(mapa).empty());
    for (const auto& [ruta, e] : referencia) {
        mapa[ruta] = e;
    }
    EXPECT_EQ(contenido(mapa), referencia);
}

TEST(MapaArchivos, NombreMayorQueUnBloqueEntreNombresCortos) {
    MapaArchivos mapa;
    // The name is 307200 characters long. The first map puts it between two short names, and all
    // three are read only after the last insertion, so text that was overwritten or left dangling
    // by a later one would show.
    const std::string enorme = "/d/" + std::string(300 * 1024, 'n');
    mapa["/d/antes"] = entrada_numero(1);
    mapa[enorme] = entrada_numero(2);
    mapa["/d/después"] = entrada_numero(3);
    EXPECT_EQ(mapa.buscar("/d/antes")->a_entrada(), entrada_numero(1));
    EXPECT_EQ(mapa.buscar(enorme)->a_entrada(), entrada_numero(2));
    EXPECT_EQ(mapa.buscar("/d/después")->a_entrada(), entrada_numero(3));
    // Here the huge name is the first thing stored, with no earlier text in the map, and a short
    // name has to fit in after it.
    MapaArchivos solo;
    solo[enorme] = entrada_numero(4);
    solo["/d/corto"] = entrada_numero(5);
    EXPECT_EQ(solo.buscar(enorme)->a_entrada(), entrada_numero(4));
    EXPECT_EQ(solo.buscar("/d/corto")->a_entrada(), entrada_numero(5));
}

TEST(MapaArchivos, CopiaYTrasladoSonIndependientes) {
    MapaArchivos original;
    for (int i = 0; i < 3000; ++i) {
        // The remainder spreads the 3000 files over seven folders, /c0 to /c6, so many entries
        // share a folder part. Number 0 is "/c0/archivo 0", the one erased from the copy below.
        original["/c" + std::to_string(i % 7) + "/archivo " + std::to_string(i)] =
            entrada_numero(i);
    }
    MapaArchivos copia = original;
    EXPECT_TRUE(copia == original);
    copia.erase("/c0/archivo 0");
    copia["/nuevo"] = entrada_numero(1);
    // The copy has lost one path and gained another; the original must show neither change, which
    // fails if the two share storage.
    EXPECT_TRUE(original.buscar("/c0/archivo 0"));
    EXPECT_FALSE(original.buscar("/nuevo"));
    EXPECT_FALSE(copia == original);

    MapaArchivos trasladado = std::move(copia);
    EXPECT_TRUE(trasladado.buscar("/nuevo"));
    // 3000 entries, less the one erased, plus "/nuevo".
    EXPECT_EQ(trasladado.size(), 3000u);
    EXPECT_TRUE(copia.empty());  // NOLINT: a moved-from map is empty and usable
    copia["/otra"] = entrada_numero(2);
    EXPECT_EQ(copia.size(), 1u);
    // The target still holds "/c0/archivo 0" and lacks "/nuevo", so the assignment has to replace
    // the old content and not merge into it.
    original = trasladado;
    EXPECT_TRUE(original == trasladado);
}

// Through the cache: moving and forgetting below a folder touch exactly what
// lies at or below it, whatever shares its beginning, and a save and a fresh
// load give back every path as it was.
TEST(MapaArchivos, MoverYOlvidarBajoUnaCarpetaYGuardarYCargar) {
    // The process id keeps test processes running at the same time out of each other's folder;
    // remove_all then clears what an earlier run with the same id may have left.
    const fs::path dir =
        fs::temp_directory_path() / ("velmolark_mapa_archivos_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string archivos = (dir / "sync_cache.json").string();
    const std::string carpetas = (dir / "sync_folders.json").string();
    {
        GestorCache cache(archivos, carpetas);
        int n = 0;
        for (const char* ruta :
             {"/r/año/a.txt", "/r/año/sub/ñ.txt", "/r/año", "/r/años/b.txt", "/r/año.txt",
              "/r/año 2026/ya.txt", "/r/raíz.txt", "/suelto.txt"}) {
            // n is raised before use, so the entries are numbered 1 to 8 in list order; the checks
            // below recognise each file by that number after its path has changed.
            cache.actualizar_archivo(ruta, entrada_numero(++n));
        }
        // Only entries 1, 2 and 3 lie at or below "/r/año". Six paths begin with that text, so a
        // comparison that ignores the separator would also move "/r/años/b.txt", "/r/año.txt" and
        // "/r/año 2026/ya.txt".
        EXPECT_EQ(cache.mover_bajo_ruta("/r/año", "/r/año 2026"), 3u);
        EXPECT_EQ(cache.obtener_archivo("/r/año 2026/a.txt"), entrada_numero(1));
        EXPECT_EQ(cache.obtener_archivo("/r/año 2026/sub/ñ.txt"), entrada_numero(2));
        EXPECT_EQ(cache.obtener_archivo("/r/año 2026"), entrada_numero(3));
        // The target folder already had this file, and the move must leave it in place beside the
        // new arrivals.
        EXPECT_EQ(cache.obtener_archivo("/r/año 2026/ya.txt"), entrada_numero(6));
        EXPECT_FALSE(cache.obtener_archivo("/r/año/a.txt"));
        EXPECT_FALSE(cache.obtener_archivo("/r/año"));
        for (const char* quieto : {"/r/años/b.txt", "/r/año.txt", "/r/raíz.txt", "/suelto.txt"}) {
            EXPECT_TRUE(cache.obtener_archivo(quieto)) << quieto;
        }
        // The three moved entries and "ya.txt" go, which leaves 4 of the 8.
        EXPECT_EQ(cache.olvidar_bajo_ruta("/r/año 2026"), 4u);
        EXPECT_EQ(cache.cantidad_archivos(), 4u);
        // The old folder name is used again after the move and must be stored and saved like a new
        // one.
        cache.actualizar_archivo("/r/año/otra vez.txt", entrada_numero(9));
        EXPECT_TRUE(cache.guardar_todo());
    }
    const std::map<std::string, EntradaCache> esperado = {
        {"/r/años/b.txt", entrada_numero(4)},
        {"/r/año.txt", entrada_numero(5)},
        {"/r/raíz.txt", entrada_numero(7)},
        {"/suelto.txt", entrada_numero(8)},
        {"/r/año/otra vez.txt", entrada_numero(9)}};
    // The file is read directly first, then through a new cache, so a failure shows whether the
    // stored map or the cache on top of it is wrong.
    EXPECT_EQ(contenido(cargar_mapa_archivos(archivos)), esperado);
    GestorCache recargada(archivos, carpetas);
    for (const auto& [ruta, e] : esperado) {
        EXPECT_EQ(recargada.obtener_archivo(ruta), e) << ruta;
    }
    fs::remove_all(dir);
}

// A file written before the map kept paths apart loads whole, and is written
// back as the same object.
TEST(MapaArchivos, ArchivoYaGuardadoCargaYSeReescribeIgual) {
    const fs::path dir =
        fs::temp_directory_path() / ("velmolark_mapa_formato_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string ruta = (dir / "sync_cache.json").string();
    // In a raw string the doubled backslashes reach the file as JSON escapes, so the key is
    // C:\Datos\x.txt once parsed. A null id or md5 has to load as an absent value.
    const std::string guardado =
        R"({"/home/ana/Fotos/año/ñandú.jpg": {"mtime": 1700000000.123456789, "size": 10, )"
        R"("id": "1AbC", "md5": "0123456789abcdef0123456789abcdef"}, "/raíz.txt": {"mtime": )"
        R"(1.5, "size": 0, "id": null, "md5": null}, "C:\\Datos\\x.txt": {"mtime": 2.0, )"
        R"("size": 3, "id": "w", "md5": null}, "/home/ana/Fotos/año": {"mtime": 3.0, "size": 4, )"
        R"("id": "z", "md5": "ffffffffffffffffffffffffffffffff"}})";
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // load below opens it.
    std::ofstream(ruta, std::ios::binary) << guardado;
    const MapaArchivos mapa = cargar_mapa_archivos(ruta);
    ASSERT_EQ(mapa.size(), 4u);
    EXPECT_EQ(mapa.buscar("/home/ana/Fotos/año/ñandú.jpg")->a_entrada(),
              (EntradaCache{1700000000.123456789, 10, std::string("1AbC"),
                            std::string("0123456789abcdef0123456789abcdef")}));
    EXPECT_EQ(mapa.buscar("C:\\Datos\\x.txt")->a_entrada(),
              (EntradaCache{2.0, 3, std::string("w"), std::nullopt}));
    const std::string reescrita = (dir / "otra.json").string();
    ASSERT_TRUE(guardar_mapa_archivos(reescrita, mapa));
    std::ifstream leida(reescrita, std::ios::binary);
    // Comparing parsed values ignores key order and spacing, which may differ, but still catches a
    // lost path, a changed null or an mtime that lost digits.
    EXPECT_EQ(nlohmann::json::parse(leida), nlohmann::json::parse(guardado));
    fs::remove_all(dir);
}
