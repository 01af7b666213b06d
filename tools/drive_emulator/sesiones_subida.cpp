/*
 * Parses the two upload formats that need more than a plain body, Content-Range headers and
 * multipart/related bodies, and tracks resumable uploads from opening to result. A session starts
 * in abrir and grows through calls to recibir, which checks a chunk against the bytes already held
 * before digesting it. When the last byte is in, recibir hands the content out once and marks the
 * session finished; the caller then reports the outcome with completar or descartar. The map has
 * one mutex and a session another. Where both are held at once, the map's is taken first, and code
 * holding a session's mutex must not ask for the map's.
 */
#include "sesiones_subida.h"

#include <openssl/rand.h>
#include <cctype>
#include <cstdio>

namespace emulador {

namespace {

bool leer_entero(const std::string& texto, std::int64_t& valor) {
    // Eighteen digits stay below the int64 maximum of about 9.22e18, so the multiplication below
    // cannot overflow. Signs fail the digit test, so a parsed value is not negative.
    if (texto.empty() || texto.size() > 18)
        return false;
    valor = 0;
    for (char c : texto) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        valor = valor * 10 + (c - '0');
    }
    return true;
}

// Pass `nombre` in lower case: it is searched for in a lowered copy, while the value is cut from
// the original because a boundary is case-sensitive. Returns an empty string when the parameter is
// absent.
std::string parametro_cabecera(const std::string& cabecera, const std::string& nombre) {
    std::string minusculas = a_minusculas(cabecera);
    std::size_t pos = 0;
    while ((pos = minusculas.find(nombre + "=", pos)) != std::string::npos) {
        // Requires a separator before the name, so that "xboundary=" is not taken for "boundary=".
        bool inicio = pos == 0 || minusculas[pos - 1] == ';' || minusculas[pos - 1] == ' ';
        if (inicio) {
            std::string valor = cabecera.substr(pos + nombre.size() + 1);
            if (!valor.empty() && valor[0] == '"') {
                return valor.substr(1, valor.find('"', 1) - 1);
            }
            return recortar(valor.substr(0, valor.find(';')));
        }
        ++pos;
    }
    return "";
}

}  // namespace

std::optional<RangoContenido> leer_content_range(const std::string& texto) {
    std::string t = recortar(texto);
    if (a_minusculas(t.substr(0, 6)) != "bytes ") {
        return std::nullopt;
    }
    t = recortar(t.substr(6));
    std::size_t barra = t.find('/');
    if (barra == std::string::npos) {
        return std::nullopt;
    }
    std::string rango = t.substr(0, barra);
    std::string total = t.substr(barra + 1);
    RangoContenido r;
    if (total != "*") {
        std::int64_t n = 0;
        if (!leer_entero(total, n))
            return std::nullopt;
        r.total = n;
    }
    // A status query leaves inicio and fin at their defaults; callers must test `consulta` before
    // using them.
    if (rango == "*") {
        r.consulta = true;
        return r;
    }
    // Both ends are inclusive: "0-262143" covers 262144 bytes. "bytes 0-9/9" fails the check
    // further down, because offset 9 lies outside a total of 9 bytes.
    std::size_t guion = rango.find('-');
    if (guion == std::string::npos || !leer_entero(rango.substr(0, guion), r.inicio) ||
        !leer_entero(rango.substr(guion + 1), r.fin) || r.fin < r.inicio) {
        return std::nullopt;
    }
    if (r.total && r.fin >= *r.total) {
        return std::nullopt;
    }
    return r;
}

