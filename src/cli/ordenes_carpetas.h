#pragma once

// `velmolark-cli folders list|add|remove`: the sync folder list with the
// window's rules (nesting, the root and the home folder refused, a removed
// folder's cache entries forgotten), under the data directory's lock.
int orden_folders(int argc, char** argv);
void mostrar_ayuda_folders();
