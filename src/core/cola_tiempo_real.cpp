/*
 * Gathers changed paths and, once they go quiet or the batch reaches its deadline, hands them to
 * the callbacks as one surgical run or as a full scan of the folders whose root was reported. Each
 * queued path restarts the timer, whose timeout calls `procesar`; that empties the set, splits it
 * with `repartir_cola` and puts back what could not start. There is no lock, so calls belong on
 * the timer's thread.
 */
#include "core/cola_tiempo_real.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

#include "utils/i18n.h"
#include "utils/rutas.h"

namespace {

bool es_directorio(const std::string& ruta) {
    std::error_code ec;
    // The error_code overload gives false for a missing path instead of throwing, so a deleted
    // root stays a plain path and is not scanned.
    return std::filesystem::is_directory(std::filesystem::u8path(ruta), ec);
}

// Whether the (normalised) path is one of the roots or lies below one: its
// ancestors are looked up, so thousands of roots cost no more than one.
bool cubierta_por(const std::unordered_set<std::string>& raices, std::string ruta) {
    while (true) {
        if (raices.count(ruta) != 0) {
            return true;
        }
        std::string padre = directorio_padre(ruta);
        // Ends the climb at the top; without the second test, a path that is its own parent would
        // loop for good.
        if (padre.empty() || padre == ruta) {
            return false;
        }
        ruta = std::move(padre);
    }
}

}  // namespace

RepartoCola repartir_cola(const QSet<QString>& archivos,
                          const std::vector<CarpetaSincronizada>& carpetas) {
    RepartoCola reparto;
    std::unordered_set<std::string> raices;
    for (const CarpetaSincronizada& carpeta : carpetas) {
        const std::string raiz = normalizar_ruta(carpeta.local);
        // The lookup is by exact text, so a root is found only if it was queued in normalised
        // form.
        if (archivos.contains(QString::fromStdString(raiz)) && es_directorio(raiz)) {
            reparto.a_escanear.push_back(carpeta);
            raices.insert(raiz);
        }
    }
    for (const QString& ruta : archivos) {
        // With folders /a and /b and the queue {/a, /a/x, /b/y}, /a is scanned whole and only /b/y
        // is left in `rutas`.
        if (raices.empty() || !cubierta_por(raices, ruta.toStdString())) {
            reparto.rutas.append(ruta);
        }
    }
    return reparto;
}

// `ocupada` and `carpetas` may be left empty; the other three actions must be set, as they are
// called without a check.
ColaTiempoReal::ColaTiempoReal(Acciones acciones, QObject* parent)
    : QObject(parent),
      acciones_(std::move(acciones)),
      temporizador_(new QTimer(this)),
      reloj_ms_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {
    temporizador_->setSingleShot(true);
    temporizador_->setInterval(espera_ms_);
    connect(temporizador_, &QTimer::timeout, this, &ColaTiempoReal::procesar);
}

void ColaTiempoReal::establecer_tiempos(int espera_ms, int reintento_ms, int espera_maxima_ms) {
    espera_ms_ = espera_ms;
    reintento_ms_ = reintento_ms;
    // In 64 bits: tests set the quiet time out of reach.
    espera_maxima_ms_ = espera_maxima_ms >= 0
                            ? espera_maxima_ms
                            : static_cast<int>(std::min<std::int64_t>(
                                  20 * static_cast<std::int64_t>(espera_ms), INT32_MAX));
    intervalo_ = espera_ms;
    temporizador_->setInterval(espera_ms);
}

void ColaTiempoReal::establecer_reloj(std::function<std::int64_t()> reloj_ms) {
    reloj_ms_ = std::move(reloj_ms);
}

void ColaTiempoReal::encolar(const QString& ruta) {
    // Only the first path of a batch sets the deadline; later ones restart the wait but cannot
    // push the deadline back.
    if (archivos_.isEmpty()) {
        limite_ms_ = reloj_ms_() + espera_maxima_ms_;
    }
    archivos_.insert(ruta);
    programar();
}

void ColaTiempoReal::programar() {
    // With the default times, a change 29000 ms after the first path waits min(1500, 1000) = 1000
    // ms. A deadline already past gives 0.
    const std::int64_t hasta_limite = std::max<std::int64_t>(0, limite_ms_ - reloj_ms_());
    temporizador_->start(static_cast<int>(std::min<std::int64_t>(intervalo_, hasta_limite)));
}

void ColaTiempoReal::procesar() {
    if (archivos_.isEmpty()) {
        return;
    }
    if (acciones_.ocupada && acciones_.ocupada()) {
        // Tried again after the retry interval, however the changes go on.
        intervalo_ = reintento_ms_;
        limite_ms_ = reloj_ms_() + reintento_ms_;
        temporizador_->start(reintento_ms_);
        return;
    }
    intervalo_ = espera_ms_;
    temporizador_->setInterval(espera_ms_);
    // Copied and cleared before a run is started: a path queued from inside a callback joins the
    // next batch, and a refused run can put the whole copy back.
    const QSet<QString> archivos = archivos_;
    archivos_.clear();

    const RepartoCola reparto = repartir_cola(
        archivos, acciones_.carpetas ? acciones_.carpetas() : std::vector<CarpetaSincronizada>{});
    if (reparto.a_escanear.empty()) {
        if (!acciones_.quirurgica(reparto.rutas)) {
            volver_a_encolar(archivos);
            return;
        }
        acciones_.registro(_t("cola_disparo_quirurgico", {{"eventos", archivos.size()}}));
        return;
    }
    if (!acciones_.completa(reparto.a_escanear)) {
        // The folders' roots stay queued too: the next dispatch scans them.
        volver_a_encolar(archivos);
        return;
    }
    for (const CarpetaSincronizada& carpeta : reparto.a_escanear) {
        acciones_.registro(_t("cola_escaneo_carpeta", {{"carpeta", carpeta.local}}));
    }
    // Changes in other folders wait for the next dispatch, after this run.
    if (!reparto.rutas.isEmpty()) {
        volver_a_encolar(QSet<QString>(reparto.rutas.begin(), reparto.rutas.end()));
    }
}

void ColaTiempoReal::volver_a_encolar(const QSet<QString>& archivos) {
    // United, not assigned, to keep paths that arrived meanwhile. The deadline equals the retry
    // time, so a change 1000 ms later waits the remaining 3000 ms and does not postpone the retry.
    archivos_.unite(archivos);
    intervalo_ = reintento_ms_;
    limite_ms_ = reloj_ms_() + reintento_ms_;
    temporizador_->start(reintento_ms_);
}
