/*
 * Checks the texts shown for sizes and remaining times, and the test that decides whether a file
 * is in use. The two formatters are plain tables of input and output, where a missing value has
 * its own text; the last test works on a real file and changes its permissions between calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "utils/estado_archivo.h"
#include "utils/windows.h"

// Units step by 1024, so 1536 gives 1.50 KB and 1023 stays in bytes. TB is the largest unit: 2048
// TB is not turned into a higher one.
TEST(Formatos, Bytes) {
    struct Caso {
        std::optional<double> valor;
        const char* esperado;
    };
    const Caso casos[] = {
        {std::nullopt, "0 B"},
        {0.0, "0.00 B"},
        {1023.0, "1023.00 B"},
        {1536.0, "1.50 KB"},
        {1048576.0, "1.00 MB"},
        {1024.0 * 1024 * 1024 * 3, "3.00 GB"},
        {1024.0 * 1024 * 1024 * 1024 * 2048, "2048.00 TB"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(formatear_bytes(caso.valor), caso.esperado);
    }
}

// The limit of 604800 seconds, seven days or 168 hours, is still shown; one second more gives
// dashes. Fractions are cut, not rounded, and hours appear only when there are some: 3725 is 1 h,
// 2 min and 5 s.
TEST(Formatos, TiempoRestante) {
    struct Caso {
        std::optional<double> segundos;
        const char* esperado;
    };
    const Caso casos[] = {
        {std::nullopt, "--:--"},    {-1.0, "--:--"},   {604801.0, "--:--"},
        {65.0, "01m 05s"},          {65.9, "01m 05s"}, {3725.0, "01h 02m 05s"},
        {604800.0, "168h 00m 00s"}, {0.0, "00m 00s"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(formatear_tiempo_restante(caso.segundos), caso.esperado);
    }
}

TEST(Formatos, ArchivoEnUsoSoloCuandoNoSePuedeLeer) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("velmolark_bloqueo_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path archivo = dir / "a.txt";
    std::ofstream(archivo) << "x";
    const auto mtime = fs::last_write_time(archivo);

    struct Caso {
        const char* nombre;
        fs::perms permisos;
        bool en_uso;
    };
    // No program holds a file exclusively here: only what cannot be read is
    // in use; a read-only file is an ordinary file to upload.
    const Caso casos[] = {
        {"lectura y escritura", fs::perms::owner_read | fs::perms::owner_write, false},
        {"solo lectura", fs::perms::owner_read, false},
        {"sin permisos", fs::perms::none, true},
    };
    for (const Caso& caso : casos) {
        if (caso.en_uso && ::geteuid() == 0) {
            continue;  // root reads anything
        }
        fs::permissions(archivo, caso.permisos, fs::perm_options::replace);
        EXPECT_EQ(archivo_esta_bloqueado(archivo.string()), caso.en_uso) << caso.nombre;
    }
    EXPECT_FALSE(archivo_esta_bloqueado((dir / "no_existe").string()));
    // Here a file stands where a folder should be; like a missing file, it does not count as in
    // use.
    EXPECT_FALSE(archivo_esta_bloqueado((dir / "a.txt" / "debajo").string()));
    // The test never writes: neither the content nor the time changes.
    fs::permissions(archivo, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    EXPECT_EQ(fs::file_size(archivo), 1u);
    // Changing permissions does not alter the modification time, so a difference here would come
    // from a write.
    EXPECT_EQ(fs::last_write_time(archivo), mtime);
    fs::remove_all(dir);
}
