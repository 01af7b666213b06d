/*
 * Compares calcular_md5_archivo with known digests and with OpenSSL's one-call digest of the same
 * bytes in memory. Each content is written to a file in a temporary folder and hashed from there,
 * and paths that cannot be read as files must give no value.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "utils/md5_archivo.h"

namespace {

std::string md5_en_memoria(const std::string& datos) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int longitud = 0;
    EVP_Digest(datos.data(), datos.size(), digest, &longitud, EVP_md5(), nullptr);
    static const char* HEX = "0123456789abcdef";
    std::string texto;
    for (unsigned int i = 0; i < longitud; ++i) {
        // High half of the byte first, so 0xd4 becomes "d4".
        texto += HEX[digest[i] >> 4];
        texto += HEX[digest[i] & 0x0F];
    }
    return texto;
}

}  // namespace

TEST(Md5Archivo, TablaDeContenidos) {
    auto dir = std::filesystem::temp_directory_path() / ("md5_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The fixed seed gives the same 131079 bytes on each run.
    std::mt19937 generador(7);
    std::string aleatorio;
    // Two whole 64 KiB blocks and a short tail: the block loop's edges.
    for (int i = 0; i < 65536 * 2 + 7; ++i) {
        aleatorio += static_cast<char>(generador() & 0xFF);
    }
    struct Caso {
        std::string contenido;
        std::string esperado;
    };
    const Caso casos[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(65536, 'x'), md5_en_memoria(std::string(65536, 'x'))},
        {aleatorio, md5_en_memoria(aleatorio)},
    };
    int n = 0;
    for (const auto& caso : casos) {
        auto ruta = dir / ("f" + std::to_string(n++));
        // The temporary stream closes here, so the content is complete before it is hashed.
        std::ofstream(ruta, std::ios::binary) << caso.contenido;
        EXPECT_EQ(calcular_md5_archivo(ruta.string()), caso.esperado) << caso.contenido.size();
    }
    EXPECT_EQ(calcular_md5_archivo((dir / "no_existe").string()), std::nullopt);
    // A directory exists but has no content to hash, so it must also give nothing, not the digest
    // of an empty file.
    EXPECT_EQ(calcular_md5_archivo(dir.string()), std::nullopt);
    std::filesystem::remove_all(dir);
}
