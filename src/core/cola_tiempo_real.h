#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/models.h"

class QTimer;

// What one dispatch of the real-time queue runs.
struct RepartoCola {
    // Sync folders whose own root was reported: the watcher lost their
    // changes, and only a full scan of each finds what changed.
    std::vector<CarpetaSincronizada> a_escanear;
    // Without folders to scan, the paths of one surgical run; with them, the
    // paths outside those folders, which wait for the next dispatch.
    QStringList rutas;
};

RepartoCola repartir_cola(const QSet<QString>& archivos,
                          const std::vector<CarpetaSincronizada>& carpetas);

// The debounced queue between the watcher and the engine, shared by the
// window and `velmolark-cli watch`: paths gather while changes keep coming,
// and once they have been quiet for the wait they become one run. Changes
// that never pause (a log written every second anywhere in a large tree)
// would hold every other change back for good: a batch waits at most the
// longest wait since its first path, quiet or not. While a run
// is active, or when a run is refused (the data directory held by another
// process, no account yet), the paths stay queued and the dispatch is tried
// again after the retry interval: a change is never dropped. Lives on
// the thread that owns its timer; the watcher's thread hands paths over with
// a queued call.
class ColaTiempoReal : public QObject {
    Q_OBJECT

  public:
    struct Acciones {
        // True while a run is active.
        std::function<bool()> ocupada;
        std::function<std::vector<CarpetaSincronizada>()> carpetas;
        // Starts a surgical run over the paths; true when it started.
        std::function<bool(const QStringList&)> quirurgica;
        // Starts a full run of these folders; true when it started.
        std::function<bool(const std::vector<CarpetaSincronizada>&)> completa;
        std::function<void(const QString&)> registro;
    };

    explicit ColaTiempoReal(Acciones acciones, QObject* parent = nullptr);

    // The quiet time before a dispatch (1500 ms), the retry while a run is
    // active (4000 ms) and the longest a queued path waits for quiet
    // (negative: 20 quiet times, 30 s by default). Tests set them out of
    // reach and dispatch themselves.
    void establecer_tiempos(int espera_ms, int reintento_ms, int espera_maxima_ms = -1);
    // Milliseconds of a monotonic clock; tests move their own.
    void establecer_reloj(std::function<std::int64_t()> reloj_ms);

    void encolar(const QString& ruta);
    void procesar();

    const QSet<QString>& pendientes() const { return archivos_; }
    QTimer* temporizador() const { return temporizador_; }

  private:
    void volver_a_encolar(const QSet<QString>& archivos);
    // Starts the timer for `intervalo_`, or for less when the batch's
    // deadline comes first.
    void programar();

    Acciones acciones_;
    QSet<QString> archivos_;
    QTimer* temporizador_;
    std::function<std::int64_t()> reloj_ms_;
    int espera_ms_ = 1500;
    int reintento_ms_ = 4000;
    int espera_maxima_ms_ = 20 * 1500;
    // What a new change restarts the timer with: the quiet time, or the retry
    // interval after a busy or refused dispatch.
    int intervalo_ = 1500;
    // When the queued batch is dispatched at the latest (clock ms).
    std::int64_t limite_ms_ = 0;
};
