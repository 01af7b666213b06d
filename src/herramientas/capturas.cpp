// Renders every screen of the program to PNG files for review: each tab and
// dialog in both themes and both languages, on the offscreen platform, once
// signed in to the demo Drive (served in-process on a loopback port) and once
// without an account.
//   velmolark-capturas CARPETA
// The window runs with a throw-away data directory: nothing of the user's own
// is read or written. Exits with status 1, naming them, when a screen renders
// blank.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <exception>
#include <vector>

#include "drive_demo.h"
#include "emulador_drive.h"
#include "herramientas/capturas.h"
#include "services/credenciales.h"
#include "services/drive_service.h"
#include "ui/aplicacion.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "utils/i18n.h"
#include "utils/seguridad_local.h"

namespace {

// One line per part of the interface; each function adds its own screens.
const RegistroPantallas REGISTROS[] = {
    &pantallas_ventana,  &pantallas_actualizacion, &pantallas_cuenta,
    &pantallas_carpetas, &pantallas_ejecuciones,   &pantallas_explorador_cuentas,
};

// Blank: (almost) every pixel of the content has the same colour: no text,
// no icon, no control was painted.
bool en_blanco(const Captura& captura) {
    if (captura.imagen.isNull()) {
        return true;
    }
    const QImage imagen = captura.imagen.convertToFormat(QImage::Format_ARGB32);
    const QRect zona =
        captura.contenido.isEmpty() ? imagen.rect() : captura.contenido.intersected(imagen.rect());
    if (zona.isEmpty()) {
        return true;
    }
    QHash<QRgb, int> cuenta;
    for (int y = zona.top(); y <= zona.bottom(); ++y) {
        const auto* fila = reinterpret_cast<const QRgb*>(imagen.constScanLine(y));
        for (int x = zona.left(); x <= zona.right(); ++x) {
            ++cuenta[fila[x]];
        }
    }
    int dominante = 0;
    for (int n : cuenta) {
        dominante = std::max(dominante, n);
    }
    const long total = static_cast<long>(zona.width()) * zona.height();
    return total - dominante < total / 500;
}

// The demo account's credential, as a sign-in would have stored it.
bool guardar_sesion_demo(emulador::EmuladorDrive& drive, const QString& datos) {
    DatosCredencial credencial;
    credencial.token = drive.emitir_token_acceso(24 * 3600);
    credencial.refresh_token = drive.oauth().agregar_token_refresco();
    credencial.token_uri = drive.url_token();
    credencial.client_id = "velmolark-capturas";
    credencial.scopes = ALCANCES_GOOGLE;
    credencial.expiry = reloj_real() + 24 * 3600;
    return guardar_archivo_protegido(
        QDir(datos).filePath(QStringLiteral("token.pickle")).toStdString(),
        credencial.a_json().dump());
}

void cerrar_avisos() {
    if (NotificacionFlotante* activa = NotificacionFlotante::instancia_activa()) {
        activa->animar_cierre();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

void esperar_hilos(VentanaPrincipal& ventana, int limite_ms) {
    QDeadlineTimer limite(limite_ms);
    while (ventana.registro_hilos()->en_ejecucion() > 0 && !limite.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    QApplication::processEvents();
}

QImage fotografiar(QWidget* widget) {
    widget->ensurePolished();
    QApplication::processEvents();
    return widget->grab().toImage();
}

Captura capturar_pestana(VentanaPrincipal& ventana, int indice) {
    ventana.pestanas()->setCurrentIndex(indice);
    // A tab may list Drive on a thread when it is selected.
    esperar_hilos(ventana, 10000);
    QWidget* pagina = ventana.pestanas()->widget(indice);
    const QImage imagen = fotografiar(&ventana);
    return {imagen, QRect(pagina->mapTo(&ventana, QPoint(0, 0)), pagina->size())};
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir temporal;
    if (!temporal.isValid()) {
        std::fprintf(stderr, "No se pudo crear una carpeta temporal.\n");
        return 2;
    }
    // Everything the window writes at start (configuration, the file manager
    // entry, the key file) goes to the temporary folder.
    qputenv("VELMOLARK_DATA_DIR", temporal.filePath(QStringLiteral("datos")).toUtf8());
    qputenv("LOCALAPPDATA", temporal.filePath(QStringLiteral("local")).toUtf8());
    qputenv("XDG_DATA_HOME", temporal.filePath(QStringLiteral("xdg_datos")).toUtf8());
    qputenv("XDG_CONFIG_HOME", temporal.filePath(QStringLiteral("xdg_config")).toUtf8());
    qputenv("VELMOLARK_ALMACEN_CLAVE", "archivo");

    AplicacionVelmoLark aplicacion(argc, argv);
    aplicar_estilo_global(aplicacion);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList argumentos = aplicacion.arguments();
    const QDir salida(argumentos.size() > 1 ? argumentos.at(1) : QStringLiteral("capturas"));
    if (!QDir().mkpath(salida.path())) {
        std::fprintf(stderr, "No se pudo crear %s\n", qPrintable(salida.path()));
        return 2;
    }

    // The pictures must not depend on the desktop they are made on.
    VentanaPrincipal::establecer_sonda_tema_sistema([] { return std::string("claro"); });
    std::vector<Pantalla> pantallas;
    for (RegistroPantallas registrar : REGISTROS) {
        registrar(pantallas);
    }

    // No update server: the window's own check must not reach out.
    qputenv("VELMOLARK_UPDATE_URL", "");

    // Whatever a screen asks of Google is answered by the sample Drive.
    emulador::EmuladorDrive drive(emulador::opciones_demo());
    emulador::sembrar_drive_demo(drive.almacen());
    try {
        drive.iniciar();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "No se pudo arrancar el Drive de demostración: %s\n", error.what());
        return 2;
    }
    emulador::apuntar_programa_a(drive);
    const QString datos = QString::fromLocal8Bit(qgetenv("VELMOLARK_DATA_DIR"));

    QStringList en_blanco_;
    int escritas = 0;
    for (const bool con_cuenta : {true, false}) {
        QDir(datos).removeRecursively();
        QDir().mkpath(datos);
        if (con_cuenta && !guardar_sesion_demo(drive, datos)) {
            std::fprintf(stderr, "No se pudo guardar la sesión de demostración.\n");
            return 2;
        }
        const QString estado = con_cuenta ? QStringLiteral("demo") : QStringLiteral("sin_cuenta");
        VentanaPrincipal ventana;
        // The size the window opens at on a desktop (the offscreen screen is
        // smaller than that).
        ventana.resize(1080, 780);
        ventana.show();
        if (con_cuenta) {
            ventana.actualizar_perfil_google();
        }
        esperar_hilos(ventana, 10000);
        for (const QString& tema : {QStringLiteral("claro"), QStringLiteral("oscuro")}) {
            for (const QString& idioma : {QStringLiteral("es"), QStringLiteral("en")}) {
                ventana.cambiar_tema(tema, false);
                establecer_idioma_global(idioma.toStdString());
                ventana.refrescar_textos_idioma();
                cerrar_avisos();
                for (const Pantalla& pantalla : pantallas) {
                    if (pantalla.solo_con_cuenta && !con_cuenta) {
                        continue;
                    }
                    const QString nombre =
                        QStringLiteral("%1_%2_%3_%4").arg(pantalla.nombre, estado, tema, idioma);
                    // The account's own screens sign out when they are done:
                    // every later screen of the signed-in set is signed in.
                    if (con_cuenta && !ventana.drive()->esta_autenticado() &&
                        iniciar_sesion_demo(ventana)) {
                        cerrar_aviso_conectado(ventana);
                    }
                    Captura captura;
                    try {
                        captura = pantalla.capturar(ventana);
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "%s: %s\n", qPrintable(nombre), error.what());
                    }
                    cerrar_avisos();
                    if (en_blanco(captura)) {
                        en_blanco_ << nombre;
                    }
                    if (!captura.imagen.isNull() &&
                        captura.imagen.save(salida.filePath(nombre + QStringLiteral(".png")))) {
                        ++escritas;
                    }
                }
            }
        }
        ventana.finalizar_hilos();
        establecer_idioma_global("es");
    }
    std::printf("%d capturas en %s\n", escritas, qPrintable(salida.absolutePath()));
    if (!en_blanco_.isEmpty()) {
        std::fprintf(stderr, "Pantallas en blanco: %s\n", qPrintable(en_blanco_.join(", ")));
        return 1;
    }
    return 0;
}
