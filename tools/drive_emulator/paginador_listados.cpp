/*
 * Splits a listing into pages that stay consistent even if the store changes between requests.
 * primera saves the full list of ids when it doesn't fit in one page, and siguiente cuts further
 * pages from that saved list using the number and offset written in the page token. Saved lists
 * are dropped oldest first once the total of ids passes a limit, after which their tokens are
 * refused.
 */
#include "paginador_listados.h"

#include "elemento_drive.h"

namespace emulador {

namespace {

ErrorDrive token_no_valido() {
    return ErrorDrive(400, "invalid", "Invalid Value", "pageToken");
}

}  // namespace

PaginadorListados::PaginadorListados(std::size_t maximo_ids_guardados)
    : maximo_ids_(maximo_ids_guardados) {}

// Reads a saved list, so call it with mutex_ held. With 25 ids and pages of 10, desde 10 gives ids
// 10 to 19 and a token ending in ".20"; desde 20 gives the last five and no token, which marks the
// end.
PaginadorListados::Pagina PaginadorListados::cortar(std::uint64_t numero, const Resultado& r,
                                                    std::size_t desde, std::size_t tamano) {
    Pagina pagina;
    std::size_t hasta = std::min(r.ids.size(), desde + tamano);
    pagina.ids.assign(r.ids.begin() + static_cast<std::ptrdiff_t>(std::min(desde, r.ids.size())),
                      r.ids.begin() + static_cast<std::ptrdiff_t>(hasta));
    if (hasta < r.ids.size()) {
        pagina.siguiente = "~!!~EMU" + std::to_string(numero) + "." + std::to_string(hasta);
    }
    return pagina;
}

PaginadorListados::Pagina PaginadorListados::primera(const std::string& firma,
                                                     std::vector<std::string> ids,
                                                     std::size_t tamano) {
    // A listing that fits in one page needs no token, so nothing is saved and no lock is taken.
    if (ids.size() <= tamano) {
        Pagina pagina;
        pagina.ids = std::move(ids);
        return pagina;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t numero = siguiente_numero_++;
    ids_guardados_ += ids.size();
    auto& r = resultados_[numero];
    r.firma = firma;
    r.ids = std::move(ids);
    orden_.push_back(numero);
    // The newest list is kept even if it alone exceeds the limit, as its token is about to be
    // handed out. With a limit of 100, a saved 60 and a new 50 make 110, so the older list goes
    // and 50 remain.
    while (ids_guardados_ > maximo_ids_ && orden_.size() > 1) {
        auto viejo = resultados_.find(orden_.front());
        ids_guardados_ -= viejo->second.ids.size();
        resultados_.erase(viejo);
        orden_.pop_front();
    }
    return cortar(numero, r, 0, tamano);
}

PaginadorListados::Pagina PaginadorListados::siguiente(const std::string& firma,
                                                       const std::string& token,
                                                       std::size_t tamano) {
    const std::string prefijo = "~!!~EMU";
    if (token.rfind(prefijo, 0) != 0) {
        throw token_no_valido();
    }
    std::size_t punto = token.find('.', prefijo.size());
    if (punto == std::string::npos) {
        throw token_no_valido();
    }
    std::uint64_t numero = 0;
    std::size_t desde = 0;
    try {
        numero = std::stoull(token.substr(prefijo.size(), punto - prefijo.size()));
        desde = std::stoull(token.substr(punto + 1));
    } catch (const std::exception&) {
        throw token_no_valido();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = resultados_.find(numero);
    // The signature ties a token to the query that produced it. An offset equal to the size is
    // allowed and gives an empty last page.
    if (it == resultados_.end() || it->second.firma != firma || desde > it->second.ids.size()) {
        throw token_no_valido();
    }
    // The saved list isn't consumed, so repeating a token after a lost answer returns the same
    // page.
    return cortar(numero, it->second, desde, tamano);
}

}  // namespace emulador
