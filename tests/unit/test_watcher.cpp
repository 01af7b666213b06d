/*
 * Tests the folder watcher at three levels: the rules that pick ignored paths, the handler that
 * turns raw events into reported paths, and a real watcher running over a temporary folder. In the
 * real tests the watcher's thread calls a collector, while the test thread changes files and waits
 * on that collector. Absence and exact counts are judged only after a marker file, written last,
 * has been reported, since nothing earlier can then still be on its way. Tests that need a full
 * queue or a single batch hold the watcher's thread inside its first callback.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/watcher.h"
#include "utils/estado_archivo.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Collects what the watcher reports, from the watcher's thread, and lets the
// test wait (bounded) for a given path.
class Receptor {
  public:
    // Runs on the watcher's thread while the test may be waiting in esperar, so the path is added
    // under the lock before waking it.
    void operator()(const std::string& ruta) {
        std::lock_guard<std::mutex> lock(mutex_);
        rutas_.push_back(ruta);
        cambio_.notify_all();
    }

    // The list is searched before sleeping, so a path reported before the call returns true at
    // once. Since paths are never removed, waiting twice for the same name does not prove a second
    // report; use veces for that. False means the limit ran out.
    bool esperar(const std::string& ruta, std::chrono::milliseconds limite = 5s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cambio_.wait_for(lock, limite, [&] {
            return std::find(rutas_.begin(), rutas_.end(), ruta) != rutas_.end();
        });
    }

    std::vector<std::string> rutas() {
        std::lock_guard<std::mutex> lock(mutex_);
        return rutas_;
    }

    // The count is final only once a later marker has arrived; before that, more reports may still
    // be coming.
    std::size_t veces(const std::string& ruta) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::count(rutas_.begin(), rutas_.end(), ruta);
    }

    std::vector<std::string> registro() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lineas_;
    }

    void registrar(const std::string& linea) {
        std::lock_guard<std::mutex> lock(mutex_);
        lineas_.push_back(linea);
    }

  private:
    std::mutex mutex_;
    std::condition_variable cambio_;
    std::vector<std::string> rutas_;
    std::vector<std::string> lineas_;
};

void escribir(const std::string& ruta, const std::string& contenido = "x") {
    std::ofstream(ruta, std::ios::binary) << contenido;
}

// The kernel keeps one entry per live thread in this folder, so comparing two counts shows whether
// a watcher thread was started or has ended.
std::size_t hilos_del_proceso() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entrada : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

class ObservadorReal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // Reported paths are compared as plain text, so the base is put in the same normal form
        // the watcher uses.
        base_ = normalizar_ruta(tmp_.path().toStdString());
        raiz_ = unir_ruta(base_, "sync");
        fs::create_directories(raiz_);
        controlador_ = std::make_unique<ControladorObservador>(
            [this](const std::string& r) { receptor_(r); },
            [this](const std::string& l) { receptor_.registrar(l); });
        // Skipping in SetUp keeps the test body from running, yet TearDown is still called.
        if (!controlador_->esta_disponible()) {
            GTEST_SKIP() << "no file-system notifications on this system";
        }
    }

    void TearDown() override {
        // The pointer is still null when SetUp failed before creating the controller, because
        // TearDown runs even then.
        if (controlador_) {
            controlador_->detener_monitoreo();
        }
    }

    // Events arrive in order: once a marker written last is reported, every
    // earlier change that was going to be reported has been.
    void sincronizar_con_marca(const std::string& carpeta) {
        // A new number each time: with a repeated name, esperar would find the earlier report and
        // return before the new events had arrived.
        const std::string marca = unir_ruta(carpeta, "marca_" + std::to_string(++marcas_));
        escribir(marca);
        ASSERT_TRUE(receptor_.esperar(marca)) << marca;
    }

    QTemporaryDir tmp_;
    std::string base_;
    std::string raiz_;
    Receptor receptor_;
    // Declared after receptor_, so it is destroyed first: its callbacks use the collector through
    // the fixture's pointer.
    std::unique_ptr<ControladorObservador> controlador_;
    int marcas_ = 0;
};

}  // namespace

TEST(ObservadorFiltro, ReglasDeRutasIgnoradas) {
    struct Caso {
        const char* ruta;
        bool ignorada;
    };
    // The pairs mark where each rule ends. A "~$" counts at the start of any path component, so a
    // file inside "~$bloqueo" is ignored but "a~$b.txt" is not. The "~" and ".tmp" endings count
    // on the last component, so "backup~/dentro.txt" passes. "desktop.ini" also matches as the
    // beginning of a folder name, and letter case matters throughout.
    const Caso casos[] = {
        {"/s/informe.docx", false},         {"/s/informe.tmp", true},
        {"/s/Report.TMP", false},  // case-sensitive
        {"/s/informe.docx~", true},         {"/s/~$informe.docx", true},
        {"/s/~$bloqueo/dentro.txt", true},  {"/s/a~$b.txt", false},
        {"/s/desktop.ini", true},           {"/s/desktop.ini backup/foto.jpg", true},
        {"/s/.sync_icon.ico", true},        {"/s/sync_cache.json", true},
        {"/s/sync_folders.json.tmp", true}, {"/s/config_sync.json", true},
        {"/s/Desktop.INI", false},          {"/s/backup~/dentro.txt", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(ruta_ignorada_por_observador(caso.ruta), caso.ignorada) << caso.ruta;
    }
    // For folders only the rules that would also hide their contents apply: "datos.tmp" is watched
    // as a folder, although a file with that ending would be ignored.
    EXPECT_TRUE(carpeta_ignorada_por_observador("/s/~$bloqueo"));
    EXPECT_TRUE(carpeta_ignorada_por_observador("/s/desktop.ini backup"));
    EXPECT_FALSE(carpeta_ignorada_por_observador("/s/backup~"));
    EXPECT_FALSE(carpeta_ignorada_por_observador("/s/datos.tmp"));
}

TEST(ObservadorFiltro, GestorNormalizaFiltraYSobreviveAlCallback) {
    std::vector<std::string> recibidas;
    GestorEventosLocales gestor([&](const std::string& r) {
        // Recorded before throwing, so "/s/falla" appears in the expected list as well.
        recibidas.push_back(r);
        if (r == "/s/falla") {
            throw std::runtime_error("consumer failed");
        }
    });
    gestor.on_created({"/s//a/./b.txt", "", false});
    gestor.on_modified({"/s/x.tmp", "", false});
    // Each end of a move is filtered on its own. Here the temporary source is dropped and the
    // destination kept, which is how a save through a temporary file becomes one report.
    gestor.on_moved({"/s/doc.tmp", "/s/doc.txt", false});
    gestor.on_moved({"/s/origen.txt", "/s/otro/destino.txt", false});
    // An empty destination stands for a move out of the watched folders: the source alone is
    // reported.
    gestor.on_moved({"/s/fuera.txt", "", false});
    // The consumer's exception must stay inside the handler, and the next event must still be
    // delivered; "/s/despues" proves the second part.
    EXPECT_NO_THROW(gestor.on_deleted({"/s/falla", "", false}));
    gestor.on_deleted({"/s/despues", "", false});
    const std::vector<std::string> esperadas = {
        "/s/a/b.txt",   "/s/doc.txt", "/s/origen.txt", "/s/otro/destino.txt",
        "/s/fuera.txt", "/s/falla",   "/s/despues",
    };
    EXPECT_EQ(recibidas, esperadas);
}

TEST_F(ObservadorReal, GuardadoPorTemporalYRenombradoSeReportaUnaVez) {
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_}));
    const std::string final = unir_ruta(raiz_, "documento.txt");
    escribir(final + ".tmp", "contenido nuevo");
    fs::rename(final + ".tmp", final);
    sincronizar_con_marca(raiz_);
    // Writing the temporary file gives nothing and the rename gives its destination, hence exactly
    // one report.
    EXPECT_EQ(receptor_.veces(final), 1u);
    for (const std::string& r : receptor_.rutas()) {
        EXPECT_EQ(r.find(".tmp"), std::string::npos) << r;
    }
}

// A run reads the files it uploads and checks whether they are in use; none
// of that may come back as a change, or every run would queue the next one.
TEST_F(ObservadorReal, SoloSeReportaElCierreDeLoQueSeEscribio) {
    const std::string abierto = unir_ruta(raiz_, "abierto_sin_escribir.txt");
    const std::string leido = unir_ruta(raiz_, "leido.txt");
    const std::string en_uso = unir_ruta(raiz_, "comprobado_en_uso.txt");
    const std::string escrito = unir_ruta(raiz_, "escrito.txt");
    // Created before watching starts, so these writes cannot add to the counts below.
    for (const std::string& ruta : {abierto, leido, en_uso, escrito}) {
        escribir(ruta, "antes");
    }
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_}));

    { std::ofstream(abierto, std::ios::app | std::ios::binary); }
    {
        std::ifstream entrada(leido, std::ios::binary);
        std::string contenido((std::istreambuf_iterator<char>(entrada)),
                              std::istreambuf_iterator<char>());
        EXPECT_EQ(contenido, "antes");
    }
    // This check opens or probes the file itself, and must leave no trace that looks like a
    // change.
    EXPECT_FALSE(archivo_esta_bloqueado(en_uso));

    // Written, reported; closed later, in another batch: the close of a real
    // write is reported too, so the quiet time restarts when the writer is done.
    std::ofstream salida(escrito, std::ios::app | std::ios::binary);
    salida << " y despues";
    // Flushing hands the data to the kernel while the file stays open, so the change is seen apart
    // from the close.
    salida.flush();
    // Waiting for the marker ends this batch. Without it, the write and the close could be merged
    // into one report and the count of 2 below would not hold.
    sincronizar_con_marca(raiz_);
    EXPECT_EQ(receptor_.veces(escrito), 1u);
    salida.close();
    sincronizar_con_marca(raiz_);
    EXPECT_EQ(receptor_.veces(escrito), 2u);

    for (const std::string& ruta : {abierto, leido, en_uso}) {
        EXPECT_EQ(receptor_.veces(ruta), 0u) << ruta;
    }
}

TEST_F(ObservadorReal, ArchivosPropiosTemporalesYDeBloqueoNoLlegan) {
    fs::create_directories(unir_ruta(raiz_, "~$bloqueo"));
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_}));
    for (const char* nombre :
         {"~$informe.docx", "notas.tmp", "notas.txt~", "desktop.ini", ".sync_icon.ico",
          "sync_cache.json", "sync_folders.json", "config_sync.json", "~$bloqueo/dentro.txt"}) {
        escribir(unir_ruta(raiz_, nombre));
    }
    // Unlike "~$bloqueo", this folder appears while watching is on, so the rule is also tried on a
    // folder met through an event.
    fs::create_directories(unir_ruta(raiz_, "desktop.ini backup"));
    escribir(unir_ruta(unir_ruta(raiz_, "desktop.ini backup"), "foto.jpg"));
    const std::string mayusculas = unir_ruta(raiz_, "Report.TMP");
    escribir(mayusculas);
    sincronizar_con_marca(raiz_);

    for (const std::string& r : receptor_.rutas()) {
        EXPECT_TRUE(r == mayusculas || r.find("marca_") != std::string::npos) << r;
    }
    // At least once, not exactly: the creation and the close may fall into different batches and
    // then give two reports.
    EXPECT_GE(receptor_.veces(mayusculas), 1u);
}

TEST_F(ObservadorReal, CarpetasNuevasQuedanVigiladas) {
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_}));
    // Created and filled at once: the file may exist before the folder's watch.
    const std::string profunda = unir_ruta(unir_ruta(raiz_, "nueva"), "mas/abajo");
    // Three levels appear in one call, so the inner ones may already exist when the outer one gets
    // its watch; the watcher has to look inside each new folder, not just wait for events.
    fs::create_directories(profunda);
    const std::string inmediato = unir_ruta(profunda, "inmediato.txt");
    escribir(inmediato);
    EXPECT_TRUE(receptor_.esperar(inmediato));
    // Written after the folder is known: reported through the folder's own watch.
    const std::string despues = unir_ruta(profunda, "despues.txt");
    escribir(despues);
    EXPECT_TRUE(receptor_.esperar(despues));
}

TEST_F(ObservadorReal, MovimientosEntreDentroYFuera) {
    const std::string otra = unir_ruta(base_, "sync2");
    const std::string fuera = unir_ruta(base_, "fuera");
    fs::create_directories(otra);
    // This tree is built before watching starts and outside both watched folders, so any report
    // about it comes from the move.
    fs::create_directories(unir_ruta(fuera, "carpeta/sub"));
    escribir(unir_ruta(fuera, "carpeta/sub/traida.txt"));
    escribir(unir_ruta(fuera, "suelto.txt"));
    const std::string origen = unir_ruta(raiz_, "viajero.txt");
    escribir(origen);
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_, otra}));

    // Between two sync folders: both ends.
    const std::string destino = unir_ruta(otra, "viajero.txt");
    fs::rename(origen, destino);
    EXPECT_TRUE(receptor_.esperar(origen));
    EXPECT_TRUE(receptor_.esperar(destino));

    // In from outside: the file, and a folder with everything it holds.
    fs::rename(unir_ruta(fuera, "suelto.txt"), unir_ruta(raiz_, "suelto.txt"));
    EXPECT_TRUE(receptor_.esperar(unir_ruta(raiz_, "suelto.txt")));
    const std::string carpeta = unir_ruta(raiz_, "carpeta");
    fs::rename(unir_ruta(fuera, "carpeta"), carpeta);
    EXPECT_TRUE(receptor_.esperar(carpeta));
    // The kernel announces only the moved folder, not what it holds, so this path can be reported
    // only if the watcher walks the folder.
    EXPECT_TRUE(receptor_.esperar(unir_ruta(carpeta, "sub/traida.txt")));
    escribir(unir_ruta(carpeta, "sub/escrita.txt"));
    EXPECT_TRUE(receptor_.esperar(unir_ruta(carpeta, "sub/escrita.txt")));

    // Renamed inside: the watches follow the new path.
    const std::string renombrada = unir_ruta(raiz_, "renombrada");
    fs::rename(carpeta, renombrada);
    EXPECT_TRUE(receptor_.esperar(renombrada));
    // A kernel watch stays with the folder when it is renamed, so the watcher has to correct the
    // path it keeps for it, and for "sub" below it, or this file would be reported under the old
    // name.
    escribir(unir_ruta(renombrada, "sub/tras_renombrar.txt"));
    EXPECT_TRUE(receptor_.esperar(unir_ruta(renombrada, "sub/tras_renombrar.txt")));

    // Out: the old path, and nothing more from there.
    fs::rename(renombrada, unir_ruta(fuera, "devuelta"));
    EXPECT_TRUE(receptor_.esperar(renombrada));
    // The folder still exists outside. A watch left on it would report this write, which the loop
    // below would find by its name.
    escribir(unir_ruta(fuera, "devuelta/sub/ya_fuera.txt"));
    sincronizar_con_marca(raiz_);
    for (const std::string& r : receptor_.rutas()) {
        EXPECT_EQ(r.find("ya_fuera"), std::string::npos) << r;
    }
}

TEST_F(ObservadorReal, CarpetasExcluidasNoSeVigilan) {
    const std::string excluida = unir_ruta(raiz_, "node_modules");
    fs::create_directories(unir_ruta(excluida, "paquete"));
    // The predicate is tried on a folder that exists at the start and, further down, on one
    // created later inside "otra".
    ASSERT_TRUE(controlador_->iniciar_monitoreo(
        {raiz_}, [](const std::string& c) { return nombre_base(c) == "node_modules"; }));
    escribir(unir_ruta(excluida, "paquete/index.js"));
    fs::create_directories(unir_ruta(raiz_, "otra/node_modules"));
    escribir(unir_ruta(raiz_, "otra/node_modules/b.js"));
    sincronizar_con_marca(raiz_);
    for (const std::string& r : receptor_.rutas()) {
        EXPECT_EQ(r.find(".js"), std::string::npos) << r;
    }
}

TEST_F(ObservadorReal, ArrancarDosVecesDejaUnSoloHilo) {
    // Taken with the controller built but not started, so any difference comes from
    // iniciar_monitoreo.
    const std::size_t antes = hilos_del_proceso();
    // With no usable folder the start is refused, and no idle thread may stay behind. A path that
    // is a plain file, tried next, counts the same.
    EXPECT_FALSE(controlador_->iniciar_monitoreo({unir_ruta(base_, "no_existe")}));
    EXPECT_FALSE(controlador_->monitoreando());
    EXPECT_EQ(hilos_del_proceso(), antes);

    escribir(unir_ruta(base_, "archivo_no_carpeta"));
    EXPECT_FALSE(controlador_->iniciar_monitoreo({unir_ruta(base_, "archivo_no_carpeta")}));
    EXPECT_EQ(hilos_del_proceso(), antes);

    // One valid folder is enough; the missing one does not spoil the start.
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_, unir_ruta(base_, "no_existe")}));
    EXPECT_EQ(hilos_del_proceso(), antes + 1);
    // Starting again replaces the running watcher. If both remained, the count would be antes + 2
    // and the rename below would be reported twice.
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_}));
    EXPECT_EQ(hilos_del_proceso(), antes + 1);
    // Only the second watcher reports: a rename is one event.
    escribir(unir_ruta(raiz_, "antes.txt"));
    EXPECT_TRUE(receptor_.esperar(unir_ruta(raiz_, "antes.txt")));
    fs::rename(unir_ruta(raiz_, "antes.txt"), unir_ruta(raiz_, "despues.txt"));
    sincronizar_con_marca(raiz_);
    EXPECT_EQ(receptor_.veces(unir_ruta(raiz_, "despues.txt")), 1u);

    controlador_->detener_monitoreo();
    EXPECT_EQ(hilos_del_proceso(), antes);
    EXPECT_FALSE(controlador_->monitoreando());
}

TEST_F(ObservadorReal, LimiteDeVigilanciasSeAvisaYReportaLaCarpeta) {
    for (const char* sub : {"a/a1", "a/a2", "b/b1", "c"}) {
        fs::create_directories(unir_ruta(raiz_, sub));
    }
    // The tree has seven folders with the root (a, a1, a2, b, b1, c), so three watches cannot
    // cover it.
    controlador_->establecer_limite_vigilancias(3);
    ASSERT_TRUE(controlador_->iniciar_monitoreo({raiz_}));
    // What cannot be watched is made up for by reporting the root itself as changed.
    EXPECT_TRUE(receptor_.esperar(raiz_));
    // Another folder past the limit: the root is reported again, giving at least two, but the
    // warning is not repeated.
    fs::create_directories(unir_ruta(raiz_, "d/d1"));
    sincronizar_con_marca(raiz_);
    const auto lineas = receptor_.registro();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0].rfind("[Observador]", 0), 0u);
    EXPECT_NE(lineas[0].find("fs.inotify.max_user_watches = 3"), std::string::npos) << lineas[0];
    EXPECT_NE(lineas[0].find("sysctl"), std::string::npos);
    EXPECT_GE(receptor_.veces(raiz_), 2u);
}

TEST_F(ObservadorReal, DesbordeDeLaColaSeAvisaYReportaLaCarpeta) {
    std::ifstream limite_archivo("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limite = 0;
    limite_archivo >> limite;
    // A failed read leaves 0, which also skips the test.
    if (limite == 0 || limite > 200000) {
        GTEST_SKIP() << "event queue limit too large to overflow here: " << limite;
    }
    // The first report holds the watcher's thread, so the kernel queue fills.
    std::mutex mutex;
    std::condition_variable cv;
    bool bloqueado = false;
    bool soltar = false;
    Receptor receptor;
    // The test uses its own controller because the fixture's callback cannot be held; the
    // fixture's one is never started here. It is declared after the mutex, the condition and the
    // collector its callbacks refer to, so it is destroyed before them.
    ControladorObservador controlador(
        [&](const std::string& r) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Only the first report waits; once bloqueado is set, later ones go straight to
                // the collector.
                if (!bloqueado) {
                    bloqueado = true;
                    cv.notify_all();
                    // Waiting releases the mutex, so the test thread can take it to see bloqueado
                    // and later to set soltar.
                    cv.wait(lock, [&] { return soltar; });
                }
            }
            receptor(r);
        },
        [&](const std::string& l) { receptor.registrar(l); });
    ASSERT_TRUE(controlador.iniciar_monitoreo({raiz_}));
    escribir(unir_ruta(raiz_, "primero.txt"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Files must not be created until the thread is known to be held, or it would drain the
        // queue as it fills.
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return bloqueado; }));
    }
    // Each new empty file queues a creation and a close.
    for (std::size_t i = 0; i < limite / 2 + 1000; ++i) {
        // With a limit of 16384 this makes 8192 + 1000 = 9192 files, or 18384 events, more than
        // the queue holds.
        escribir(unir_ruta(raiz_, "f" + std::to_string(i)), "");
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        soltar = true;
        cv.notify_all();
    }
    // Lost events cannot be named, so the root is reported instead. The wait is longer because the
    // queued backlog is handled too.
    EXPECT_TRUE(receptor.esperar(raiz_, 30s));
    const auto lineas = receptor.registro();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find("max_queued_events"), std::string::npos) << lineas[0];
    // Still watching afterwards, new folders included.
    fs::create_directories(unir_ruta(raiz_, "tras_desborde"));
    const std::string despues = unir_ruta(raiz_, "tras_desborde/ok.txt");
    escribir(despues);
    EXPECT_TRUE(receptor.esperar(despues, 30s));
}

TEST_F(ObservadorReal, EscriturasRepetidasEnUnLoteSonUnSoloAviso) {
    // The first report holds the watcher's thread, so everything written
    // meanwhile arrives in its next batch.
    std::mutex mutex;
    std::condition_variable cv;
    bool bloqueado = false;
    bool soltar = false;
    Receptor receptor;
    ControladorObservador controlador([&](const std::string& r) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!bloqueado) {
                bloqueado = true;
                cv.notify_all();
                cv.wait(lock, [&] { return soltar; });
            }
        }
        receptor(r);
    });
    const std::string archivo = unir_ruta(raiz_, "informe.txt");
    escribir(archivo, "versión 0");
    // The file already exists at this point, so its first version is not part of the count.
    ASSERT_TRUE(controlador.iniciar_monitoreo({raiz_}));
    escribir(unir_ruta(raiz_, "primero.txt"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return bloqueado; }));
    }
    // Two saves, each a truncation, many writes and a close.
    for (int guardado = 0; guardado < 2; ++guardado) {
        // Truncating is a change in itself, so each save starts with an event before any write.
        int fd = ::open(archivo.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 20; ++i) {
            // The text has ten characters but eleven bytes, because "í" takes two in UTF-8.
            ASSERT_EQ(::write(fd, "una línea\n", 11), 11);
        }
        ::close(fd);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Released only after both saves are complete, so their 40 writes, truncations and closes
        // are already queued together.
        soltar = true;
        cv.notify_all();
    }
    const std::string marca = unir_ruta(raiz_, "marca");
    escribir(marca);
    ASSERT_TRUE(receptor.esperar(marca));
    EXPECT_EQ(receptor.veces(archivo), 1u);
    controlador.detener_monitoreo();
}

TEST_F(ObservadorReal, DetenerNoEsperaAUnCallbackAtascado) {
    // Both promises are shared and the callback copies its handles to them, because the watcher's
    // thread may still be using them after this function has returned.
    auto liberar = std::make_shared<std::promise<void>>();
    std::shared_future<void> liberado = liberar->get_future().share();
    auto dentro = std::make_shared<std::promise<void>>();
    ContextoObservador contexto;
    contexto.gestor = std::make_shared<GestorEventosLocales>([=](const std::string&) {
        static std::once_flag una_vez;
        // A later event would call the callback again, and setting a promise twice throws.
        std::call_once(una_vez, [&] { dentro->set_value(); });
        liberado.wait();
    });
    std::unique_ptr<Observador> observador = crear_observador(contexto);
    ASSERT_TRUE(observador);
    observador->programar(raiz_);
    ASSERT_TRUE(observador->iniciar());
    escribir(unir_ruta(raiz_, "atasca.txt"));
    // Makes sure the thread is really stuck before stopping; otherwise detener could succeed
    // without having met the case under test.
    ASSERT_EQ(dentro->get_future().wait_for(5s), std::future_status::ready);
    observador->detener(50);  // returns although the thread is still inside the callback
    // The observer is destroyed while its thread is still in the callback, so that thread must not
    // depend on the object's life.
    observador.reset();
    // Comes last on purpose: freeing the thread any earlier would let detener simply wait for it.
    liberar->set_value();
}
