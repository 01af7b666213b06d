// The sync folder screens: the Home tab empty, with folders and locked, and
// the Drive folder picker with a listing and with a listing that failed.

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>

#include "herramientas/capturas.h"
#include "ui/components/dialogo_selector_drive.h"
#include "ui/main_window.h"
#include "ui/tabs/tab_inicio.h"

namespace {

Captura inicio(VentanaPrincipal& ventana, bool bloqueado) {
    TabInicio* tab = ventana.pestana_inicio();
    tab->establecer_bloqueado(bloqueado);
    const Captura captura = capturar_pestana(ventana, 0);
    ventana.actualizar_interfaz_estado_cuenta();
    return captura;
}

Captura inicio_con_carpetas(VentanaPrincipal& ventana) {
    // Paths that need not exist: the list shows them, the watcher skips them.
    ventana.agregar_carpeta_config_completa(
        QStringLiteral("/home/ana/Documentos/Contabilidad"), QStringLiteral("Contabilidad"),
        QStringLiteral("1Zx8yQwErTyUiOpAsDfGhJkL"), QStringLiteral("id-padre"),
        QStringLiteral("Mi unidad / Empresa / Contabilidad"));
    ventana.agregar_carpeta_config(QStringLiteral("/home/ana/Imágenes/Fotos 2024"),
                                   QStringLiteral("Fotos 2024"));
    ventana.agregar_carpeta_config_completa(
        QStringLiteral("/srv/proyectos/cliente-con-un-nombre-muy-largo/entregas/versiones "
                       "definitivas/revisadas por el equipo"),
        QStringLiteral("revisadas por el equipo"), QStringLiteral("id-onedrive"), QString(),
        QStringLiteral("OneDrive / Clientes / revisadas por el equipo"),
        QStringLiteral("onedrive"));
    const Captura captura = inicio(ventana, false);
    while (!ventana.carpetas().empty()) {
        ventana.eliminar_carpeta(0);
    }
    return captura;
}

// The picker as the user meets it. The tool runs without an account, so the
// listing fails at once; the screen with folders is filled by hand after that.
Captura selector(VentanaPrincipal& ventana, bool con_carpetas) {
    DialogoSelectorCarpetaDrive dialogo(ventana.drive(), QStringLiteral("Contabilidad"), &ventana,
                                        ventana.registro_hilos());
    dialogo.show();
    QElapsedTimer espera;
    espera.start();
    while (!dialogo.barra_carga->isHidden() && espera.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (con_carpetas) {
        QVariantList carpetas;
        for (const char* nombre :
             {"Clientes", "Empresa", "Fotos familiares", "Proyectos 2024", "Viajes"}) {
            carpetas.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(nombre)},
                                        {QStringLiteral("name"), QString::fromUtf8(nombre)}});
        }
        dialogo.carpetas_actuales = carpetas;
        dialogo.filtrar_carpetas(QString());
        dialogo.lista_carpetas->setCurrentRow(2);
    }
    Captura captura{fotografiar(&dialogo), {}};
    dialogo.reject();
    return captura;
}

}  // namespace

void pantallas_carpetas(std::vector<Pantalla>& pantallas) {
    pantallas.push_back(
        {QStringLiteral("inicio_vacio"), [](VentanaPrincipal& v) { return inicio(v, false); }});
    pantallas.push_back({QStringLiteral("inicio_con_carpetas"), inicio_con_carpetas});
    pantallas.push_back(
        {QStringLiteral("inicio_bloqueado"), [](VentanaPrincipal& v) { return inicio(v, true); }});
    pantallas.push_back(
        {QStringLiteral("selector_drive"), [](VentanaPrincipal& v) { return selector(v, true); }});
    pantallas.push_back({QStringLiteral("selector_drive_error"),
                         [](VentanaPrincipal& v) { return selector(v, false); }});
}
