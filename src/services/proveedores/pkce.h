#pragma once

#include <string>

// Proof Key for Code Exchange (RFC 7636) with the S256 method: an installed
// application has no secret, so the code it is handed is bound to a verifier
// that only this process knows.
struct ParPkce {
    std::string verificador;  // 64 characters of the URL-safe base64 alphabet
    std::string desafio;      // base64url(SHA-256(verificador)), no padding
};

ParPkce generar_pkce();
std::string desafio_s256(const std::string& verificador);
