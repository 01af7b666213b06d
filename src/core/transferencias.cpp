#include "core/transferencias.h"

#include "services/http.h"
#include "services/subida_drive.h"
#include "utils/md5_archivo.h"

namespace {

// Below this size a missing checksum in Drive's answer is made up for by
// hashing the local file; above it the digest stays empty.
constexpr std::int64_t LIMITE_MD5_LOCAL = 10485760;
constexpr double PASO_PAUSA = 0.1;

// `error` is the bare failure text, kept beside the log line for the run's
// final list of failed items.
ResultadoOperacion subida_fallida(const TareaSubida& tarea, const std::string& mensaje,
                                  const std::string& error,
                                  CausaFallo causa = CausaFallo::Otra) {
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
        return subida_fallida(tarea, "[Fallo] No se sube " + tarea.nombre_archivo + ": " + causa,
                              causa, detenidas);
    }
    try {
        ClienteDrive& cliente = obtener_cliente();
        SubidaDrive subida(cliente);
        // A stopped run leaves the file it is sending at once.
        subida.cancelar_si([&control] { return control.detener.load(); });
        subida.limitar(control.limite_subida);

        std::string id_remoto = tarea.id_remoto;
        if (tarea.verificar_en_nube && id_remoto.empty()) {
            try {
                id_remoto =
                    subida.buscar_por_nombre(tarea.nombre_archivo, tarea.id_directorio_padre)
                        .value_or("");
            } catch (const std::exception&) {
                // Not finding it only costs a new file.
            }
        }

        nlohmann::json respuesta;
        std::string id_escrito;
        bool escrito = false;
        if (!id_remoto.empty()) {
            try {
                respuesta = subida.actualizar(id_remoto, tarea.ruta_local, tarea.tamano_bytes);
                id_escrito = id_remoto;
                escrito = true;
            } catch (const std::exception&) {
                // The Drive file may have been deleted meanwhile: a new one replaces it.
            }
        }
        if (!escrito) {
            respuesta = subida.crear(tarea.ruta_local, tarea.nombre_archivo,
                                     tarea.id_directorio_padre, tarea.tamano_bytes);
            id_escrito = respuesta.value("id", "");
        }

        std::string md5;
        auto checksum = respuesta.find("md5Checksum");
        if (checksum != respuesta.end() && checksum->is_string()) {
            md5 = checksum->get<std::string>();
        }
        if (md5.empty() && tarea.tamano_bytes < LIMITE_MD5_LOCAL) {
            md5 = calcular_md5_archivo(tarea.ruta_local).value_or("");
        }

        ResultadoOperacion resultado;
        resultado.exito = true;
        resultado.tipo = "upload";
        resultado.actualizacion = !tarea.id_remoto.empty();
        resultado.ruta_local = tarea.ruta_local;
        resultado.tamano_bytes = tarea.tamano_bytes;
        resultado.fecha_modificacion = tarea.fecha_modificacion;
        resultado.ruta_visual = tarea.ruta_visual;
        resultado.id_archivo = id_escrito;
        resultado.hash_md5 = md5;
        return resultado;
    } catch (const ErrorCancelado&) {
        return subida_fallida(tarea, "Cancelado", "Cancelado");
    } catch (const std::exception& fallo) {
        const CausaFallo causa = clasificar_causa(fallo);
        if (detiene_las_subidas(causa)) {
            control.subidas_detenidas = static_cast<int>(causa);
        }
        return subida_fallida(
            tarea, "[Fallo] Error al subir " + tarea.nombre_archivo + ": " + fallo.what(),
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
        return eliminacion(servicio.mover_a_papelera(obtener_cliente(), id), nombre, "");
    } catch (const std::exception& fallo) {
        return eliminacion(false, nombre, fallo.what());
    }
}
