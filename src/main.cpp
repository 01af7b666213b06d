#include <QGuiApplication>
#include <QObject>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>
#endif

#include "ui/aplicacion.h"
#include "ui/icons.h"
#include "ui/instancia_unica.h"
#include "ui/main_window.h"
#include "utils/reporte_fallos.h"

int main(int argc, char** argv) {
    preparar_flujos_estandar();
    instalar_manejador_global();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#ifdef _WIN32
    // Groups the taskbar button and the notifications under one identity.
    SetCurrentProcessExplicitAppUserModelID(L"Google.BrookvaleEnterprise.App.1");
#endif

    AplicacionVelmoLark aplicacion(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VelmoLark Enterprise"));
    QApplication::setWindowIcon(Iconos::tray_icon());
    // The taskbar and the window switcher take the icon from the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmolark-enterprise"));
    // The tray entry or the window ends the program, never the last dialog
    // closed while the window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    const SolicitudInicio solicitud = analizar_linea_comandos(aplicacion.arguments().mid(1));
    // The hidden flag stays here: a second launch only ever asks to come forward.
    const QString mensaje =
        solicitud.ruta.isEmpty() ? QString::fromLatin1(MENSAJE_ACTIVAR) : solicitud.ruta;
    if (enviar_a_instancia(mensaje)) {
        return 0;
    }

    auto* instancia = new InstanciaUnica(&aplicacion);
    instancia->escuchar();  // without it the program still runs, only not single-instance
    aplicar_estilo_global(aplicacion);

    try {
        VentanaPrincipal ventana(solicitud.ruta, solicitud.oculto);
        QObject::connect(instancia, &InstanciaUnica::activacion_solicitada, &ventana,
                         &VentanaPrincipal::_restaurar_al_frente);
        QObject::connect(instancia, &InstanciaUnica::ruta_recibida, &ventana,
                         &VentanaPrincipal::sincronizar_carpeta_con_destino);
        if (!solicitud.oculto) {
            ventana.show();
            ventana._restaurar_al_frente();
        }
        const int codigo = aplicacion.exec();
        if (!ventana.finalizar_hilos()) {
            // A thread that did not stop in time must not meet the window's
            // destructor (destroying a running QThread aborts): the process
            // ends here, around it.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(codigo);
        }
        return codigo;
    } catch (...) {
        reportar_excepcion_actual();
        return EXIT_FAILURE;
    }
}
