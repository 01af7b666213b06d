/*
 * Prepares the demo: it describes a sample account, fills a store with folders and files, and
 * points the process's environment at an emulator. sembrar_drive_demo creates each folder before
 * its contents, because the returned id is the parent of what follows. File contents repeat from
 * run to run, while their dates are counted back from the current time.
 */
#include "drive_demo.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace emulador {

namespace {

constexpr std::int64_t GIB = std::int64_t{1024} * 1024 * 1024;
// The 64-bit type matters once this is multiplied: 200 days are 17,280,000,000 ms, too many for 32
// bits.
constexpr std::int64_t MS_POR_DIA = std::int64_t{24} * 3600 * 1000;

const char* const MIME_PDF = "application/pdf";
const char* const MIME_JPEG = "image/jpeg";
const char* const MIME_PNG = "image/png";
const char* const MIME_XLSX = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
const char* const MIME_DOCX =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const char* const MIME_TEXTO = "text/plain";

// Deterministic filler after a real file signature, so that each sample file
// has its own digest and a plausible size without shipping any artwork.
std::string contenido_binario(const std::string& firma, std::size_t tamano, std::uint64_t semilla) {
    // The signature counts towards the size, and the loop appends one generated byte at a time
    // until the size is reached.
    std::string datos = firma;
    datos.reserve(tamano);
    // The shift and xor steps can never leave a zero state and would then produce only zero bytes;
    // adding 1 keeps a zero seed from starting there.
    std::uint64_t x = semilla * 0x9E3779B97F4A7C15ULL + 1;
    while (datos.size() < tamano) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        datos.push_back(static_cast<char>(x & 0xFF));
    }
    // Changes something only when the signature alone is longer than the requested size.
    datos.resize(tamano);
    return datos;
}

std::int64_t hace_dias(int dias) {
    const auto ahora = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return ahora - dias * MS_POR_DIA;
}

}  // namespace

PerfilCuenta perfil_demo() {
    PerfilCuenta perfil;
    perfil.nombre = "Lucía Fernández";
    perfil.correo = "lucia.fernandez@example.com";
    perfil.limite_bytes = 15 * GIB;
    // Multiplying before dividing keeps the integer rounding below one byte: about 6.3 GiB of the
    // 15 GiB limit.
    perfil.uso_adicional_bytes = 6 * GIB + 3 * GIB / 10;
    return perfil;
}

OpcionesEmulador opciones_demo() {
    OpcionesEmulador opciones;
    opciones.perfil = perfil_demo();
    return opciones;
}

std::size_t sembrar_drive_demo(AlmacenDrive& almacen) {
    // The count is taken first so that items already in the store are left out of the result.
    const std::size_t antes = almacen.cantidad();
    const std::string pdf = "%PDF-1.7\n";
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after the fourth byte instead of holding all 11.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8);
    // Shared by the .xlsx and .docx samples, since both formats are ZIP packages.
    const std::string zip = std::string("PK\x03\x04", 4);
    std::uint64_t semilla = 1;
    // The seed is captured by reference and grows with each file, so equal signatures and sizes
    // still give different bytes. Inserting or reordering calls changes the contents, and so the
    // digests, of the binary files after that point.
    auto binario = [&](const std::string& nombre, const std::string& padre,
                       const std::string& firma, std::size_t tamano, const char* mime, int dias) {
        almacen.crear_archivo(nombre, padre, contenido_binario(firma, tamano, semilla++), mime,
                              hace_dias(dias));
    };
    auto texto = [&](const std::string& nombre, const std::string& padre, const std::string& datos,
                     const char* mime, int dias) {
        almacen.crear_archivo(nombre, padre, datos, mime, hace_dias(dias));
    };

    const std::string documentos = almacen.crear_carpeta("Documentos");
    binario("Presupuesto 2026.xlsx", documentos, zip, 48 * 1024, MIME_XLSX, 3);
    binario("Contrato de alquiler.pdf", documentos, pdf, 312 * 1024, MIME_PDF, 41);
    texto("Notas de la reunión.txt", documentos,
          "Reunión de equipo — lunes\n\n"
          "- Revisar el presupuesto del segundo trimestre.\n"
          "- Enviar el contrato firmado a la gestoría.\n"
          "- Preparar la copia de seguridad de las fotos del viaje.\n",
          MIME_TEXTO, 1);
    const std::string informes = almacen.crear_carpeta("Informes", documentos);
    binario("Informe trimestral T1.pdf", informes, pdf, 186 * 1024, MIME_PDF, 95);
    binario("Informe trimestral T2.pdf", informes, pdf, 204 * 1024, MIME_PDF, 12);

    const std::string fotos = almacen.crear_carpeta("Fotos");
    const std::string vacaciones = almacen.crear_carpeta("Vacaciones 2025", fotos);
    binario("Playa al amanecer.jpg", vacaciones, jpeg, 420 * 1024, MIME_JPEG, 160);
    binario("Cena en el puerto.jpg", vacaciones, jpeg, 365 * 1024, MIME_JPEG, 159);
    binario("Ruta por la sierra.jpg", vacaciones, jpeg, 512 * 1024, MIME_JPEG, 157);
    binario("Foto de perfil.png", fotos, png, 96 * 1024, MIME_PNG, 30);

    const std::string proyectos = almacen.crear_carpeta("Proyectos");
    const std::string web = almacen.crear_carpeta("Web corporativa", proyectos);
    texto("index.html", web,
          "<!doctype html>\n<html lang=\"es\">\n<head><meta charset=\"utf-8\">"
          "<title>Fernández Estudio</title></head>\n"
          "<body><h1>Fernández Estudio</h1><p>Diseño y fotografía.</p></body>\n</html>\n",
          "text/html", 7);
    texto("estilos.css", web, "body { font-family: sans-serif; margin: 2rem; }\n", "text/css", 7);
    texto("LEEME.md", web, "# Web corporativa\n\nPublicar con `make publicar`.\n", "text/markdown",
          20);
    binario("Plan de marketing.docx", proyectos, zip, 74 * 1024, MIME_DOCX, 18);

    // An empty folder, the natural destination for a first backup.
    almacen.crear_carpeta("Copias de seguridad");

    texto("Lista de la compra.txt", "root", "Pan\nTomates\nAceite de oliva\nCafé\n", MIME_TEXTO, 0);
    binario("Manual de bienvenida.pdf", "root", pdf, 128 * 1024, MIME_PDF, 200);
    return almacen.cantidad() - antes;
}

// The final argument 1 replaces values that are already set. setenv copies its strings, so they
// need not outlive the calls. Changing the environment is not synchronised with other threads
// reading it, so this belongs before such threads start.
void apuntar_programa_a(const EmuladorDrive& emulador) {
    ::setenv("VELMOLARK_GOOGLE_API_URL", emulador.url_base().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_AUTH_URL", emulador.url_autorizacion().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_TOKEN_URL", emulador.url_token().c_str(), 1);
}

}  // namespace emulador
