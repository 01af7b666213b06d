/*
 * Draws a random verifier and hashes it into the S256 challenge, both as unpadded URL-safe base64.
 * The challenge is computed over the encoded text of the verifier, not over its raw bytes.
 */
#include "services/proveedores/pkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QByteArray>

#include <stdexcept>

namespace {

std::string base64_url(const unsigned char* datos, int longitud) {
    return QByteArray(reinterpret_cast<const char*>(datos), longitud)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

}  // namespace

std::string desafio_s256(const std::string& verificador) {
    unsigned char resumen[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), resumen);
    return base64_url(resumen, SHA256_DIGEST_LENGTH);
}

ParPkce generar_pkce() {
    // 48 bytes split evenly into groups of three, giving 48 / 3 * 4 = 64 characters.
    unsigned char aleatorio[48];
    if (RAND_bytes(aleatorio, sizeof(aleatorio)) != 1) {
        throw std::runtime_error("no hay datos aleatorios para PKCE");
    }
    ParPkce par;
    par.verificador = base64_url(aleatorio, sizeof(aleatorio));
    par.desafio = desafio_s256(par.verificador);
    return par;
}
