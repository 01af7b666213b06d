#include "ui/main_window.h"

void VentanaPrincipal::configurar_monitoreo_tiempo_real() {}

void VentanaPrincipal::encolar_cambio_tiempo_real(const QString&) {}

void VentanaPrincipal::procesar_cola_quirurgica() {}

void VentanaPrincipal::activar_auto_sync(int) {}

void VentanaPrincipal::desactivar_auto_sync() {}

void VentanaPrincipal::actualizar_ui_timer() {}

void VentanaPrincipal::ejecutar_sync_automatica() {}
