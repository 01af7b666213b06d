// Planning with several Drive requests in flight and the run's shared write
// rate: the outcome must not depend on either.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/entorno_sync.h"
#include "utils/md5_archivo.h"
#include "utils/rutas.h"

using emulador::TipoPeticion;

namespace {

// What one run left behind, with every Drive id replaced by the Drive path
// it names, so that runs against two emulators can be compared.
struct Resultado {
    std::map<std::string, std::string> drive;
    std::map<std::string, std::string> cache_archivos;  // relative path → mtime size md5 → path
    std::map<std::string, std::string> cache_carpetas;  // relative path → Drive path
    std::vector<std::string> plan_subidas;
    std::vector<std::string> plan_limpiezas;
    std::multiset<std::string> mensajes;
    std::multiset<std::string> archivos;
    std::string ultimo_estado;
    std::vector<std::string> notificaciones;
    std::size_t listados_sin_cambios = 0;
    std::size_t carpetas_listadas_sin_cambios = 0;
    std::size_t peticiones_sin_cambios = 0;
    std::size_t consultas_sin_cambios = 0;
};

// Drive path of an id below the destination ("" for the destination itself).
std::string ruta_drive(EntornoSync& e, const std::string& destino, const std::string& id) {
    std::vector<std::string> partes;
    std::string actual = id;
    while (actual != destino) {
        auto elemento = e.almacen().obtener(actual);
        if (!elemento || elemento->padres.empty()) {
            return "<fuera: " + id + ">";
        }
        partes.insert(partes.begin(), elemento->nombre);
        actual = elemento->padres.front();
    }
    std::string ruta;
    for (const auto& parte : partes) {
        ruta += (ruta.empty() ? "" : "/") + parte;
    }
    return ruta;
}

std::string relativa(EntornoSync& e, const std::string& ruta) {
    const std::string base = e.ruta("local");
    return ruta.size() > base.size() ? ruta.substr(base.size() + 1) : "";
}

// A tree with several levels, and a Drive destination that already holds
// part of it: a same-content file, a changed one, a duplicate, and items
// that no longer exist locally.
std::string preparar_arbol(EntornoSync& e) {
    for (int t = 0; t < 4; ++t) {
        for (int s = 0; s < 3; ++s) {
            for (int f = 0; f < 2; ++f) {
                const std::string nombre = "local/t" + std::to_string(t) + "/s" +
                                           std::to_string(s) + "/f" + std::to_string(f) + ".txt";
                e.escribir(nombre, "contenido de " + nombre);
            }
        }
        e.escribir("local/t" + std::to_string(t) + "/raíz de t.txt", "t" + std::to_string(t));
    }
    e.escribir("local/arriba.txt", "arriba");
    e.escribir("local/existente/igual.txt", "igual");
    e.escribir("local/existente/cambiado.txt", "nuevo");
    e.escribir("local/existente/dup.txt", "dup");
    e.escribir("local/existente/hondo/x/y/z.txt", "hondo");
    e.crear_carpeta("local/vacía/más vacía");

    auto& almacen = e.almacen();
    const std::string destino = almacen.crear_carpeta("Respaldo");
    const std::string existente = almacen.crear_carpeta("existente", destino);
    almacen.crear_archivo("igual.txt", existente, "igual");
    almacen.crear_archivo("cambiado.txt", existente, "viejo");
    almacen.crear_archivo("dup.txt", existente, "dup");
    almacen.crear_archivo("dup.txt", existente, "dup");
    almacen.crear_archivo("borrado.txt", existente, "ya no está");
    almacen.crear_archivo("suelto.txt", destino, "ya no está");
    return destino;
}

// The Drive folder ids named by "'id' in parents" in a query.
std::vector<std::string> padres_de_consulta(const std::string& q) {
    std::vector<std::string> ids;
    const std::string sufijo = "' in parents";
    for (std::size_t fin = q.find(sufijo); fin != std::string::npos;
         fin = q.find(sufijo, fin + 1)) {
        std::size_t inicio = q.rfind('\'', fin - 1);
        ids.push_back(q.substr(inicio + 1, fin - inicio - 1));
    }
    return ids;
}

Resultado sincronizar_con(int listados, bool combinados) {
    EntornoSync e;
    const std::string destino = preparar_arbol(e);
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    OpcionesSync opciones("", /*espejo=*/true, 4);
    opciones.listados = listados;
    opciones.preparar = [combinados](WorkerThread& worker) {
        worker.establecer_listados_combinados(combinados);
    };

    EjecucionSync primera = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(primera.completado) << ::testing::PrintToString(primera.mensajes);
    EXPECT_TRUE(primera.fallos.empty());

    Resultado r;
    r.drive = e.arbol_drive(destino);
    for (const auto& ruta : primera.plan_subidas) {
        r.plan_subidas.push_back(relativa(e, ruta));
    }
    r.plan_limpiezas = primera.plan_limpiezas;
    r.mensajes.insert(primera.mensajes.begin(), primera.mensajes.end());
    r.archivos.insert(primera.archivos.begin(), primera.archivos.end());
    r.ultimo_estado = primera.estados.empty() ? "" : primera.estados.back();
    r.notificaciones = primera.notificaciones;

    for (const auto& [ruta, almacenada] : cargar_mapa_archivos(e.cache().ruta_cache_archivos())) {
        EntradaCache entrada = almacenada.a_entrada();
        // The modification time is the local file's own, so it differs between
        // the two trees; that it was read is enough.
        r.cache_archivos[relativa(e, ruta)] =
            std::string(entrada.mtime > 0 ? "mtime " : "sin mtime ") +
            std::to_string(entrada.size) + " " + entrada.md5.value_or("-") + " → " +
            (entrada.id ? ruta_drive(e, destino, *entrada.id) : "-");
    }
    for (const auto& [ruta, id] : cargar_mapa_carpetas(e.cache().ruta_cache_carpetas())) {
        r.cache_carpetas[relativa(e, ruta)] = ruta_drive(e, destino, id);
    }

    // Nothing changed: each Drive folder listed exactly once, nothing else.
    e.recargar_cache();
    e.drive().registro().limpiar();
    EjecucionSync segunda = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(segunda.completado);
    EXPECT_EQ(segunda.subidas_planificadas + segunda.limpiezas_planificadas, 0);
    std::multiset<std::string> listadas;
    for (const auto& peticion : e.drive().registro().de_tipo(TipoPeticion::LISTAR)) {
        for (const auto& id : padres_de_consulta(peticion.parametro("q"))) {
            listadas.insert(id);
        }
    }
    for (const auto& id : listadas) {
        EXPECT_EQ(listadas.count(id), 1u) << id;
    }
    r.listados_sin_cambios = listadas.size();
    r.carpetas_listadas_sin_cambios =
        std::set<std::string>(listadas.begin(), listadas.end()).size();
    r.peticiones_sin_cambios = e.drive().registro().total();
    r.consultas_sin_cambios = e.drive().registro().contar(TipoPeticion::LISTAR);
    return r;
}

}  // namespace

