/*
 * Lowers two capability bits of the calling thread for the life of an object, then finds out by
 * experiment whether file modes now bind that thread. Construction and destruction belong on the
 * same thread, since the system calls act on the caller alone.
 */
#include "support/sin_privilegios.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// Bits 1 and 2, so the mask is 6 and lies in the first of the two 32-bit words.
constexpr unsigned MASCARA_DAC = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool leer_capacidades(__user_cap_data_struct (&datos)[2]) {
    // Version 3 of the interface fills two structs, hence the array of 2; pid 0 means the calling
    // thread.
    __user_cap_header_struct cabecera{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &cabecera, datos) == 0;
}

bool escribir_capacidades(__user_cap_data_struct (&datos)[2]) {
    __user_cap_header_struct cabecera{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &cabecera, datos) == 0;
}

// Whether mode 000 keeps this thread out of a folder it owns.
bool modo_cero_impide_leer() {
    std::error_code ec;
    const auto base =
        std::filesystem::temp_directory_path(ec) / ("velmolark_modo_" + std::to_string(::getpid()) +
                                                    "_" + std::to_string(::syscall(SYS_gettid)));
    std::filesystem::create_directories(base / "cerrada", ec);
    ::chmod((base / "cerrada").c_str(), 0);
    std::filesystem::directory_iterator prueba(base / "cerrada", ec);
    const bool impide = static_cast<bool>(ec);
    ::chmod((base / "cerrada").c_str(), 0700);
    std::filesystem::remove_all(base, ec);
    return impide;
}

}  // namespace

SinPrivilegiosDeArchivos::SinPrivilegiosDeArchivos() {
    __user_cap_data_struct datos[2] = {};
    if (leer_capacidades(datos) && (datos[0].effective & MASCARA_DAC) != 0) {
        efectivas_previas_ = datos[0].effective;
        // Only the effective set shrinks: the bits stay permitted, which lets the destructor raise
        // them again.
        datos[0].effective &= ~MASCARA_DAC;
        restaurar_ = escribir_capacidades(datos);
    }
    efectivos_ = modo_cero_impide_leer();
}

SinPrivilegiosDeArchivos::~SinPrivilegiosDeArchivos() {
    if (!restaurar_) {
        return;
    }
    __user_cap_data_struct datos[2] = {};
    // Read afresh, so that only the effective word is put back and the other sets stay as they are
    // now.
    if (leer_capacidades(datos)) {
        datos[0].effective = efectivas_previas_;
        escribir_capacidades(datos);
    }
}

void cambiar_modo(const std::string& ruta, unsigned modo) {
    ::chmod(ruta.c_str(), static_cast<mode_t>(modo));
}
