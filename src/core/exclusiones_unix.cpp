#include "core/exclusiones.h"

#include <fnmatch.h>

bool coincide_glob(const std::string& patron, const std::string& nombre) {
    // Without FNM_PATHNAME or FNM_PERIOD: a name is matched as a whole, a
    // leading dot is an ordinary character.
    return fnmatch(patron.c_str(), nombre.c_str(), 0) == 0;
}
