#pragma once

#include <vector>

#include "utils/i18n_linea_ordenes.h"

// The rows of the log lines, status lines and failure details written by the
// engine, the watcher and the Google sign-in: what the console, the Progress
// tab and the headless front end show while a run goes on. Same key space as
// the rest of the catalogue.
const std::vector<EntradaCatalogo>& catalogo_registro();
