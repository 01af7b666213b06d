#pragma once

#include <QString>

// The folder that holds the icon files ("assets/icons"). A program started
// from the build folder, or installed on Windows, finds it next to the
// executable (the build copies it there); a Linux installation keeps it in
// "../share/velmolark-enterprise" beside "bin"; a development run from
// elsewhere, such as a test executable, falls back to the source tree. When
// none exists the path next to the executable is returned, so callers see
// missing files, not a crash.
QString localizar_directorio_assets();
