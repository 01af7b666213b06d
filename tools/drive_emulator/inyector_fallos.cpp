/*
 * Decides for each request whether it is held, delayed, failed or cut off, from rules armed by
 * calls or by command-line text. Arming adds counted rules or sets the odds; the server's threads
 * then ask the deciding methods, which match on the kind bits and use the counted rules up. One
 * mutex guards the shared state, and a held request gives it up while it waits. Counted rules are
 * tried before chance, and failures and cuts draw from separate generators, so neither shifts the
 * other's sequence.
 */
#include "inyector_fallos.h"

#include <stdexcept>

namespace emulador {

namespace {

// Serves both directions, name to bits and bits to names. "any" has all bits set, so
// nombres_de_tipos has to leave it out or it would match every value but 0.
const std::pair<const char*, unsigned> NOMBRES[] = {
    {"list", LISTAR},   {"get", OBTENER},  {"create", CREAR},   {"update", ACTUALIZAR},
    {"upload", SUBIDA}, {"about", ACERCA}, {"token", TOKEN},    {"auth", AUTORIZAR},
    {"delete", BORRAR}, {"copy", COPIAR},  {"any", CUALQUIERA},
};

// Empty pieces are kept: "drop:" gives "drop" and "", and an empty text gives one empty piece, so
// the first element always exists.
std::vector<std::string> partir(const std::string& texto, char separador) {
    std::vector<std::string> partes;
    std::size_t i = 0;
    for (;;) {
        std::size_t fin = texto.find(separador, i);
        partes.push_back(texto.substr(i, fin == std::string::npos ? std::string::npos : fin - i));
        if (fin == std::string::npos)
            break;
        i = fin + 1;
    }
    return partes;
}

int entero(const std::string& texto, const std::string& especificacion) {
    try {
        std::size_t usado = 0;
        int valor = std::stoi(texto, &usado);
        // stoi stops at the first character it cannot use, so the whole text must have been
        // consumed: "3x" gives 3 with usado 1 and is refused. Text without a number and values out
        // of range throw and reach the same error below.
        if (usado == texto.size())
            return valor;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("número no válido en la especificación de fallo: " +
                                especificacion);
}

}  // namespace

std::optional<unsigned> tipo_por_nombre(const std::string& nombre) {
    for (const auto& [n, t] : NOMBRES) {
        if (nombre == n)
            return t;
    }
    return std::nullopt;
}

// The names come in table order: CREAR | SUBIDA gives "create,upload".
std::string nombres_de_tipos(unsigned tipos) {
    std::string salida;
    for (const auto& [n, t] : NOMBRES) {
        if (t != CUALQUIERA && (tipos & t)) {
            salida += salida.empty() ? n : std::string(",") + n;
        }
    }
    return salida;
}

void InyectorFallos::fallar_siguientes(unsigned tipos, int estado, int veces, std::string razon,
                                       int saltar) {
    std::lock_guard<std::mutex> lock(mutex_);
    reglas_.push_back({tipos, {estado, std::move(razon)}, veces, saltar});
}

// Replaces the previous random setting, whereas counted rules add up. Seeding again restarts the
// sequence, so the same seed and order of requests give the same failures.
void InyectorFallos::fallar_al_azar(double probabilidad, std::uint32_t semilla,
                                    std::vector<int> estados, unsigned tipos) {
    std::lock_guard<std::mutex> lock(mutex_);
    probabilidad_ = probabilidad;
    generador_.seed(semilla);
    estados_azar_ = std::move(estados);
    tipos_azar_ = tipos;
}

void InyectorFallos::cortar_tras_aplicar(unsigned tipos, int veces, int saltar, FormaCorte forma) {
    std::lock_guard<std::mutex> lock(mutex_);
    cortes_.push_back({tipos, veces, saltar, forma});
}

void InyectorFallos::cortar_al_azar(unsigned tipos, double probabilidad, std::uint32_t semilla,
                                    FormaCorte forma) {
    std::lock_guard<std::mutex> lock(mutex_);
    tipos_corte_azar_ = tipos;
    forma_corte_azar_ = forma;
    probabilidad_corte_ = probabilidad;
    generador_cortes_.seed(semilla);
}

void InyectorFallos::establecer_retardo(std::chrono::milliseconds retardo) {
    std::lock_guard<std::mutex> lock(mutex_);
    retardo_ = retardo;
}

void InyectorFallos::retener_siguientes(unsigned tipos, int veces, int saltar) {
    std::lock_guard<std::mutex> lock(mutex_);
    retenciones_.push_back({tipos, veces, saltar});
}

void InyectorFallos::soltar_retenidas() {
    std::lock_guard<std::mutex> lock(mutex_);
    retenciones_.clear();
    // The new round number is what frees the waiters; a notification alone would find their
    // condition still false.
    ++ronda_liberacion_;
    liberadas_.notify_all();
}

int InyectorFallos::retenidas_en_espera() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return retenidas_;
}

void InyectorFallos::esperar_si_retenida(unsigned tipos) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool retener = false;
    for (Retencion& retencion : retenciones_) {
        if ((retencion.tipos & tipos) && retencion.restantes > 0) {
            // The first unspent hold that matches decides alone: while it is skipping, the request
            // passes even if a later hold matches too. With saltar 1 and veces 1 the first request
            // passes, the second is held and the third passes.
            if (retencion.saltar > 0) {
                --retencion.saltar;
                break;
            }
            --retencion.restantes;
            retener = true;
            break;
        }
    }
    if (!retener) {
        return;
    }
    // Remembering the round ties the request to the next release: one held after a release waits
    // for another. The wait unlocks the mutex, so other threads can still arm faults and let it
    // go.
    const unsigned ronda = ronda_liberacion_;
    ++retenidas_;
    liberadas_.wait(lock, [&] { return ronda_liberacion_ != ronda; });
    --retenidas_;
}

