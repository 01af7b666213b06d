#include "utils/md5_archivo.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

constexpr std::size_t TAMANO_BLOQUE = 65536;

struct CerrarArchivo {
    void operator()(std::FILE* archivo) const { std::fclose(archivo); }
};

struct LiberarContexto {
    void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};

}  // namespace

std::optional<std::string> calcular_md5_archivo(const std::string& ruta) {
    std::unique_ptr<std::FILE, CerrarArchivo> archivo(std::fopen(ruta.c_str(), "rb"));
    if (!archivo) {
        return std::nullopt;
    }
#ifndef _WIN32
    // The whole file is read once, front to back: let the kernel read ahead.
    posix_fadvise(fileno(archivo.get()), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // Our own buffer already holds a whole block; stdio's would only add a copy.
    std::setvbuf(archivo.get(), nullptr, _IONBF, 0);

    std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
    if (!contexto || EVP_DigestInit_ex(contexto.get(), EVP_md5(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<unsigned char> bloque(TAMANO_BLOQUE);
    for (;;) {
        std::size_t leidos = std::fread(bloque.data(), 1, bloque.size(), archivo.get());
        if (leidos > 0 && EVP_DigestUpdate(contexto.get(), bloque.data(), leidos) != 1) {
            return std::nullopt;
        }
        if (leidos < bloque.size()) {
            if (std::ferror(archivo.get())) {
                return std::nullopt;
            }
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int longitud = 0;
    if (EVP_DigestFinal_ex(contexto.get(), digest, &longitud) != 1) {
        return std::nullopt;
    }
    static const char* HEX = "0123456789abcdef";
    std::string texto;
    texto.reserve(longitud * 2);
    for (unsigned int i = 0; i < longitud; ++i) {
        texto += HEX[digest[i] >> 4];
        texto += HEX[digest[i] & 0x0F];
    }
    return texto;
}