TEST(MotorConcurrencia, UnoYOchoListadosSimultaneosYCombinadosDanElMismoResultado) {
    const Resultado uno = sincronizar_con(1, false);
    // One listing per folder, one after another: the plain sequence.
    EXPECT_EQ(uno.consultas_sin_cambios, uno.listados_sin_cambios);
    for (const auto& [listados, combinados] :
         {std::pair{8, false}, std::pair{8, true}, std::pair{1, true}}) {
        SCOPED_TRACE(std::to_string(listados) + (combinados ? " combinados" : " sueltos"));
        const Resultado otro = sincronizar_con(listados, combinados);
        EXPECT_EQ(uno.drive, otro.drive);
        EXPECT_EQ(uno.cache_archivos, otro.cache_archivos);
        EXPECT_EQ(uno.cache_carpetas, otro.cache_carpetas);
        EXPECT_EQ(uno.plan_subidas, otro.plan_subidas);
        EXPECT_EQ(uno.plan_limpiezas, otro.plan_limpiezas);
        EXPECT_EQ(uno.mensajes, otro.mensajes);
        EXPECT_EQ(uno.archivos, otro.archivos);
        EXPECT_EQ(uno.ultimo_estado, otro.ultimo_estado);
        EXPECT_EQ(uno.notificaciones, otro.notificaciones);
        EXPECT_EQ(uno.listados_sin_cambios, otro.listados_sin_cambios);
        if (combinados && listados == 1) {
            // With one request at a time every sibling waits, so siblings
            // always leave together.
            EXPECT_LT(otro.consultas_sin_cambios, otro.listados_sin_cambios);
        } else if (!combinados) {
            EXPECT_EQ(uno.peticiones_sin_cambios, otro.peticiones_sin_cambios);
        }
    }
    const Resultado& ocho = uno;

    // And what that result is. The plan keeps the order of a walk of one
    // folder at a time: a folder's own files after the subfolders listed
    // before them by name, its trash moves before anything below it.
    EXPECT_EQ(ocho.drive.at("existente/cambiado.txt"), "nuevo");
    EXPECT_EQ(ocho.drive.at("existente/hondo/x/y/z.txt"), "hondo");
    EXPECT_EQ(ocho.drive.count("existente/borrado.txt"), 0u);
    EXPECT_EQ(ocho.drive.count("suelto.txt"), 0u);
    EXPECT_EQ(ocho.drive.count("vacía/más vacía/"), 1u);
    ASSERT_EQ(ocho.plan_limpiezas.size(), 3u);
    EXPECT_EQ(ocho.plan_limpiezas.front(), "suelto.txt");
    EXPECT_EQ(std::set<std::string>(ocho.plan_limpiezas.begin() + 1, ocho.plan_limpiezas.end()),
              (std::set<std::string>{"borrado.txt", "dup.txt"}));
    ASSERT_EQ(ocho.plan_subidas.size(), 4u * 3 * 2 + 4 + 1 + 2);
    EXPECT_EQ(ocho.plan_subidas.front(), "arriba.txt");
    EXPECT_EQ(ocho.plan_subidas[1], "existente/cambiado.txt");
    EXPECT_EQ(ocho.plan_subidas[2], "existente/hondo/x/y/z.txt");
    EXPECT_EQ(ocho.plan_subidas[3], "t0/raíz de t.txt");
    EXPECT_EQ(ocho.plan_subidas[4], "t0/s0/f0.txt");
    EXPECT_EQ(ocho.plan_subidas.back(), "t3/s2/f1.txt");
    EXPECT_EQ(ocho.cache_carpetas.at("t2/s1"), "t2/s1");
    EXPECT_EQ(ocho.cache_archivos.at("existente/igual.txt").substr(0, 6), "mtime ");

    // 1 destination + 4 × (1 + 3) + existente, hondo, x, y + vacía, más vacía.
    EXPECT_EQ(ocho.listados_sin_cambios, 1u + 16u + 4u + 2u);
    EXPECT_EQ(ocho.carpetas_listadas_sin_cambios, ocho.listados_sin_cambios);
}

