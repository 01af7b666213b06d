#pragma once

#include <QString>

// The folder that holds the icon files ("assets/icons"). An installed program
// and one started from the build folder find it next to the executable (the
// build copies it there); a development run from elsewhere, such as a test
// executable, falls back to the source tree. When neither exists the path next
// to the executable is returned, so callers see missing files, not a crash.
QString localizar_directorio_assets();
