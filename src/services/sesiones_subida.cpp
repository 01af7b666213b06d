/*
 * Keeps a JSON object in memory, keyed by local path, and mirrors it to one private file. The
 * constructor loads that file and drops entries that are malformed, too old or whose local file
 * can't be read. After that, opening, advancing and forgetting a session change the object under
 * the mutex and rewrite the whole file before returning. A lookup can write too, because an entry
 * that no longer matches is erased on the spot.
 */
#include "services/sesiones_subida.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "utils/estado_archivo.h"
#include "utils/guardado_atomico.h"
#include "utils/numeros_json.h"

namespace {

std::int64_t ahora_real() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A recorded session with every field of the right kind.
bool bien_formada(const nlohmann::json& s) {
    // The object test must come first, since value() throws on other kinds. A missing key becomes
    // null and fails its check, so the unchecked get calls made later on loaded entries find the
    // types they expect.
    return s.is_object() && s.value("direccion", nlohmann::json()).is_string() &&
           s.value("destino", nlohmann::json()).is_string() &&
           entero_en_rango(s.value("size", nlohmann::json()), 0).has_value() &&
           s.value("mtime", nlohmann::json()).is_number() &&
           entero_en_rango(s.value("confirmado", nlohmann::json()), 0).has_value() &&
           entero_en_rango(s.value("creada", nlohmann::json())).has_value();
}

}  // namespace

// The path is moved into ruta_, so the body must read the member and not the emptied parameter.
GestorSesionesSubida::GestorSesionesSubida(std::string ruta, Reloj reloj)
    : ruta_(std::move(ruta)), reloj_(reloj ? std::move(reloj) : Reloj(ahora_real)) {
    std::ifstream archivo(std::filesystem::u8path(ruta_), std::ios::binary);
    if (!archivo) {
        return;
    }
    const std::string texto((std::istreambuf_iterator<char>(archivo)),
                            std::istreambuf_iterator<char>());
    // With exceptions off, broken JSON comes back as discarded and the manager starts empty.
    nlohmann::json leidas = nlohmann::json::parse(texto, nullptr, false);
    if (leidas.is_discarded() || !leidas.is_object()) {
        return;
    }
    // One clock reading serves the whole load. An entry created at 1000 is kept while the clock is
    // below 605800 and dropped from then on.
    const std::int64_t ahora = reloj_();
    bool descartadas = false;
    for (auto it = leidas.begin(); it != leidas.end(); ++it) {
        // A session of a file that is gone will never be asked for again.
        if (bien_formada(it.value()) &&
            ahora - it.value()["creada"].get<std::int64_t>() < VIGENCIA_SEGUNDOS &&
            leer_estado_archivo(it.key())) {
            sesiones_[it.key()] = it.value();
        } else {
            descartadas = true;
        }
    }
    if (descartadas) {
        guardar();
    }
}

std::optional<SesionReanudable> GestorSesionesSubida::buscar(const std::string& ruta_local,
                                                             const std::string& destino) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    auto it = sesiones_.find(ruta_local);
    if (it == sesiones_.end()) {
        return std::nullopt;
    }
    // This refers into the map, so it must not be used after the erase below.
    const nlohmann::json& s = *it;
    const std::optional<EstadoArchivo> estado = leer_estado_archivo(ruta_local);
    // A file written since the session opened would be finished with other
    // bytes than the ones Drive already holds: it starts over.
    const bool vale = s["destino"].get<std::string>() == destino && estado &&
                      estado->size == s["size"].get<std::int64_t>() &&
                      estado->mtime == s["mtime"].get<double>() &&
                      reloj_() - s["creada"].get<std::int64_t>() < VIGENCIA_SEGUNDOS;
    if (!vale) {
        sesiones_.erase(it);
        guardar();
        return std::nullopt;
    }
    return SesionReanudable{s["direccion"].get<std::string>(), s["confirmado"].get<std::int64_t>()};
}

void GestorSesionesSubida::abrir(const std::string& ruta_local, const std::string& destino,
                                 const std::string& direccion) {
    // The disk is read before taking the lock, so other threads don't wait for it.
    const std::optional<EstadoArchivo> estado = leer_estado_archivo(ruta_local);
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (!estado) {
        // Nothing to compare with later: the session could not be trusted.
        sesiones_.erase(ruta_local);
        guardar();
        return;
    }
    sesiones_[ruta_local] = {{"direccion", direccion}, {"destino", destino}, {"size", estado->size},
                             {"mtime", estado->mtime}, {"confirmado", 0},    {"creada", reloj_()}};
    guardar();
}

void GestorSesionesSubida::avanzar(const std::string& ruta_local, std::int64_t confirmado) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    auto it = sesiones_.find(ruta_local);
    if (it == sesiones_.end()) {
        // An unknown path is ignored: adding it here would leave an entry without address or
        // target.
        return;
    }
    (*it)["confirmado"] = confirmado;
    guardar();
}

void GestorSesionesSubida::olvidar(const std::string& ruta_local) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (sesiones_.erase(ruta_local) > 0) {
        guardar();
    }
}

std::size_t GestorSesionesSubida::cantidad() const {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return sesiones_.size();
}

// Takes no lock itself: callers already hold mutex_, which is not recursive, except the
// constructor, where no other thread has the object yet.
void GestorSesionesSubida::guardar() {
    // A failed save costs at most a restart from byte zero next time.
    guardar_archivo_atomico(ruta_, sesiones_.dump(), MODO_ARCHIVO_PRIVADO);
}