std::optional<PartesMultipart> leer_multipart_related(const std::string& content_type,
                                                      const std::string& cuerpo) {
    if (a_minusculas(content_type).rfind("multipart/related", 0) != 0) {
        return std::nullopt;
    }
    std::string frontera = parametro_cabecera(content_type, "boundary");
    if (frontera.empty()) {
        return std::nullopt;
    }
    const std::string delimitador = "--" + frontera;
    std::vector<std::pair<std::string, std::string>> partes;  // (headers, body)
    std::size_t pos = cuerpo.find(delimitador);
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    // On entering a round, pos stands on a delimiter. The round reads the headers and body that
    // follow it and moves pos to the next delimiter, until one is followed by "--".
    for (;;) {
        pos += delimitador.size();
        if (cuerpo.compare(pos, 2, "--") == 0) {
            break;  // closing delimiter
        }
        std::size_t inicio_cabeceras = cuerpo.find("\r\n", pos);
        if (inicio_cabeceras == std::string::npos)
            return std::nullopt;
        inicio_cabeceras += 2;
        std::size_t fin_cabeceras = cuerpo.find("\r\n\r\n", inicio_cabeceras);
        std::string cabeceras;
        std::size_t inicio_cuerpo;
        // Has to be tested before fin_cabeceras is used: without headers, the blank line found by
        // that search may lie inside the body or in a later part.
        if (cuerpo.compare(inicio_cabeceras, 2, "\r\n") == 0) {
            inicio_cuerpo = inicio_cabeceras + 2;  // a part without headers
        } else {
            if (fin_cabeceras == std::string::npos)
                return std::nullopt;
            cabeceras = cuerpo.substr(inicio_cabeceras, fin_cabeceras - inicio_cabeceras);
            inicio_cuerpo = fin_cabeceras + 4;
        }
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // body; a file ending in its own newline keeps it.
        std::size_t siguiente = cuerpo.find("\r\n" + delimitador, inicio_cuerpo);
        if (siguiente == std::string::npos)
            return std::nullopt;
        partes.emplace_back(cabeceras, cuerpo.substr(inicio_cuerpo, siguiente - inicio_cuerpo));
        pos = siguiente + 2;
    }
    // Metadata must come first and media second; any other number of parts is refused.
    if (partes.size() != 2) {
        return std::nullopt;
    }
    PartesMultipart salida;
    salida.metadatos = partes[0].second;
    salida.contenido = std::move(partes[1].second);
    // The media part's own Content-Type.
    std::string cab = partes[1].first;
    std::size_t i = 0;
    while (i < cab.size()) {
        std::size_t fin = cab.find("\r\n", i);
        if (fin == std::string::npos)
            fin = cab.size();
        std::string linea = cab.substr(i, fin - i);
        std::size_t dos_puntos = linea.find(':');
        // Without a Content-Type line, mime_contenido stays empty and the choice of a type is left
        // to the caller.
        if (dos_puntos != std::string::npos &&
            a_minusculas(recortar(linea.substr(0, dos_puntos))) == "content-type") {
            salida.mime_contenido = recortar(linea.substr(dos_puntos + 1));
        }
        i = fin + 2;
    }
    return salida;
}

GestorSubidas::GestorSubidas(bool conservar_contenido)
    : conservar_contenido_(conservar_contenido) {}

std::string GestorSubidas::abrir(DatosSesion datos) {
    unsigned char azar[12];
    RAND_bytes(azar, sizeof(azar));
    // Twelve bytes give 24 hex digits plus the terminating NUL. The NUL of one snprintf is
    // overwritten by the next.
    char hex[25];
    for (std::size_t i = 0; i < sizeof(azar); ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", azar[i]);
    }
    auto sesion = std::make_shared<Sesion>();
    sesion->datos = std::move(datos);
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter, advanced under the lock, keeps ids distinct whatever the random part is.
    std::string id = "emu" + std::to_string(siguiente_++) + "_" + hex;
    sesiones_.emplace(id, std::move(sesion));
    return id;
}

