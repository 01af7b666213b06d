#pragma once

#include <string>

// Opens an address in the user's default browser. Only http and https
// addresses are opened: an address that came from a server's answer must not
// start a local program or open a local file. False when refused or when no
// browser could be started.
bool abrir_en_navegador(const std::string& url);

bool es_direccion_web(const std::string& url);
