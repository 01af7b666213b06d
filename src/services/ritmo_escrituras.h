#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// One write rate shared by every Drive client of a run (folder creates,
// uploads, trash moves). Drive allows each user only a few writes per second
// and refuses the rest with 403 userRateLimitExceeded or 429; without a common
// pace, every worker would learn the limit on its own and spend its retries on
// it. But Drive also refuses a few requests at random, well below any quota,
// and a lone refusal must cost only its own retry. So the rate starts
// unlimited and is cut only when refusals persist: several within a short
// window making a fair share of the answers. Once limited, the rate knows the
// pace that last got through: a refusal above it is the quota again and cuts
// at once; below it, refusals must persist again. While writes succeed the
// rate climbs a little each second, faster and faster once no refusal has
// come for a while, and is unlimited again once back where it was before the
// first cut. Each request keeps its own retry policy: this makes retries rare.
class RitmoEscrituras {
  public:
    using Reloj = std::function<double()>;  // seconds from any fixed origin
    using Dormir = std::function<void(double segundos)>;

    // How much of the observed rate a cut keeps, how fast the rate climbs per
    // second of successful writes (multiplicative), and its floor and ceiling.
    static constexpr double FACTOR_RECORTE = 0.9;
    static constexpr double SUBIDA_POR_SEGUNDO = 0.1;
    static constexpr double RITMO_MINIMO = 0.5;
    static constexpr double RITMO_SIN_LIMITE = 1000.0;
    // After this long without a refusal the climb speeds up (by this much of
    // its base per further second, up to the cap): a limit that went away is
    // left behind within seconds.
    static constexpr double CALMA = 5.0;
    static constexpr double ACELERACION = 1.0;
    static constexpr double TOPE_ACELERACION = 20.0;
    // Before any cut, refusals persist when this many are among the last
    // answers (a count, not a time: at a few hundred answers a second a time
    // window would take long to notice a quota). Once limited, at or below
    // the pace that last got through, when this many fall within the time
    // window and make at least this share of its answers.
    static constexpr int ULTIMAS_RESPUESTAS = 20;
    static constexpr int RECHAZOS_PERSISTENTES = 6;
    static constexpr double VENTANA = 2.0;
    static constexpr int RECHAZOS_PERSISTENTES_LIMITADO = 2;
    static constexpr double PROPORCION_PERSISTENTE_LIMITADO = 0.1;

    RitmoEscrituras(Reloj reloj, Dormir dormir);

    // Blocks the calling thread until its write may be sent; returns the
    // time it leaves, to hand back with a rate-limit answer.
    double antes_de_escribir();
    // The time a request that is not paced (a read) leaves.
    double ahora() const { return reloj_(); }
    void tras_exito();
    // A rate-limit answer, to a write or to any other request, sent at
    // `enviada`. Answers to requests sent before the last cut are old news:
    // that cut already dealt with them.
    void tras_limite(double enviada);

    // Writes per second, or nothing while unlimited.
    std::optional<double> ritmo() const;
    int recortes() const;

    // 429, or 403 with Drive's rate-limit reasons. Other 403s (permissions)
    // say nothing about the rate.
    static bool es_respuesta_de_limite(int estado, const std::string& cuerpo);

  private:
    void olvidar_antiguos(double ahora);
    void anotar(bool rechazo);
    void recortar(double ahora);

    Reloj reloj_;
    Dormir dormir_;
    mutable std::mutex mutex_;
    std::optional<double> ritmo_;
    // Where the rate returns to unlimited: the pace writes were being sent at
    // before the first cut of a series.
    double techo_ = RITMO_SIN_LIMITE;
    // The pace that got through when the rate was last cut.
    double referencia_ = 0.0;
    double ultimo_rechazo_ = -1e300;
    double siguiente_ = 0.0;  // earliest start of the next paced write
    double ultimo_ajuste_ = 0.0;
    double ultimo_recorte_ = -1e300;
    int recortes_ = 0;
    std::deque<double> exitos_;    // times of the writes that succeeded lately
    std::deque<double> rechazos_;  // times of the rate-limit answers since the last cut
    std::deque<bool> ultimas_;     // the last answers since the last cut: true, a refusal
};
