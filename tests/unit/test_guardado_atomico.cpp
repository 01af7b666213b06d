#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/cache.h"
#include "core/configuracion.h"
#include "support/entorno_prueba.h"
#include "support/registro_guardado.h"
#include "utils/guardado_atomico.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

namespace {

std::string leer(const std::string& ruta) {
    std::ifstream entrada(ruta, std::ios::binary);
    std::stringstream ss;
    ss << entrada.rdbuf();
    return ss.str();
}

unsigned modo(const std::string& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

}  // namespace

TEST(GuardadoAtomico, ArchivoSincronizadoAntesDelRenombradoYCarpetaDespues) {
    QTemporaryDir tmp;
    const std::string ruta = tmp.path().toStdString() + "/config_sync.json";
    RegistroGuardado registro;
    ASSERT_TRUE(guardar_archivo_atomico(ruta, "{\n    \"a\": 1\n}"));
    EXPECT_EQ(registro.pasos(), RegistroGuardado::esperados(ruta));
    EXPECT_EQ(leer(ruta), "{\n    \"a\": 1\n}");
    EXPECT_FALSE(fs::exists(ruta + ".tmp"));

    // The streaming form, with blocks larger than its buffer.
    registro.limpiar();
    std::string grande;
    {
        EscrituraAtomica escritura(ruta);
        for (int i = 0; i < 300000; ++i) {
            const std::string linea = "línea " + std::to_string(i) + "\n";
            grande += linea;
            escritura.bloque() += linea;
            escritura.vaciar_si_lleno();
        }
        const std::string trozo(3 * EscrituraAtomica::TAMANO_BLOQUE + 7, 'z');
        escritura.escribir(trozo.data(), trozo.size());
        grande += trozo;
        ASSERT_TRUE(escritura.terminar());
    }
    EXPECT_EQ(registro.pasos(), RegistroGuardado::esperados(ruta));
    EXPECT_EQ(leer(ruta), grande);
}

// Whatever step fails, and however a full disk shows (no room for the first
// byte, room running out in the middle of a file larger than a block, or a
// flush that finds no room for what was written), the previous file stays
// whole, no ".tmp" is left to fill the disk further, the save says it failed,
// and the next save with room succeeds.
TEST(GuardadoAtomico, PasoFallidoDejaElArchivoAnteriorYNingunTmp) {
    struct Caso {
        const char* nombre;
        std::function<void(RegistroGuardado&)> fallar;
    };
    const Caso casos[] = {
        {"el volcado al disco falla", [](auto& r) { r.fallar_sincronizar(); }},
        {"el renombrado falla", [](auto& r) { r.fallar_renombrar(); }},
        {"disco lleno antes del primer byte", [](auto& r) { r.llenar_disco(0); }},
        {"el disco se llena a mitad del archivo",
         [](auto& r) { r.llenar_disco(EscrituraAtomica::TAMANO_BLOQUE + 100); }},
        {"el volcado no encuentra sitio", [](auto& r) { r.fallar_sincronizar(ENOSPC); }},
    };
    const std::string nuevo(2 * EscrituraAtomica::TAMANO_BLOQUE + 3, 'n');
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QTemporaryDir tmp;
        const std::string ruta = tmp.path().toStdString() + "/datos.json";
        ASSERT_TRUE(guardar_archivo_atomico(ruta, "viejo"));
        RegistroGuardado registro;
        caso.fallar(registro);
        EXPECT_FALSE(guardar_archivo_atomico(ruta, nuevo));
        EXPECT_EQ(leer(ruta), "viejo");
        EXPECT_FALSE(fs::exists(ruta + ".tmp"));

        registro.liberar_disco();
        EXPECT_TRUE(guardar_archivo_atomico(ruta, nuevo));
        EXPECT_EQ(leer(ruta), nuevo);
        EXPECT_FALSE(fs::exists(ruta + ".tmp"));
    }
    QTemporaryDir tmp;
    EXPECT_FALSE(guardar_archivo_atomico(tmp.path().toStdString() + "/no/existe", "x"));
}

