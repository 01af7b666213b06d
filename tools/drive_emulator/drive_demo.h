#pragma once

#include <cstddef>

#include "emulador_drive.h"

namespace emulador {

// The sample account of the demo: a person's Drive with a few folders and
// files, and a quota that is neither empty nor full.
PerfilCuenta perfil_demo();

// Emulator options for the demo: the sample account, any client accepted, a
// free port.
OpcionesEmulador opciones_demo();

// Fills "Mi unidad" with the sample folders and files; returns how many items
// it created. Contents are generated, deterministic, and a few MB in all.
std::size_t sembrar_drive_demo(AlmacenDrive& almacen);

// Points this process's Google addresses (VELMOLARK_GOOGLE_API_URL,
// _AUTH_URL, _TOKEN_URL) at a started emulator, so the program's own code in
// this process talks to it. For tools that run the program in-process:
//
//     emulador::EmuladorDrive drive(emulador::opciones_demo());
//     emulador::sembrar_drive_demo(drive.almacen());
//     drive.iniciar();
//     emulador::apuntar_programa_a(drive);
void apuntar_programa_a(const EmuladorDrive& emulador);

}  // namespace emulador
