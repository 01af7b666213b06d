#pragma once

#include <chrono>
#include <optional>
#include <string>

// Secrets kept between runs (credential and token files, stored passwords) are
// protected at rest for the current user. Bytes travel as std::string.
//
// A protected file is the 22-byte prefix followed by the protected blob of its
// content. A file without the prefix is an unprotected file of an earlier
// release: it is read as it is and written protected on its next save.
//
// On Windows the blob comes from the data protection interface under the
// user's logon. Elsewhere it is AES-256-GCM under a random per-user master key
// kept in the Secret Service, or in a key file readable only by the user when
// no Secret Service answers. Nothing is ever stored in the clear.
//
// No operation raises or logs; failures show only in the results.

extern const char* const PREFIJO_DPAPI_MAGICO;  // "VELMO_SECURE_DPAPI_V1:"
constexpr std::size_t LONGITUD_PREFIJO_DPAPI = 22;

// The application entropy, a build setting of exactly 41 ASCII bytes. It is
// bound into every blob, so it must never change for an installation.
extern const std::string ENTROPIA_APLICACION;

// The protected blob of `datos`; empty for empty input; absent when the
// content could not be protected (the caller must then store nothing). An
// empty `entropia` means ENTROPIA_APLICACION.
std::optional<std::string> cifrar_dpapi(const std::string& datos, const std::string& entropia = {});

// The unprotected bytes; the input unchanged when it is not a blob this user
// can unprotect (content of earlier releases, another user's or another key's
// blob, damaged data).
std::string descifrar_dpapi(const std::string& datos_cifrados, const std::string& entropia = {});

// Writes the envelope through the durable save of utils/guardado_atomico
// (".tmp" sibling, flush, rename, folder flush), creating missing folders. The file is private to
// the user (mode 0600 off Windows). False when anything failed, including protection.
bool guardar_archivo_protegido(const std::string& ruta_archivo, const std::string& contenido);

// The content; empty when the file is missing or unreadable.
std::string leer_archivo_protegido(const std::string& ruta_archivo);

// URL-safe base64 (with padding) of the protected UTF-8 bytes; empty for empty
// text or when protection failed.
std::string cifrar_texto_seguro(const std::string& texto);

// The plain text; the input unchanged when any step fails. A value that was
// only base64-encoded comes back as its decoded text.
std::string descifrar_texto_seguro(const std::string& texto_cifrado);

// The platform backends behind the operations above.
namespace seguridad_local_detalle {

// Both receive non-empty data and the entropy to use.
std::optional<std::string> proteger(const std::string& datos, const std::string& entropia);
std::optional<std::string> desproteger(const std::string& blob, const std::string& entropia);

}  // namespace seguridad_local_detalle

#ifndef _WIN32
// Where the master key lives off Windows: the Secret Service when one answers
// within 2 seconds, else the key file. VELMOLARK_ALMACEN_CLAVE = "archivo"
// skips the Secret Service (servers without a desktop session, tests).
// The source is recorded in each blob, so a blob is always opened with the key
// that made it.
enum class OrigenClave : unsigned char { Llavero = 1, Archivo = 2 };

// The key file: "clave_maestra.key" in the per-user folder, mode 0600.
std::string ruta_archivo_clave_maestra();

// How long the Secret Service may take to answer (2 seconds unless changed;
// tests shorten it).
void establecer_limite_llavero(std::chrono::milliseconds limite);
#endif
