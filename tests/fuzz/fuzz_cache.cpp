// The loaders of "sync_cache.json" and "sync_folders.json". Whatever a file
// holds, what loads is written back and reads back the same, with nothing
// more left out on the second read.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apoyo_fuzz.h"
#include "core/cache.h"

namespace {

// A folder of this process for the files of each input, removed at exit.
class CarpetaTrabajo {
  public:
    CarpetaTrabajo() {
        // The saves sync to disk; in memory that costs nothing.
        std::error_code ec;
        const auto base = std::filesystem::is_directory("/dev/shm", ec)
                              ? std::filesystem::path("/dev/shm")
                              : std::filesystem::temp_directory_path();
        ruta_ = (base / ("velmolark_fuzz_cache_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(ruta_);
    }
    ~CarpetaTrabajo() {
        std::error_code ec;
        std::filesystem::remove_all(ruta_, ec);
    }
    const std::string& ruta() const { return ruta_; }

  private:
    std::string ruta_;
};

const std::string& carpeta_trabajo() {
    static const CarpetaTrabajo carpeta;
    return carpeta.ruta();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string entrada = carpeta_trabajo() + "/entrada.json";
    const std::string salida = carpeta_trabajo() + "/salida.json";
    {
        std::ofstream archivo(entrada, std::ios::binary | std::ios::trunc);
        archivo.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(tamano));
    }

    std::size_t descartadas = 0;
    const MapaArchivos archivos = cargar_mapa_archivos(entrada, &descartadas);
    for (const auto& [ruta, valor] : archivos) {
        EXIGIR(valor.size >= 0);
    }
    EXIGIR(guardar_mapa_archivos(salida, archivos));
    std::size_t descartadas_otra_vez = 0;
    EXIGIR(cargar_mapa_archivos(salida, &descartadas_otra_vez) == archivos);
    EXIGIR(descartadas_otra_vez == 0);

    const MapaCarpetas carpetas = cargar_mapa_carpetas(entrada, &descartadas);
    EXIGIR(guardar_mapa_carpetas(salida, carpetas));
    EXIGIR(cargar_mapa_carpetas(salida, &descartadas_otra_vez) == carpetas);
    EXIGIR(descartadas_otra_vez == 0);
    return 0;
}
