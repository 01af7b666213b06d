#include "utils/windows.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <QFile>
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "utils/rutas.h"

std::string formatear_bytes(std::optional<double> valor) {
    if (!valor) {
        return "0 B";
    }
    static const char* const UNIDADES[] = {"B", "KB", "MB", "GB", "TB"};
    double cantidad = *valor;
    char buffer[64];
    for (const char* unidad : UNIDADES) {
        if (cantidad < 1024.0) {
            std::snprintf(buffer, sizeof(buffer), "%.2f %s", cantidad, unidad);
            return buffer;
        }
        if (std::string(unidad) != "TB") {
            cantidad /= 1024.0;
        }
    }
    std::snprintf(buffer, sizeof(buffer), "%.2f TB", cantidad);
    return buffer;
}

std::string formatear_tiempo_restante(std::optional<double> segundos) {
    if (!segundos || std::isnan(*segundos) || *segundos < 0 || *segundos > 604800) {
        return "--:--";
    }
    long total = static_cast<long>(*segundos);
    long horas = total / 3600;
    long minutos = (total % 3600) / 60;
    long resto = total % 60;
    char buffer[64];
    if (horas > 0) {
        std::snprintf(buffer, sizeof(buffer), "%02ldh %02ldm %02lds", horas, minutos, resto);
    } else {
        std::snprintf(buffer, sizeof(buffer), "%02ldm %02lds", minutos, resto);
    }
    return buffer;
}

bool escribir_archivo_atomico(const std::string& ruta, const std::string& contenido,
                              bool ejecutable) {
#ifdef _WIN32
    (void)ejecutable;
    QSaveFile archivo(QString::fromStdString(ruta));
    if (!archivo.open(QIODevice::WriteOnly)) {
        return false;
    }
    archivo.write(contenido.data(), static_cast<qint64>(contenido.size()));
    return archivo.commit();
#else
    // The temporary sibling gets a unique name so two writers never share it.
    std::string plantilla = unir_ruta(directorio_padre(ruta), "." + nombre_base(ruta) + ".XXXXXX");
    int fd = ::mkstemp(plantilla.data());
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, ejecutable ? 0755 : 0644) == 0;
    std::size_t escrito = 0;
    while (ok && escrito < contenido.size()) {
        ssize_t n = ::write(fd, contenido.data() + escrito, contenido.size() - escrito);
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        escrito += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(plantilla.c_str(), ruta.c_str()) == 0;
    if (!ok) {
        ::unlink(plantilla.c_str());
    }
    return ok;
#endif
}
