#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/models.h"

// The rules of the sync folder list, the same for every front end: which
// folders may be listed and what adding, re-adding, changing and removing do
// to the list. Pure: no disk, no cache, no widgets. The caller saves the
// configuration, refreshes its view and forgets the cache entries that the
// result names.

// A destination as a picker or a caller hands it over; empty members are
// absent.
struct DestinoCarpeta {
    std::string nombre_drive;
    std::string id_drive;
    std::string id_padre_drive;
    std::string ruta_drive_visual;
    std::string proveedor;

    // Neither ids nor a display path: no destination was chosen (a drop, a
    // cancelled picker), only a name to look for.
    bool sin_eleccion() const {
        return id_drive.empty() && id_padre_drive.empty() && ruta_drive_visual.empty();
    }
};

enum class TipoCambioLista {
    Agregada,      // a new entry at the end
    Actualizada,   // an existing entry took the given destination
    SinCambios,    // already listed and nothing chosen: left as it was
    Rechazada,     // not listed; `mensaje` says why
    Eliminada,     // taken out of the list
    FueraDeRango,  // no entry at that position: nothing happened
};

struct CambioLista {
    TipoCambioLista tipo = TipoCambioLista::SinCambios;
    int indice = -1;
    // The entry after the change; for a removal, the entry taken out.
    CarpetaSincronizada carpeta;
    // Why the folder was refused, for the user.
    std::string mensaje;
    // The local root whose cached files and folder ids point into a Drive
    // destination no longer in use ("" when none does): the caller forgets
    // every cache key at or below it, or a later run would upload into, skip
    // for, or trash in the old place.
    std::string raiz_a_olvidar;
};

// The user's home folder, normalised ("" when unknown).
std::string carpeta_personal();

// A Drive display path as stored ("Mi unidad / A / B", the form the folder
// list and the command line keep) with its root named in the active language.
QString ruta_drive_para_mostrar(const QString& ruta_guardada);

// True for the top of a file system ("/", "C:\").
bool es_raiz_sistema(const std::string& ruta);

// Position of the entry whose normalised local path equals `ruta` (normalised
// absolute), or -1.
int buscar_carpeta(const std::vector<CarpetaSincronizada>& carpetas, const std::string& ruta);

// Why the folder at `ruta` (normalised absolute) cannot join the list, or
// nothing when it can: the file-system root, the home folder itself, and a
// folder inside or around a listed one (nested pairs upload the same files
// twice, into two places). An already listed folder is not refused: adding
// it again updates it.
std::optional<std::string> motivo_rechazo_carpeta(const std::vector<CarpetaSincronizada>& carpetas,
                                                  const std::string& ruta,
                                                  const std::string& personal = carpeta_personal());

// Adding or re-adding a folder. A new folder is appended with the given
// destination, or with its name only (found or created by name on the next
// run), display path "Mi unidad / <name>" when none is given and provider
// "google_drive" when none is given. A listed folder takes a chosen
// destination in place and keeps its position; without a chosen destination
// it stays exactly as it was.
CambioLista agregar_carpeta(std::vector<CarpetaSincronizada>& carpetas, const std::string& ruta,
                            const DestinoCarpeta& destino,
                            const std::string& personal = carpeta_personal());

// A new destination for the entry at `indice`: ids and display path from the
// result (empty when absent), the name only when given, the provider only
// when given.
CambioLista cambiar_destino_carpeta(std::vector<CarpetaSincronizada>& carpetas, int indice,
                                    const DestinoCarpeta& destino);

// Takes the entry at `indice` out of the list; its cache entries are to be
// forgotten, so that adding it again later starts clean.
CambioLista quitar_carpeta(std::vector<CarpetaSincronizada>& carpetas, int indice);

// True when both entries send their files to the same place in Drive (the
// display path and the provider label do not change where files go).
bool mismo_destino(const CarpetaSincronizada& a, const CarpetaSincronizada& b);
