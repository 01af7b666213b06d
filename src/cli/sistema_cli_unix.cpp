#include "cli/sistema_cli.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// No return address is this long; a runaway paste is not one either.
constexpr std::size_t LINEA_MAXIMA = 16 * 1024;

}  // namespace

std::optional<std::string> leer_linea_con_limite(std::chrono::milliseconds limite) {
    // Byte by byte from the descriptor: a buffered read could take more than
    // the line, and a blocking one would outlive the time limit.
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::string linea;
    while (true) {
        const auto restante = std::chrono::duration_cast<std::chrono::milliseconds>(
            fin - std::chrono::steady_clock::now());
        if (restante.count() <= 0) {
            return std::nullopt;
        }
        pollfd entrada{STDIN_FILENO, POLLIN, 0};
        const int listo = ::poll(&entrada, 1, static_cast<int>(restante.count()));
        if (listo < 0 && errno == EINTR) {
            continue;
        }
        if (listo <= 0) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t leido = ::read(STDIN_FILENO, &c, 1);
        if (leido <= 0) {
            return linea.empty() ? std::nullopt : std::optional<std::string>(linea);
        }
        if (c == '\n') {
            if (linea.find_first_not_of(" \t\r") == std::string::npos) {
                linea.clear();
                continue;
            }
            return linea;
        }
        if (linea.size() > LINEA_MAXIMA) {
            return std::nullopt;
        }
        linea += c;
    }
}

std::FILE* abrir_para_anadir_privado(const std::string& ruta) {
    // The mode is given at creation, so the file is never readable by others
    // even for a moment; an existing file keeps its own.
    const int descriptor = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* archivo = ::fdopen(descriptor, "a");
    if (archivo == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return archivo;
}
