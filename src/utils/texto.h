#pragma once

#include <cstdint>
#include <string>

// Small text helpers shared by the core and the services.

// Without leading and trailing white space (ASCII white space only: names and
// paths keep any other character).
std::string recortar(const std::string& texto);

// ASCII letters in lower case; other bytes (UTF-8 sequences included) unchanged.
std::string a_minusculas_ascii(std::string texto);

// The text as it may be printed on a terminal or in a log line: control
// characters are shown escaped ("\n", "\t", "\x1b", "\u009b" for the C1
// range) and bytes that are not UTF-8 as "\xff", so a file name can neither
// split nor forge a line nor send escape sequences to the terminal. Printable
// text, backslashes included, is left as it is; a text that is already safe
// comes back unchanged.
std::string texto_visible(const std::string& texto);

// The present local time written by `std::strftime` with `formato`.
std::string hora_local_actual(const char* formato);

// An instant as ISO 8601 with the local offset ("2026-12-17T22:40:05+01:00"),
// the one form of time that scripts read from this program.
std::string hora_iso8601(std::int64_t segundos_epoch);
std::string hora_iso8601_actual();

#ifdef _WIN32
// UTF-8 to the UTF-16 the Windows API takes, and back.
std::wstring utf8_a_ancho(const std::string& texto);
std::string ancho_a_utf8(const std::wstring& texto);
#endif
