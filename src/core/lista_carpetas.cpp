/*
 * Applies changes to the list of synchronised folders and reports each one as a `CambioLista`.
 * Local paths are compared in normalised form: the add path normalises its input once, and stored
 * entries are normalised as they are compared. Adding first looks for the same folder, then for a
 * reason to refuse it, and only then appends. Changes to an existing entry keep a copy of its old
 * state, because `mismo_destino` needs both states to tell whether cached entries must be
 * forgotten. A refused or out-of-range request leaves the list untouched.
 */
#include "core/lista_carpetas.h"

#include <cstdlib>

#include "utils/archivos_sistema.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

namespace {

#ifdef _WIN32
constexpr char SEPARADOR = '\\';
#else
constexpr char SEPARADOR = '/';
#endif

// The sign is tested first, since a negative index cast to `size_t` would become a huge number.
bool en_rango(const std::vector<CarpetaSincronizada>& carpetas, int indice) {
    return indice >= 0 && static_cast<std::size_t>(indice) < carpetas.size();
}

}  // namespace

// Only the root name is replaced and the rest is kept as it stands: "Mi unidad / Fotos" becomes
// the translated root plus " / Fotos". The space required after the name keeps "Mi unidades" from
// matching. The result is for display: stored paths keep the Spanish root that `agregar_carpeta`
// writes.
QString ruta_drive_para_mostrar(const QString& ruta_guardada) {
    static const QString RAIZ = QStringLiteral("Mi unidad");
    if (ruta_guardada != RAIZ && !ruta_guardada.startsWith(RAIZ + QLatin1Char(' '))) {
        return ruta_guardada;
    }
    return _t("drive_mi_unidad") + ruta_guardada.mid(RAIZ.size());
}

// An unset variable and an empty one both give "", which turns off the home folder test in
// `motivo_rechazo_carpeta`.
std::string carpeta_personal() {
#ifdef _WIN32
    const std::string valor = variable_entorno("USERPROFILE").value_or("");
#else
    const std::string valor = variable_entorno("HOME").value_or("");
#endif
    if (valor.empty()) {
        return "";
    }
    return ruta_absoluta_normalizada(valor);
}

bool es_raiz_sistema(const std::string& ruta) {
    const std::string normal = normalizar_ruta(ruta);
#ifdef _WIN32
    // A drive root has exactly three characters, as in "C:\"; "C:\a" has four and is an ordinary
    // folder.
    if (normal.size() == 3 && normal[1] == ':' && normal[2] == SEPARADOR) {
        return true;
    }
#endif
    return normal.size() == 1 && normal[0] == SEPARADOR;
}