// A save that must not replace: it puts the file in place when the name is
// free, and otherwise leaves the file that took the name first and says so.
// Two saves of the same name at once never share a temporary file.
TEST(GuardadoAtomico, ConservarNoReemplazaLoQueYaExiste) {
    QTemporaryDir tmp;
    const std::string ruta = tmp.path().toStdString() + "/clave";
    {
        EscrituraAtomica primera(ruta, MODO_ARCHIVO_PRIVADO, SiExisteDestino::Conservar);
        EscrituraAtomica segunda(ruta, MODO_ARCHIVO_PRIVADO, SiExisteDestino::Conservar);
        primera.escribir("uno", 3);
        segunda.escribir("dos", 3);
        ASSERT_TRUE(primera.terminar());
        EXPECT_EQ(primera.error(), 0);
        EXPECT_FALSE(segunda.terminar());
        EXPECT_EQ(segunda.error(), EEXIST);
    }
    EXPECT_EQ(leer(ruta), "uno");
    EXPECT_EQ(modo(ruta), MODO_ARCHIVO_PRIVADO);
    std::vector<std::string> nombres;
    for (const auto& entrada : fs::directory_iterator(tmp.path().toStdString())) {
        nombres.push_back(entrada.path().filename().string());
    }
    EXPECT_EQ(nombres, std::vector<std::string>{"clave"}) << "no temporary file is left";
}

// Each owner of state saved whole meets a full disk: it reports the save as
// failed, keeps reading its previous state, and saves again once there is
// room.
TEST(GuardadoAtomico, DiscoLlenoEnCadaEstadoGuardado) {
    QTemporaryDir tmp;
    const std::string raiz = tmp.path().toStdString();
    EntornoPrueba entorno;
    entorno.poner("LOCALAPPDATA", raiz + "/local");
    entorno.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");

    struct Dueno {
        const char* nombre;
        std::string archivo;
        std::function<bool(int version)> guardar;
        std::function<int()> leer_version;  // -1: nothing readable
    };
    const std::string cache_archivos = raiz + "/cache_archivos.json";
    const std::string cache_carpetas = raiz + "/cache_carpetas.json";
    const std::string configuracion = raiz + "/config.json";
    const std::string protegido = raiz + "/token.dat";
    const Dueno duenos[] = {
        {"caché", cache_archivos,
         [&](int version) {
             GestorCache cache(cache_archivos, cache_carpetas);
             for (int i = 0; i < 2000; ++i) {
                 cache.actualizar_archivo(
                     "carpeta/archivo_" + std::to_string(i) + ".txt",
                     EntradaCache{1.5, version, "id" + std::to_string(i), std::nullopt});
             }
             cache.actualizar_carpeta("carpeta", "id-carpeta");
             return cache.guardar_todo();
         },
         [&] {
             GestorCache cache(cache_archivos, cache_carpetas);
             auto primera = cache.obtener_archivo("carpeta/archivo_0.txt");
             auto ultima = cache.obtener_archivo("carpeta/archivo_1999.txt");
             auto carpeta = cache.obtener_id_carpeta("carpeta");
             if (!primera || !ultima || ultima->size != primera->size || !carpeta ||
                 *carpeta != "id-carpeta") {
                 return -1;
             }
             return static_cast<int>(primera->size);
         }},
        {"configuración", configuracion,
         [&](int version) {
             nlohmann::ordered_json documento = ajustes_por_defecto();
             documento["version_prueba"] = version;
             return guardar_archivo_configuracion(configuracion, documento);
         },
         [&] {
             auto documento = nlohmann::json::parse(leer(configuracion), nullptr, false);
             return documento.is_object() ? documento.value("version_prueba", -1) : -1;
         }},
        {"archivo protegido", protegido,
         [&](int version) {
             return guardar_archivo_protegido(protegido, "secreto " + std::to_string(version));
         },
         [&] {
             const std::string texto = leer_archivo_protegido(protegido);
             return texto.rfind("secreto ", 0) == 0 ? std::stoi(texto.substr(8)) : -1;
         }},
    };
    for (const auto& dueno : duenos) {
        SCOPED_TRACE(dueno.nombre);
        ASSERT_TRUE(dueno.guardar(1));
        ASSERT_EQ(dueno.leer_version(), 1);
        {
            RegistroGuardado registro;
            registro.llenar_disco(16);
            EXPECT_FALSE(dueno.guardar(2));
            EXPECT_EQ(dueno.leer_version(), 1);
            EXPECT_FALSE(fs::exists(dueno.archivo + ".tmp"));

            registro.liberar_disco();
            registro.fallar_sincronizar(ENOSPC);
            EXPECT_FALSE(dueno.guardar(3));
            EXPECT_EQ(dueno.leer_version(), 1);
        }
        EXPECT_TRUE(dueno.guardar(4));
        EXPECT_EQ(dueno.leer_version(), 4);
    }
}

