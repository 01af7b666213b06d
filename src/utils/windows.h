#pragma once

#include <optional>
#include <string>

// Platform integration and the shared human-readable formatters. The shell
// contacts (start at sign-in, the folder context-menu entry, the folder mark)
// are written for Windows; on Linux they become an XDG autostart entry, a
// desktop entry for folders with a KDE service menu and a Nautilus script,
// and GIO custom-icon metadata.

// "1.50 KB": powers of 1024, always two decimals; no value gives "0 B".
std::string formatear_bytes(std::optional<double> valor);

// "01h 02m 05s" or "01m 05s"; "--:--" for no value, a negative one or more
// than seven days.
std::string formatear_tiempo_restante(std::optional<double> segundos);

// The running program's absolute path.
std::string ruta_ejecutable();

// Start at sign-in, hidden: the Run value `nombre_app` on Windows; on Linux
// "velmolark-enterprise.desktop" in the XDG autostart folder, named
// `nombre_app`. Activating rewrites the entry so it follows the executable;
// deactivating an absent entry succeeds. Returns success.
bool configurar_inicio_windows(bool activar, const std::string& nombre_app = "BrookvalePro",
                               const std::string& ejecutable = ruta_ejecutable());

// The folder context-menu entry that hands a folder to the program: the
// Explorer key on Windows; on Linux a desktop entry for folders, a KDE
// service menu and a Nautilus script. Registering twice leaves one entry.
bool registrar_menu_contextual(
    bool activar, const std::string& texto_menu = "Sincronizar con Brookvale Enterprise",
    const std::string& ejecutable = ruta_ejecutable());

// Marks a sync folder with the program's icon, given as the bytes of an ICO
// file (the UI library turns a pixmap into them). Without usable icon bytes
// the mark is removed instead. Failures are silent.
void aplicar_icono_carpeta(const std::string& carpeta, const std::string& datos_ico);

// Takes the mark off again, leaving a "desktop.ini" of the user's own as it
// was and putting back the custom icon the folder had before it was marked.
// Failures are silent.
void reparar_icono_carpeta(const std::string& carpeta);

// Windows file attributes (read-only 1, hidden 2, system 4, normal 128). Off
// Windows, or for a missing path, reports failure.
bool _establecer_atributos_win32(const std::string& ruta, unsigned agregar = 0,
                                 unsigned quitar = 0);

// Asks Explorer to redraw a folder's icon; nothing elsewhere.
void _notificar_explorador_windows(const std::string& ruta);

// Writes a whole file through the durable save of utils/guardado_atomico, so
// readers see the old content or the new, never a part. Returns success.
bool escribir_archivo_atomico(const std::string& ruta, const std::string& contenido,
                              bool ejecutable = false);
