#include "utils/md5_archivo.h"

#include <openssl/evp.h>

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::size_t TAMANO_BLOQUE = 65536;

struct LiberarContexto {
    void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};

// Looking the algorithm up for every file costs more than hashing a small
// one: fetch it once per process.
const EVP_MD* algoritmo_md5() {
    static const EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md5 ? md5 : EVP_md5();
}

class Descriptor {
  public:
    explicit Descriptor(const std::string& ruta) {
#ifdef _WIN32
        fd_ = ::_open(ruta.c_str(), _O_RDONLY | _O_BINARY);
#else
        fd_ = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    }
    ~Descriptor() {
        if (fd_ >= 0) {
#ifdef _WIN32
            ::_close(fd_);
#else
            ::close(fd_);
#endif
        }
    }
    int fd() const {
        return fd_;
    }

  private:
    int fd_ = -1;
};

long leer(int fd, unsigned char* destino, std::size_t capacidad) {
#ifdef _WIN32
    return ::_read(fd, destino, static_cast<unsigned>(capacidad));
#else
    for (;;) {
        ssize_t n = ::read(fd, destino, capacidad);
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
#endif
}

}  // namespace

std::optional<std::string> calcular_md5_archivo(const std::string& ruta) {
    Descriptor archivo(ruta);
    if (archivo.fd() < 0) {
        return std::nullopt;
    }
    thread_local std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
    thread_local std::vector<unsigned char> bloque(TAMANO_BLOQUE);
    if (!contexto || EVP_DigestInit_ex(contexto.get(), algoritmo_md5(), nullptr) != 1) {
        return std::nullopt;
    }
    for (;;) {
        long leidos = leer(archivo.fd(), bloque.data(), bloque.size());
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
        texto += HEX[digest[i] >> 4];
        texto += HEX[digest[i] & 0x0F];
    }
    return texto;
}
