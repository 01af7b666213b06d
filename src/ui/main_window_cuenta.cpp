#include "ui/main_window.h"

void VentanaPrincipal::iniciar_autenticacion_google() {}

void VentanaPrincipal::actualizar_perfil_google() {}

void VentanaPrincipal::on_autenticacion_exitosa(const QVariantMap&) {}

void VentanaPrincipal::on_autenticacion_error(const QString&) {}

void VentanaPrincipal::mostrar_aviso_conectado_flotante(const QString&) {}

void VentanaPrincipal::cerrar_sesion_google() {}

void VentanaPrincipal::actualizar_interfaz_estado_cuenta() {}

void VentanaPrincipal::mostrar_dialogo_cuentas() {}

void VentanaPrincipal::on_cuenta_multinube_actualizada(const QString&) {}
