#include "core/transferencias.h"

#include "services/http.h"
#include "services/subida_drive.h"
#include "services/traslado_drive.h"
#include "utils/estado_archivo.h"
#include "utils/i18n.h"
#include "utils/md5_archivo.h"

namespace {

// Below this size a missing checksum in Drive's answer is made up for by
// hashing the local file; above it the digest stays empty.
constexpr std::int64_t LIMITE_MD5_LOCAL = 10485760;
constexpr double PASO_PAUSA = 0.1;

// `error` is the bare failure text, kept beside the log line for the run's
// final list of failed items.
ResultadoOperacion subida_fallida(const TareaSubida& tarea, const std::string& mensaje,
                                  const std::string& error, CausaFallo causa = CausaFallo::Otra) {
    ResultadoOperacion resultado;
    resultado.exito = false;
    resultado.tipo = "upload";
    resultado.mensaje = mensaje;
    resultado.error = error;
    resultado.ruta_local = tarea.ruta_local;
    resultado.causa = causa;
    return resultado;
}

ResultadoOperacion eliminacion(bool exito, const std::string& nombre, const std::string& error) {
    ResultadoOperacion resultado;
    resultado.exito = exito;
    resultado.tipo = "delete";
    resultado.nombre = nombre;
    resultado.error = error;
    return resultado;
}

// What became of a task's Drive original.
struct Traslado {
    std::string id;  // the Drive file that now stands at the task's place
    nlohmann::json respuesta;
    // Its content is the one planned; otherwise (a copy that came out
    // different) the local content still has to be sent over it.
    bool completo = false;
};

// Moves or copies the task's Drive original to the task's place. Nothing
// (with an empty id) when the original cannot serve: gone, trashed, or no
// longer holding the content the cache knew; the file is then sent.
Traslado trasladar(const TareaSubida& tarea, ClienteDrive& cliente) {
    TrasladoDrive traslado(cliente);
    std::optional<nlohmann::json> original;
    try {
        original = traslado.leer(tarea.id_origen);
    } catch (const ErrorCancelado&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
    if (!original || original->value("trashed", false) ||
        original->value("mimeType", "") == MIME_CARPETA ||
        original->value("md5Checksum", "") != tarea.md5_origen) {
        return {};
    }
    Traslado hecho;
    try {
        hecho.respuesta = tarea.mover_origen
                              ? traslado.mover(tarea.id_origen, TrasladoDrive::padres(*original),
                                               tarea.id_directorio_padre, tarea.nombre_archivo)
                              : traslado.copiar(tarea.id_origen, tarea.id_directorio_padre,
                                                tarea.nombre_archivo, tarea.md5_origen);
    } catch (const ErrorCancelado&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
    hecho.id = hecho.respuesta.value("id", "");
    hecho.completo =
        !hecho.id.empty() && hecho.respuesta.value("md5Checksum", "") == tarea.md5_origen;
    return hecho;
}

}  // namespace

bool ControlEjecucion::esperar_reanudacion() const {
    while (pausa.load() && !detener.load()) {
        dormir(PASO_PAUSA);
    }
    return !detener.load();
}

ResultadoOperacion worker_subida(const TareaSubida& tarea, const ObtenerCliente& obtener_cliente,
                                 const ControlEjecucion& control) {
    if (!control.esperar_reanudacion()) {
        return subida_fallida(tarea, "Cancelado", "Cancelado");
    }
    const auto detenidas = static_cast<CausaFallo>(control.subidas_detenidas.load());
    if (detenidas != CausaFallo::Otra) {
        const std::string causa = describir_causa(detenidas).toStdString();
        return subida_fallida(
            tarea,
            traducir("motor_no_se_sube", {{"nombre", tarea.nombre_archivo}, {"causa", causa}}),
            causa, detenidas);
    }
    try {
        ClienteDrive& cliente = obtener_cliente();
        SubidaDrive subida(cliente);
        // A stopped run leaves the file it is sending at once.
        subida.cancelar_si([&control] { return control.detener.load(); });
        subida.limitar(control.limite_subida);
        subida.contar_envio(control.bytes_enviados);
        subida.recordar_sesiones(control.sesiones_subida);

        std::string id_remoto = tarea.id_remoto;
        nlohmann::json respuesta;
        std::string id_escrito;
        bool actualizado = false;
        ViaContenido via = ViaContenido::Enviado;
        if (!tarea.id_origen.empty()) {
            Traslado traslado = trasladar(tarea, cliente);
            if (traslado.completo) {
                respuesta = std::move(traslado.respuesta);
                id_escrito = traslado.id;
                via = tarea.mover_origen ? ViaContenido::Movido : ViaContenido::Copiado;
            } else if (!traslado.id.empty()) {
                id_remoto = traslado.id;
            }
        }
        if (id_escrito.empty() && tarea.verificar_en_nube && id_remoto.empty()) {
            try {
                id_remoto =
                    subida.buscar_por_nombre(tarea.nombre_archivo, tarea.id_directorio_padre)
                        .value_or("");
            } catch (const std::exception&) {
                // Not finding it only costs a new file.
            }
        }

        if (id_escrito.empty() && !id_remoto.empty()) {
            try {
                respuesta = subida.actualizar(id_remoto, tarea.ruta_local, tarea.tamano_bytes);
                id_escrito = id_remoto;
                actualizado = true;
            } catch (const ErrorHttp& error) {
                // Only a file Drive no longer has is replaced by a new one:
                // after any other refusal a new file would stand beside the
                // old one under the same name.
                if (error.estado() != 404 && error.estado() != 410) {
                    throw;
                }
            }
        }
        if (id_escrito.empty()) {
            respuesta = subida.crear(tarea.ruta_local, tarea.nombre_archivo,
                                     tarea.id_directorio_padre, tarea.tamano_bytes);
            id_escrito = respuesta.value("id", "");
        }

        // The content is read while it is sent: a file written meanwhile may
        // have reached Drive old, new or half of each. Only a file still as
        // planned is up to date; any other waits for the next run.
        const std::optional<EstadoArchivo> despues = leer_estado_archivo(tarea.ruta_local);
        const bool cambio = !despues || despues->size != tarea.tamano_bytes ||
                            despues->mtime != tarea.fecha_modificacion;

        std::string md5;
        auto checksum = respuesta.find("md5Checksum");
        if (checksum != respuesta.end() && checksum->is_string()) {
            md5 = checksum->get<std::string>();
        }
        if (md5.empty() && !cambio && tarea.tamano_bytes < LIMITE_MD5_LOCAL) {
            md5 = calcular_md5_archivo(tarea.ruta_local).value_or("");
        }

        ResultadoOperacion resultado;
        resultado.exito = true;
        resultado.tipo = "upload";
        resultado.ruta_local = tarea.ruta_local;
        resultado.tamano_bytes = tarea.tamano_bytes;
        resultado.fecha_modificacion = tarea.fecha_modificacion;
        resultado.ruta_visual = tarea.ruta_visual;
        resultado.id_archivo = id_escrito;
        resultado.hash_md5 = md5;
        resultado.actualizacion = actualizado;
        resultado.via = via;
        resultado.cambio_durante_subida = cambio;
        return resultado;
    } catch (const ErrorCancelado&) {
        return subida_fallida(tarea, "Cancelado", "Cancelado");
    } catch (const std::exception& fallo) {
        const CausaFallo causa = clasificar_causa(fallo);
        if (detiene_las_subidas(causa)) {
            control.subidas_detenidas = static_cast<int>(causa);
        }
        return subida_fallida(tarea,
                              traducir("motor_subida_fallida", {{"nombre", tarea.nombre_archivo},
                                                                {"detalle", fallo.what()}}),
                              fallo.what(), causa);
    }
}

ResultadoOperacion worker_eliminar(const std::string& id, const std::string& nombre,
                                   ServicioGoogleDrive& servicio,
                                   const ObtenerCliente& obtener_cliente,
                                   const ControlEjecucion& control) {
    if (!control.esperar_reanudacion()) {
        return eliminacion(false, nombre, "Cancelado por usuario");
    }
    try {
        ResultadoOperacion resultado =
            eliminacion(servicio.mover_a_papelera(obtener_cliente(), id), nombre, "");
        resultado.id_archivo = id;
        return resultado;
    } catch (const std::exception& fallo) {
        return eliminacion(false, nombre, fallo.what());
    }
}
