// Replays every file of the directories (or the files) given on the command
// line through the target, for builds without libFuzzer. Exit status 0 when
// every input went through; a failed property aborts the process as it would
// under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> entradas;
    for (int i = 1; i < argc; ++i) {
        const fs::path ruta = argv[i];
        if (fs::is_directory(ruta)) {
            for (const auto& entrada : fs::directory_iterator(ruta)) {
                if (entrada.is_regular_file()) {
                    entradas.push_back(entrada.path());
                }
            }
        } else {
            entradas.push_back(ruta);
        }
    }
    if (entradas.empty()) {
        std::fprintf(stderr, "sin entradas que repetir\n");
        return 1;
    }
    for (const auto& ruta : entradas) {
        std::ifstream archivo(ruta, std::ios::binary);
        const std::string datos((std::istreambuf_iterator<char>(archivo)),
                                std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
    }
    std::printf("%zu entradas repetidas\n", entradas.size());
    return 0;
}
