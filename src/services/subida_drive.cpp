#include "services/subida_drive.h"

#include <QMimeDatabase>
#include <QString>

#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <unordered_map>

#include "services/drive_service.h"
#include "services/http.h"
#include "services/limite_subida.h"
#include "services/sesiones_subida.h"
#include "utils/i18n.h"
#include "utils/md5_archivo.h"

const char* const CAMPOS_RESPUESTA_SUBIDA = "id, name, size, md5Checksum, modifiedTime";

namespace {

constexpr int MAX_INTENTOS = 5;

std::string limite_aleatorio() {
    thread_local std::mt19937_64 generador{std::random_device{}()};
    static const char* HEX = "0123456789abcdef";
    std::string limite = "velmolark_";
    for (int i = 0; i < 32; ++i) {
        limite += HEX[generador() & 0x0F];
    }
    return limite;
}

std::int64_t tamano_actual(const std::string& ruta) {
    std::error_code ec;
    auto tamano = std::filesystem::file_size(std::filesystem::u8path(ruta), ec);
    if (ec) {
        throw ErrorArchivoLocal("no se pudo leer " + ruta + ": " + ec.message());
    }
    return static_cast<std::int64_t>(tamano);
}

// "scheme://host:port" of an address.
std::string origen(const std::string& url) {
    std::size_t esquema = url.find("://");
    if (esquema == std::string::npos) {
        return "";
    }
    std::size_t barra = url.find('/', esquema + 3);
    return url.substr(0, barra);
}

// What a retriable failure costs before the next attempt, by the same policy
// as the request layer's retry wrapper.
class Espera {
  public:
    explicit Espera(ClienteDrive& cliente) : cliente_(cliente) {}

    // Rethrows the failure when it must not be retried or the attempts are
    // spent; otherwise sleeps.
    void tras_fallo(const std::exception& fallo, const std::exception_ptr& original) {
        const std::optional<double> espera = presupuesto_.tras_fallo(fallo);
        if (!espera) {
            std::rethrow_exception(original);
        }
        cliente_.dormir()(*espera);
    }

    // The server took more bytes: the next failure starts a fresh count.
    void reiniciar() { presupuesto_.reiniciar(); }

  private:
    ClienteDrive& cliente_;
    PresupuestoReintentos presupuesto_{MAX_INTENTOS};
};

RespuestaHttp enviar_exigiendo_exito(ClienteDrive& cliente, const PeticionHttp& peticion) {
    RespuestaHttp respuesta = cliente.enviar_crudo(peticion);
    if (!respuesta.exitosa()) {
        throw ErrorHttp(respuesta.estado, respuesta.cuerpo, respuesta.cabeceras);
    }
    return respuesta;
}

nlohmann::json decodificar(const RespuestaHttp& respuesta) {
    nlohmann::json cuerpo = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    if (cuerpo.is_discarded() || !cuerpo.is_object()) {
        throw ErrorRed(traducir("error_respuesta_drive"));
    }
    return cuerpo;
}

// The first byte the server does not hold yet, from the Range header of a 308
// answer ("bytes=0-1234"); no header means it holds nothing.
std::int64_t siguiente_desplazamiento(const RespuestaHttp& respuesta) {
    std::string rango = respuesta.cabecera("range");
    std::size_t guion = rango.rfind('-');
    if (guion == std::string::npos) {
        return 0;
    }
    try {
        return std::stoll(rango.substr(guion + 1)) + 1;
    } catch (const std::exception&) {
        throw ErrorRed(traducir("error_rango_invalido", {{"rango", rango}}));
    }
}

}  // namespace

namespace {

std::string tipo_segun_qt(const std::string& nombre_archivo) {
    static const QMimeDatabase base;
    QMimeType tipo =
        base.mimeTypeForFile(QString::fromStdString(nombre_archivo), QMimeDatabase::MatchExtension);
    if (!tipo.isValid() || tipo.isDefault()) {
        return "application/octet-stream";
    }
    return tipo.name().toStdString();
}

}  // namespace

