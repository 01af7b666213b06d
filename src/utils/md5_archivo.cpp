/*
 * Hashes a file's content with OpenSSL and returns the digest as hexadecimal text.
 * calcular_md5_archivo opens the file through Descriptor, which closes it on every return path,
 * then feeds block after block to a digest context until a read yields zero bytes. Context and
 * buffer belong to the thread and are reused by its later calls.
 */
#include "utils/md5_archivo.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "utils/archivos_sistema.h"

namespace {

constexpr std::size_t TAMANO_BLOQUE = 65536;

struct LiberarContexto {
    void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};

// Looking the algorithm up for every file costs more than hashing a small
// one: fetch it once per process.
const EVP_MD* algoritmo_md5() {
    // Initialised once even if several threads arrive together; when the fetch yields null, each
    // call falls back to EVP_md5().
    static const EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md5 ? md5 : EVP_md5();
}

class Descriptor {
  public:
    explicit Descriptor(const std::string& ruta) : fd_(abrir_descriptor_lectura(ruta)) {}
    ~Descriptor() { cerrar_descriptor(fd_); }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace

std::optional<std::string> calcular_md5_archivo(const std::string& ruta) {
    Descriptor archivo(ruta);
    if (archivo.fd() < 0) {
        return std::nullopt;
    }
    thread_local std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
    thread_local std::vector<unsigned char> bloque(TAMANO_BLOQUE);
    // Initialising again resets the reused context, so a previous call that returned midway leaves
    // nothing in this hash.
    if (!contexto || EVP_DigestInit_ex(contexto.get(), algoritmo_md5(), nullptr) != 1) {
        return std::nullopt;
    }
    for (;;) {
        long leidos = leer_descriptor(archivo.fd(), bloque.data(), bloque.size());
        if (leidos < 0) {
            return std::nullopt;  // a directory, or a read error
        }
        if (leidos == 0) {
            break;
        }
        if (EVP_DigestUpdate(contexto.get(), bloque.data(), static_cast<std::size_t>(leidos)) !=
            1) {
            return std::nullopt;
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
        // High nibble first: byte 0x3A becomes "3a".
        texto += HEX[digest[i] >> 4];
        texto += HEX[digest[i] & 0x0F];
    }
    return texto;
}
