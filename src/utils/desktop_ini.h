#pragma once

#include <optional>
#include <string>

// The folder mark's "desktop.ini". A folder may already hold one of its own
// (special folders, a user's custom icon or name): the mark is merged into it
// and taken out again without losing the other settings. Values the mark
// replaces are kept in the file under "VelmoLarkPrevio.<key>" and put back on
// removal. UTF-16 files (with their byte-order mark) stay UTF-16; the file's
// line ends are kept, and a new file uses CRLF.

// The three lines of a folder that has no "desktop.ini" of its own.
extern const char* const CONTENIDO_DESKTOP_INI;

// The content of "desktop.ini" with the mark merged in; `existente` is the
// current file's bytes ("" when there is none). Merging twice changes nothing.
std::string fusionar_marca_desktop_ini(const std::string& existente);

// The content with the mark taken out and the replaced values restored, or no
// value when nothing else is left, so the file should be deleted. A file
// without the mark comes back unchanged.
std::optional<std::string> retirar_marca_desktop_ini(const std::string& existente);

// The same on the folder's file, written atomically. Return success.
bool escribir_marca_desktop_ini(const std::string& carpeta);
bool quitar_marca_desktop_ini(const std::string& carpeta);