std::string tipo_contenido_por_nombre(const std::string& nombre_archivo) {
    // Asking Qt's MIME database costs more than sending a small file: it
    // matches the name against its patterns (some through a regular
    // expression built on each call) under one lock that every upload thread
    // shares. The type follows the extension, so each extension is asked for
    // once, as the name "x" + extension; compound ones (".tar.gz") are kept
    // whole. A name without one (a leading dot is no extension) is asked as it is.
    const std::size_t punto = nombre_archivo.find('.', 1);
    if (nombre_archivo.empty() || punto == std::string::npos ||
        punto + 1 == nombre_archivo.size()) {
        return tipo_segun_qt(nombre_archivo);
    }
    const std::string extension = nombre_archivo.substr(punto);
    static std::mutex mutex;
    static std::unordered_map<std::string, std::string> por_extension;
    constexpr std::size_t MAX_EXTENSIONES = 4096;  // names full of dots give endless ones
    {
        std::lock_guard<std::mutex> bloqueo(mutex);
        auto it = por_extension.find(extension);
        if (it != por_extension.end()) {
            return it->second;
        }
    }
    std::string tipo = tipo_segun_qt("x" + extension);
    std::lock_guard<std::mutex> bloqueo(mutex);
    if (por_extension.size() < MAX_EXTENSIONES) {
        por_extension.emplace(extension, tipo);
    }
    return tipo;
}

void SubidaDrive::vigilar(PeticionHttp& peticion) const {
    if (!cancelado_ && !limite_ && !enviados_) {
        return;
    }
    // libcurl reports the bytes sent so far by this request; each new
    // report pays for, and counts, what was sent since the last one.
    auto enviados_antes = std::make_shared<std::int64_t>(0);
    peticion.progreso = [cancelado = cancelado_, limite = limite_, total = enviados_,
                         enviados_antes](std::int64_t enviados, std::int64_t) {
        if (enviados > *enviados_antes) {
            const std::int64_t nuevos = enviados - *enviados_antes;
            *enviados_antes = enviados;
            if (limite) {
                limite->consumir(nuevos);
            }
            if (total) {
                *total += nuevos;
            }
        }
        return !(cancelado && cancelado());
    };
}

void SubidaDrive::comprobar_cancelacion() const {
    if (cancelado_ && cancelado_()) {
        throw ErrorCancelado();
    }
}

nlohmann::json SubidaDrive::crear(const std::string& ruta_local, const std::string& nombre,
                                  const std::string& id_padre, std::int64_t tamano_planificado) {
    nlohmann::json metadatos = {{"name", nombre}, {"parents", nlohmann::json::array({id_padre})}};
    return subir("POST", "/files", metadatos, ruta_local, nombre, tamano_planificado,
                 [this, nombre, id_padre, ruta_local] {
                     return buscar_subido(nombre, id_padre, ruta_local);
                 });
}

std::optional<nlohmann::json> SubidaDrive::buscar_subido(const std::string& nombre,
                                                         const std::string& id_padre,
                                                         const std::string& ruta_local) {
    std::string consulta = "name='" + escapar_consulta(nombre) + "' and '" +
                           escapar_consulta(id_padre) + "' in parents and trashed=false";
    nlohmann::json respuesta = ejecutar_con_reintentos(
        preparar_peticion(
            cliente_, "GET", "/files",
            {{"q", consulta}, {"fields", std::string("files(") + CAMPOS_RESPUESTA_SUBIDA + ")"}}),
        MAX_INTENTOS);
    auto archivos = respuesta.find("files");
    if (archivos == respuesta.end() || !archivos->is_array()) {
        return std::nullopt;
    }
    const std::string tamano = std::to_string(tamano_actual(ruta_local));
    std::optional<std::string> md5;
    for (const auto& archivo : *archivos) {
        if (!archivo.is_object() || archivo.value("size", "") != tamano ||
            archivo.value("id", "").empty()) {
            continue;
        }
        // Same name, place and size: the content decides. A file that only
        // shares the name stays what it is, and ours is created.
        if (!md5) {
            md5 = calcular_md5_archivo(ruta_local);
            if (!md5) {
                return std::nullopt;
            }
        }
        if (archivo.value("md5Checksum", "") == *md5) {
            return archivo;
        }
    }
    return std::nullopt;
}

nlohmann::json SubidaDrive::actualizar(const std::string& id_remoto, const std::string& ruta_local,
                                       std::int64_t tamano_planificado) {
    std::filesystem::path ruta = std::filesystem::u8path(ruta_local);
    return subir("PATCH", "/files/" + codificar_url(id_remoto), nlohmann::json::object(),
                 ruta_local, ruta.filename().u8string(), tamano_planificado);
}

