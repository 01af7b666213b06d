/*
 * Runs whole syncs against an emulated Google Drive and checks what they leave behind. A test
 * writes local files, seeds the emulated store or the cache where it needs earlier state, and
 * calls `sincronizar`, which hands back the signals, messages and planned counts of that run. The
 * outcome is then read from three places: the tree in the store, the log of requests, and the
 * cache. The request log adds up until `limpiar()`, so a test that counts requests clears it just
 * before the run it measures. State passes from one run to the next through the cache, and
 * `recargar_cache()` makes the next step depend on what was written to disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "support/entorno_sync.h"
#include "utils/estado_archivo.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

// The local folder "local" paired with a fresh Drive folder "Respaldo".
struct Par {
    // Carries the destination by id, so a run does not have to find "Respaldo" by name.
    CarpetaSincronizada carpeta;
    // Same value as `carpeta.id_drive`. When it is the alias "root", lookups in the store need
    // `id_raiz()` instead.
    std::string id_destino;
};

// An empty `destino_id` makes a new "Respaldo" folder in the store; any other value is used as it
// stands and nothing is created on Drive. The local folder is made here so that it exists whatever
// the test writes afterwards.
Par preparar_par(EntornoSync& e, const std::string& destino_id = "") {
    Par par;
    e.crear_carpeta("local");
    par.id_destino = destino_id.empty() ? e.almacen().crear_carpeta("Respaldo") : destino_id;
    par.carpeta = e.carpeta("local", "Respaldo");
    par.carpeta.id_drive = par.id_destino;
    return par;
}

// Counts requests, not files: a resumable upload adds two, one to open the session and one for its
// content. The cast lets callers compare with plain int literals.
int contar_subidas(EntornoSync& e) {
    return static_cast<int>(e.drive().registro().contar(TipoPeticion::SUBIDA));
}

}  // namespace

// Three runs over the same tree: one that sends everything, one with nothing to do, and one that
// has to rebuild a lost cache. Each run starts from what the one before left on Drive.
TEST(MotorEscaneo, PrimeraSubidaLuegoNadaQueHacerYCachePerdidaSoloHashea) {
    EntornoSync e;
    e.escribir("local/a.txt", "contenido a");
    // An empty file is still a file: it must reach Drive and get an MD5 in the cache like the
    // others.
    e.escribir("local/vacío.bin", "");
    e.escribir("local/sub/año/ñandú.md", "# hola");
    e.escribir("local/sub/b.txt", "bbb");
    // This file and `borrador.tmp` are not named in `exclusiones`, yet the scan must leave them
    // out. With the contents of `node_modules` and `.git` dropped by the exclusion text, 4 of the
    // 8 files written remain.
    e.escribir("local/desktop.ini", "[.ShellClassInfo]");
    e.escribir("local/borrador.tmp", "temporal");
    e.escribir("local/node_modules/pkg/index.js", "module.exports = 1;");
    e.escribir("local/sub/.git/HEAD", "ref: refs/heads/main");
    // Holds no file, so it adds nothing to the count of 4, but the folder itself must appear on
    // Drive.
    e.crear_carpeta("local/vacía");
    // Found by name anywhere in Drive (the third destination rule): created.
    CarpetaSincronizada carpeta = e.carpeta("local", "Copia de local");
    const std::string exclusiones = ".git, node_modules";

    EjecucionSync primera = e.sincronizar({carpeta}, {exclusiones});
    ASSERT_TRUE(primera.completado) << ::testing::PrintToString(primera.mensajes);
    EXPECT_TRUE(primera.hay_mensaje("[Escaneo Local] Estructura escaneada: 4 archivos."));
    EXPECT_EQ(primera.archivos.size(), 4u);
    EXPECT_EQ(primera.progreso.back(), 100);

    // Exactly one match is needed before `destino[0]` is used; two would mean the run made the
    // destination twice.
    auto destino = e.almacen().buscar_por_nombre("Copia de local");
    ASSERT_EQ(destino.size(), 1u);
    // Keys ending in "/" are folders and have empty content. The whole map is compared, so an
    // excluded file that slipped through would fail the test as surely as a missing one.
    std::map<std::string, std::string> esperado = {
        {"a.txt", "contenido a"},       {"vacío.bin", ""},    {"sub/", ""},  {"sub/año/", ""},
        {"sub/año/ñandú.md", "# hola"}, {"sub/b.txt", "bbb"}, {"vacía/", ""}};
    EXPECT_EQ(e.arbol_drive(destino[0].id), esperado);
    for (const char* archivo : {"a.txt", "vacío.bin", "sub/año/ñandú.md", "sub/b.txt"}) {
        auto entrada = e.cache().obtener_archivo(e.ruta(std::string("local/") + archivo));
        ASSERT_TRUE(entrada) << archivo;
        // The cached id must be that of the item really at this path, since later runs rely on the
        // entry to recognise the file.
        EXPECT_EQ(entrada->id, e.id_por_ruta(destino[0].id, archivo));
        EXPECT_TRUE(entrada->md5) << archivo;
    }

    // Unchanged tree, complete cache: one listing per folder, nothing hashed or sent.
    e.recargar_cache();
    e.drive().registro().limpiar();
    EjecucionSync segunda = e.sincronizar({carpeta}, {exclusiones});
    EXPECT_TRUE(segunda.completado);
    EXPECT_EQ(segunda.md5_calculados, 0);
    EXPECT_EQ(contar_subidas(e), 0);
    EXPECT_EQ(segunda.subidas_planificadas + segunda.limpiezas_planificadas, 0);
    // Five listings in all: four fit the root of the tree plus `sub`, `sub/año` and `vacía`, and
    // one more is spent on the destination. A rise here means that a folder is being listed twice
    // or an excluded one visited.
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::LISTAR), 1u /* destination */ + 4u);
    EXPECT_EQ(segunda.progreso.back(), 100);
    EXPECT_EQ(segunda.estados.back(), "¡Estructura 100% sincronizada y al día!");

    // Cache lost: every file with a counterpart is hashed once, none is sent.
    fs::remove(fs::path(e.dir_datos()) / "sync_cache.json");
    // Reloading after the removal drops the entries still held in memory; without it the third run
    // would not start with an empty cache.
    e.recargar_cache();
    e.drive().registro().limpiar();
    EjecucionSync tercera = e.sincronizar({carpeta}, {exclusiones});
    EXPECT_TRUE(tercera.completado);
    // One hash for each of the 4 files. The MD5s match those on Drive, which is enough to pair the
    // files again without sending them.
    EXPECT_EQ(tercera.md5_calculados, 4);
    EXPECT_EQ(contar_subidas(e), 0);
    EXPECT_EQ(e.arbol_drive(destino[0].id), esperado);
    e.recargar_cache();
    EXPECT_EQ(e.cache().cantidad_archivos(), 4u);
}

