#pragma once

#include <string>

struct ResultadoEjecucion;

// A dry run's plan for a person, in the active language: folder by folder
// what the run would create, upload (and why), move or copy inside Drive,
// then what it would trash or keep back, and the counts. `sync --dry-run`
// prints it and the window shows it as the preview.
std::string describir_plan(const ResultadoEjecucion& resultado);