// Google's write limit on a clock that only the run's own waits move: the
// first burst of ten workers is refused in part, the shared rate slows every
// worker, the retries go through, and no file is lost.
TEST(MotorConcurrencia, BajoLaCuotaDeEscriturasNingunArchivoFalla) {
    struct RelojVirtual {
        std::mutex mutex;
        double ahora = 0.0;
        double leer() {
            std::lock_guard<std::mutex> bloqueo(mutex);
            return ahora;
        }
        void avanzar(double segundos) {
            std::lock_guard<std::mutex> bloqueo(mutex);
            ahora += segundos;
        }
    };
    auto reloj = std::make_shared<RelojVirtual>();
    EntornoSync e;
    e.drive().cuota().establecer_reloj([reloj] { return reloj->leer(); });
    e.drive().cuota().establecer(3);
    for (int c = 0; c < 4; ++c) {
        for (int f = 0; f < 15; ++f) {
            e.escribir("local/c" + std::to_string(c) + "/f" + std::to_string(f) + ".txt",
                       "archivo " + std::to_string(c) + "/" + std::to_string(f));
        }
    }
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    OpcionesSync opciones("", false, 10);
    opciones.preparar = [reloj](WorkerThread& worker) {
        worker.establecer_reloj_ritmo([reloj] { return reloj->leer(); });
        worker.establecer_dormir([reloj](double segundos) { reloj->avanzar(segundos); });
    };

    EjecucionSync r = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(r.completado);
    EXPECT_TRUE(r.fallos.empty()) << ::testing::PrintToString(r.mensajes);
    EXPECT_EQ(r.con_error_final, 0);
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
    int rechazadas = 0;
    for (const auto& peticion : e.drive().registro().todas()) {
        rechazadas += peticion.estado == 403 ? 1 : 0;
    }
    EXPECT_GT(rechazadas, 0);
    EXPECT_GE(r.recortes_ritmo, 1);
}

