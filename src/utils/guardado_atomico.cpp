#include "utils/guardado_atomico.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include "utils/rutas.h"

namespace {

std::mutex mutex_operaciones;

OperacionesGuardado& operaciones_en_uso() {
    static OperacionesGuardado operaciones = operaciones_guardado_reales();
    return operaciones;
}

OperacionesGuardado operaciones_actuales() {
    std::lock_guard<std::mutex> lock(mutex_operaciones);
    return operaciones_en_uso();
}

bool escribir_todo(const OperacionesGuardado& operaciones, int descriptor, const char* datos,
                   std::size_t longitud) {
    std::size_t hecho = 0;
    while (hecho < longitud) {
        const long long n = operaciones.escribir(descriptor, datos + hecho, longitud - hecho);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing written is no progress either: the loop would never end.
        if (n <= 0) {
            return false;
        }
        hecho += static_cast<std::size_t>(n);
    }
    return true;
}

std::string carpeta_de(const std::string& ruta) {
    const std::string carpeta = directorio_padre(ruta);
    return carpeta.empty() ? std::string(".") : carpeta;
}

}  // namespace

OperacionesGuardado operaciones_guardado_reales() {
    return {guardado_atomico_detalle::escribir_real, guardado_atomico_detalle::sincronizar_real,
            guardado_atomico_detalle::renombrar_real};
}

OperacionesGuardado establecer_operaciones_guardado(OperacionesGuardado operaciones) {
    std::lock_guard<std::mutex> lock(mutex_operaciones);
    std::swap(operaciones_en_uso(), operaciones);
    return operaciones;
}

EscrituraAtomica::EscrituraAtomica(std::string ruta, unsigned modo)
    : ruta_(std::move(ruta)), temporal_(ruta_ + ".tmp"), operaciones_(operaciones_actuales()) {
    descriptor_ = guardado_atomico_detalle::abrir_para_escribir(temporal_, modo);
    ok_ = descriptor_ >= 0;
    bloque_.reserve(TAMANO_BLOQUE);
}

EscrituraAtomica::~EscrituraAtomica() {
    if (descriptor_ >= 0) {
        guardado_atomico_detalle::cerrar(descriptor_);
    }
    if (!terminado_) {
        guardado_atomico_detalle::borrar(temporal_);
    }
}

void EscrituraAtomica::escribir(const char* datos, std::size_t longitud) {
    if (bloque_.empty() && longitud >= TAMANO_BLOQUE) {
        // Large pieces go straight out instead of through the block.
        ok_ = ok_ && escribir_todo(operaciones_, descriptor_, datos, longitud);
        return;
    }
    bloque_.append(datos, longitud);
    vaciar_si_lleno();
}

void EscrituraAtomica::vaciar() {
    if (ok_ && !bloque_.empty()) {
        ok_ = escribir_todo(operaciones_, descriptor_, bloque_.data(), bloque_.size());
    }
    bloque_.clear();
}

bool EscrituraAtomica::terminar() {
    vaciar();
    if (!ok_ || terminado_) {
        return false;
    }
    const OperacionesGuardado& operaciones = operaciones_;
    const bool sincronizado = operaciones.sincronizar(descriptor_) == 0;
    const bool cerrado = guardado_atomico_detalle::cerrar(descriptor_);
    descriptor_ = -1;
    if (!sincronizado || !cerrado || !operaciones.renombrar(temporal_, ruta_)) {
        ok_ = false;
        return false;
    }
    terminado_ = true;
    // The new content is in place either way; a folder that cannot be synced
    // only loses the guarantee against a power cut.
    guardado_atomico_detalle::sincronizar_carpeta(carpeta_de(ruta_), operaciones.sincronizar);
    return true;
}

bool guardar_archivo_atomico(const std::string& ruta, const std::string& contenido, unsigned modo) {
    EscrituraAtomica escritura(ruta, modo);
    escritura.escribir(contenido.data(), contenido.size());
    return escritura.terminar();
}

bool sincronizar_carpeta(const std::string& carpeta) {
    return guardado_atomico_detalle::sincronizar_carpeta(carpeta,
                                                         operaciones_actuales().sincronizar);
}