// With pages of 1,000 items, 50 of the 1,050 files fall on the second page. An engine that read
// only the first would take those 50 for missing and upload them again.
TEST(MotorEscaneo, CarpetaDeMasDeMilElementosYaEnDriveNoSeDuplica) {
    // More than one page of the engine's listing (1,000 items).
    constexpr int CANTIDAD = 1050;
    EntornoSync e;
    Par par = preparar_par(e);
    std::vector<std::string> rutas;
    for (int i = 0; i < CANTIDAD; ++i) {
        // Starting at 10000 keeps the numbers at five digits, from `archivo_10000.txt` to
        // `archivo_11049.txt`, so name order and creation order agree.
        const std::string nombre = "archivo_" + std::to_string(10000 + i) + ".txt";
        const std::string contenido = "contenido " + std::to_string(i);
        rutas.push_back(e.escribir("local/" + nombre, contenido));
        // Placed straight in the store, so no cache entry links it to the local file: the first
        // run has to pair the two by name and content.
        e.almacen().crear_archivo(nombre, par.id_destino, contenido);
    }
    e.drive().registro().limpiar();
    EjecucionSync completo = e.sincronizar({par.carpeta});
    ASSERT_TRUE(completo.completado);
    EXPECT_EQ(completo.subidas_planificadas + completo.limpiezas_planificadas, 0);
    EXPECT_EQ(contar_subidas(e), 0);
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::CREAR), 0u);
    EXPECT_EQ(e.arbol_drive(par.id_destino).size(), static_cast<std::size_t>(CANTIDAD));
    // Files that were already on Drive must be cached too, though none was sent; the real-time run
    // below finds them known because of this.
    EXPECT_EQ(e.cache().cantidad_archivos(), static_cast<std::size_t>(CANTIDAD));

    // The watcher reports every file again: each is known, none goes out.
    e.drive().registro().limpiar();
    // The non-empty path list is what turns this into a pass over reported files instead of a full
    // scan; the 3 is the number of workers.
    EjecucionSync tiempo_real = e.sincronizar({par.carpeta}, {"", false, 3, rutas});
    ASSERT_TRUE(tiempo_real.completado);
    EXPECT_TRUE(tiempo_real.hay_mensaje("[Al Día] Todos los archivos están sincronizados."));
    EXPECT_EQ(contar_subidas(e), 0);
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::CREAR), 0u);
    EXPECT_EQ(e.arbol_drive(par.id_destino).size(), static_cast<std::size_t>(CANTIDAD));
}