// One query for several folders, its answer over several pages: each folder
// gets exactly what its own listing gives, in the same order.
TEST(MotorConcurrencia, ListadoCombinadoDeVariasPaginasSeRepartePorCarpeta) {
    EntornoSync e;
    auto& almacen = e.almacen();
    const std::string a = almacen.crear_carpeta("A");
    const std::string b = almacen.crear_carpeta("B");
    const std::string vacia = almacen.crear_carpeta("vacía");
    const std::string otra = almacen.crear_carpeta("no pedida");
    for (int i = 0; i < 1200; ++i) {
        almacen.crear_archivo("a" + std::to_string(i) + ".txt", a, "a" + std::to_string(i));
    }
    for (int i = 0; i < 900; ++i) {
        almacen.crear_archivo((i % 3 == 0 ? "b'" : "b") + std::to_string(i), b, "b");
        if (i % 100 == 0) {
            almacen.crear_carpeta("sub" + std::to_string(i), b);
            almacen.crear_archivo("fuera" + std::to_string(i), otra, "x");
        }
    }
    ServicioGoogleDrive servicio("", "");
    ClienteDrive cliente(e.credenciales(), [](double) {});

    e.drive().registro().limpiar();
    auto por_carpeta = servicio.listar_elementos_directorios(cliente, {a, b, vacia, a});
    // 1,200 + 909 items: three pages of up to 1,000.
    EXPECT_EQ(e.drive().registro().contar(TipoPeticion::LISTAR), 3u);
    ASSERT_EQ(por_carpeta.size(), 3u);
    for (const auto& id : {a, b, vacia}) {
        std::vector<nlohmann::json> solo = servicio.listar_elementos_directorio(cliente, id);
        std::vector<nlohmann::json> combinado = por_carpeta.at(id);
        for (auto& item : combinado) {
            ASSERT_EQ(item.at("parents"), nlohmann::json::array({id}));
            item.erase("parents");
        }
        EXPECT_EQ(combinado, solo) << id;
    }
    EXPECT_EQ(por_carpeta.at(a).size(), 1200u);
    EXPECT_EQ(por_carpeta.at(b).size(), 909u);
    EXPECT_TRUE(por_carpeta.at(vacia).empty());

    // A page that fails leaves each folder with what came before it.
    e.drive().fallos().fallar_siguientes(emulador::LISTAR, 404, 1, "", 1);
    auto parcial = servicio.listar_elementos_directorios(cliente, {a, b});
    EXPECT_EQ(parcial.at(a).size() + parcial.at(b).size(), 1000u);
}

