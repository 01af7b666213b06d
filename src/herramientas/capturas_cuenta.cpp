// The Google account's screens: the window locked without an account and
// signed in to the demo Drive, the Settings tab in both states and the
// connected notice.

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QTabWidget>
#include <QTimer>

#include <memory>

#include "drive_demo.h"
#include "herramientas/capturas.h"
#include "services/credenciales.h"
#include "services/drive_service.h"
#include "ui/components/aviso_conectado.h"
#include "ui/main_window.h"
#include "ui/styles.h"
#include "ui/tabs/tab_ajustes.h"
#include "utils/seguridad_local.h"

namespace {

// The demo Drive in this process, started the first time a signed-in screen
// is wanted; the window's Google addresses point at it from then on.
emulador::EmuladorDrive& drive_demo() {
    static std::unique_ptr<emulador::EmuladorDrive> drive = [] {
        auto nuevo = std::make_unique<emulador::EmuladorDrive>(emulador::opciones_demo());
        emulador::sembrar_drive_demo(nuevo->almacen());
        nuevo->iniciar();
        emulador::apuntar_programa_a(*nuevo);
        return nuevo;
    }();
    return *drive;
}

bool esperar(const std::function<bool()>& condicion, int milisegundos = 10000) {
    QDeadlineTimer limite(milisegundos);
    while (!condicion()) {
        if (limite.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Signs the window in as the demo account the way a returning user is: a
// stored credential and the silent profile refresh.
void iniciar_sesion_demo(VentanaPrincipal& ventana) {
    emulador::EmuladorDrive& drive = drive_demo();
    DatosCredencial datos;
    datos.token = drive.emitir_token_acceso(3600);
    datos.refresh_token = drive.oauth().agregar_token_refresco();
    datos.token_uri = drive.url_token();
    datos.client_id = "capturas";
    datos.scopes = ALCANCES_GOOGLE;
    datos.expiry = reloj_real() + 3600;
    guardar_archivo_protegido(ventana.drive()->ruta_token_actual(), datos.a_json().dump());
    ventana.actualizar_perfil_google();
    esperar([&] { return !ventana.obtener_info_cuenta_google().isEmpty(); });
}

void cerrar_sesion(VentanaPrincipal& ventana) {
    ventana.cerrar_sesion_google();
    QApplication::processEvents();
}

Captura con_cuenta(VentanaPrincipal& ventana, int indice) {
    iniciar_sesion_demo(ventana);
    const Captura captura = capturar_pestana(ventana, indice);
    cerrar_sesion(ventana);
    return captura;
}

Captura sin_cuenta(VentanaPrincipal& ventana, int indice) {
    ventana.actualizar_interfaz_estado_cuenta();
    return capturar_pestana(ventana, indice);
}

// The whole Settings tab, below the fold too: its scrolled content at the
// tab's width and its full height.
Captura ajustes_completo(VentanaPrincipal& ventana) {
    iniciar_sesion_demo(ventana);
    capturar_pestana(ventana, 5);
    QWidget* contenido =
        ventana.pestana_ajustes()->findChild<QWidget*>(QStringLiteral("ContenidoAjustes"));
    Captura captura;
    if (contenido != nullptr) {
        const QSize antes = contenido->size();
        contenido->resize(antes.width(), contenido->sizeHint().height());
        QImage imagen(contenido->size(), QImage::Format_ARGB32);
        imagen.fill(QColor(COLOR_FONDO_APP));
        contenido->render(&imagen);
        contenido->resize(antes);
        captura = {imagen, {}};
    }
    cerrar_sesion(ventana);
    return captura;
}

Captura aviso_conectado(VentanaPrincipal&) {
    VentanaAvisoConectado aviso(nullptr, QStringLiteral("laura.mendez@example.com"));
    aviso.timer->stop();
    return {fotografiar(&aviso), {}};
}

}  // namespace

void pantallas_cuenta(std::vector<Pantalla>& pantallas) {
    pantallas.push_back({QStringLiteral("cuenta_inicio_bloqueado"),
                         [](VentanaPrincipal& v) { return sin_cuenta(v, 0); }});
    pantallas.push_back({QStringLiteral("cuenta_inicio_conectado"),
                         [](VentanaPrincipal& v) { return con_cuenta(v, 0); }});
    pantallas.push_back({QStringLiteral("cuenta_ajustes_bloqueado"),
                         [](VentanaPrincipal& v) { return sin_cuenta(v, 5); }});
    pantallas.push_back({QStringLiteral("cuenta_ajustes_conectado"),
                         [](VentanaPrincipal& v) { return con_cuenta(v, 5); }});
    pantallas.push_back({QStringLiteral("cuenta_ajustes_completo"), ajustes_completo});
    pantallas.push_back({QStringLiteral("cuenta_aviso_conectado"), aviso_conectado});
}