// Each case seeds local files, Drive and sometimes the cache, then runs once and compares the
// resulting tree and the number of clean-ups planned.
TEST(MotorEscaneo, EstadosRemotosYModoEspejo) {
    struct Caso {
        const char* nombre;
        bool espejo;
        bool en_raiz;
        const char* exclusiones;
        // Runs before the sync and receives the real id of the destination, also when that is the
        // Drive root.
        std::function<void(EntornoSync&, const std::string& destino)> preparar;
        // Relative path → content of what Drive holds afterwards below the destination
        // (only the names the case is about).
        std::map<std::string, std::string> esperado;
        // Planned moves to the Drive trash, duplicates included; uploads do not count here.
        int limpiezas;
    };
    auto archivo = [](EntornoSync& e, const std::string& padre, const std::string& nombre,
                      const std::string& datos) {
        e.almacen().crear_archivo(nombre, padre, datos);
    };
    const Caso casos[] = {
        {"sin espejo: lo borrado en local se queda; el duplicado se va",
         false,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/a.txt", "A");
             archivo(e, d, "a.txt", "A");
             // Second item with the same name in the same folder, which Drive allows. It is the
             // one clean-up expected even without mirror mode, and the copy holding "A" must be
             // the survivor.
             archivo(e, d, "a.txt", "copia vieja");
             archivo(e, d, "viejo.txt", "ya no existe en local");
         },
         {{"a.txt", "A"}, {"viejo.txt", "ya no existe en local"}},
         1},
        {"espejo: archivo sin par a la papelera, carpeta ajena se queda, carpeta conocida no",
         true,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/a.txt", "A");
             archivo(e, d, "viejo.txt", "x");
             e.almacen().crear_carpeta("ajena", d);
             std::string conocida = e.almacen().crear_carpeta("conocida", d);
             // The cache entry is the only thing that sets this folder apart from `ajena`: neither
             // exists locally, but this one is known to the cache. The 2 clean-ups are `viejo.txt`
             // and `conocida`.
             e.cache().actualizar_carpeta(e.ruta("local/conocida"), conocida);
         },
         {{"a.txt", "A"}, {"ajena/", ""}},
         2},
        {"espejo en la raíz: nada se borra por faltar, los duplicados sí",
         true,
         true,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/a.txt", "A");
             archivo(e, d, "a.txt", "A");
             archivo(e, d, "a.txt", "A");
             // Has no local counterpart and would go to the trash in any other mirrored folder; at
             // the root it must stay, so the single clean-up is the duplicate `a.txt`.
             archivo(e, d, "de otro programa.txt", "x");
         },
         {{"a.txt", "A"}, {"de otro programa.txt", "x"}},
         1},
        {"mayúsculas distintas son nombres distintos (espejo)",
         true,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/Foto.jpg", "nueva");
             // Differs from the local name only in case, so it counts as a file without a
             // counterpart: mirror mode trashes it and `Foto.jpg` is uploaded as a new item.
             archivo(e, d, "foto.jpg", "vieja");
         },
         {{"Foto.jpg", "nueva"}},
         1},
        {"mayúsculas distintas sin espejo: las dos quedan",
         false,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/Foto.jpg", "nueva");
             archivo(e, d, "foto.jpg", "vieja");
         },
         {{"Foto.jpg", "nueva"}, {"foto.jpg", "vieja"}},
         0},
        {"excluido en local con par en Drive: a la papelera en espejo",
         true,
         false,
         "*.log",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/a.txt", "A");
             e.escribir("local/x.log", "registro");
             // An excluded file counts as absent locally, so mirror mode removes its Drive copy
             // although the contents are equal.
             archivo(e, d, "x.log", "registro");
         },
         {{"a.txt", "A"}},
         1},
        {"par sin md5Checksum: se sube encima",
         false,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/doc.txt", "texto local");
             // Created without content, so the item has no MD5 to compare and the local text must
             // be sent. One `doc.txt` with no clean-up shows that the existing item was updated,
             // not joined by a second one.
             emulador::DatosNuevoElemento sin_contenido;
             sin_contenido.nombre = "doc.txt";
             sin_contenido.mime = "text/plain";
             sin_contenido.padres = {d};
             e.almacen().crear(sin_contenido);
         },
         {{"doc.txt", "texto local"}},
         0},
        {"carpeta local y archivo de Drive con el mismo nombre",
         false,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             e.escribir("local/docs/informe.txt", "I");
             // A file cannot serve as the counterpart of a folder: the engine must create a `docs`
             // folder beside it and leave the file alone.
             archivo(e, d, "docs", "un archivo llamado docs");
         },
         {{"docs", "un archivo llamado docs"}, {"docs/", ""}, {"docs/informe.txt", "I"}},
         0},
        {"otro tamaño con la fecha que la caché recuerda: se sube encima",
         false,
         false,
         "",
         [&](EntornoSync& e, const std::string& d) {
             // A copy that keeps times (cp -p, tar, rsync -t) over a synced file.
             const std::string ruta = e.escribir("local/a.txt", "contenido nuevo y más largo");
             const std::string id = e.almacen().crear_archivo("a.txt", d, "viejo");
             EntradaCache entrada;
             // The entry agrees with the local file on time and with the Drive copy on id and MD5.
             // Only the size gives the change away: 5 bytes for "viejo" against 28 on disk.
             // Comparing times alone would reuse the old MD5, find it equal to Drive's and skip
             // the upload.
             entrada.mtime = leer_estado_archivo(ruta)->mtime;
             entrada.size = 5;
             entrada.id = id;
             entrada.md5 = e.hijos_llamados(d, "a.txt")[0].md5;
             e.cache().actualizar_archivo(ruta, entrada);
         },
         {{"a.txt", "contenido nuevo y más largo"}},
         0},
        {"nada que sincronizar tras las exclusiones, ni en espejo",
         true,
         false,
         "*.bak",
         [&](EntornoSync& e, const std::string& d) {
             // The only local file is excluded, so the scan ends up empty. Mirror mode must not
             // read that as "everything was deleted": `remoto.txt` stays and no clean-up is
             // planned.
             e.escribir("local/solo.bak", "b");
             archivo(e, d, "remoto.txt", "r");
         },
         {{"remoto.txt", "r"}},
         0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A new environment for each case, so that no cache entry or Drive item carries over to
        // the next.
        EntornoSync e;
        Par par = preparar_par(e, caso.en_raiz ? "root" : "");
        // The configured folder keeps the alias "root", while seeding and reading the store need
        // the real id.
        const std::string destino = caso.en_raiz ? e.almacen().id_raiz() : par.id_destino;
        caso.preparar(e, destino);
        EjecucionSync ejecucion = e.sincronizar({par.carpeta}, {caso.exclusiones, caso.espejo});
        EXPECT_TRUE(ejecucion.completado);
        EXPECT_EQ(ejecucion.limpiezas_planificadas, caso.limpiezas);
        auto arbol = e.arbol_drive(destino);
        EXPECT_EQ(arbol, caso.esperado);
    }
}

