#include "ui/main_window.h"

VentanaPrincipal::VentanaPrincipal(const QString& ruta_inicial, bool iniciar_oculto,
                                   QWidget* parent)
    : QMainWindow(parent), ruta_inicial_(ruta_inicial), iniciar_oculto_(iniciar_oculto) {
    setWindowTitle(QStringLiteral("VelmoLark Enterprise"));
    resize(960, 640);
}

void VentanaPrincipal::_restaurar_al_frente() {
    showNormal();
    raise();
    activateWindow();
}

void VentanaPrincipal::sincronizar_carpeta_con_destino(const QString&) {
    // The folder list and its destination picker come with the full window.
    _restaurar_al_frente();
}
