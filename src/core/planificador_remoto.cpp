/*
 * Runs Drive requests, folder listings and MD5 reads on two groups of threads. Each job produces a
 * continuation, which waits in `respuestas_` until `tomar` hands it to its caller, so results and
 * failures surface on that caller's thread. One mutex guards the queues and counters, and is
 * released while a job runs. The code relies on one answer per job: `pendientes_` goes up when a
 * job is queued and down when its answer is taken.
 */
#include "core/planificador_remoto.h"

#include <algorithm>
#include <stdexcept>

#include "utils/md5_archivo.h"

// Counts below one become one thread, which also keeps the divisions by group size in the loops
// from dividing by zero. Threads start in the body, once the members exist, and find no job until
// the constructor has returned.
PlanificadorRemoto::PlanificadorRemoto(int simultaneas, FabricaCliente fabrica,
                                       ServicioGoogleDrive& servicio, bool combinar_listados,
                                       int hilos_md5)
    : fabrica_(std::move(fabrica)), servicio_(servicio), combinar_(combinar_listados) {
    const int cantidad = simultaneas < 1 ? 1 : simultaneas;
    hilos_.reserve(static_cast<std::size_t>(cantidad));
    for (int i = 0; i < cantidad; ++i) {
        hilos_.emplace_back([this] { bucle_hilo(); });
    }
    const int lectores = hilos_md5 < 1 ? 1 : hilos_md5;
    hilos_md5_.reserve(static_cast<std::size_t>(lectores));
    for (int i = 0; i < lectores; ++i) {
        hilos_md5_.emplace_back([this] { bucle_md5(); });
    }
}

int PlanificadorRemoto::hilos_md5_predeterminados() {
    // `hardware_concurrency` may return 0 when the number is unknown; the clamp turns that into 1.
    const unsigned nucleos = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(nucleos, 1u, static_cast<unsigned>(MAX_HILOS_MD5)));
}

// Queued jobs are dropped, but one already running is finished before `join` returns. Setting
// `cerrando_` under the mutex keeps a thread from missing the wake-up between testing its
// condition and going to sleep.
PlanificadorRemoto::~PlanificadorRemoto() {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        cerrando_ = true;
        trabajos_.clear();
        lecturas_.clear();
    }
    hay_peticion_.notify_all();
    hay_lectura_.notify_all();
    for (auto* grupo : {&hilos_, &hilos_md5_}) {
        for (auto& hilo : *grupo) {
            if (hilo.joinable()) {
                hilo.join();
            }
        }
    }
}

// `peticion` must hold a callable: an empty one marks a job as a listing in the thread loop, which
// would then lower `listados_en_cola_` for a job never counted there.
void PlanificadorRemoto::enviar(Peticion peticion) {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        trabajos_.push_back({std::move(peticion), {}, {}});
        ++pendientes_;
    }
    hay_peticion_.notify_one();
}

void PlanificadorRemoto::listar(std::string id_carpeta, AlListar al_listar) {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        trabajos_.push_back({{}, std::move(id_carpeta), std::move(al_listar)});
        ++pendientes_;
        ++listados_en_cola_;
    }
    hay_peticion_.notify_one();
}

void PlanificadorRemoto::calcular_md5(std::string ruta, std::int64_t tamano, AlLeerMd5 al_leer) {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        lecturas_.push_back({std::move(ruta), tamano, std::move(al_leer)});
        ++pendientes_;
    }
    hay_lectura_.notify_one();
}

bool PlanificadorRemoto::combinable(const Trabajo& trabajo) const {
    // Drive names the root by its own id in `parents`, never as "root".
    return combinar_ && !trabajo.peticion && !trabajo.id_carpeta.empty() &&
           trabajo.id_carpeta != "root";
}

// Returns one continuation per job, in batch order. The job callbacks run here, on the worker
// thread and without the mutex; only what they return is left for the caller of `tomar`.
std::vector<PlanificadorRemoto::Continuacion> PlanificadorRemoto::atender(
    ClienteDrive& cliente, std::vector<Trabajo>& lote) {
    std::vector<Continuacion> continuaciones;
    if (lote.size() == 1 && lote.front().peticion) {
        continuaciones.push_back(lote.front().peticion(cliente));
    } else if (lote.size() == 1) {
        continuaciones.push_back(lote.front().al_listar(
            servicio_.listar_elementos_directorio(cliente, lote.front().id_carpeta)));
    } else {
        std::vector<std::string> ids;
        for (const auto& trabajo : lote) {
            ids.push_back(trabajo.id_carpeta);
        }
        auto por_carpeta = servicio_.listar_elementos_directorios(cliente, ids);
        for (auto& trabajo : lote) {
            auto& items = por_carpeta[trabajo.id_carpeta];
            for (auto& item : items) {
                item.erase("parents");
            }
            continuaciones.push_back(trabajo.al_listar(std::move(items)));
        }
    }
    return continuaciones;
}

// Waits at most `espera` and returns nothing on timeout. The job stops counting as pending before
// its continuation runs, so a continuation that queues more work raises the count again: check
// `pendientes` after running it, not before.
std::optional<PlanificadorRemoto::Continuacion> PlanificadorRemoto::tomar(
    std::chrono::milliseconds espera) {
    std::unique_lock<std::mutex> bloqueo(mutex_);
    if (!hay_respuesta_.wait_for(bloqueo, espera, [this] { return !respuestas_.empty(); })) {
        return std::nullopt;
    }
    Continuacion continuacion = std::move(respuestas_.front());
    respuestas_.pop_front();
    --pendientes_;
    return continuacion;
}

