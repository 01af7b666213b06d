/*
 * Writes failures nobody handled to a log and to standard error. The terminate handler leads to
 * reportar_excepcion_actual, which extracts type and message, or straight to
 * manejar_excepcion_global when no exception is active; the latter formats and writes the report.
 * Type names and call stacks depend on the glibc or Apple facilities chosen at compile time.
 */
#include "utils/reporte_fallos.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <typeinfo>

#if defined(__GLIBC__) || defined(__APPLE__)
#include <cxxabi.h>
#include <execinfo.h>
#define VELMOLARK_CON_PILA 1
#endif

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#endif

#include "utils/archivos_sistema.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

std::string nombre_legible(const char* nombre) {
#ifdef VELMOLARK_CON_PILA
    int estado = 0;
    // The demangled name is allocated with malloc, hence the free; if demangling fails, the raw
    // name is returned.
    char* legible = abi::__cxa_demangle(nombre, nullptr, nullptr, &estado);
    if (estado == 0 && legible) {
        std::string r(legible);
        std::free(legible);
        return r;
    }
#endif
    return nombre;
}

std::string pila_de_llamadas() {
#ifdef VELMOLARK_CON_PILA
    void* marcos[64];
    int n = backtrace(marcos, 64);
    // The array and its strings are one allocation, so a single free releases them all.
    char** simbolos = backtrace_symbols(marcos, n);
    if (!simbolos) {
        return std::string();
    }
    std::string pila = "Pila de llamadas (más reciente primero):\n";
    // The first frames are this function and the reporter itself.
    for (int i = 2; i < n; ++i) {
        pila += "  ";
        pila += simbolos[i];
        pila += '\n';
    }
    std::free(simbolos);
    return pila;
#else
    return std::string();
#endif
}

}  // namespace

std::string ruta_reporte_fallos() {
    return unir_ruta(carpeta_usuario(), "crash.log");
}

void manejar_excepcion_global(const std::string& tipo, const std::string& valor,
                              const std::string& traza) {
    try {
        // The stack goes first, so the text ends with the "type: message" line.
        std::string texto = traza + tipo + ": " + valor;
        if (texto.empty() || texto.back() != '\n') {
            texto += '\n';
        }
        const std::string reporte = "\n--- REPORTE DE EXCEPCIÓN " +
                                    hora_local_actual("%Y-%m-%d %H:%M:%S") + " ---\n" + texto;

        const std::string ruta = ruta_reporte_fallos();
        // Append mode keeps earlier reports; if opening fails, standard error still gets the text.
        if (std::FILE* archivo = abrir_archivo(ruta, "ab")) {
            std::fwrite(reporte.data(), 1, reporte.size(), archivo);
            std::fclose(archivo);
        }
        std::fwrite(texto.data(), 1, texto.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Reporting a failure must never become one.
    }
}

void reportar_excepcion_actual() {
    std::string tipo = "excepción desconocida";
    std::string valor;
#ifdef VELMOLARK_CON_PILA
    // Asking the runtime gives a type name even for thrown values not derived from std::exception.
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        tipo = nombre_legible(info->name());
    }
#endif
    try {
        // Rethrows the active exception just to read its message; with none active, this would
        // call std::terminate.
        throw;
    } catch (const std::exception& e) {
        valor = e.what();
#ifndef VELMOLARK_CON_PILA
        tipo = typeid(e).name();
#endif
    } catch (...) {
    }
    manejar_excepcion_global(tipo, valor, pila_de_llamadas());
}

void instalar_manejador_global() {
    std::set_terminate([] {
        // Termination can also come without an exception, for example from destroying a joinable
        // std::thread.
        if (std::current_exception()) {
            reportar_excepcion_actual();
        } else {
            manejar_excepcion_global("std::terminate", "terminación sin excepción",
                                     pila_de_llamadas());
        }
        // A terminate handler must not return.
        std::abort();
    });
}

void preparar_flujos_estandar() {
#ifdef _WIN32
    // A windowed build has no console: writes go nowhere instead of failing.
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0) {
        std::freopen("NUL", "w", stdout);
    }
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0) {
        std::freopen("NUL", "w", stderr);
    }
#else
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        // F_GETFD fails on a closed descriptor. open takes the lowest free number, so it may
        // return fd itself, and then only close-on-exec has to be cleared. If descriptor 0 is
        // closed too, it returns 0, and dup2 makes a copy without that flag.
        if (::fcntl(fd, F_GETFD) == -1) {
            int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (nulo == fd) {
                ::fcntl(fd, F_SETFD, 0);
            } else if (nulo >= 0) {
                ::dup2(nulo, fd);
                ::close(nulo);
            }
        }
    }
    // A write to a closed pipe now fails with EPIPE instead of raising a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
