#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace emulador {

// Google's per-user write limit: a token bucket per access token that holds
// one second of writes and refills at `por_segundo`. A write that finds the
// bucket empty is refused (the server answers 403 userRateLimitExceeded).
// Off (every write admitted) until a rate is set.
class CuotaEscrituras {
  public:
    using Reloj = std::function<double()>;  // seconds from any fixed origin

    // 0 (or less) turns the limit off and forgets every bucket.
    void establecer(double por_segundo);
    double por_segundo() const;
    // Tests run the buckets on their own clock, so a quota can be exercised
    // without waiting for it in real time.
    void establecer_reloj(Reloj reloj);

    // Takes one write from the bucket of `clave`; false when it is empty.
    bool admitir(const std::string& clave);

  private:
    struct Cubo {
        double fichas = 0.0;
        double actualizado = 0.0;
    };

    mutable std::mutex mutex_;
    double por_segundo_ = 0.0;
    Reloj reloj_;
    std::map<std::string, Cubo> cubos_;
};

}  // namespace emulador