// 5242880 is 5 × 1024 × 1024: a file of exactly that size still goes in one request, and one byte
// more switches to a resumable session.
TEST(MotorEscaneo, LimiteDeCincoMiBEnUnaPeticionOReanudable) {
    struct Caso {
        std::int64_t tamano;
        const char* tipo_subida;
        std::size_t peticiones;
    };
    const Caso casos[] = {
        {5242880, "multipart", 1},
        // One byte more: the session is opened, then the content goes in one chunk.
        {5242881, "resumable", 2},
    };
    for (const auto& caso : casos) {
        EntornoSync e;
        Par par = preparar_par(e);
        e.escribir("local/grande.bin", std::string(static_cast<std::size_t>(caso.tamano), 'g'));
        e.drive().registro().limpiar();
        EjecucionSync ejecucion = e.sincronizar({par.carpeta});
        ASSERT_TRUE(ejecucion.completado);
        auto subidas = e.drive().registro().de_tipo(TipoPeticion::SUBIDA);
        // Stops the case if the count is wrong, because `subidas[0]` is read next. In the
        // resumable case that first request is the one that opens the session.
        ASSERT_EQ(subidas.size(), caso.peticiones) << caso.tamano;
        EXPECT_EQ(subidas[0].parametro("uploadType"), caso.tipo_subida);
        EXPECT_EQ(subidas[0].parametro("fields"), "id, name, size, md5Checksum, modifiedTime");
        auto copia = e.hijos_llamados(par.id_destino, "grande.bin");
        ASSERT_EQ(copia.size(), 1u);
        EXPECT_EQ(copia[0].tamano, caso.tamano);
        auto entrada = e.cache().obtener_archivo(e.ruta("local/grande.bin"));
        ASSERT_TRUE(entrada);
        // The cached MD5 must equal the one Drive holds for the copy; otherwise the next run would
        // see a difference where there is none.
        EXPECT_EQ(entrada->md5, copia[0].md5);
    }
}

