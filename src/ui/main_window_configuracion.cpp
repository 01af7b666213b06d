#include "ui/main_window.h"

#include <QCoreApplication>

#include "utils/rutas.h"

QString VentanaPrincipal::_obtener_ruta_datos() {
    return QString::fromStdString(directorio_datos_por_defecto());
}

void VentanaPrincipal::cargar_configuracion() {}

void VentanaPrincipal::guardar_configuracion() {}
