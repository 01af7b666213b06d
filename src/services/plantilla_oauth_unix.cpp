#include "services/plantilla_oauth.h"

// Synthesised key strokes would land in whatever window has the focus; off
// Windows the page's own script closes the tab.
void cerrar_pestana_navegador_windows() {}
