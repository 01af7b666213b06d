#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/registro_guardado.h"
#include "utils/guardado_atomico.h"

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

TEST(GuardadoAtomico, PasoFallidoDejaElArchivoAnteriorYNingunTmp) {
    struct Caso {
        const char* nombre;
        void (RegistroGuardado::*fallar)();
    };
    const Caso casos[] = {
        {"el volcado al disco falla", &RegistroGuardado::fallar_sincronizar},
        {"el renombrado falla", &RegistroGuardado::fallar_renombrar},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QTemporaryDir tmp;
        const std::string ruta = tmp.path().toStdString() + "/datos.json";
        ASSERT_TRUE(guardar_archivo_atomico(ruta, "viejo"));
        RegistroGuardado registro;
        (registro.*caso.fallar)();
        EXPECT_FALSE(guardar_archivo_atomico(ruta, "nuevo"));
        EXPECT_EQ(leer(ruta), "viejo");
        EXPECT_FALSE(fs::exists(ruta + ".tmp"));
    }
    QTemporaryDir tmp;
    EXPECT_FALSE(guardar_archivo_atomico(tmp.path().toStdString() + "/no/existe", "x"));
}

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
