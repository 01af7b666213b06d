// The Google account's screens: the window locked without an account and
// signed in to the demo Drive, the whole Settings tab and the connected
// notice that follows a sign-in.

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QEvent>
#include <QImage>
#include <QTimer>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "herramientas/capturas.h"
#include "services/flujo_oauth.h"
#include "services/http.h"
#include "ui/components/aviso_conectado.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "ui/tabs/tab_ajustes.h"

namespace {

// Plays the user's browser while it lives: the demo Drive approves the
// consent at once and redirects to the program's loopback listener, which the
// visit follows as a browser would. The visit runs on a thread of its own:
// the listener answers on the sign-in thread that asked for the browser.
class NavegadorDemo {
  public:
    NavegadorDemo() {
        establecer_abridor_navegador([this](const std::string& url) {
            std::lock_guard<std::mutex> bloqueo(mutex_);
            visitas_.emplace_back([url] {
                try {
                    ClienteHttp http;
                    http.establecer_tiempos_espera(5, 10);
                    PeticionHttp peticion;
                    peticion.url = url;
                    peticion.seguir_redirecciones = true;
                    http.enviar(peticion);
                } catch (const std::exception&) {
                    // The sign-in reports its own failure.
                }
            });
            return true;
        });
    }
    ~NavegadorDemo() {
        establecer_abridor_navegador({});
        std::lock_guard<std::mutex> bloqueo(mutex_);
        for (std::thread& visita : visitas_) {
            visita.join();
        }
    }
    NavegadorDemo(const NavegadorDemo&) = delete;
    NavegadorDemo& operator=(const NavegadorDemo&) = delete;

  private:
    std::mutex mutex_;
    std::vector<std::thread> visitas_;
};

bool esperar(const std::function<bool()>& condicion, int milisegundos = 15000) {
    QDeadlineTimer limite(milisegundos);
    while (!condicion()) {
        if (limite.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

// The interactive sign-in a user makes, against the demo Drive.
bool iniciar_sesion_demo(VentanaPrincipal& ventana) {
    NavegadorDemo navegador;
    ventana.iniciar_autenticacion_google();
    return esperar([&] {
        return !ventana.obtener_info_cuenta_google().isEmpty() &&
               ventana.findChild<VentanaAvisoConectado*>() != nullptr &&
               ventana.registro_hilos()->en_ejecucion() == 0;
    });
}

void cerrar_aviso_conectado(VentanaPrincipal& ventana) {
    // Closed notices are gone for good, so a later screen finds only the
    // notice its own sign-in opened.
    for (VentanaAvisoConectado* aviso : ventana.findChildren<VentanaAvisoConectado*>()) {
        aviso->close();
        aviso->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void cerrar_sesion_demo(VentanaPrincipal& ventana) {
    cerrar_aviso_conectado(ventana);
    ventana.cerrar_sesion_google();
    QApplication::processEvents();
}

namespace {

Captura con_cuenta(VentanaPrincipal& ventana, int indice) {
    Captura captura;
    if (iniciar_sesion_demo(ventana)) {
        cerrar_aviso_conectado(ventana);
        captura = capturar_pestana(ventana, indice);
    }
    cerrar_sesion_demo(ventana);
    return captura;
}

Captura sin_cuenta(VentanaPrincipal& ventana, int indice) {
    ventana.actualizar_interfaz_estado_cuenta();
    return capturar_pestana(ventana, indice);
}

// The whole Settings tab, below the fold too: its scrolled content at the
// tab's width and its full height.
Captura ajustes_completo(VentanaPrincipal& ventana) {
    Captura captura;
    if (iniciar_sesion_demo(ventana)) {
        cerrar_aviso_conectado(ventana);
        capturar_pestana(ventana, 5);
        QWidget* contenido =
            ventana.pestana_ajustes()->findChild<QWidget*>(QStringLiteral("ContenidoAjustes"));
        if (contenido != nullptr) {
            const QSize antes = contenido->size();
            contenido->resize(antes.width(), contenido->sizeHint().height());
            QImage imagen(contenido->size(), QImage::Format_ARGB32);
            imagen.fill(QColor(COLOR_FONDO_APP));
            contenido->render(&imagen);
            contenido->resize(antes);
            captura = {imagen, {}};
        }
    }
    cerrar_sesion_demo(ventana);
    return captura;
}

// The notice as the sign-in left it on screen, its countdown held.
Captura aviso_conectado(VentanaPrincipal& ventana) {
    Captura captura;
    if (iniciar_sesion_demo(ventana)) {
        for (VentanaAvisoConectado* aviso : ventana.findChildren<VentanaAvisoConectado*>()) {
            if (aviso->isVisible()) {
                aviso->timer->stop();
                captura = {fotografiar(aviso), {}};
            }
        }
    }
    cerrar_sesion_demo(ventana);
    return captura;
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