namespace {

struct ResultadoCachePerdida {
    std::map<std::string, std::string> drive;
    std::map<std::string, std::string> cache_archivos;  // relative path → size md5 → Drive path
    std::vector<std::string> plan_subidas;
    std::multiset<std::string> mensajes;
    std::multiset<std::string> archivos;
    std::string ultimas_estadisticas;
    std::string ultimo_estado;
    int md5_calculados = 0;
    std::size_t subidas = 0;
    bool md5_como_el_contenido = true;
};

// A tree synchronised once, two files then edited locally, the file cache
// deleted, and the tree synchronised again with `hilos_md5` files hashed at once.
ResultadoCachePerdida sincronizar_sin_cache(int hilos_md5) {
    EntornoSync e;
    for (int c = 0; c < 3; ++c) {
        for (int f = 0; f < 7; ++f) {
            const std::string nombre =
                "local/c" + std::to_string(c) + "/f" + std::to_string(f) + ".bin";
            // Sizes from empty to a few blocks of the reader.
            e.escribir(nombre, std::string(static_cast<std::size_t>(f * 40000), 'a' + c) + nombre);
        }
    }
    e.escribir("local/arriba.txt", "arriba");
    e.escribir("local/c1/ñandú/año.txt", "año");
    const std::string destino = e.almacen().crear_carpeta("Respaldo");
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    EXPECT_TRUE(e.sincronizar({carpeta}).completado);

    e.escribir("local/c0/f3.bin", "otro contenido");
    e.escribir("local/c2/f5.bin", std::string(200000, 'z'));
    std::filesystem::remove(std::filesystem::path(e.dir_datos()) / "sync_cache.json");
    e.recargar_cache();
    e.drive().registro().limpiar();
    OpcionesSync opciones("", /*espejo=*/true, 3);
    opciones.preparar = [hilos_md5](WorkerThread& worker) {
        worker.establecer_hilos_md5(hilos_md5);
    };
    EjecucionSync r = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(r.completado) << ::testing::PrintToString(r.mensajes);

    ResultadoCachePerdida resultado;
    resultado.drive = e.arbol_drive(destino);
    for (const auto& ruta : r.plan_subidas) {
        resultado.plan_subidas.push_back(relativa(e, ruta));
    }
    resultado.mensajes.insert(r.mensajes.begin(), r.mensajes.end());
    resultado.archivos.insert(r.archivos.begin(), r.archivos.end());
    for (const auto& senal : r.senales) {
        if (senal.rfind("estadisticas: ", 0) == 0) {
            resultado.ultimas_estadisticas = senal;
        }
    }
    resultado.ultimo_estado = r.estados.empty() ? "" : r.estados.back();
    resultado.md5_calculados = r.md5_calculados;
    resultado.subidas = e.drive().registro().contar(TipoPeticion::SUBIDA);
    for (const auto& [ruta, almacenada] : cargar_mapa_archivos(e.cache().ruta_cache_archivos())) {
        const EntradaCache entrada = almacenada.a_entrada();
        resultado.cache_archivos[relativa(e, ruta)] =
            std::to_string(entrada.size) + " " + entrada.md5.value_or("-") + " → " +
            (entrada.id ? ruta_drive(e, destino, *entrada.id) : "-");
        resultado.md5_como_el_contenido =
            resultado.md5_como_el_contenido && entrada.md5 == calcular_md5_archivo(ruta);
    }
    return resultado;
}

}  // namespace

TEST(MotorConcurrencia, CachePerdidaHasheadaEnVariosHilosDaElMismoResultado) {
    const ResultadoCachePerdida uno = sincronizar_sin_cache(1);
    // Every file has its copy in Drive: each is read once, and only the two
    // edited ones go up again.
    EXPECT_EQ(uno.md5_calculados, 3 * 7 + 2);
    EXPECT_EQ(uno.subidas, 2u);
    EXPECT_EQ(uno.plan_subidas, (std::vector<std::string>{"c0/f3.bin", "c2/f5.bin"}));
    EXPECT_EQ(uno.cache_archivos.size(), 3u * 7 + 2);
    EXPECT_TRUE(uno.md5_como_el_contenido);
    EXPECT_EQ(uno.drive.at("c0/f3.bin"), "otro contenido");
    EXPECT_EQ(uno.ultimo_estado, "¡Estructura 100% sincronizada y al día!");
    for (int hilos : {2, 4}) {
        SCOPED_TRACE(std::to_string(hilos) + " hilos");
        const ResultadoCachePerdida varios = sincronizar_sin_cache(hilos);
        EXPECT_EQ(varios.drive, uno.drive);
        EXPECT_EQ(varios.cache_archivos, uno.cache_archivos);
        EXPECT_EQ(varios.plan_subidas, uno.plan_subidas);
        EXPECT_EQ(varios.mensajes, uno.mensajes);
        EXPECT_EQ(varios.archivos, uno.archivos);
        EXPECT_EQ(varios.ultimas_estadisticas, uno.ultimas_estadisticas);
        EXPECT_EQ(varios.ultimo_estado, uno.ultimo_estado);
        EXPECT_EQ(varios.md5_calculados, uno.md5_calculados);
        EXPECT_EQ(varios.subidas, uno.subidas);
    }
}

