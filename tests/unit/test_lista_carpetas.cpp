#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cache.h"
#include "core/lista_carpetas.h"
#include "support/entorno_prueba.h"
#include "utils/rutas.h"

namespace {

DestinoCarpeta nombre_solo(const std::string& nombre) {
    DestinoCarpeta d;
    d.nombre_drive = nombre;
    return d;
}

DestinoCarpeta elegido(const std::string& nombre, const std::string& id_drive,
                       const std::string& id_padre, const std::string& visual,
                       const std::string& proveedor = "google_drive") {
    return {nombre, id_drive, id_padre, visual, proveedor};
}

std::vector<std::string> locales(const std::vector<CarpetaSincronizada>& carpetas) {
    std::vector<std::string> r;
    for (const auto& c : carpetas) {
        r.push_back(c.local);
    }
    return r;
}

}  // namespace

TEST(ListaCarpetas, RechazosDeRaizCarpetaPersonalYAnidadas) {
    std::vector<CarpetaSincronizada> carpetas = {CarpetaSincronizada::nueva("/datos/fotos")};
    struct Caso {
        std::string ruta;
        bool rechazada;
        std::string fragmento;
    };
    const Caso casos[] = {
        {"/", true, "raíz del sistema"},
        {"/home/ana", true, "carpeta personal"},
        {"/datos/fotos/2024", true, "ya está dentro de la carpeta sincronizada /datos/fotos"},
        {"/datos", true, "contiene la carpeta sincronizada /datos/fotos"},
        {"/datos/fotos", false, ""},          // listed already: adding again updates it
        {"/datos/fotos2", false, ""},         // a sibling that shares the prefix
        {"/datos/foto", false, ""},           // a shorter sibling
        {"/home/ana/Documentos", false, ""},  // inside the home folder is fine
        {"/home", false, ""},                 // not the home folder itself
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.ruta);
        const auto motivo = motivo_rechazo_carpeta(carpetas, caso.ruta, "/home/ana");
        EXPECT_EQ(motivo.has_value(), caso.rechazada);
        if (motivo) {
            EXPECT_NE(motivo->find(caso.fragmento), std::string::npos) << *motivo;
        }
    }
}

TEST(ListaCarpetas, CarpetaPersonalSaleDelEntorno) {
    EntornoPrueba entorno;
    entorno.poner("HOME", "/home/ana/./");
    EXPECT_EQ(carpeta_personal(), "/home/ana");
    std::vector<CarpetaSincronizada> carpetas;
    EXPECT_EQ(agregar_carpeta(carpetas, "/home/ana/", nombre_solo("ana")).tipo,
              TipoCambioLista::Rechazada);
    EXPECT_TRUE(carpetas.empty());
}

TEST(ListaCarpetas, RutaDentroDe) {
    EXPECT_TRUE(ruta_dentro_de("/a/b", "/a/b"));
    EXPECT_TRUE(ruta_dentro_de("/a/b/c", "/a/b"));
    EXPECT_TRUE(ruta_dentro_de("/a", "/"));
    EXPECT_FALSE(ruta_dentro_de("/a/bc", "/a/b"));
    EXPECT_FALSE(ruta_dentro_de("/a", "/a/b"));
    EXPECT_FALSE(ruta_dentro_de("/a", ""));
    EXPECT_TRUE(es_raiz_sistema("/"));
    EXPECT_TRUE(es_raiz_sistema("//"));
    EXPECT_FALSE(es_raiz_sistema("/a"));
}

