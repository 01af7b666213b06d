#include "support/entorno_proveedores.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

CarpetasPrueba::CarpetasPrueba() {
    if (!datos_locales_.isValid() || !trabajo_.isValid()) {
        throw std::runtime_error("no se pudieron crear las carpetas temporales");
    }
    entorno.poner("LOCALAPPDATA", datos_locales_.path().toStdString());
}

std::string CarpetasPrueba::carpeta_usuario() const {
    return datos_locales_.path().toStdString() + "/VelmoLark Enterprise";
}

std::string CarpetasPrueba::ruta(const std::string& nombre) const {
    return trabajo_.path().toStdString() + "/" + nombre;
}

std::string CarpetasPrueba::escribir(const std::string& nombre,
                                     const std::string& contenido) const {
    const std::string destino = ruta(nombre);
    std::filesystem::create_directories(std::filesystem::u8path(destino).parent_path());
    std::ofstream(destino, std::ios::binary) << contenido;
    return destino;
}

std::string CarpetasPrueba::archivo_disperso(const std::string& nombre, std::int64_t tamano) const {
    const std::string destino = escribir(nombre, "");
    std::filesystem::resize_file(std::filesystem::u8path(destino),
                                 static_cast<std::uintmax_t>(tamano));
    return destino;
}

std::string leer_archivo(const std::string& ruta) {
    std::ifstream entrada(ruta, std::ios::binary);
    std::stringstream contenido;
    contenido << entrada.rdbuf();
    return contenido.str();
}
