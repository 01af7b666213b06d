#include "services/limite_subida.h"

#include <algorithm>
#include <cctype>

LimiteSubida::LimiteSubida(std::int64_t bytes_por_segundo, Reloj reloj, Dormir dormir)
    : bytes_por_segundo_(std::max<std::int64_t>(1, bytes_por_segundo)),
      reloj_(std::move(reloj)),
      dormir_(std::move(dormir)) {}

void LimiteSubida::consumir(std::int64_t bytes) {
    if (bytes <= 0) {
        return;
    }
    double espera = 0;
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        const double ahora = reloj_();
        if (!empezado_) {
            // The run's first bytes get no slack: the limit holds from them.
            empezado_ = true;
            pagado_hasta_ = ahora;
        }
        // Time not used while nobody sent is not saved up beyond the slack:
        // an idle minute must not allow a burst of a minute's bytes.
        pagado_hasta_ = std::max(pagado_hasta_, ahora - HOLGURA_SEGUNDOS) +
                        static_cast<double>(bytes) / static_cast<double>(bytes_por_segundo_);
        espera = pagado_hasta_ - ahora;
    }
    if (espera > 0) {
        dormir_(espera);
    }
}

std::optional<std::int64_t> interpretar_limite_subida(const std::string& texto, bool* valido) {
    if (valido != nullptr) {
        *valido = true;
    }
    std::string limpio;
    for (char c : texto) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            limpio += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // "Sin límite (Máxima velocidad)", the settings' first choice.
    if (limpio.empty() || limpio == "OFF" || limpio.rfind("SIN", 0) == 0) {
        return std::nullopt;
    }
    for (const char* sufijo : {"/S", "B"}) {
        const std::string s = sufijo;
        if (limpio.size() > s.size() && limpio.compare(limpio.size() - s.size(), s.size(), s) == 0) {
            limpio.resize(limpio.size() - s.size());
        }
    }
    std::int64_t multiplo = 1;
    if (!limpio.empty() && (limpio.back() == 'K' || limpio.back() == 'M')) {
        multiplo = limpio.back() == 'K' ? 1024 : 1024 * 1024;
        limpio.pop_back();
    }
    if (limpio.empty() || limpio.size() > 9 ||
        limpio.find_first_not_of("0123456789") != std::string::npos || std::stoll(limpio) <= 0) {
        if (valido != nullptr) {
            *valido = false;
        }
        return std::nullopt;
    }
    return std::stoll(limpio) * multiplo;
}
