#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/models.h"
#include "core/transferencias.h"

// Exactly `max_hilos` transfer threads. Each builds its own Drive client the
// first time one of its tasks asks for it and keeps it for the thread's life,
// so no client is shared between threads and none is rebuilt per file.
// Results come back in the order the tasks finish.
class PoolTransferencias {
  public:
    using FabricaCliente = std::function<std::unique_ptr<ClienteDrive>()>;
    using Trabajo = std::function<ResultadoOperacion(const ObtenerCliente&)>;

    PoolTransferencias(int max_hilos, FabricaCliente fabrica);
    ~PoolTransferencias();
    PoolTransferencias(const PoolTransferencias&) = delete;
    PoolTransferencias& operator=(const PoolTransferencias&) = delete;

    void enviar(Trabajo trabajo);

    // The next finished result, or nothing when none finished within `espera`.
    std::optional<ResultadoOperacion> tomar_resultado(std::chrono::milliseconds espera);

    // Waits until every submitted task has returned, then ends the threads.
    void cerrar();
    // Drops the tasks not begun yet: they never run nor give a result.
    void descartar_pendientes();

    int hilos() const { return static_cast<int>(hilos_.size()); }

  private:
    void bucle_hilo();

    FabricaCliente fabrica_;
    std::vector<std::thread> hilos_;

    std::mutex mutex_;
    std::condition_variable hay_trabajo_;
    std::condition_variable hay_resultado_;
    std::deque<Trabajo> trabajos_;
    std::deque<ResultadoOperacion> resultados_;
    bool cerrando_ = false;
};