namespace {

// One run's outcome, Drive ids replaced by the Drive paths they name, and
// the order of the requests that matters: every trash move after every
// listing, and (the point of sending uploads early) an upload before the
// last listing.
struct Salida {
    std::map<std::string, std::string> drive;
    std::map<std::string, std::string> cache_archivos;
    std::map<std::string, std::string> cache_carpetas;
    std::vector<std::string> plan_subidas;
    std::vector<std::string> plan_limpiezas;
    std::multiset<std::string> mensajes;
    std::multiset<std::string> archivos;
    std::vector<std::string> estados_finales;
    std::vector<std::string> notificaciones;
    std::string ultimas_estadisticas;
    int procesados = -1;
    int con_error = -1;
    int md5_calculados = 0;
    std::size_t subidas = 0;
    bool papelera_tras_listados = true;
    bool subida_antes_del_ultimo_listado = false;
};

Salida recoger(EntornoSync& e, const std::string& destino, const EjecucionSync& r) {
    Salida s;
    s.drive = e.arbol_drive(destino);
    for (const auto& [ruta, almacenada] : cargar_mapa_archivos(e.cache().ruta_cache_archivos())) {
        const EntradaCache entrada = almacenada.a_entrada();
        s.cache_archivos[relativa(e, ruta)] =
            std::string(entrada.mtime > 0 ? "mtime " : "sin mtime ") +
            std::to_string(entrada.size) + " " + entrada.md5.value_or("-") + " → " +
            (entrada.id ? ruta_drive(e, destino, *entrada.id) : "-");
    }
    for (const auto& [ruta, id] : cargar_mapa_carpetas(e.cache().ruta_cache_carpetas())) {
        s.cache_carpetas[relativa(e, ruta)] = ruta_drive(e, destino, id);
    }
    for (const auto& ruta : r.plan_subidas) {
        s.plan_subidas.push_back(relativa(e, ruta));
    }
    s.plan_limpiezas = r.plan_limpiezas;
    // Messages name local paths, which differ from one run's folder to the other's.
    const std::string local = e.ruta("local");
    auto sin_carpeta_local = [&local](std::string texto) {
        for (std::size_t i = texto.find(local); i != std::string::npos; i = texto.find(local, i)) {
            texto.replace(i, local.size(), "<local>");
        }
        return texto;
    };
    for (const auto& mensaje : r.mensajes) {
        s.mensajes.insert(sin_carpeta_local(mensaje));
    }
    for (const auto& archivo : r.archivos) {
        s.archivos.insert(sin_carpeta_local(archivo));
    }
    // The last two: the transfer phase's summary and the run's end.
    s.estados_finales.assign(r.estados.end() - std::min<std::ptrdiff_t>(2, r.estados.size()),
                             r.estados.end());
    s.notificaciones = r.notificaciones;
    for (const auto& senal : r.senales) {
        if (senal.rfind("estadisticas: ", 0) == 0) {
            s.ultimas_estadisticas = senal;
        }
    }
    s.procesados = r.procesados_final;
    s.con_error = r.con_error_final;
    s.md5_calculados = r.md5_calculados;
    s.subidas = e.drive().registro().contar(TipoPeticion::SUBIDA);
    std::uint64_t ultimo_listado = 0;
    std::uint64_t primera_subida = 0;
    std::uint64_t primera_papelera = 0;
    for (const auto& peticion : e.drive().registro().todas()) {
        if (peticion.tipos & TipoPeticion::LISTAR) {
            ultimo_listado = peticion.numero;
        }
        if ((peticion.tipos & TipoPeticion::SUBIDA) && primera_subida == 0) {
            primera_subida = peticion.numero;
        }
        if ((peticion.tipos & TipoPeticion::ACTUALIZAR) &&
            peticion.cuerpo.find("\"trashed\"") != std::string::npos && primera_papelera == 0) {
            primera_papelera = peticion.numero;
        }
    }
    s.papelera_tras_listados = primera_papelera == 0 || primera_papelera > ultimo_listado;
    s.subida_antes_del_ultimo_listado = primera_subida != 0 && primera_subida < ultimo_listado;
    return s;
}

void comparar(const Salida& a, const Salida& b) {
    EXPECT_EQ(a.drive, b.drive);
    EXPECT_EQ(a.cache_archivos, b.cache_archivos);
    EXPECT_EQ(a.cache_carpetas, b.cache_carpetas);
    EXPECT_EQ(a.plan_subidas, b.plan_subidas);
    EXPECT_EQ(a.plan_limpiezas, b.plan_limpiezas);
    EXPECT_EQ(a.mensajes, b.mensajes);
    EXPECT_EQ(a.archivos, b.archivos);
    EXPECT_EQ(a.estados_finales, b.estados_finales);
    EXPECT_EQ(a.notificaciones, b.notificaciones);
    EXPECT_EQ(a.ultimas_estadisticas, b.ultimas_estadisticas);
    EXPECT_EQ(a.procesados, b.procesados);
    EXPECT_EQ(a.con_error, b.con_error);
    EXPECT_EQ(a.md5_calculados, b.md5_calculados);
    EXPECT_EQ(a.subidas, b.subidas);
}

// The tree of `preparar_arbol` in mirror mode, synchronised once; then a file
// moved to another folder, a folder renamed, one deleted, one file edited and
// one added, and synchronised again. Each Drive request waits `latencia`, so
// that a planning of several levels takes several round trips.
std::pair<Salida, Salida> dos_corridas(bool subir_durante_planificacion) {
    emulador::OpcionesEmulador opciones_drive;
    EntornoSync e(opciones_drive);
    e.drive().fallos().establecer_retardo(std::chrono::milliseconds(20));
    const std::string destino = preparar_arbol(e);
    CarpetaSincronizada carpeta = e.carpeta("local", "Respaldo");
    carpeta.id_drive = destino;
    OpcionesSync opciones("", /*espejo=*/true, 4);
    opciones.preparar = [subir_durante_planificacion](WorkerThread& worker) {
        worker.establecer_subidas_durante_planificacion(subir_durante_planificacion);
    };

    e.drive().registro().limpiar();
    const EjecucionSync primera = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(primera.completado) << ::testing::PrintToString(primera.mensajes);
    Salida uno = recoger(e, destino, primera);

    std::filesystem::rename(e.ruta("local/t0/s0/f0.txt"), e.ruta("local/t3/movido.txt"));
    std::filesystem::rename(e.ruta("local/t1"), e.ruta("local/t1 renombrada"));
    std::filesystem::remove_all(e.ruta("local/t2/s1"));
    e.escribir("local/arriba.txt", "arriba, otra vez");
    e.escribir("local/nueva/n.txt", "nueva");
    e.recargar_cache();
    e.drive().registro().limpiar();
    const EjecucionSync segunda = e.sincronizar({carpeta}, opciones);
    EXPECT_TRUE(segunda.completado) << ::testing::PrintToString(segunda.mensajes);
    Salida dos = recoger(e, destino, segunda);
    EXPECT_EQ(e.arbol_drive(destino), e.arbol_local("local"));
    return {uno, dos};
}

}  // namespace

