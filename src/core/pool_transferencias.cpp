/*
 * Runs submitted tasks on a fixed set of threads and queues what they return. A task goes from
 * enviar through one shared queue to whichever thread is free, runs there without the lock, and
 * leaves its result in a second queue that tomar_resultado empties. One mutex guards both queues
 * and the closing flag, with a condition variable for each direction.
 */
#include "core/pool_transferencias.h"

#include <stdexcept>

PoolTransferencias::PoolTransferencias(int max_hilos, FabricaCliente fabrica)
    : fabrica_(std::move(fabrica)) {
    // Zero or a negative count still gives one thread, since with none the queued tasks would
    // never run.
    const int cantidad = max_hilos < 1 ? 1 : max_hilos;
    hilos_.reserve(static_cast<std::size_t>(cantidad));
    for (int i = 0; i < cantidad; ++i) {
        hilos_.emplace_back([this] { bucle_hilo(); });
    }
}

PoolTransferencias::~PoolTransferencias() {
    cerrar();
}

void PoolTransferencias::enviar(Trabajo trabajo) {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        trabajos_.push_back(std::move(trabajo));
    }
    hay_trabajo_.notify_one();
}

std::optional<ResultadoOperacion> PoolTransferencias::tomar_resultado(
    std::chrono::milliseconds espera) {
    std::unique_lock<std::mutex> bloqueo(mutex_);
    // The predicate makes a result already queued return at once and keeps a spurious wake-up from
    // reading an empty queue.
    if (!hay_resultado_.wait_for(bloqueo, espera, [this] { return !resultados_.empty(); })) {
        return std::nullopt;
    }
    ResultadoOperacion resultado = std::move(resultados_.front());
    resultados_.pop_front();
    return resultado;
}

void PoolTransferencias::descartar_pendientes() {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    trabajos_.clear();
}

void PoolTransferencias::cerrar() {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        cerrando_ = true;
    }
    hay_trabajo_.notify_all();
    // The join happens outside the lock because the threads need it to finish. The joinable test
    // lets the destructor close again after an explicit call.
    for (auto& hilo : hilos_) {
        if (hilo.joinable()) {
            hilo.join();
        }
    }
}

void PoolTransferencias::bucle_hilo() {
    std::unique_ptr<ClienteDrive> cliente;
    const ObtenerCliente obtener_cliente = [&]() -> ClienteDrive& {
        if (!cliente) {
            cliente = fabrica_();
            // The throw leaves the pointer empty, so the thread's next task that asks for a client
            // calls the factory again.
            if (!cliente) {
                throw std::runtime_error("no se pudo crear el cliente de Drive");
            }
        }
        return *cliente;
    };
    for (;;) {
        Trabajo trabajo;
        {
            std::unique_lock<std::mutex> bloqueo(mutex_);
            // Closing lets the queue drain first: every submitted task returns.
            hay_trabajo_.wait(bloqueo, [this] { return cerrando_ || !trabajos_.empty(); });
            // An empty queue after the wait can only mean closing.
            if (trabajos_.empty()) {
                return;
            }
            trabajo = std::move(trabajos_.front());
            trabajos_.pop_front();
        }
        ResultadoOperacion resultado;
        try {
            resultado = trabajo(obtener_cliente);
        } catch (const std::exception& fallo) {
            // The workers turn their failures into results; this only keeps a
            // stray one from ending the process.
            resultado.exito = false;
            resultado.mensaje = fallo.what();
            resultado.error = fallo.what();
        }
        {
            std::lock_guard<std::mutex> bloqueo(mutex_);
            resultados_.push_back(std::move(resultado));
        }
        hay_resultado_.notify_one();
    }
}
