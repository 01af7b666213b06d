/*
 * Defines the shared folder marker and a wall-clock reading in fractional seconds.
 */
#include "services/proveedores/base_proveedor.h"

#include <chrono>

const char* const MIME_CARPETA_PROVEEDOR = "application/vnd.google-apps.folder";

double reloj_sistema() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
