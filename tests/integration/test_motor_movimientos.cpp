// Files and folders moved or renamed locally reach their new place in Drive
// without their bytes being sent again: moved there in mirror mode, copied on
// the server otherwise. Only content confirmed by its MD5 counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/entorno_sync.h"

namespace fs = std::filesystem;
using emulador::TipoPeticion;

namespace {

constexpr unsigned ESCRITURAS = TipoPeticion::CREAR | TipoPeticion::ACTUALIZAR |
                                TipoPeticion::BORRAR | TipoPeticion::COPIAR | TipoPeticion::SUBIDA;

void mover(EntornoSync& e, const std::string& de, const std::string& a) {
    fs::create_directories(fs::u8path(e.ruta(a)).parent_path());
    fs::rename(fs::u8path(e.ruta(de)), fs::u8path(e.ruta(a)));
}

// The Drive trees of both sync folders, "A/..." and "B/...".
std::map<std::string, std::string> arbol_drive(EntornoSync& e, const std::string& id_a,
                                               const std::string& id_b) {
    std::map<std::string, std::string> arbol;
    for (const auto& [ruta, contenido] : e.arbol_drive(id_a)) {
        arbol["A/" + ruta] = contenido;
    }
    for (const auto& [ruta, contenido] : e.arbol_drive(id_b)) {
        arbol["B/" + ruta] = contenido;
    }
    return arbol;
}

std::map<std::string, std::string> arbol_local(EntornoSync& e) {
    std::map<std::string, std::string> arbol;
    for (const auto& [ruta, contenido] : e.arbol_local("A")) {
        arbol["A/" + ruta] = contenido;
    }
    for (const auto& [ruta, contenido] : e.arbol_local("B")) {
        arbol["B/" + ruta] = contenido;
    }
    return arbol;
}

struct Escrituras {
    std::size_t total = 0;
    std::size_t subidas = 0;  // requests carrying file content (or opening an upload)
    std::size_t copias = 0;
};

Escrituras contar_escrituras(EntornoSync& e) {
    Escrituras escrituras;
    for (const auto& peticion : e.drive().registro().todas()) {
        escrituras.total += (peticion.tipos & ESCRITURAS) ? 1 : 0;
        escrituras.subidas += (peticion.tipos & TipoPeticion::SUBIDA) ? 1 : 0;
        escrituras.copias += (peticion.tipos & TipoPeticion::COPIAR) ? 1 : 0;
    }
    return escrituras;
}

std::string id_en(EntornoSync& e, const std::string& id_carpeta, const std::string& relativa) {
    return e.id_por_ruta(id_carpeta, relativa);
}

}  // namespace