#ifndef _WIN32
// The master key file meets a full disk when it is first made, or when it
// replaces a damaged one: the protected save that needed it fails and writes
// nothing, whatever was at the key's name stays as it was, no temporary file
// is left, and the next save with room makes a working private key.
TEST(GuardadoAtomico, DiscoLlenoAlCrearLaClaveMaestra) {
    struct Caso {
        const char* nombre;
        std::optional<std::string> previa;  // what the key's name held before
        std::function<void(RegistroGuardado&)> llenar;
    };
    const Caso casos[] = {
        {"sin clave, sin sitio para escribir", std::nullopt, [](auto& r) { r.llenar_disco(0); }},
        {"sin clave, la escritura se corta", std::nullopt, [](auto& r) { r.llenar_disco(10); }},
        {"sin clave, el volcado no encuentra sitio", std::nullopt,
         [](auto& r) { r.fallar_sincronizar(ENOSPC); }},
        {"clave dañada, sin sitio para escribir", std::string("corta"),
         [](auto& r) { r.llenar_disco(0); }},
        {"clave dañada, el volcado no encuentra sitio", std::string("corta"),
         [](auto& r) { r.fallar_sincronizar(ENOSPC); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QTemporaryDir tmp;
        const std::string raiz = tmp.path().toStdString();
        EntornoPrueba entorno;
        // A per-user folder of its own: keys are remembered per key file.
        entorno.poner("LOCALAPPDATA", raiz + "/local");
        entorno.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");
        const std::string clave = ruta_archivo_clave_maestra();
        const std::string carpeta_clave = fs::path(clave).parent_path().string();
        fs::create_directories(carpeta_clave);
        if (caso.previa) {
            std::ofstream(clave, std::ios::binary) << *caso.previa;
        }
        const std::string protegido = raiz + "/token.pickle";
        {
            RegistroGuardado registro;
            caso.llenar(registro);
            EXPECT_FALSE(guardar_archivo_protegido(protegido, "secreto"));
        }
        EXPECT_FALSE(fs::exists(protegido));
        if (caso.previa) {
            EXPECT_EQ(leer(clave), *caso.previa);
        } else {
            EXPECT_FALSE(fs::exists(clave));
        }
        std::size_t en_carpeta = 0;
        for (const auto& entrada : fs::directory_iterator(carpeta_clave)) {
            ++en_carpeta;
            EXPECT_EQ(entrada.path().string(), clave) << "left behind";
        }
        EXPECT_EQ(en_carpeta, caso.previa ? 1u : 0u);

        ASSERT_TRUE(guardar_archivo_protegido(protegido, "secreto"));
        EXPECT_EQ(leer_archivo_protegido(protegido), "secreto");
        EXPECT_EQ(leer(clave).size(), 32u);
        EXPECT_EQ(modo(clave), MODO_ARCHIVO_PRIVADO);
    }
}
#endif

TEST(GuardadoAtomico, ModoDelArchivoAunqueExistieraConOtro) {
    for (unsigned esperado : {MODO_ARCHIVO_PRIVADO, MODO_ARCHIVO_NORMAL, MODO_ARCHIVO_EJECUTABLE}) {
        QTemporaryDir tmp;
        const std::string ruta = tmp.path().toStdString() + "/archivo";
        // A target and a stale temporary file both left open to everyone.
        for (const std::string& previo : {ruta, ruta + ".tmp"}) {
            std::ofstream(previo) << "previo";
            fs::permissions(previo, fs::perms::all);
        }
        ASSERT_TRUE(guardar_archivo_atomico(ruta, "x", esperado));
        EXPECT_EQ(modo(ruta), esperado) << std::oct << esperado;
    }
}
