/*
 * Checks the engine's pass over a given list of changed paths, the kind a file watcher reports,
 * against an emulated Drive. Most tests first run a full scan to bring local tree, Drive and cache
 * into step, then change the disk and run again with the touched paths; a run given no paths is
 * the full scan. One EntornoSync holds the local files, the Drive store, the request log and the
 * cache, so successive runs on it build on each other and each table case gets a new one. Results
 * are read from the Drive tree, the logged requests, the cache entries and the messages of the
 * run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/entorno_sync.h"
#include "support/sin_privilegios.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

// A synchronised tree: "local" paired with the Drive folder "Respaldo", after
// one full run.
struct Sincronizado {
    // Already carries id_drive, equal to id_destino, so it can be passed straight to the next run.
    CarpetaSincronizada carpeta;
    std::string id_destino;
};

// The exclusions given here should be the ones the later run uses, or the two runs would see
// different trees. The check on the first run is an EXPECT because ASSERT macros return without a
// value, which a function returning Sincronizado does not allow.
Sincronizado sincronizado(EntornoSync& e, const std::string& exclusiones = "") {
    e.escribir("local/a.txt", "A");
    e.escribir("local/docs/informe.txt", "informe");
    e.escribir("local/docs/anexo.txt", "anexo");
    Sincronizado s;
    s.id_destino = e.almacen().crear_carpeta("Respaldo");
    s.carpeta = e.carpeta("local", "Respaldo");
    s.carpeta.id_drive = s.id_destino;
    EjecucionSync inicial = e.sincronizar({s.carpeta}, {exclusiones});
    EXPECT_TRUE(inicial.completado);
    // The first run sends three files and creates docs. Clearing the log drops those requests, so
    // a later count of 0 uploads means the second run sent nothing.
    e.drive().registro().limpiar();
    return s;
}

// Counts requests, not the folders that result. The Drive tree is compared as a map keyed by path,
// where two folders of the same name would fall into one entry; a folder created twice shows up
// here instead.
std::size_t carpetas_creadas(EntornoSync& e) {
    std::size_t n = 0;
    for (const auto& p : e.drive().registro().de_tipo(TipoPeticion::CREAR)) {
        // The folder MIME type in the request body tells folder creations from other creations.
        if (p.cuerpo.find("application/vnd.google-apps.folder") != std::string::npos) {
            ++n;
        }
    }
    return n;
}

}  // namespace

// Each row changes the disk in its own way and states the whole result: the final tree plus the
// number of uploads and folder creations. The counts matter as much as the tree, since a wasteful
// pass that sends everything again would leave the same tree.
TEST(MotorQuirurgico, CasosDelPaseEnTiempoReal) {
    struct Caso {
        const char* nombre;
        bool espejo;
        // Applied to the initial full run as well as to the real-time one.
        const char* exclusiones;
        // Changes the local tree and returns the paths the watcher reports.
        std::function<std::vector<std::string>(EntornoSync&)> cambiar;
        std::map<std::string, std::string> esperado;  // the whole Drive tree afterwards
        // Uploads of the second run alone, as the log is cleared after the first.
        std::size_t subidas;
        std::size_t carpetas_nuevas;
    };
    // Must match what sincronizado() writes. Keys are relative to the synced folder; a folder's
    // key ends in a slash and its value is empty, a file's value is its content.
    const std::map<std::string, std::string> inicial = {{"a.txt", "A"},
                                                        {"docs/", ""},
                                                        {"docs/anexo.txt", "anexo"},
                                                        {"docs/informe.txt", "informe"}};
    // Builds an expected tree from a copy of inicial: changes are added or overwritten first, then
    // keys are removed. For the mirror rename, adding b.txt with "A" and removing a.txt leaves
    // b.txt, docs/ and its two files.
    auto con = [&](std::map<std::string, std::string> cambios,
                   std::vector<std::string> quitar = {}) {
        auto arbol = inicial;
        for (auto& [k, v] : cambios) {
            arbol[k] = v;
        }
        // Removes exact keys, not whole branches, so a case that deletes docs has to list docs/
        // and both of its files.
        for (auto& k : quitar) {
            arbol.erase(k);
        }
        return arbol;
    };
    const Caso casos[] = {
        {"archivo borrado, espejo", true, "",
         [](EntornoSync& e) {
             fs::remove(e.ruta("local/a.txt"));
             return std::vector<std::string>{e.ruta("local/a.txt")};
         },
         con({}, {"a.txt"}), 0, 0},
        {"archivo borrado, sin espejo", false, "",
         [](EntornoSync& e) {
             // Same deletion as the case above with mirror off: the Drive copy has to stay, so the
             // expected tree is the initial one.
             fs::remove(e.ruta("local/a.txt"));
             return std::vector<std::string>{e.ruta("local/a.txt")};
         },
         inicial, 0, 0},
        {"carpeta borrada, espejo", true, "",
         [](EntornoSync& e) {
             // Reports the folder alone, not the two files that went with it; their Drive copies
             // must disappear all the same.
             fs::remove_all(e.ruta("local/docs"));
             return std::vector<std::string>{e.ruta("local/docs")};
         },
         con({}, {"docs/", "docs/anexo.txt", "docs/informe.txt"}), 0, 0},
        // The watcher reports both paths: Drive's file is moved, nothing is sent.
        {"renombrado, espejo: la copia de Drive se mueve", true, "",
         [](EntornoSync& e) {
             fs::rename(e.ruta("local/a.txt"), e.ruta("local/b.txt"));
             return std::vector<std::string>{e.ruta("local/a.txt"), e.ruta("local/b.txt")};
         },
         con({{"b.txt", "A"}}, {"a.txt"}), 0, 0},
        {"renombrado sin espejo: copia en Drive, el viejo se queda", false, "",
         [](EntornoSync& e) {
             // Without mirror both names remain in Drive with content "A", and the expected upload
             // count is still 0, so b.txt may not be sent from the disk.
             fs::rename(e.ruta("local/a.txt"), e.ruta("local/b.txt"));
             return std::vector<std::string>{e.ruta("local/a.txt"), e.ruta("local/b.txt")};
         },
         con({{"b.txt", "A"}}), 0, 0},
        {"cambio dentro de una carpeta excluida", false, "node_modules",
         [](EntornoSync& e) {
             // The excluded name is a folder two levels above the reported file, so matching the
             // file's own name against the exclusions would not be enough.
             std::string ruta = e.escribir("local/node_modules/pkg/index.js", "x");
             return std::vector<std::string>{ruta};
         },
         inicial, 0, 0},
        {"archivo nuevo varios niveles abajo: cada carpeta se crea una vez", false, "",
         [](EntornoSync& e) {
             // Each new folder is both reported and needed as a parent of the file. Three
             // creations for n1, n2 and n3 show that neither route repeats the other's work.
             std::string ruta = e.escribir("local/n1/n2/n3/hondo.txt", "H");
             return std::vector<std::string>{e.ruta("local/n1"), e.ruta("local/n1/n2"),
                                             e.ruta("local/n1/n2/n3"), ruta};
         },
         con({{"n1/", ""}, {"n1/n2/", ""}, {"n1/n2/n3/", ""}, {"n1/n2/n3/hondo.txt", "H"}}), 1, 3},
        {"solo el archivo hondo reportado: las carpetas que faltan se crean en orden", false, "",
         [](EntornoSync& e) {
             // Neither m1 nor m1/m2 is reported, so the pass has to work out the missing parents
             // from the file's path and create m1 before m2.
             return std::vector<std::string>{e.escribir("local/m1/m2/hondo.txt", "M")};
         },
         con({{"m1/", ""}, {"m1/m2/", ""}, {"m1/m2/hondo.txt", "M"}}), 1, 2},
        {"carpeta nueva vacía", false, "",
         [](EntornoSync& e) { return std::vector<std::string>{e.crear_carpeta("local/vacía")}; },
         con({{"vacía/", ""}}), 0, 1},
        {"otro tamaño con la misma fecha (copia que conserva fechas)", false, "",
         [](EntornoSync& e) {
             const std::string ruta = e.ruta("local/docs/informe.txt");
             // Taken before the write, which changes it, and put back afterwards. The size is then
             // the visible difference (7 bytes against 18), and a comparison by time alone would
             // miss the change.
             const auto fecha = fs::last_write_time(ruta);
             e.escribir("local/docs/informe.txt", "informe más largo");
             fs::last_write_time(ruta, fecha);
             return std::vector<std::string>{ruta};
         },
         con({{"docs/informe.txt", "informe más largo"}}), 1, 0},
        {"contenido cambiado: se escribe sobre la misma copia", false, "",
         [](EntornoSync& e) {
             return std::vector<std::string>{e.escribir("local/docs/informe.txt", "versión 2")};
         },
         con({{"docs/informe.txt", "versión 2"}}), 1, 0},
        {"carpeta con archivos traída de fuera: se sube todo su árbol", false, "",
         [](EntornoSync& e) {
             // The tree is built outside the synced folder and moved in with one rename, so a
             // single path is reported. The pass has to walk it to find three files and three
             // folders.
             e.escribir("fuera/montaje/uno.txt", "1");
             e.escribir("fuera/montaje/d/dos.txt", "2");
             e.escribir("fuera/montaje/d/e/tres.txt", "3");
             fs::rename(e.ruta("fuera/montaje"), e.ruta("local/montaje"));
             return std::vector<std::string>{e.ruta("local/montaje")};
         },
         con({{"montaje/", ""},
              {"montaje/uno.txt", "1"},
              {"montaje/d/", ""},
              {"montaje/d/dos.txt", "2"},
              {"montaje/d/e/", ""},
              {"montaje/d/e/tres.txt", "3"}}),
         3, 3},
        {"carpeta y sus archivos reportados a la vez: cada uno una vez", false, "node_modules",
         [](EntornoSync& e) {
             // The folder is reported twice and its file once, and walking the folder finds the
             // file again; still one upload and one creation are expected. The unreported
             // node_modules inside checks that exclusions also hold during that walk.
             const std::string uno = e.escribir("local/p/uno.txt", "1");
             e.escribir("local/p/node_modules/x.js", "x");
             return std::vector<std::string>{e.ruta("local/p"), uno, e.ruta("local/p")};
         },
         con({{"p/", ""}, {"p/uno.txt", "1"}}), 1, 1},
        {"la carpeta sincronizada entera: solo lo cambiado", false, "",
         [](EntornoSync& e) {
             // Reporting the root makes the pass meet a.txt and the files in docs too. They are
             // unchanged, so the one upload is nuevo.txt.
             e.escribir("local/nuevo.txt", "N");
             return std::vector<std::string>{e.ruta("local")};
         },
         con({{"nuevo.txt", "N"}}), 1, 0},
        {"ruta que solo empieza como la carpeta (local vs localidad)", false, "",
         [](EntornoSync& e) {
             // As plain text this path starts with the synced folder's path, yet it lies outside
             // it. Nothing may reach Drive.
             return std::vector<std::string>{e.escribir("localidad/fuera.txt", "F")};
         },
         inicial, 0, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        Sincronizado s = sincronizado(e, caso.exclusiones);
        std::vector<std::string> rutas = caso.cambiar(e);
        EjecucionSync ejecucion =
            e.sincronizar({s.carpeta}, {caso.exclusiones, caso.espejo, 2, rutas});
        EXPECT_TRUE(ejecucion.completado) << ::testing::PrintToString(ejecucion.mensajes);
        // Shows which pass ran. A full scan could end with the same tree, so the tree alone would
        // not prove that the real-time path was taken.
        EXPECT_EQ(ejecucion.estados.back(),
                  "Actualización quirúrgica finalizada instantáneamente.");
        EXPECT_EQ(e.arbol_drive(s.id_destino), caso.esperado);
        EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), caso.subidas);
        EXPECT_EQ(carpetas_creadas(e), caso.carpetas_nuevas);
    }
}

TEST(MotorQuirurgico, BorradoEnEspejoQuitaLaEntradaDeLaCache) {
    for (bool espejo : {true, false}) {
        EntornoSync e;
        Sincronizado s = sincronizado(e);
        const std::string ruta = e.ruta("local/a.txt");
        fs::remove(ruta);
        EjecucionSync ejecucion = e.sincronizar({s.carpeta}, {"", espejo, 1, {ruta}});
        EXPECT_TRUE(ejecucion.completado);
        e.recargar_cache();
        // With mirror the entry must be gone, without it the entry must stay, since the Drive copy
        // stays too.
        EXPECT_EQ(e.cache().obtener_archivo(ruta).has_value(), !espejo);
        EXPECT_EQ(ejecucion.limpiezas_planificadas, espejo ? 1 : 0);
    }
}

// In mirror mode a folder moved out of the tree goes to the trash with what
// it holds; moved back in later (times kept, as `mv` keeps them), every file
// in it must reach Drive again, not be taken for the trashed copy its old
// cache entry names.
TEST(MotorQuirurgico, CarpetaQueSaleYVuelveEnEspejoVuelveEntera) {
    EntornoSync e;
    e.escribir("local/Fotos/Viaje/a.txt", "contenido a");
    e.escribir("local/Fotos/b.txt", "contenido b");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    ASSERT_TRUE(e.sincronizar({carpeta}, {"", true}).completado);
    ASSERT_EQ(e.arbol_drive(destino), e.arbol_local("local"));

    const std::string fotos = e.ruta("local/Fotos");
    const std::string fuera = e.ruta("fuera");
    fs::rename(fotos, fuera);
    EjecucionSync salida = e.sincronizar({carpeta}, {"", true, 1, {fotos}});
    ASSERT_TRUE(salida.completado);
    // One cleanup for Fotos as a whole, although it holds a subfolder and two files: the move to
    // the trash is planned for the top folder, not item by item.
    ASSERT_EQ(salida.limpiezas_planificadas, 1);
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));

    fs::rename(fuera, fotos);
    EjecucionSync vuelta = e.sincronizar({carpeta}, {"", true, 1, {fotos}});
    ASSERT_TRUE(vuelta.completado);
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
    e.recargar_cache();
    // The tree comparison shows that visible copies exist; this shows that the cache points to
    // them. An entry still naming a trashed id would mislead later runs that rely on it.
    for (const char* archivo : {"local/Fotos/Viaje/a.txt", "local/Fotos/b.txt"}) {
        auto entrada = e.cache().obtener_archivo(e.ruta(archivo));
        ASSERT_TRUE(entrada && entrada->id) << archivo;
        auto elemento = e.almacen().obtener(*entrada->id);
        ASSERT_TRUE(elemento) << archivo;
        EXPECT_FALSE(elemento->papelera) << archivo;
    }
}

// The same when a full scan in mirror mode trashed what went away (watch was
// not running), or found it trashed already by a run killed before it saved
// the cache: the file or folder that comes back with its old times is sent
// again by the real-time pass, and its Drive copy is the visible one.
TEST(MotorQuirurgico, LoQueElEscaneoCompletoTiraVuelveEntero) {
    struct Caso {
        const char* relativa;
        bool ya_en_la_papelera;
    };
    for (const Caso& caso : {Caso{"local/a.txt", false}, Caso{"local/docs", false},
                             Caso{"local/a.txt", true}, Caso{"local/docs", true}}) {
        SCOPED_TRACE(std::string(caso.relativa) + (caso.ya_en_la_papelera ? ", ya tirado" : ""));
        EntornoSync e;
        Sincronizado s = sincronizado(e);
        const std::string ruta = e.ruta(caso.relativa);
        const std::string fuera = e.ruta("fuera");
        fs::rename(ruta, fuera);
        // Trashes the copy directly in the store, behind the engine's back, so the cache still
        // holds the entries while Drive no longer shows the item.
        if (caso.ya_en_la_papelera) {
            const std::string nombre = fs::path(ruta).filename().string();
            emulador::CambiosElemento a_papelera;
            a_papelera.papelera = true;
            e.almacen().actualizar(e.hijos_llamados(s.id_destino, nombre).at(0).id, a_papelera);
        }
        EjecucionSync completa = e.sincronizar({s.carpeta}, {"", true});
        ASSERT_TRUE(completa.completado);
        // An item that is already in the trash leaves nothing to clean up, hence 0. Otherwise it
        // is 1, also for docs with its two files.
        ASSERT_EQ(completa.limpiezas_planificadas, caso.ya_en_la_papelera ? 0 : 1);
        ASSERT_EQ(e.arbol_drive(s.id_destino), e.arbol_local("local"));

        fs::rename(fuera, ruta);
        EjecucionSync vuelta = e.sincronizar({s.carpeta}, {"", true, 1, {ruta}});
        ASSERT_TRUE(vuelta.completado);
        EXPECT_EQ(e.arbol_drive(s.id_destino), e.arbol_local("local"));
    }
}

// A file deleted while a full scan in mirror mode works, after its upload:
// the scan keeps the entry of what it wrote, and the real-time pass the
// watcher starts for the deletion trashes the Drive copy.
TEST(MotorQuirurgico, BorradoDuranteElEscaneoCompletoSeTiraDespues) {
    EntornoSync e;
    e.escribir("local/a.txt", "A");
    e.escribir("local/b.txt", "B");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    const std::string a = e.ruta("local/a.txt");
    OpcionesSync completa("", true, 1);
    completa.preparar = [&](WorkerThread& hilo) {
        // The direct connection runs the slot inside the emit, so a.txt is gone before the scan
        // goes on. A queued one would wait for an event loop and might delete the file only after
        // the scan had ended.
        QObject::connect(
            &hilo, &WorkerThread::elemento_escrito, &hilo,
            [a](const QString&, const QString& ruta) {
                if (ruta.toStdString() == a) {
                    fs::remove(a);
                }
            },
            Qt::DirectConnection);
    };
    ASSERT_TRUE(e.sincronizar({carpeta}, completa).completado);
    // Proves that the slot ran; without the deletion the remaining checks would test nothing.
    ASSERT_FALSE(fs::exists(a));
    EXPECT_TRUE(e.cache().obtener_archivo(a).has_value());

    ASSERT_TRUE(e.sincronizar({carpeta}, {"", true, 1, {a}}).completado);
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
}

TEST(MotorQuirurgico, SinCambiosNoHaceNadaYElMd5EvitaSubirLoMismo) {
    EntornoSync e;
    Sincronizado s = sincronizado(e);
    const std::string ruta = e.ruta("local/a.txt");
    // The path is reported although nothing changed. Zero hashes means that the recorded data was
    // enough to decide, without reading the content.
    EjecucionSync igual = e.sincronizar({s.carpeta}, {"", false, 1, {ruta}});
    EXPECT_TRUE(igual.hay_mensaje("[Al Día] Todos los archivos están sincronizados."));
    EXPECT_EQ(igual.md5_calculados, 0);

    // Touched but not changed: hashed once, only the time is recorded.
    auto antes = e.cache().obtener_archivo(ruta);
    fs::last_write_time(ruta, fs::last_write_time(ruta) + std::chrono::seconds(5));
    EjecucionSync tocado = e.sincronizar({s.carpeta}, {"", false, 1, {ruta}});
    EXPECT_TRUE(tocado.hay_mensaje("[Al Día] Todos los archivos están sincronizados."));
    EXPECT_EQ(tocado.md5_calculados, 1);
    // The log has not been cleared since sincronizado(), so this covers both passes.
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::SUBIDA), 0u);
    auto despues = e.cache().obtener_archivo(ruta);
    ASSERT_TRUE(antes && despues);
    // The new time has to be stored, or the next pass would see a difference again and hash the
    // file once more. The unchanged id shows that the entry still names the same Drive copy.
    EXPECT_NE(despues->mtime, antes->mtime);
    EXPECT_EQ(despues->id, antes->id);
}

TEST(MotorQuirurgico, NombresConComillaYBarraInvertidaSobrescribenLaCopiaExistente) {
    for (const std::string nombre : {"O'Brien.txt", "a\\b.txt", "it's\\'x.txt"}) {
        SCOPED_TRACE(nombre);
        EntornoSync e;
        std::string destino = e.almacen().crear_carpeta("Respaldo");
        // Already in Drive, unknown to the cache: found by name, not duplicated.
        std::string existente = e.almacen().crear_archivo(nombre, destino, "vieja");
        e.almacen().crear_archivo("otro.txt", destino, "no tocar");
        CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
        carpeta.id_drive = destino;
        const std::string ruta = e.escribir("local/" + nombre, "nueva");
        // Records the folder pair but no file. No run has taken place before, so the pass has to
        // look the file up in Drive by name.
        e.cache().actualizar_carpeta(e.ruta("local"), destino);

        EjecucionSync ejecucion = e.sincronizar({carpeta}, {"", false, 1, {ruta}});
        ASSERT_TRUE(ejecucion.completado);
        auto copias = e.hijos_llamados(destino, nombre);
        ASSERT_EQ(copias.size(), 1u);
        EXPECT_EQ(copias[0].id, existente);
        EXPECT_EQ(e.almacen().contenido(existente), "nueva");
        // The overwritten file and otro.txt, nothing else.
        EXPECT_EQ(e.arbol_drive(destino).size(), 2u);
        EXPECT_EQ(ejecucion.archivos, (std::vector<std::string>{"[Tiempo Real] / " + nombre}));

        auto listados = e.drive().registro().de_tipo(TipoPeticion::LISTAR);
        ASSERT_FALSE(listados.empty());
        std::string escapado;
        // Escapes in a single pass, character by character, so the backslash added before a quote
        // is not itself doubled. The name it's\'x.txt becomes it\'s\\\'x.txt. An unescaped quote
        // would end the string early in the Drive query.
        for (char c : nombre) {
            escapado += c == '\\' ? "\\\\" : (c == '\'' ? "\\'" : std::string(1, c));
        }
        EXPECT_EQ(listados.back().parametro("q"),
                  "name='" + escapado + "' and '" + destino + "' in parents and trashed=false");
        auto entrada = e.cache().obtener_archivo(ruta);
        ASSERT_TRUE(entrada);
        EXPECT_EQ(entrada->id, existente);
    }
}

TEST(MotorQuirurgico, ArchivoEnUsoSeDejaParaElSiguienteEscaneo) {
    EntornoSync e;
    Sincronizado s = sincronizado(e);
    const std::string ruta = e.escribir("local/abierto.xlsx", "hoja");
    // No program holds a file exclusively here: one this program cannot read
    // is the file in use.
    EjecucionSync ejecucion;
    {
        // A privileged process can read a file whatever its mode bits say, so privileges are
        // dropped for this block, which has to include the run.
        SinPrivilegiosDeArchivos sin_privilegios;
        cambiar_modo(ruta, 0);
        if (!sin_privilegios.permisos_efectivos()) {
            // GTEST_SKIP returns from the test at once, so the mode is put back first.
            cambiar_modo(ruta, 0644);
            GTEST_SKIP() << "mode bits do not keep this process out of " << ruta;
        }
        ejecucion = e.sincronizar({s.carpeta}, {"", false, 1, {ruta}});
    }
    cambiar_modo(ruta, 0644);
    EXPECT_TRUE(ejecucion.hay_mensaje(
        "[En Uso] Archivo bloqueado por otra aplicación, encolando reintento: abierto.xlsx"));
    // A file in use is not counted as a failure: the pass still ends with the up-to-date message,
    // next to the one about the locked file.
    EXPECT_TRUE(ejecucion.hay_mensaje("[Al Día] Todos los archivos están sincronizados."));
    EXPECT_TRUE(e.hijos_llamados(s.id_destino, "abierto.xlsx").empty());

    // With no paths given this is a full scan. It has to find the file by itself, so the pass
    // before must not have recorded it as synced.
    EjecucionSync completo = e.sincronizar({s.carpeta});
    EXPECT_TRUE(completo.completado);
    auto copia = e.hijos_llamados(s.id_destino, "abierto.xlsx");
    ASSERT_EQ(copia.size(), 1u);
    EXPECT_EQ(e.almacen().contenido(copia[0].id), "hoja");
}

TEST(MotorQuirurgico, PrefijoDeCarpetaConSeparador) {
    // Two sync folders, one a prefix of the other's name: each change lands in its own.
    EntornoSync e;
    e.crear_carpeta("Data");
    e.crear_carpeta("Database");
    std::string id_data = e.almacen().crear_carpeta("Data");
    std::string id_database = e.almacen().crear_carpeta("Database");
    CarpetaSincronizada data = e.carpeta("Data");
    data.id_drive = id_data;
    CarpetaSincronizada database = e.carpeta("Database");
    database.id_drive = id_database;
    std::string en_database = e.escribir("Database/sub/tabla.csv", "1,2");
    // Data comes first in the list and is a textual prefix of Database. Matching without the
    // separator would pick Data and leave base/sub/tabla.csv as the rest of the path.
    EjecucionSync ejecucion = e.sincronizar({data, database}, {"", false, 1, {en_database}});
    EXPECT_TRUE(ejecucion.completado);
    EXPECT_TRUE(e.arbol_drive(id_data).empty());
    EXPECT_EQ(e.arbol_drive(id_database),
              (std::map<std::string, std::string>{{"sub/", ""}, {"sub/tabla.csv", "1,2"}}));
}
