#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Whether the operating system is in dark mode, and the theme a user
// preference ("sistema", "claro" or "oscuro") resolves to. Every failure reads
// as a light system, so the light theme is the fallback.

// The external commands get this long each before they count as failed.
inline constexpr std::chrono::milliseconds LIMITE_SONDA_TEMA{1000};

// Per-user registry value AppsUseLightTheme equal to 0. False off Windows.
bool es_modo_oscuro_windows();

// `defaults read -g AppleInterfaceStyle` prints "Dark". False off macOS.
bool es_modo_oscuro_macos(std::chrono::milliseconds limite = LIMITE_SONDA_TEMA);

// gsettings: the GNOME colour scheme says "prefer-dark", or else the GTK
// theme's name holds "dark". A command that cannot run or outlives the limit
// gives false at once, without trying the second one. False off Linux.
bool es_modo_oscuro_linux(std::chrono::milliseconds limite = LIMITE_SONDA_TEMA);

// The probe of the system we run on; other systems go by the application
// palette (see below).
bool detectar_modo_oscuro_sistema();

// "oscuro" and "claro" are taken as they are (exact, case-sensitive); any
// other value, "sistema" included, follows the operating system.
std::string obtener_tema_efectivo(const std::string& preferencia_usuario = "sistema");

// On systems without a probe of their own the answer comes from the
// application's window colour. The core links no GUI module, so the GUI layer
// installs a function that gives that colour's HSL lightness (0-255), or
// nothing when there is no GUI application.
using SondaLuminosidadVentana = std::function<std::optional<int>()>;
void establecer_sonda_luminosidad_ventana(SondaLuminosidadVentana sonda);
bool modo_oscuro_por_paleta();
