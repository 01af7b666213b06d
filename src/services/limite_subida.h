#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// One upload speed limit for a whole run: every worker's bytes, of
// single-request bodies and resumable chunks alike, draw on the same budget,
// so the limit holds for the run and not per connection. Bytes are counted
// as libcurl reports them sent; a sender that got ahead of the limit waits
// until its bytes are paid for. The waits go through the run's own wait, so a
// stop ends them.
class LimiteSubida {
  public:
    using Reloj = std::function<double()>;  // seconds from any fixed origin
    using Dormir = std::function<void(double segundos)>;

    // Bytes a sender may be ahead of the limit before it waits: small
    // bodies pass without a wait each.
    static constexpr double HOLGURA_SEGUNDOS = 0.1;

    LimiteSubida(std::int64_t bytes_por_segundo, Reloj reloj, Dormir dormir);

    // `bytes` more were sent; returns after the wait they call for.
    void consumir(std::int64_t bytes);

    std::int64_t bytes_por_segundo() const { return bytes_por_segundo_; }

  private:
    const std::int64_t bytes_por_segundo_;
    Reloj reloj_;
    Dormir dormir_;
    std::mutex mutex_;
    bool empezado_ = false;
    double pagado_hasta_ = 0.0;  // the time at which every byte so far is within the limit
};

// "500 KB/s", "2 MB/s" (the settings' choices) or "512K", "4M", "800000" (the
// command line), in bytes per second (K = 1024, M = 1024²); nothing for
// "off", an empty text or a choice that is not a limit ("Sin límite …").
// `valido` is false when the text is none of these.
std::optional<std::int64_t> interpretar_limite_subida(const std::string& texto, bool* valido);
