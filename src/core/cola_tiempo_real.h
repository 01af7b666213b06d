#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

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
// and once they have been quiet for the wait they become one run. While a run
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

    // The quiet time before a dispatch (1500 ms) and the retry while a run is
    // active (4000 ms). Tests set them out of reach and dispatch themselves.
    void establecer_tiempos(int espera_ms, int reintento_ms);

    void encolar(const QString& ruta);
    void procesar();

    const QSet<QString>& pendientes() const { return archivos_; }
    QTimer* temporizador() const { return temporizador_; }

  private:
    void volver_a_encolar(const QSet<QString>& archivos);

    Acciones acciones_;
    QSet<QString> archivos_;
    QTimer* temporizador_;
    int espera_ms_ = 1500;
    int reintento_ms_ = 4000;
};