void InyectorFallos::limpiar() {
    std::lock_guard<std::mutex> lock(mutex_);
    retenciones_.clear();
    // Frees the waiters here instead of through soltar_retenidas, which would lock the same
    // non-recursive mutex again.
    ++ronda_liberacion_;
    liberadas_.notify_all();
    reglas_.clear();
    cortes_.clear();
    probabilidad_ = 0.0;
    probabilidad_corte_ = 0.0;
    retardo_ = std::chrono::milliseconds(0);
}

// A description is checked in full before it is armed, so a bad one throws and leaves the earlier
// faults in place. No lock is taken here, because the arming methods take it themselves.
void InyectorFallos::aplicar_especificacion(const std::string& especificacion) {
    auto partes = partir(especificacion, ':');
    const std::string& cabeza = partes[0];
    if (cabeza == "random") {
        if (partes.size() < 2 || partes.size() > 3) {
            throw std::invalid_argument("uso: random:PROBABILIDAD[:SEMILLA]");
        }
        double p = 0;
        try {
            p = std::stod(partes[1]);
        } catch (const std::exception&) {
            throw std::invalid_argument("probabilidad no válida: " + partes[1]);
        }
        if (p < 0 || p > 1) {
            throw std::invalid_argument("la probabilidad va de 0 a 1: " + partes[1]);
        }
        // Without a seed 1 is used, so such a run can be repeated too.
        auto semilla = partes.size() == 3 ? entero(partes[2], especificacion) : 1;
        fallar_al_azar(p, static_cast<std::uint32_t>(semilla));
        return;
    }
    // The prefixes cover silentdrop and randomsilentdrop; the result matters only to the drop
    // forms below.
    const FormaCorte forma = cabeza.rfind("randomsilent", 0) == 0 || cabeza.rfind("silent", 0) == 0
                                 ? FormaCorte::SIN_RESPUESTA
                                 : FormaCorte::CUERPO_INCOMPLETO;
    if (cabeza == "randomdrop" || cabeza == "randomsilentdrop") {
        if (partes.size() < 3 || partes.size() > 4 || !tipo_por_nombre(partes[1])) {
            throw std::invalid_argument("uso: " + cabeza + ":TIPO:PROBABILIDAD[:SEMILLA]");
        }
        double p = 0;
        try {
            p = std::stod(partes[2]);
        } catch (const std::exception&) {
            throw std::invalid_argument("probabilidad no válida: " + partes[2]);
        }
        // Written as a negated range so that "nan", which stod accepts, is refused as well.
        if (!(p >= 0 && p <= 1)) {
            throw std::invalid_argument("la probabilidad va de 0 a 1: " + partes[2]);
        }
        auto semilla = partes.size() == 4 ? entero(partes[3], especificacion) : 1;
        cortar_al_azar(*tipo_por_nombre(partes[1]), p, static_cast<std::uint32_t>(semilla), forma);
        return;
    }
    if (cabeza == "drop" || cabeza == "silentdrop") {
        if (partes.size() < 2 || partes.size() > 3 || !tipo_por_nombre(partes[1])) {
            throw std::invalid_argument("uso: " + cabeza + ":TIPO[:VECES]");
        }
        int veces = partes.size() == 3 ? entero(partes[2], especificacion) : 1;
        cortar_tras_aplicar(*tipo_por_nombre(partes[1]), veces, 0, forma);
        return;
    }
    // What remains must start with a kind: list:503:2 makes the next two listings answer 503.
    auto tipo = tipo_por_nombre(cabeza);
    if (!tipo || partes.size() < 2 || partes.size() > 4) {
        throw std::invalid_argument("especificación de fallo no válida: " + especificacion);
    }
    int estado = entero(partes[1], especificacion);
    if (estado < 400 || estado > 599) {
        throw std::invalid_argument("el estado debe ser un error HTTP: " + partes[1]);
    }
    int veces = partes.size() >= 3 ? entero(partes[2], especificacion) : 1;
    // Without a fourth part the reason stays empty, and the server picks the usual one for the
    // status.
    fallar_siguientes(*tipo, estado, veces, partes.size() == 4 ? partes[3] : "");
}

