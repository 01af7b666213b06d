#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/models.h"
#include "services/drive_service.h"
#include "services/limite_subida.h"

class GestorSesionesSubida;

// What a transfer task shares with its run: the stop and pause flags (written
// by the GUI thread) and the wait used while paused.
struct ControlEjecucion {
    std::atomic<bool> detener{false};
    std::atomic<bool> pausa{false};
    // Set by the first upload that met a full Drive or a spent daily limit:
    // the others fail at once with that cause instead of each retrying it.
    mutable std::atomic<int> subidas_detenidas{static_cast<int>(CausaFallo::Otra)};
    // The run's upload speed limit, when one is set.
    std::shared_ptr<LimiteSubida> limite_subida;
    // Where resumable uploads keep their sessions between runs, when the
    // run has a data directory.
    std::shared_ptr<GestorSesionesSubida> sesiones_subida;
    // Upload bytes the transport has sent in this run, retries included: what
    // the speed shown is measured on.
    std::shared_ptr<std::atomic<std::int64_t>> bytes_enviados =
        std::make_shared<std::atomic<std::int64_t>>(0);
    FuncionDormir dormir = dormir_real;

    // Waits in steps of 100 ms while paused; a stop ends the wait at once.
    // True when the run may go on (no stop requested).
    bool esperar_reanudacion() const;
};

// The pool thread's own Drive client, built the first time a task asks for it.
using ObtenerCliente = std::function<ClienteDrive&()>;

// Uploads one planned file (pool thread). Every failure becomes a failed
// "upload" result; nothing escapes.
ResultadoOperacion worker_subida(const TareaSubida& tarea, const ObtenerCliente& obtener_cliente,
                                 const ControlEjecucion& control);

// Moves one Drive item to the trash (pool thread). Every failure becomes a
// failed "delete" result; nothing escapes.
ResultadoOperacion worker_eliminar(const std::string& id, const std::string& nombre,
                                   ServicioGoogleDrive& servicio,
                                   const ObtenerCliente& obtener_cliente,
                                   const ControlEjecucion& control);