TEST(MotorEscaneo, OrdenDeLasSenales) {
    EntornoSync e;
    Par par = preparar_par(e);
    e.escribir("local/uno.txt", "1");
    e.escribir("local/dos.txt", "22");
    e.almacen().crear_archivo("huérfano.txt", par.id_destino, "h");
    // The whole plan first: uploads sent while planning goes on return when
    // they return, before or after the transfer phase's status line
    // (`MotorConcurrencia.SubirDuranteLaPlanificacionDaLoMismoQuePlanificarAntes`
    // holds that the outcome is the same).
    OpcionesSync opciones("", true, 1);
    opciones.preparar = [](WorkerThread& w) {
        w.establecer_subidas_durante_planificacion(false);
        // A second passes between readings: no counter update is held back.
        auto segundos = std::make_shared<double>(0.0);
        // Returns 1, 2, 3 and so on, one per reading. The lambda shares ownership of the counter,
        // which must outlive `preparar` because the engine reads the clock during the run.
        w.establecer_reloj([segundos] { return *segundos += 1.0; });
    };
    EjecucionSync ejecucion = e.sincronizar({par.carpeta}, opciones);

    // The velocity line depends on the clock: leave it out of the sequence.
    std::vector<std::string> senales;
    // The other signals keep their relative order, so the exact comparison below still holds.
    for (const auto& s : ejecucion.senales) {
        if (s != "velocidad_transferencia") {
            senales.push_back(s);
        }
    }
    // The three numbers in `estadisticas` are items done, items in total and bytes sent. The total
    // goes from 2 to 3 once the clean-up is planned; the clean-up adds no bytes, `dos.txt` adds 2
    // and `uno.txt` 1. Progress is truncated: 1 of 3 gives 33 and 2 of 3 gives 66.
    const std::vector<std::string> esperadas = {
        "estado_general: Conectando con Google Drive...",
        "estado_general: Analizando árbol de archivos local...",
        "mensaje: [Escaneo Local] Estructura escaneada: 2 archivos.",
        "estadisticas: 0 2 0",
        "estado_general: Comparando estructura con Google Drive...",
        "estado_general: Sincronizando: 2 subidas y 1 limpiezas (Hilos: x1)",
        // The trash move is submitted first, and one worker takes tasks in order.
        "estadisticas: 1 3 0",
        "progreso: 33",
        "archivo_actual: [Limpieza] Movido a la papelera de Drive: huérfano.txt",
        "estadisticas: 2 3 2",
        "progreso: 66",
        "archivo_actual: Mi unidad / Respaldo / dos.txt",
        "estadisticas: 3 3 3",
        "progreso: 100",
        "archivo_actual: Mi unidad / Respaldo / uno.txt",
        "notificacion: Sincronización finalizada: 3 elementos procesados.",
        "estado_general: ¡Estructura 100% sincronizada y al día!",
        "completado: true",
    };
    EXPECT_EQ(senales, esperadas);
    EXPECT_EQ(ejecucion.veces_completado, 1);
}