std::optional<FalloInyectado> InyectorFallos::decidir_fallo(unsigned tipos) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = reglas_.begin(); it != reglas_.end(); ++it) {
        if (it->tipos & tipos) {
            // A skipping rule counts the request but does not end the search. With a 500 rule at
            // saltar 1 followed by a single 503, the first request gets 503 and the second 500.
            if (it->saltar > 0) {
                --it->saltar;
                continue;
            }
            // Copied first, because erasing the rule would destroy it.
            FalloInyectado fallo = it->fallo;
            if (--it->restantes <= 0) {
                reglas_.erase(it);
            }
            return fallo;
        }
    }
    // Only a matching request that no counted rule took draws a number, so other traffic does not
    // shift the sequence. The draw lies in [0, 1), so a probability of 1 always fails.
    if (probabilidad_ > 0 && (tipos_azar_ & tipos) && !estados_azar_.empty()) {
        std::uniform_real_distribution<double> moneda(0.0, 1.0);
        if (moneda(generador_) < probabilidad_) {
            // Both bounds are inclusive: four statuses give indexes 0 to 3. The emptiness test
            // above keeps size() - 1 from wrapping around.
            std::uniform_int_distribution<std::size_t> cual(0, estados_azar_.size() - 1);
            return FalloInyectado{estados_azar_[cual(generador_)], ""};
        }
    }
    return std::nullopt;
}

// Works like decidir_fallo on its own rules, with the form of the cut as the result.
std::optional<FormaCorte> InyectorFallos::decidir_corte(unsigned tipos) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cortes_.begin(); it != cortes_.end(); ++it) {
        if (it->tipos & tipos) {
            if (it->saltar > 0) {
                --it->saltar;
                continue;
            }
            const FormaCorte forma = it->forma;
            if (--it->restantes <= 0) {
                cortes_.erase(it);
            }
            return forma;
        }
    }
    if (probabilidad_corte_ > 0 && (tipos_corte_azar_ & tipos)) {
        std::uniform_real_distribution<double> moneda(0.0, 1.0);
        if (moneda(generador_cortes_) < probabilidad_corte_) {
            return forma_corte_azar_;
        }
    }
    return std::nullopt;
}

// Returns a copy, so the caller sleeps without the mutex and delays can overlap.
std::chrono::milliseconds InyectorFallos::retardo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return retardo_;
}

}  // namespace emulador
