#include "ui/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>

void VentanaPrincipal::agregar_carpeta_config(const QString&, const QString&) {}

void VentanaPrincipal::agregar_carpeta_config_completa(const QString&, const QString&,
                                                       const QString&, const QString&,
                                                       const QString&, const QString&) {}

void VentanaPrincipal::actualizar_destino_carpeta(int, const QVariantMap&) {}

void VentanaPrincipal::eliminar_carpeta(int) {}

void VentanaPrincipal::sincronizar_carpeta_con_destino(const QString&) {
    _restaurar_al_frente();
}

void VentanaPrincipal::configurar_inicio_windows(bool) {}

void VentanaPrincipal::dragEnterEvent(QDragEnterEvent* event) {
    QMainWindow::dragEnterEvent(event);
}

void VentanaPrincipal::dropEvent(QDropEvent* event) {
    QMainWindow::dropEvent(event);
}