TEST(MotorConcurrencia, SubirDuranteLaPlanificacionDaLoMismoQuePlanificarAntes) {
    const auto [antes_uno, antes_dos] = dos_corridas(false);
    const auto [durante_uno, durante_dos] = dos_corridas(true);
    {
        SCOPED_TRACE("first run");
        comparar(antes_uno, durante_uno);
    }
    {
        SCOPED_TRACE("second run: a move, a renamed folder, a deleted one");
        comparar(antes_dos, durante_dos);
    }
    // Planning first: nothing goes up until the last listing is in.
    EXPECT_FALSE(antes_uno.subida_antes_del_ultimo_listado);
    EXPECT_TRUE(durante_uno.subida_antes_del_ultimo_listado);
    for (const Salida* s : {&antes_uno, &antes_dos, &durante_uno, &durante_dos}) {
        EXPECT_TRUE(s->papelera_tras_listados);
    }
    // What the second run did: the moved file kept its Drive copy, the
    // renamed folder moved whole, the deleted one went to the trash.
    EXPECT_EQ(durante_dos.drive.count("t3/movido.txt"), 1u);
    EXPECT_EQ(durante_dos.drive.count("t1 renombrada/s0/f0.txt"), 1u);
    EXPECT_EQ(durante_dos.drive.count("t2/s1/"), 0u);
    EXPECT_FALSE(durante_dos.plan_limpiezas.empty());
    EXPECT_EQ(durante_dos.con_error, 0);
}
