#pragma once

#include <vector>

#include "utils/i18n_linea_ordenes.h"

// The rows of the window's dialogs, toasts, tray menu, status lines and the
// texts the window sets while a run goes on; kept apart from the rows every
// tab re-texts so each part stays readable. Same key space as the rest of the
// catalogue.
const std::vector<EntradaCatalogo>& catalogo_ventana();
