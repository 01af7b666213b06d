#pragma once

#include <vector>

// One catalogue row: the key and its Spanish and English texts.
struct EntradaCatalogo {
    const char* clave;
    const char* es;
    const char* en;
};

// The rows of the headless front end (its help, messages and refusals) and of
// the core messages it shows; kept apart from the window's rows so each part
// stays readable. Same keys space as the rest of the catalogue.
const std::vector<EntradaCatalogo>& catalogo_linea_ordenes();
