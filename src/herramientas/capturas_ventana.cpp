// The window's own screens: the six tabs, the tray menu and the toasts.

#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "herramientas/capturas.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/tabs/tab_logs.h"
#include "utils/i18n.h"

namespace {

// Empties the log and fills it with fixed lines before capturing tab 4, so the picture does not
// depend on what the window logged earlier. The line with <trimestral> and & goes in raw, which
// makes the capture show how the log treats markup characters.
Captura consola_con_registro(VentanaPrincipal& ventana) {
    TabLogs* logs = ventana.pestana_logs();
    logs->limpiar_logs();
    const char* const lineas[] = {
        "[Directorio] Datos en la carpeta del usuario.",
        "[Catch-up Sync] Escaneo de arranque iniciado en segundo plano...",
        "[Escaneo Local] 1.284 archivos en 3 carpetas.",
        "[Sync] Subiendo informe <trimestral> & anexos.pdf",
        "[Tema] Preferencia de tema: sistema (Efectivo: claro)",
        "[Error] Sin conexión con Google Drive; se reintentará.",
    };
    for (const char* linea : lineas) {
        logs->agregar_log(QString::fromUtf8(linea));
    }
    return capturar_pestana(ventana, 4);
}

Captura menu_bandeja(VentanaPrincipal& ventana) {
    auto* tray = ventana.findChild<QSystemTrayIcon*>();
    // An empty Captura comes back when there is no tray icon or it has no menu, so the null
    // pointer is never used below.
    if (tray == nullptr || tray->contextMenu() == nullptr) {
        return {};
    }
    QMenu* menu = tray->contextMenu();
    // The style has to be applied before adjustSize, because the size is computed from the styled
    // entries and the menu is not popped up here.
    menu->ensurePolished();
    menu->adjustSize();
    return {fotografiar(menu), {}};
}

// The toast lives on the stack and is photographed before it goes out of scope. With any language
// other than "en" the sample failure is in Spanish.
Captura aviso(bool es_error) {
    // A sample failure, in the language of the capture.
    const QString fallo =
        obtener_idioma_global() == "en"
            ? QStringLiteral("Could not upload informe.pdf: no space left in Drive.")
            : QStringLiteral("No se pudo subir informe.pdf: sin espacio en Drive.");
    NotificacionFlotante toast(es_error ? fallo : _t("toast_segundo_plano"), es_error,
                               _t("app_nombre"));
    return {fotografiar(&toast), {}};
}

}  // namespace

void pantallas_ventana(std::vector<Pantalla>& pantallas) {
    const char* const nombres[] = {"pestana_inicio",   "pestana_explorador", "pestana_programacion",
                                   "pestana_progreso", "pestana_consola",    "pestana_ajustes"};
    // The index picks both the name and the tab, so the order of nombres must follow the order of
    // the tabs.
    for (int i = 0; i < 6; ++i) {
        if (i == 4) {
            pantallas.push_back({QString::fromLatin1(nombres[i]), consola_con_registro});
            continue;
        }
        // The index is captured by value because the function is stored and outlives this loop.
        pantallas.push_back({QString::fromLatin1(nombres[i]),
                             [i](VentanaPrincipal& v) { return capturar_pestana(v, i); }});
    }
    pantallas.push_back({QStringLiteral("menu_bandeja"), menu_bandeja});
    pantallas.push_back(
        {QStringLiteral("aviso_normal"), [](VentanaPrincipal&) { return aviso(false); }});
    pantallas.push_back(
        {QStringLiteral("aviso_error"), [](VentanaPrincipal&) { return aviso(true); }});
}
