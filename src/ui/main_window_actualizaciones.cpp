#include "ui/main_window.h"

void VentanaPrincipal::verificar_actualizaciones_segundo_plano() {}

void VentanaPrincipal::_al_detectar_actualizacion(const QVariantMap&) {}