// Only the stored side is normalised here, so a `ruta` that is not normalised would miss its entry
// and the folder could be listed twice. Entries without a local path never match.
int buscar_carpeta(const std::vector<CarpetaSincronizada>& carpetas, const std::string& ruta) {
    for (std::size_t i = 0; i < carpetas.size(); ++i) {
        // Older files may hold a path with a trailing separator or "." parts.
        if (!carpetas[i].local.empty() && normalizar_ruta(carpetas[i].local) == ruta) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<std::string> motivo_rechazo_carpeta(const std::vector<CarpetaSincronizada>& carpetas,
                                                  const std::string& ruta,
                                                  const std::string& personal) {
    // Tested before the other rules, so that a listed folder can be given a new destination even
    // if one of them would now refuse it.
    if (buscar_carpeta(carpetas, ruta) >= 0) {
        return std::nullopt;
    }
    if (es_raiz_sistema(ruta)) {
        return _t("carpeta_raiz_sistema", {{"ruta", ruta}}).toStdString();
    }
    if (!personal.empty() && ruta == personal) {
        return _t("carpeta_personal_completa", {{"ruta", ruta}}).toStdString();
    }
    // The first conflict found is the one reported. With /datos/fotos listed, /datos/fotos/2020 is
    // refused as inside it and /datos as containing it.
    for (const CarpetaSincronizada& carpeta : carpetas) {
        if (carpeta.local.empty()) {
            continue;
        }
        const std::string otra = normalizar_ruta(carpeta.local);
        if (ruta_dentro_de(ruta, otra)) {
            return _t("carpeta_dentro_de_otra", {{"ruta", ruta}, {"otra", otra}}).toStdString();
        }
        if (ruta_dentro_de(otra, ruta)) {
            return _t("carpeta_contiene_otra", {{"ruta", ruta}, {"otra", otra}}).toStdString();
        }
    }
    return std::nullopt;
}

CambioLista agregar_carpeta(std::vector<CarpetaSincronizada>& carpetas, const std::string& ruta,
                            const DestinoCarpeta& destino, const std::string& personal) {
    CambioLista cambio;
    const std::string absoluta = ruta_absoluta_normalizada(ruta);
    const int existente = buscar_carpeta(carpetas, absoluta);
    if (existente >= 0) {
        cambio.indice = existente;
        CarpetaSincronizada& carpeta = carpetas[static_cast<std::size_t>(existente)];
        // A name alone is not a choice, so for a listed folder a given `nombre_drive` is ignored
        // here.
        if (destino.sin_eleccion()) {
            cambio.tipo = TipoCambioLista::SinCambios;
            cambio.carpeta = carpeta;
            return cambio;
        }
        // Copied before the writes below, because `carpeta` refers to the entry in the list
        // itself.
        const CarpetaSincronizada anterior = carpeta;
        // Without a name, the entry takes the last part of the local path, replacing the name it
        // had.
        carpeta.drive = destino.nombre_drive.empty() ? nombre_base(absoluta) : destino.nombre_drive;
        carpeta.id_drive = destino.id_drive;
        carpeta.id_padre_drive = destino.id_padre_drive;
        carpeta.ruta_drive_visual = destino.ruta_drive_visual.empty()
                                        ? "Mi unidad / " + carpeta.drive
                                        : destino.ruta_drive_visual;
        if (!destino.proveedor.empty()) {
            carpeta.proveedor = destino.proveedor;
        } else if (carpeta.proveedor.empty()) {
            carpeta.proveedor = "google_drive";
        }
        cambio.tipo = TipoCambioLista::Actualizada;
        cambio.carpeta = carpeta;
        // A new display path or provider alone still counts as an update, but leaves the cached
        // entries usable.
        if (!mismo_destino(anterior, carpeta)) {
            cambio.raiz_a_olvidar = absoluta;
        }
        return cambio;
    }

    if (std::optional<std::string> motivo = motivo_rechazo_carpeta(carpetas, absoluta, personal)) {
        cambio.tipo = TipoCambioLista::Rechazada;
        cambio.mensaje = *motivo;
        return cambio;
    }
    CarpetaSincronizada nueva =
        CarpetaSincronizada::nueva(absoluta, destino.nombre_drive, destino.ruta_drive_visual);
    nueva.id_drive = destino.id_drive;
    nueva.id_padre_drive = destino.id_padre_drive;
    nueva.proveedor = destino.proveedor.empty() ? "google_drive" : destino.proveedor;
    carpetas.push_back(nueva);
    cambio.tipo = TipoCambioLista::Agregada;
    cambio.indice = static_cast<int>(carpetas.size()) - 1;
    cambio.carpeta = nueva;
    // Entries left from an earlier pairing of this folder point elsewhere.
    cambio.raiz_a_olvidar = absoluta;
    return cambio;
}

// Both ids are overwritten even when empty, so that no id of the old destination stays beside the
// new one. Unlike re-adding a folder, a missing name keeps the present one and a missing display
// path is stored empty.
CambioLista cambiar_destino_carpeta(std::vector<CarpetaSincronizada>& carpetas, int indice,
                                    const DestinoCarpeta& destino) {
    CambioLista cambio;
    if (!en_rango(carpetas, indice)) {
        cambio.tipo = TipoCambioLista::FueraDeRango;
        return cambio;
    }
    CarpetaSincronizada& carpeta = carpetas[static_cast<std::size_t>(indice)];
    const CarpetaSincronizada anterior = carpeta;
    carpeta.id_drive = destino.id_drive;
    carpeta.id_padre_drive = destino.id_padre_drive;
    if (!destino.nombre_drive.empty()) {
        carpeta.drive = destino.nombre_drive;
    }
    carpeta.ruta_drive_visual = destino.ruta_drive_visual;
    if (!destino.proveedor.empty()) {
        carpeta.proveedor = destino.proveedor;
    }
    cambio.tipo = TipoCambioLista::Actualizada;
    cambio.indice = indice;
    cambio.carpeta = carpeta;
    // An entry without a local path has no cache root to name.
    if (!mismo_destino(anterior, carpeta) && !carpeta.local.empty()) {
        cambio.raiz_a_olvidar = normalizar_ruta(carpeta.local);
    }
    return cambio;
}

// The entry is copied out before the erase, since the result and the root to forget come from it.
// Later entries move down one place, so positions the caller held beyond `indice` no longer fit.
CambioLista quitar_carpeta(std::vector<CarpetaSincronizada>& carpetas, int indice) {
    CambioLista cambio;
    if (!en_rango(carpetas, indice)) {
        cambio.tipo = TipoCambioLista::FueraDeRango;
        return cambio;
    }
    cambio.carpeta = carpetas[static_cast<std::size_t>(indice)];
    carpetas.erase(carpetas.begin() + indice);
    cambio.tipo = TipoCambioLista::Eliminada;
    cambio.indice = indice;
    if (!cambio.carpeta.local.empty()) {
        cambio.raiz_a_olvidar = normalizar_ruta(cambio.carpeta.local);
    }
    return cambio;
}

// Entries under different rules are never the same place. Under the same rule only the fields that
// rule uses are compared: two entries with the same exact folder id match even if their names
// differ, while by name only `drive` counts.
bool mismo_destino(const CarpetaSincronizada& a, const CarpetaSincronizada& b) {
    if (a.regla_destino() != b.regla_destino()) {
        return false;
    }
    switch (a.regla_destino()) {
        case CarpetaSincronizada::ReglaDestino::CarpetaExacta:
            return a.id_drive == b.id_drive;
        case CarpetaSincronizada::ReglaDestino::SubcarpetaDelPadre:
            return a.id_padre_drive == b.id_padre_drive && a.drive == b.drive;
        case CarpetaSincronizada::ReglaDestino::BuscarPorNombre:
            return a.drive == b.drive;
    }
    return false;
}
