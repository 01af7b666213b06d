#pragma once

#include <string>

// Opens an address in the user's default browser (or through the opener a
// window or test installed). Only http and https addresses are opened: an
// address that came from a server's answer must not start a local program or
// open a local file. False when refused or when no browser could be started.
// One definition for the whole program, beside the sign-in flow's opener.
bool abrir_en_navegador(const std::string& url);

bool es_direccion_web(const std::string& url);