// While at least one hold exists, request threads start no new job, so listings queued meanwhile
// can be shared out together. Running jobs and MD5 reads go on. The planner must outlive the hold,
// whose destructor locks its mutex.
PlanificadorRemoto::Retencion::Retencion(PlanificadorRemoto& remoto) : remoto_(remoto) {
    std::lock_guard<std::mutex> bloqueo(remoto_.mutex_);
    ++remoto_.retenciones_;
}

PlanificadorRemoto::Retencion::~Retencion() {
    {
        std::lock_guard<std::mutex> bloqueo(remoto_.mutex_);
        --remoto_.retenciones_;
    }
    // Several jobs may have gathered during the hold, so one wake-up would not be enough.
    remoto_.hay_peticion_.notify_all();
}

std::size_t PlanificadorRemoto::pendientes() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return pendientes_;
}

void PlanificadorRemoto::bucle_hilo() {
    std::unique_ptr<ClienteDrive> cliente;
    for (;;) {
        std::vector<Trabajo> lote;
        {
            std::unique_lock<std::mutex> bloqueo(mutex_);
            // `cerrando_` is tested apart from the holds, so a hold cannot keep a thread from
            // closing.
            hay_peticion_.wait(
                bloqueo, [this] { return cerrando_ || (!trabajos_.empty() && retenciones_ == 0); });
            if (cerrando_) {
                return;
            }
            lote.push_back(std::move(trabajos_.front()));
            trabajos_.pop_front();
            if (!lote.front().peticion) {
                --listados_en_cola_;
            }
            if (combinable(lote.front())) {
                // An even share of the listings waiting, so that the other
                // threads get theirs.
                const std::size_t parte =
                    (listados_en_cola_ + 1 + hilos_.size() - 1) / hilos_.size();
                // With 10 listings waiting and 4 threads, 9 remain counted after the first is
                // taken: (9 + 1 + 3) / 4 = 3 for this batch.
                const std::size_t tope = std::min(MAX_CARPETAS_POR_CONSULTA, parte);
                // Jobs that cannot be combined keep their place, so later listings may overtake
                // them.
                for (auto it = trabajos_.begin(); it != trabajos_.end() && lote.size() < tope;) {
                    if (combinable(*it)) {
                        lote.push_back(std::move(*it));
                        it = trabajos_.erase(it);
                        --listados_en_cola_;
                    } else {
                        ++it;
                    }
                }
            }
        }
        std::vector<Continuacion> continuaciones;
        try {
            // Each thread makes its own client at its first job and reuses it. If that fails, the
            // batch gets the failure and the next one tries again.
            if (!cliente) {
                cliente = fabrica_();
                if (!cliente) {
                    throw std::runtime_error("no se pudo crear el cliente de Drive");
                }
            }
            continuaciones = atender(*cliente, lote);
        } catch (...) {
            // Raised where the planning would have raised it when sequential:
            // on the engine thread, ending the run through its failure path.
            // Every request of the batch is answered by it.
            continuaciones.assign(
                lote.size(), [fallo = std::current_exception()] { std::rethrow_exception(fallo); });
        }
        responder(std::move(continuaciones));
    }
}

void PlanificadorRemoto::bucle_md5() {
    // Small files hash in microseconds, less than waking two threads costs:
    // each thread takes an even share of what waits (up to a few small files
    // at a time) and hands the digests back together. A large file goes alone,
    // so that no thread idles while another reads a batch of them.
    constexpr std::size_t MAX_LECTURAS_JUNTAS = 16;
    constexpr std::int64_t MAX_BYTES_JUNTOS = 1 << 20;
    for (;;) {
        std::vector<Lectura> lote;
        {
            std::unique_lock<std::mutex> bloqueo(mutex_);
            hay_lectura_.wait(bloqueo, [this] { return cerrando_ || !lecturas_.empty(); });
            if (cerrando_) {
                return;
            }
            const std::size_t parte =
                (lecturas_.size() + hilos_md5_.size() - 1) / hilos_md5_.size();
            // With 40 reads waiting and 4 threads, the share is (40 + 3) / 4 = 10.
            const std::size_t cantidad =
                std::min(MAX_LECTURAS_JUNTAS, std::max<std::size_t>(1, parte));
            std::int64_t bytes = 0;
            // The first read is taken whatever its size. After 600 KiB, a 500 KiB file would pass
            // the 1 MiB limit, so it stays at the front for the next batch.
            while (!lecturas_.empty() && lote.size() < cantidad &&
                   (lote.empty() || bytes + lecturas_.front().tamano <= MAX_BYTES_JUNTOS)) {
                bytes += lecturas_.front().tamano;
                lote.push_back(std::move(lecturas_.front()));
                lecturas_.pop_front();
            }
        }
        std::vector<Continuacion> continuaciones;
        for (Lectura& lectura : lote) {
            // Each read has its own `try`, so a file that fails does not spoil the digests of the
            // others in the batch.
            try {
                continuaciones.push_back(lectura.al_leer(calcular_md5_archivo(lectura.ruta)));
            } catch (...) {
                continuaciones.push_back(
                    [fallo = std::current_exception()] { std::rethrow_exception(fallo); });
            }
        }
        responder(std::move(continuaciones));
    }
}

// Queues the batch in order under a single lock. `pendientes_` is left alone, since an answer
// nobody has taken is still pending.
void PlanificadorRemoto::responder(std::vector<Continuacion> continuaciones) {
    {
        std::lock_guard<std::mutex> bloqueo(mutex_);
        for (auto& continuacion : continuaciones) {
            respuestas_.push_back(std::move(continuacion));
        }
    }
    hay_respuesta_.notify_all();
}