// Sequences of list operations and what they leave: the entries, and which
// local root's cache entries must be forgotten at each step.
TEST(ListaCarpetas, SecuenciasDeAltaCambioYBaja) {
    const std::string p = "/home/ana";
    std::vector<CarpetaSincronizada> carpetas;

    // A drop: name only, default display path, Google Drive.
    CambioLista c = agregar_carpeta(carpetas, "/datos/fotos/", nombre_solo("fotos"), p);
    ASSERT_EQ(c.tipo, TipoCambioLista::Agregada);
    EXPECT_EQ(c.indice, 0);
    EXPECT_EQ(carpetas[0].local, "/datos/fotos");
    EXPECT_EQ(carpetas[0].drive, "fotos");
    EXPECT_EQ(carpetas[0].ruta_drive_visual, "Mi unidad / fotos");
    EXPECT_EQ(carpetas[0].proveedor, "google_drive");
    EXPECT_EQ(carpetas[0].regla_destino(), CarpetaSincronizada::ReglaDestino::BuscarPorNombre);

    // The picker: a second folder into an exact Drive folder.
    c = agregar_carpeta(carpetas, "/datos/trabajo",
                        elegido("2024", "id-2024", "", "Mi unidad / Trabajo / 2024"), p);
    ASSERT_EQ(c.tipo, TipoCambioLista::Agregada);
    EXPECT_EQ(c.indice, 1);
    EXPECT_EQ(c.raiz_a_olvidar, "/datos/trabajo");

    // A second drop of the first folder, spelled differently: nothing changes.
    const CarpetaSincronizada antes = carpetas[0];
    c = agregar_carpeta(carpetas, "/datos/./fotos//", nombre_solo("otra cosa"), p);
    EXPECT_EQ(c.tipo, TipoCambioLista::SinCambios);
    EXPECT_EQ(c.indice, 0);
    EXPECT_TRUE(c.raiz_a_olvidar.empty());
    EXPECT_EQ(carpetas[0].a_json(), antes.a_json());

    // Re-adding it through the picker updates it in place; the old
    // destination's cache entries go.
    c = agregar_carpeta(carpetas, "/datos/fotos",
                        elegido("Fotos", "", "id-padre", "Mi unidad / Copias / Fotos", ""), p);
    EXPECT_EQ(c.tipo, TipoCambioLista::Actualizada);
    EXPECT_EQ(c.indice, 0);
    EXPECT_EQ(c.raiz_a_olvidar, "/datos/fotos");
    EXPECT_EQ(carpetas[0].drive, "Fotos");
    EXPECT_EQ(carpetas[0].id_padre_drive, "id-padre");
    EXPECT_EQ(carpetas[0].proveedor, "google_drive");
    EXPECT_EQ(locales(carpetas), (std::vector<std::string>{"/datos/fotos", "/datos/trabajo"}));

    // The same destination chosen again keeps the cache: only the display
    // path differs.
    c = agregar_carpeta(carpetas, "/datos/fotos",
                        elegido("Fotos", "", "id-padre", "Mi unidad / Copias / Fotos (2)"), p);
    EXPECT_EQ(c.tipo, TipoCambioLista::Actualizada);
    EXPECT_TRUE(c.raiz_a_olvidar.empty());

    // Changing the destination of the second entry: a result without name or
    // provider keeps both.
    carpetas[1].proveedor = "onedrive";
    c = cambiar_destino_carpeta(carpetas, 1, elegido("", "id-nuevo", "", "", ""));
    EXPECT_EQ(c.tipo, TipoCambioLista::Actualizada);
    EXPECT_EQ(c.raiz_a_olvidar, "/datos/trabajo");
    EXPECT_EQ(carpetas[1].drive, "2024");
    EXPECT_EQ(carpetas[1].id_drive, "id-nuevo");
    EXPECT_EQ(carpetas[1].ruta_drive_visual, "");
    EXPECT_EQ(carpetas[1].proveedor, "onedrive");

    // Out of range: nothing.
    EXPECT_EQ(cambiar_destino_carpeta(carpetas, 2, elegido("x", "y", "", "")).tipo,
              TipoCambioLista::FueraDeRango);
    EXPECT_EQ(cambiar_destino_carpeta(carpetas, -1, elegido("x", "y", "", "")).tipo,
              TipoCambioLista::FueraDeRango);
    EXPECT_EQ(quitar_carpeta(carpetas, 5).tipo, TipoCambioLista::FueraDeRango);

    // A folder around a listed one is refused and the list stays.
    c = agregar_carpeta(carpetas, "/datos", nombre_solo("datos"), p);
    EXPECT_EQ(c.tipo, TipoCambioLista::Rechazada);
    EXPECT_EQ(carpetas.size(), 2u);

    // Removing the first entry: its cache entries go, the other entry moves up.
    c = quitar_carpeta(carpetas, 0);
    EXPECT_EQ(c.tipo, TipoCambioLista::Eliminada);
    EXPECT_EQ(c.carpeta.local, "/datos/fotos");
    EXPECT_EQ(c.raiz_a_olvidar, "/datos/fotos");
    EXPECT_EQ(locales(carpetas), (std::vector<std::string>{"/datos/trabajo"}));

    // Now the parent folder can be listed.
    EXPECT_EQ(agregar_carpeta(carpetas, "/datos/fotos/2024", nombre_solo("2024"), p).tipo,
              TipoCambioLista::Agregada);
}

TEST(ListaCarpetas, MismoDestinoSegunLaRegla) {
    CarpetaSincronizada a = CarpetaSincronizada::nueva("/x", "Fotos");
    CarpetaSincronizada b = a;
    b.ruta_drive_visual = "otra";
    b.proveedor = "dropbox";
    EXPECT_TRUE(mismo_destino(a, b));
    b.drive = "Otras";
    EXPECT_FALSE(mismo_destino(a, b));
    a.id_drive = b.id_drive = "id";
    EXPECT_TRUE(mismo_destino(a, b));  // an exact folder: the name is only a label
    b.id_padre_drive = "padre";
    EXPECT_FALSE(mismo_destino(a, b));
}

TEST(CacheOlvidar, OlvidaTodoLoQueEstaBajoLaRaizYNadaMas) {
    GestorCache cache("/nonexistent/c.json", "/nonexistent/f.json");
    const EntradaCache e{1.5, 10, std::string("id"), std::nullopt};
    for (const char* ruta : {"/datos/fotos/a.jpg", "/datos/fotos/sub/b.jpg", "/datos/fotos2/c.jpg",
                             "/datos/otra/d.jpg"}) {
        cache.actualizar_archivo(ruta, e);
    }
    for (const char* ruta : {"/datos/fotos", "/datos/fotos/sub", "/datos/fotos2", "/datos"}) {
        cache.actualizar_carpeta(ruta, "id");
    }
    EXPECT_EQ(cache.olvidar_bajo_ruta("/datos/fotos"), 4u);
    EXPECT_FALSE(cache.obtener_archivo("/datos/fotos/a.jpg"));
    EXPECT_FALSE(cache.obtener_archivo("/datos/fotos/sub/b.jpg"));
    EXPECT_FALSE(cache.obtener_id_carpeta("/datos/fotos"));
    EXPECT_FALSE(cache.obtener_id_carpeta("/datos/fotos/sub"));
    EXPECT_TRUE(cache.obtener_archivo("/datos/fotos2/c.jpg"));
    EXPECT_TRUE(cache.obtener_archivo("/datos/otra/d.jpg"));
    EXPECT_TRUE(cache.obtener_id_carpeta("/datos/fotos2"));
    EXPECT_TRUE(cache.obtener_id_carpeta("/datos"));
    EXPECT_EQ(cache.olvidar_bajo_ruta("/datos/fotos"), 0u);
}
