#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace emulador {

// Page tokens of files.list. The first page fixes the ordered result of the
// query; later pages slice that result, so paging a folder of a million items
// costs one search, not one per page. A token names the query it belongs to,
// and stays valid while its result is kept (the oldest results are dropped
// first), so a retried page request gets the same page again.
class PaginadorListados {
  public:
    struct Pagina {
        std::vector<std::string> ids;
        std::string siguiente;  // empty on the last page
    };

    explicit PaginadorListados(std::size_t maximo_ids_guardados = 4'000'000);

    Pagina primera(const std::string& firma, std::vector<std::string> ids, std::size_t tamano);
    // Raises ErrorDrive (400, invalid pageToken) for a token that is unknown,
    // was dropped, or belongs to another query.
    Pagina siguiente(const std::string& firma, const std::string& token, std::size_t tamano);

  private:
    struct Resultado {
        std::string firma;
        std::vector<std::string> ids;
    };
    Pagina cortar(std::uint64_t numero, const Resultado& r, std::size_t desde, std::size_t tamano);

    const std::size_t maximo_ids_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Resultado> resultados_;
    std::deque<std::uint64_t> orden_;
    std::size_t ids_guardados_ = 0;
    std::uint64_t siguiente_numero_ = 1;
};

}  // namespace emulador
