#pragma once

// `velmolark-cli settings` shows the settings; `settings set KEY VALUE`
// changes one through the same atomic save as the window, under the data
// directory's lock. A bad key or value changes nothing.
int orden_settings(int argc, char** argv);
void mostrar_ayuda_settings();