// The engine speaks the chosen language: a run in English writes its status
// lines, log lines and notice in English, none in Spanish.
TEST(MotorEscaneo, LasLineasDelMotorSiguenElIdioma) {
    EntornoSync e;
    Par par = preparar_par(e);
    e.escribir("local/uno.txt", "1");
    e.almacen().crear_archivo("huérfano.txt", par.id_destino, "h");
    ASSERT_TRUE(establecer_idioma_global("en"));
    EjecucionSync ejecucion = e.sincronizar({par.carpeta}, {"", true, 1});
    // The language is global to the process, so it is put back right after the run, before the
    // checks; tests that compare Spanish lines would fail otherwise.
    establecer_idioma_global("es");

    EXPECT_TRUE(ejecucion.hay_mensaje("[Local Scan] Tree scanned: 1 files."));
    const std::vector<std::string> esperadas = {
        "estado_general: Connecting to Google Drive...",
        "estado_general: Reading the local folder tree...",
        "estado_general: Comparing with Google Drive...",
        "estado_general: Syncing: 1 uploads and 1 clean-ups (Workers: x1)",
        "archivo_actual: [Clean-up] Moved to the Drive trash: huérfano.txt",
        "notificacion: Sync finished: 2 items processed.",
        "estado_general: Everything is synced and up to date!",
    };
    // Checks only that each line is present, not its position; the order is held by
    // `OrdenDeLasSenales`.
    for (const std::string& esperada : esperadas) {
        EXPECT_NE(std::find(ejecucion.senales.begin(), ejecucion.senales.end(), esperada),
                  ejecucion.senales.end())
            << esperada;
    }
    for (const std::string& senal : ejecucion.senales) {
        // Fragments, so that "Sincroniz" catches both "Sincronizando" and "Sincronización". None
        // of them occurs in the file and folder names used here, which appear in signals
        // untranslated.
        for (const char* palabra : {"Sincroniz", "Analizando", "Conectando", "Comparando",
                                    "papelera", "archivos", "Estructura", "elementos"}) {
            EXPECT_EQ(senal.find(palabra), std::string::npos) << senal;
        }
    }
}

TEST(MotorEscaneo, FallosQueTerminanLaEjecucion) {
    {
        EntornoSync e;
        EjecucionSync sin_carpetas = e.sincronizar({});
        EXPECT_FALSE(sin_carpetas.completado);
        // The full list is compared: with no folders the run ends before it announces any
        // connection to Drive.
        EXPECT_EQ(sin_carpetas.senales,
                  (std::vector<std::string>{
                      "mensaje: [Configuración] No hay carpetas configuradas para sincronizar.",
                      "completado: false"}));
    }
    {
        EntornoSync e;
        Par par = preparar_par(e);
        e.escribir("local/a.txt", "A");
        OpcionesSync opciones;
        opciones.preparar = [](WorkerThread& w) {
            // A null result stands for having no usable account. The run must give up with this
            // one message and without a single request reaching the emulator.
            w.establecer_fuente_credenciales([] { return nullptr; });
        };
        EjecucionSync sin_cuenta = e.sincronizar({par.carpeta}, opciones);
        EXPECT_FALSE(sin_cuenta.completado);
        EXPECT_EQ(sin_cuenta.mensajes,
                  (std::vector<std::string>{"[Auth] No fue posible autenticar con Google Drive. "
                                            "Revisa tu conexión o sesión."}));
        EXPECT_EQ(e.drive().registro().total(), 0u);
    }
    {
        // The destination folder cannot be made: the run ends through the
        // failure path, and the cache is not saved.
        EntornoSync e;
        e.escribir("local/a.txt", "A");
        // The next listing is answered with HTTP 400. The folder "Nueva" has no id set, so the run
        // needs Drive to settle its destination and fails there, before any file is sent.
        e.drive().fallos().fallar_siguientes(TipoPeticion::LISTAR, 400, 1, "invalid");
        EjecucionSync fallida = e.sincronizar({e.carpeta("local", "Nueva")});
        EXPECT_FALSE(fallida.completado);
        EXPECT_EQ(fallida.estados.back(), "Sincronización interrumpida por error.");
        ASSERT_FALSE(fallida.mensajes.empty());
        // `rfind` with position 0 matches only at the start, so this is a prefix test; the text
        // after "HTTP 400" is left free and printed if the check fails.
        EXPECT_EQ(fallida.mensajes.back().rfind(
                      "[Error Crítico] Fallo en motor de sincronización: HTTP 400", 0),
                  0u)
            << fallida.mensajes.back();
        EXPECT_FALSE(fs::exists(fs::path(e.dir_datos()) / "sync_cache.json"));
    }
}
