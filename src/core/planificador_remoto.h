#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/drive_service.h"

// The Drive requests of a full scan's planning (folder listings, folder
// creation), sent from a few threads at once so that a tree of thousands of
// folders does not wait for one round trip after another. Each thread builds
// its own Drive client the first time it needs one. A request runs on a
// thread and hands back what to do with its answer; that part runs on the
// engine thread, which alone touches the plan, the cache and the signals.
//
// Folder listings waiting together may leave as one query for several
// folders (up to MAX_CARPETAS_POR_CONSULTA), spread over the threads so that
// none idles while another lists a long batch.
//
// Local files whose content must be read (a lost cache hashes the whole tree)
// are hashed on threads of their own, as many as the machine has cores, and
// answered through the same queue: reading files is bound by the processor
// and the disk, not by Drive's round trips, so it neither takes a request's
// place nor waits behind one.
class PlanificadorRemoto {
  public:
    using Continuacion = std::function<void()>;
    using Peticion = std::function<Continuacion(ClienteDrive&)>;
    using FabricaCliente = std::function<std::unique_ptr<ClienteDrive>()>;
    // What to do with one folder's listing; runs on the requesting thread.
    using AlListar = std::function<Continuacion(std::vector<nlohmann::json>)>;

    // What to do with one file's MD5 (nothing: it could not be read); runs on
    // the hashing thread.
    using AlLeerMd5 = std::function<Continuacion(std::optional<std::string>)>;

    static constexpr std::size_t MAX_CARPETAS_POR_CONSULTA = 50;
    // More readers than this only make a disk seek back and forth.
    static constexpr int MAX_HILOS_MD5 = 4;

    // At most `simultaneas` requests in flight and `hilos_md5` files hashed at
    // once (at least 1 each).
    PlanificadorRemoto(int simultaneas, FabricaCliente fabrica, ServicioGoogleDrive& servicio,
                       bool combinar_listados, int hilos_md5 = hilos_md5_predeterminados());
    // Requests not yet begun are dropped; the ones under way are waited for.
    ~PlanificadorRemoto();
    PlanificadorRemoto(const PlanificadorRemoto&) = delete;
    PlanificadorRemoto& operator=(const PlanificadorRemoto&) = delete;

    void enviar(Peticion peticion);
    // The listing of one Drive folder (`listar_elementos_directorio`), maybe
    // combined with others waiting.
    void listar(std::string id_carpeta, AlListar al_listar);
    // The MD5 of one local file of `tamano` bytes, read once, in blocks.
    void calcular_md5(std::string ruta, std::int64_t tamano, AlLeerMd5 al_leer);

    // One hashing thread per core, within 1 and MAX_HILOS_MD5.
    static int hilos_md5_predeterminados();

    // The continuation of the next request that finished, or nothing when none
    // finished within `espera`. A request that failed gives a continuation
    // that raises its failure on the engine thread.
    std::optional<Continuacion> tomar(std::chrono::milliseconds espera);

    // Requests sent whose continuation has not been taken yet.
    std::size_t pendientes() const;

    // While one lives, requests sent wait in the queue: the listings one
    // answer asks for leave together and can be combined.
    class Retencion {
      public:
        explicit Retencion(PlanificadorRemoto& remoto);
        ~Retencion();
        Retencion(const Retencion&) = delete;
        Retencion& operator=(const Retencion&) = delete;

      private:
        PlanificadorRemoto& remoto_;
    };

  private:
    struct Trabajo {
        Peticion peticion;  // empty for a listing
        std::string id_carpeta;
        AlListar al_listar;
    };
    std::vector<Continuacion> atender(ClienteDrive& cliente, std::vector<Trabajo>& lote);
    struct Lectura {
        std::string ruta;
        std::int64_t tamano = 0;
        AlLeerMd5 al_leer;
    };
    bool combinable(const Trabajo& trabajo) const;
    void bucle_hilo();
    void bucle_md5();
    void responder(std::vector<Continuacion> continuaciones);

    FabricaCliente fabrica_;
    ServicioGoogleDrive& servicio_;
    const bool combinar_;
    std::vector<std::thread> hilos_;
    std::vector<std::thread> hilos_md5_;
    mutable std::mutex mutex_;
    std::condition_variable hay_peticion_;
    std::condition_variable hay_lectura_;
    std::deque<Lectura> lecturas_;
    std::condition_variable hay_respuesta_;
    std::deque<Trabajo> trabajos_;
    std::size_t listados_en_cola_ = 0;
    std::deque<Continuacion> respuestas_;
    std::size_t pendientes_ = 0;
    int retenciones_ = 0;
    bool cerrando_ = false;
};