std::optional<std::string> SubidaDrive::buscar_por_nombre(const std::string& nombre,
                                                          const std::string& id_padre) {
    std::string consulta = "name='" + escapar_consulta(nombre) + "' and '" +
                           escapar_consulta(id_padre) + "' in parents and trashed=false";
    nlohmann::json respuesta = ejecutar_con_reintentos(preparar_peticion(
        cliente_, "GET", "/files", {{"q", consulta}, {"fields", "files(id, md5Checksum)"}}));
    auto archivos = respuesta.find("files");
    if (archivos == respuesta.end() || !archivos->is_array() || archivos->empty() ||
        !(*archivos)[0].is_object()) {
        return std::nullopt;
    }
    std::string id = (*archivos)[0].value("id", "");
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

nlohmann::json SubidaDrive::subir(const std::string& metodo, const std::string& ruta_api,
                                  const nlohmann::json& metadatos, const std::string& ruta_local,
                                  const std::string& nombre, std::int64_t tamano_planificado,
                                  const BuscarCreado& buscar_creado) {
    const std::string tipo = tipo_contenido_por_nombre(nombre);
    const std::int64_t tamano = tamano_actual(ruta_local);
    const std::int64_t decisivo = tamano_planificado >= 0 ? tamano_planificado : tamano;
    const std::string url = cliente_.url_subida() + ruta_api;
    if (decisivo > LIMITE_SUBIDA_SIMPLE && tamano > 0) {
        return subir_reanudable(metodo, url, metodo + " " + ruta_api + " " + metadatos.dump(),
                                metadatos, ruta_local, tipo, tamano);
    }
    return subir_en_una_peticion(metodo, url, metadatos, ruta_local, tipo, tamano, buscar_creado);
}

nlohmann::json SubidaDrive::subir_en_una_peticion(const std::string& metodo, const std::string& url,
                                                  const nlohmann::json& metadatos,
                                                  const std::string& ruta_local,
                                                  const std::string& tipo, std::int64_t tamano,
                                                  const BuscarCreado& buscar_creado) {
    const std::string limite = limite_aleatorio();
    PeticionDrive peticion;
    peticion.cliente = &cliente_;
    peticion.http.metodo = metodo;
    peticion.http.url =
        url + "?" +
        construir_consulta({{"uploadType", "multipart"}, {"fields", CAMPOS_RESPUESTA_SUBIDA}});
    peticion.http.cabeceras.emplace_back("Content-Type", "multipart/related; boundary=" + limite);
    peticion.http.cuerpo.push_back(ParteCuerpo::texto(
        "--" + limite + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
        metadatos.dump() + "\r\n--" + limite + "\r\nContent-Type: " + tipo + "\r\n\r\n"));
    peticion.http.cuerpo.push_back(ParteCuerpo::segmento(ruta_local, 0, tamano));
    peticion.http.cuerpo.push_back(ParteCuerpo::texto("\r\n--" + limite + "--\r\n"));
    vigilar(peticion.http);
    comprobar_cancelacion();
    if (buscar_creado) {
        return crear_sin_duplicar(peticion, buscar_creado, MAX_INTENTOS);
    }
    // Overwriting the same file twice leaves it as once: no look-up needed.
    return ejecutar_con_reintentos(peticion, MAX_INTENTOS);
}

nlohmann::json SubidaDrive::subir_reanudable(const std::string& metodo, const std::string& url,
                                             const std::string& destino,
                                             const nlohmann::json& metadatos,
                                             const std::string& ruta_local, const std::string& tipo,
                                             std::int64_t tamano) {
    // Opening the session: the answer's Location is where the content goes.
    PeticionHttp inicio;
    inicio.metodo = metodo;
    inicio.url =
        url + "?" +
        construir_consulta({{"uploadType", "resumable"}, {"fields", CAMPOS_RESPUESTA_SUBIDA}});
    inicio.cabeceras = {{"Content-Type", "application/json; charset=UTF-8"},
                        {"X-Upload-Content-Type", tipo},
                        {"X-Upload-Content-Length", std::to_string(tamano)}};
    inicio.poner_cuerpo(metadatos.dump());
    vigilar(inicio);

    Espera espera(cliente_);
    auto abrir_sesion = [&]() {
        std::string direccion;
        for (;;) {
            comprobar_cancelacion();
            try {
                direccion = enviar_exigiendo_exito(cliente_, inicio).cabecera("location");
                if (direccion.empty()) {
                    throw ErrorRed(traducir("error_sin_sesion_subida"));
                }
                break;
            } catch (const std::exception& fallo) {
                espera.tras_fallo(fallo, std::current_exception());
            }
        }
        // The bearer token goes with every chunk: it must not follow an
        // address that leads anywhere but the upload service itself.
        if (origen(direccion) != origen(cliente_.url_subida())) {
            throw ErrorRed(traducir("error_sesion_inesperada", {{"origen", origen(direccion)}}));
        }
        if (sesiones_) {
            sesiones_->abrir(ruta_local, destino, direccion);
        }
        return direccion;
    };

    std::string sesion;
    // A session a former run left: its offset is asked before anything is
    // sent. The same origin check applies to what was read from disk.
    bool reanudada = false;
    if (sesiones_) {
        if (std::optional<SesionReanudable> previa = sesiones_->buscar(ruta_local, destino)) {
            if (origen(previa->direccion) == origen(cliente_.url_subida())) {
                sesion = previa->direccion;
                reanudada = true;
            }
        }
    }
    if (!reanudada) {
        sesion = abrir_sesion();
    }
    // Success forgets the session; any other way out (a stop, a kill, a
    // lasting failure) leaves it for the next run, which asks Drive whether
    // it still holds it.
    auto terminar = [this, &ruta_local]() {
        if (sesiones_) {
            sesiones_->olvidar(ruta_local);
        }
    };

    espera.reiniciar();
    std::int64_t desplazamiento = 0;
    std::int64_t mayor_recibido = 0;
    bool consultar_estado = reanudada;
    for (;;) {
        comprobar_cancelacion();
        PeticionHttp peticion;
        peticion.metodo = "PUT";
        peticion.url = sesion;
        vigilar(peticion);
        if (consultar_estado) {
            // After a failure the server may hold more (or less) than we sent.
            peticion.cabeceras.emplace_back("Content-Range", "bytes */" + std::to_string(tamano));
        } else {
            std::int64_t longitud =
                std::min<std::int64_t>(TAMANO_FRAGMENTO_REANUDABLE, tamano - desplazamiento);
            peticion.cabeceras.emplace_back(
                "Content-Range", "bytes " + std::to_string(desplazamiento) + "-" +
                                     std::to_string(desplazamiento + longitud - 1) + "/" +
                                     std::to_string(tamano));
            peticion.cabeceras.emplace_back("Content-Type", tipo);
            if (observador_) {
                observador_(desplazamiento, tamano);
            }
            comprobar_cancelacion();
            peticion.cuerpo.push_back(ParteCuerpo::segmento(ruta_local, desplazamiento, longitud));
        }
        try {
            RespuestaHttp respuesta = cliente_.enviar_crudo(peticion);
            if (respuesta.estado == 200 || respuesta.estado == 201) {
                terminar();
                return decodificar(respuesta);
            }
            if (respuesta.estado != 308) {
                if (reanudada && respuesta.estado >= 400 && respuesta.estado < 500 &&
                    respuesta.estado != 408 && respuesta.estado != 429) {
                    // Drive no longer knows the kept session (expired or
                    // refused): the upload starts over in a new one.
                    reanudada = false;
                    sesion = abrir_sesion();
                    desplazamiento = 0;
                    mayor_recibido = 0;
                    consultar_estado = false;
                    espera.reiniciar();
                    continue;
                }
                throw ErrorHttp(respuesta.estado, respuesta.cuerpo, respuesta.cabeceras);
            }
            std::int64_t recibido = siguiente_desplazamiento(respuesta);
            if (recibido < 0 || recibido > tamano) {
                throw ErrorRed(traducir("error_rango_imposible"));
            }
            const bool era_consulta = consultar_estado;
            const bool avanzo = recibido > mayor_recibido;
            if (avanzo) {
                mayor_recibido = recibido;
                espera.reiniciar();
                if (sesiones_) {
                    sesiones_->avanzar(ruta_local, recibido);
                }
            }
            // A kept session that Drive still knows: from here on it is
            // this run's own.
            reanudada = false;
            desplazamiento = recibido;
            // Everything taken but no final answer yet: ask for it.
            consultar_estado = desplazamiento >= tamano;
            // An answer that moves nothing forward counts as a failure, so a
            // server that never takes more cannot keep us here.
            if (!avanzo && (consultar_estado || !era_consulta)) {
                throw ErrorRed(traducir("error_sin_avance", {{"byte", desplazamiento}}));
            }
        } catch (const std::exception& fallo) {
            espera.tras_fallo(fallo, std::current_exception());
            consultar_estado = true;
        }
    }
}