GestorSubidas::Avance GestorSubidas::recibir(const std::string& id,
                                             const std::string& content_range,
                                             const std::string& cuerpo) {
    Avance avance;
    std::shared_ptr<Sesion> sesion;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sesiones_.find(id);
        if (it == sesiones_.end()) {
            avance.estado = Estado::NoEncontrada;
            return avance;
        }
        // Copying the shared_ptr keeps the session alive if descartar or expirar_todas removes it
        // from the map while this chunk is being processed.
        sesion = it->second;
    }
    std::lock_guard<std::mutex> lock_sesion(sesion->mutex);
    Sesion& s = *sesion;
    // The digest is already closed and the content moved out, so a finished session takes no more
    // bytes. id_resultado is still empty if completar has not run yet.
    if (s.terminada) {
        avance.estado = Estado::YaCompleta;
        avance.recibido = s.recibido;
        avance.id_resultado = s.id_resultado;
        avance.datos = s.datos;
        return avance;
    }
    auto invalida = [&](const std::string& mensaje) {
        avance.estado = Estado::Invalida;
        avance.mensaje = mensaje;
        avance.recibido = s.recibido;
        return avance;
    };

    RangoContenido rango;
    if (content_range.empty()) {
        // The whole content in one PUT.
        rango.inicio = 0;
        // An empty body gives fin = -1 and total = 0. Its length works out as 0, it counts as the
        // last chunk, and the upload completes with zero bytes.
        rango.fin = static_cast<std::int64_t>(cuerpo.size()) - 1;
        rango.total = static_cast<std::int64_t>(cuerpo.size());
        if (s.recibido != 0) {
            return invalida("Missing Content-Range header.");
        }
    } else {
        auto leido = leer_content_range(content_range);
        if (!leido) {
            return invalida("Failed to parse Content-Range header.");
        }
        rango = *leido;
    }
    if (rango.total) {
        // Once a total is known, from the opening request or an earlier chunk, later requests have
        // to agree with it.
        if (s.datos.total && *s.datos.total != *rango.total) {
            return invalida("The total size in Content-Range does not match the upload.");
        }
        s.datos.total = rango.total;
    }

    if (!rango.consulta) {
        std::int64_t longitud = rango.fin - rango.inicio + 1;
        if (longitud != static_cast<std::int64_t>(cuerpo.size())) {
            return invalida("The Content-Range does not match the body length.");
        }
        if (rango.inicio > s.recibido) {
            return invalida("According to the Content-Range header, the upload offset is " +
                            std::to_string(rango.inicio) +
                            " byte(s), which exceeds already uploaded size of " +
                            std::to_string(s.recibido) + " byte(s).");
        }
        bool ultimo = s.datos.total && rango.fin + 1 == *s.datos.total;
        if (!ultimo && (rango.fin + 1) % UNIDAD_FRAGMENTO != 0) {
            return invalida(
                "Invalid request. The number of bytes uploaded is required to be equal or greater "
                "than 262144, except for the final request (it's recommended to be the exact "
                "multiple of 262144).");
        }
        // Bytes already received are skipped: a client may resend a chunk.
        std::int64_t nuevos_desde = s.recibido - rango.inicio;
        // With 262144 bytes held, a chunk 0-524287 has nuevos_desde = 262144 and adds its second
        // half. A repeat of 0-262143 adds nothing and leaves recibido alone. The offset cannot be
        // negative, since gaps were refused above.
        if (nuevos_desde < longitud) {
            const char* datos = cuerpo.data() + nuevos_desde;
            std::size_t n = static_cast<std::size_t>(longitud - nuevos_desde);
            s.md5->agregar(datos, n);
            if (conservar_contenido_) {
                s.contenido.append(datos, n);
            }
            s.recibido = rango.fin + 1;
        }
    }

    avance.recibido = s.recibido;
    if (s.datos.total && s.recibido == *s.datos.total) {
        avance.estado = Estado::Completa;
        avance.datos = s.datos;
        avance.contenido.md5 = s.md5->terminar();
        // Taken from the counter, because the stored content is empty when the manager does not
        // keep it.
        avance.contenido.tamano = s.recibido;
        avance.contenido.datos = std::move(s.contenido);
        s.contenido.clear();
        // Until `completar` runs, a repeated PUT finds the session finished
        // but without a result: it answers like a status query in progress.
        s.terminada = true;
        return avance;
    }
    avance.estado = Estado::Incompleta;
    return avance;
}

// Call it after recibir has returned Completa and the file is stored. An id that has meanwhile
// been removed is ignored.
void GestorSubidas::completar(const std::string& id, const std::string& id_resultado) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sesiones_.find(id);
    if (it != sesiones_.end()) {
        std::lock_guard<std::mutex> lock_sesion(it->second->mutex);
        it->second->id_resultado = id_resultado;
    }
}

void GestorSubidas::descartar(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    sesiones_.erase(id);
}

void GestorSubidas::expirar_todas() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished sessions go as well, so their addresses stop answering with the stored file.
    sesiones_.clear();
}

// Finished sessions remain in the map to answer repeated requests, so the map's size would
// overstate the count.
std::size_t GestorSubidas::abiertas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& [id, s] : sesiones_) {
        std::lock_guard<std::mutex> lock_sesion(s->mutex);
        n += s->terminada ? 0 : 1;
    }
    return n;
}

}  // namespace emulador