TEST(MotorMovimientos, RenombradosYMovidosSinSubirDeNuevo) {
    struct Caso {
        const char* nombre;
        std::function<void(EntornoSync&)> cambiar;
        bool espejo;
        Escrituras esperadas;
        // Files whose Drive copy must be the very one the old path had (the
        // file was moved, not made again): new path in A → old path in A.
        std::map<std::string, std::string> mismo_archivo;
    };
    auto renombrar_doc = [](EntornoSync& e) { mover(e, "A/doc.txt", "A/informe.txt"); };
    auto renombrar_carpeta = [](EntornoSync& e) { mover(e, "A/fotos", "A/imagenes"); };
    auto a_otra_carpeta = [](EntornoSync& e) { mover(e, "A/doc.txt", "A/fotos/sub/doc.txt"); };
    auto carpeta_a_otra_sincronizada = [](EntornoSync& e) { mover(e, "A/fotos", "B/fotos"); };
    auto archivo_a_otra_sincronizada = [](EntornoSync& e) { mover(e, "A/doc.txt", "B/doc.txt"); };
    // Same size and time as the old file, other bytes: only the MD5 tells.
    auto renombrar_y_editar = [](EntornoSync& e) {
        const auto hora = fs::last_write_time(fs::u8path(e.ruta("A/doc.txt")));
        mover(e, "A/doc.txt", "A/nuevo.txt");
        e.escribir("A/nuevo.txt", "DOCUMENTO");
        fs::last_write_time(fs::u8path(e.ruta("A/nuevo.txt")), hora);
    };
    auto gemelos = [](EntornoSync& e) {
        mover(e, "A/gemelo1.txt", "A/otro/gemelo1.txt");
        mover(e, "A/gemelo2.txt", "A/otro/gemelo2.txt");
    };
    // The original is still there: a copy the user made is new content.
    auto copia_local = [](EntornoSync& e) {
        fs::copy_file(fs::u8path(e.ruta("A/doc.txt")), fs::u8path(e.ruta("A/copia.txt")));
        fs::last_write_time(fs::u8path(e.ruta("A/copia.txt")),
                            fs::last_write_time(fs::u8path(e.ruta("A/doc.txt"))));
    };
    const Caso casos[] = {
        {"archivo renombrado, espejo",
         renombrar_doc,
         true,
         {1, 0, 0},
         {{"informe.txt", "doc.txt"}}},
        {"archivo renombrado", renombrar_doc, false, {1, 0, 1}, {}},
        // One move of the folder; its files and subfolder go with it.
        {"carpeta renombrada, espejo",
         renombrar_carpeta,
         true,
         {1, 0, 0},
         {{"imagenes/uno.jpg", "fotos/uno.jpg"}, {"imagenes/sub/tres.jpg", "fotos/sub/tres.jpg"}}},
        // Two folders made, three files copied.
        {"carpeta renombrada", renombrar_carpeta, false, {5, 0, 3}, {}},
        {"archivo a otra carpeta, espejo",
         a_otra_carpeta,
         true,
         {1, 0, 0},
         {{"fotos/sub/doc.txt", "doc.txt"}}},
        {"archivo a otra carpeta", a_otra_carpeta, false, {1, 0, 1}, {}},
        {"carpeta a otra carpeta sincronizada, espejo",
         carpeta_a_otra_sincronizada,
         true,
         {1, 0, 0},
         {}},
        {"carpeta a otra carpeta sincronizada", carpeta_a_otra_sincronizada, false, {5, 0, 3}, {}},
        {"archivo a otra carpeta sincronizada, espejo",
         archivo_a_otra_sincronizada,
         true,
         {1, 0, 0},
         {}},
        {"archivo a otra carpeta sincronizada", archivo_a_otra_sincronizada, false, {1, 0, 1}, {}},
        // Uploaded, and in mirror mode the old copy goes to the trash.
        {"renombrado y editado, espejo", renombrar_y_editar, true, {2, 1, 0}, {}},
        {"renombrado y editado", renombrar_y_editar, false, {1, 1, 0}, {}},
        // Identical content and times: each keeps its own Drive file.
        {"dos archivos iguales, espejo",
         gemelos,
         true,
         {3, 0, 0},
         {{"otro/gemelo1.txt", "gemelo1.txt"}, {"otro/gemelo2.txt", "gemelo2.txt"}}},
        {"dos archivos iguales", gemelos, false, {3, 0, 2}, {}},
        {"copia local con el original en su sitio, espejo", copia_local, true, {1, 1, 0}, {}},
        {"copia local con el original en su sitio", copia_local, false, {1, 1, 0}, {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        e.escribir("A/doc.txt", "documento");
        e.escribir("A/fotos/uno.jpg", "contenido uno");
        e.escribir("A/fotos/dos.jpg", "contenido dos");
        e.escribir("A/fotos/sub/tres.jpg", "contenido tres");
        e.escribir("A/gemelo1.txt", "igual");
        e.escribir("A/gemelo2.txt", "igual");
        fs::last_write_time(fs::u8path(e.ruta("A/gemelo2.txt")),
                            fs::last_write_time(fs::u8path(e.ruta("A/gemelo1.txt"))));
        e.crear_carpeta("B");
        const std::string id_a = e.almacen().crear_carpeta("RespA");
        const std::string id_b = e.almacen().crear_carpeta("RespB");
        CarpetaSincronizada a = e.carpeta("A", "RespA");
        a.id_drive = id_a;
        CarpetaSincronizada b = e.carpeta("B", "RespB");
        b.id_drive = id_b;
        const OpcionesSync opciones("", caso.espejo);
        ASSERT_TRUE(e.sincronizar({a, b}, opciones).completado);
        const auto antes = arbol_drive(e, id_a, id_b);
        std::map<std::string, std::string> ids_antes;
        for (const auto& [nueva, vieja] : caso.mismo_archivo) {
            ids_antes[nueva] = id_en(e, id_a, vieja);
        }

        caso.cambiar(e);
        e.drive().registro().limpiar();
        EjecucionSync ejecucion = e.sincronizar({a, b}, opciones);
        ASSERT_TRUE(ejecucion.completado);
        EXPECT_TRUE(ejecucion.fallos.empty());

        auto esperado = arbol_local(e);
        if (!caso.espejo) {
            // Without mirror mode what was in Drive stays.
            esperado.insert(antes.begin(), antes.end());
        }
        EXPECT_EQ(arbol_drive(e, id_a, id_b), esperado);
        const Escrituras escrituras = contar_escrituras(e);
        EXPECT_EQ(escrituras.subidas, caso.esperadas.subidas);
        EXPECT_EQ(escrituras.copias, caso.esperadas.copias);
        EXPECT_EQ(escrituras.total, caso.esperadas.total);
        for (const auto& [nueva, id] : ids_antes) {
            EXPECT_EQ(id_en(e, id_a, nueva), id) << nueva;
        }

        // Everything is recorded: the next run finds nothing to do and reads
        // no file.
        e.drive().registro().limpiar();
        EjecucionSync siguiente = e.sincronizar({a, b}, opciones);
        ASSERT_TRUE(siguiente.completado);
        EXPECT_EQ(contar_escrituras(e).total, 0u);
        EXPECT_EQ(siguiente.md5_calculados, 0);
    }
}

// A moved file whose Drive copy is no longer what the cache knew (edited or
// deleted in Drive meanwhile) is sent: a match is never trusted blindly.
TEST(MotorMovimientos, OriginalCambiadoEnDriveSeSube) {
    struct Caso {
        const char* nombre;
        bool espejo;
        std::function<void(emulador::AlmacenDrive&, const std::string&)> en_drive;
    };
    const Caso casos[] = {
        {"editado en Drive, espejo", true,
         [](emulador::AlmacenDrive& almacen, const std::string& id) {
             emulador::ContenidoSubido otro{"otra cosa", "", 9};
             otro.md5 = "0123456789abcdef0123456789abcdef";
             almacen.actualizar(id, {}, &otro);
         }},
        {"borrado en Drive", false,
         [](emulador::AlmacenDrive& almacen, const std::string& id) { almacen.borrar(id); }},
        {"en la papelera de Drive", false,
         [](emulador::AlmacenDrive& almacen, const std::string& id) {
             emulador::CambiosElemento cambios;
             cambios.papelera = true;
             almacen.actualizar(id, cambios);
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        e.escribir("A/doc.txt", "documento");
        const std::string id_a = e.almacen().crear_carpeta("RespA");
        CarpetaSincronizada a = e.carpeta("A", "RespA");
        a.id_drive = id_a;
        const OpcionesSync opciones("", caso.espejo);
        ASSERT_TRUE(e.sincronizar({a}, opciones).completado);
        caso.en_drive(e.almacen(), id_en(e, id_a, "doc.txt"));
        mover(e, "A/doc.txt", "A/informe.txt");

        e.drive().registro().limpiar();
        ASSERT_TRUE(e.sincronizar({a}, opciones).completado);
        EXPECT_EQ(contar_escrituras(e).subidas, 1u);
        EXPECT_EQ(contar_escrituras(e).copias, 0u);
        const auto arbol = e.arbol_drive(id_a);
        ASSERT_EQ(arbol.count("informe.txt"), 1u);
        EXPECT_EQ(arbol.at("informe.txt"), "documento");
    }
}

// The real-time pass, given both paths of a rename by the watcher, moves or
// copies as the full scan does; a full scan afterwards finds nothing to do.
TEST(MotorMovimientos, TiempoRealConLasDosRutas) {
    struct Caso {
        const char* nombre;
        const char* de;
        const char* a;
        bool espejo;
        Escrituras esperadas;
    };
    const Caso casos[] = {
        {"archivo renombrado, espejo", "A/doc.txt", "A/informe.txt", true, {1, 0, 0}},
        {"archivo renombrado", "A/doc.txt", "A/informe.txt", false, {1, 0, 1}},
        {"carpeta renombrada, espejo", "A/fotos", "A/imagenes", true, {1, 0, 0}},
        {"carpeta renombrada", "A/fotos", "A/imagenes", false, {5, 0, 3}},
        {"carpeta a otra carpeta sincronizada, espejo", "A/fotos", "B/fotos", true, {1, 0, 0}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EntornoSync e;
        e.escribir("A/doc.txt", "documento");
        e.escribir("A/fotos/uno.jpg", "contenido uno");
        e.escribir("A/fotos/dos.jpg", "contenido dos");
        e.escribir("A/fotos/sub/tres.jpg", "contenido tres");
        e.crear_carpeta("B");
        const std::string id_a = e.almacen().crear_carpeta("RespA");
        const std::string id_b = e.almacen().crear_carpeta("RespB");
        CarpetaSincronizada a = e.carpeta("A", "RespA");
        a.id_drive = id_a;
        CarpetaSincronizada b = e.carpeta("B", "RespB");
        b.id_drive = id_b;
        ASSERT_TRUE(e.sincronizar({a, b}, OpcionesSync("", caso.espejo)).completado);
        const auto antes = arbol_drive(e, id_a, id_b);

        mover(e, caso.de, caso.a);
        e.drive().registro().limpiar();
        OpcionesSync tiempo_real("", caso.espejo, 3, {e.ruta(caso.de), e.ruta(caso.a)});
        EjecucionSync ejecucion = e.sincronizar({a, b}, tiempo_real);
        ASSERT_TRUE(ejecucion.completado);
        EXPECT_TRUE(ejecucion.fallos.empty());
        auto esperado = arbol_local(e);
        if (!caso.espejo) {
            esperado.insert(antes.begin(), antes.end());
        }
        EXPECT_EQ(arbol_drive(e, id_a, id_b), esperado);
        const Escrituras escrituras = contar_escrituras(e);
        EXPECT_EQ(escrituras.subidas, caso.esperadas.subidas);
        EXPECT_EQ(escrituras.copias, caso.esperadas.copias);
        EXPECT_EQ(escrituras.total, caso.esperadas.total);

        e.drive().registro().limpiar();
        EjecucionSync completa = e.sincronizar({a, b}, OpcionesSync("", caso.espejo));
        ASSERT_TRUE(completa.completado);
        EXPECT_EQ(contar_escrituras(e).total, 0u);
        EXPECT_EQ(completa.md5_calculados, 0);
    }
}

// After a move the old path no longer stands for the Drive file: a later copy
// of the moved file, made while it stays where it is, is sent as new content
// and does not take the Drive file away from it.
TEST(MotorMovimientos, TrasMoverElCaminoViejoNoVuelveAServir) {
    EntornoSync e;
    e.escribir("A/doc.txt", "documento");
    const std::string id_a = e.almacen().crear_carpeta("RespA");
    CarpetaSincronizada a = e.carpeta("A", "RespA");
    a.id_drive = id_a;
    const OpcionesSync espejo("", true);
    ASSERT_TRUE(e.sincronizar({a}, espejo).completado);
    const std::string id = id_en(e, id_a, "doc.txt");
    mover(e, "A/doc.txt", "A/informe.txt");
    ASSERT_TRUE(e.sincronizar({a}, espejo).completado);
    ASSERT_EQ(id_en(e, id_a, "informe.txt"), id);

    fs::copy_file(fs::u8path(e.ruta("A/informe.txt")), fs::u8path(e.ruta("A/copia.txt")));
    fs::last_write_time(fs::u8path(e.ruta("A/copia.txt")),
                        fs::last_write_time(fs::u8path(e.ruta("A/informe.txt"))));
    e.drive().registro().limpiar();
    ASSERT_TRUE(e.sincronizar({a}, espejo).completado);
    EXPECT_EQ(id_en(e, id_a, "informe.txt"), id);
    EXPECT_EQ(contar_escrituras(e).subidas, 1u);
    EXPECT_EQ(e.arbol_drive(id_a), e.arbol_local("A"));
}
