#include "ui/main_window.h"

void VentanaPrincipal::iniciar_sincronizacion(bool, const QStringList&, bool) {}

void VentanaPrincipal::pausar_reanudar() {}

void VentanaPrincipal::detener_sincronizacion() {}

void VentanaPrincipal::fin_sync(bool) {}

void VentanaPrincipal::actualizar_estadisticas_worker(int, int, qint64) {}

void VentanaPrincipal::actualizar_velocidad_worker(double, double) {}
