#include "services/drive_service.h"

// Sign-in and credential store of ServicioGoogleDrive. Placeholder until the
// protected credential store lands: no stored credential is recognised yet.
std::shared_ptr<Credenciales> ServicioGoogleDrive::autenticar() { return nullptr; }
bool ServicioGoogleDrive::esta_autenticado() { return false; }
bool ServicioGoogleDrive::cerrar_sesion() { return true; }
