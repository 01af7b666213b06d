// The Drive explorer (the root, a sub-folder, a filtered listing), the cloud
// accounts dialog (nothing connected, every service connected) and the three
// connection dialogs.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>
#include <string>

#include "herramientas/capturas.h"
#include "services/drive_service.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_dropbox.h"
#include "services/proveedores/proveedor_onedrive.h"
#include "services/proveedores/proveedor_webdav.h"
#include "ui/components/aviso_conectado.h"
#include "ui/components/dialogo_codigo_onedrive.h"
#include "ui/components/dialogo_cuentas.h"
#include "ui/components/dialogo_dropbox.h"
#include "ui/components/dialogo_webdav.h"
#include "ui/main_window.h"
#include "ui/tabs/tab_explorador_drive.h"
#include "utils/i18n.h"

namespace {

// Sample accounts for the "every service connected" picture. The tool has no
// Microsoft, Dropbox or WebDAV server to ask, so these answer from memory;
// everything else about them is the real provider.
template <typename Base>
class CuentaDeMuestra : public Base {
  public:
    // The path goes to the real provider's constructor, which runs before perfil_ is set, so the
    // base must not count on the profile while it is being built.
    CuentaDeMuestra(std::string ruta, nlohmann::json perfil)
        : Base(std::move(ruta)), perfil_(std::move(perfil)) {}
    // Reports a connection without asking the base class, so no stored credentials are needed for
    // the account to count as connected.
    bool esta_autenticado() override { return true; }
    nlohmann::json obtener_perfil_usuario() override { return perfil_; }

  private:
    nlohmann::json perfil_;
};

// Only composes a path and creates nothing on disk: "dropbox" gives velmolark-capturas-dropbox
// inside the system's temporary folder. Each sample gets a path of its own, apart from whatever
// the default-constructed providers use.
std::string ruta_muestra(const char* nombre) {
    return QDir::temp().filePath(QStringLiteral("velmolark-capturas-%1").arg(nombre)).toStdString();
}

// The registry's providers as a fresh start finds them (nothing stored).
void proveedores_reales() {
    // These are the same three keys proveedores_de_muestra registers. A service added there has to
    // be added here as well, or its sample would stay in the registry after the picture.
    GestorProveedores& registro = GestorProveedores::obtener_instancia();
    registro.registrar_instancia("onedrive", std::make_shared<ProveedorOneDrive>());
    registro.registrar_instancia("dropbox", std::make_shared<ProveedorDropbox>());
    registro.registrar_instancia("webdav", std::make_shared<ProveedorWebDAV>());
}

void proveedores_de_muestra() {
    GestorProveedores& registro = GestorProveedores::obtener_instancia();
    // The usage is 2.25 GiB of 1 TiB, about 0.2 %, which shows a nearly empty account. Both
    // figures exceed a 32-bit int, hence the LL suffix.
    registro.registrar_instancia(
        "onedrive", std::make_shared<CuentaDeMuestra<ProveedorOneDrive>>(
                        ruta_muestra("onedrive"), nlohmann::json{{"nombre", "Ana Pérez"},
                                                                 {"correo", "ana@contoso.example"},
                                                                 {"uso_bytes", 2415919104LL},
                                                                 {"limite_bytes", 1099511627776LL},
                                                                 {"autenticado", true}}));
    // 700 MiB of 2 GiB, about 34 %, so this card differs visibly from the OneDrive one.
    registro.registrar_instancia(
        "dropbox", std::make_shared<CuentaDeMuestra<ProveedorDropbox>>(
                       ruta_muestra("dropbox"), nlohmann::json{{"nombre", "Lucía Gómez"},
                                                               {"correo", "lucia@example.com"},
                                                               {"uso_bytes", 734003200LL},
                                                               {"limite_bytes", 2147483648LL},
                                                               {"autenticado", true}}));
    // A server that reports no quota: the card names the account only.
    registro.registrar_instancia(
        "webdav", std::make_shared<CuentaDeMuestra<ProveedorWebDAV>>(
                      ruta_muestra("webdav"), nlohmann::json{{"nombre", "admin"},
                                                             {"correo", "admin@nube.ejemplo.com"},
                                                             {"uso_bytes", 0},
                                                             {"limite_bytes", 0},
                                                             {"autenticado", true}}));
}

// Looks down the first column for an exact, case-sensitive name and returns the first match, or
// null when no row has it. The table owns the item, so the pointer must not be kept across a new
// listing.
QTableWidgetItem* fila_llamada(TabExploradorDrive& tab, const QString& nombre) {
    for (int fila = 0; fila < tab.tabla->rowCount(); ++fila) {
        QTableWidgetItem* item = tab.tabla->item(fila, 0);
        // A cell that was never filled gives a null item. Trimming lets the name match even if the
        // table pads its text.
        if (item != nullptr && item->text().trimmed() == nombre) {
            return item;
        }
    }
    return nullptr;
}

// Signed in to the demo Drive, the connected notice out of the way.
bool con_sesion(VentanaPrincipal& ventana) {
    // An existing session is reused; the sign-in runs only without one, and false means it did not
    // complete in time.
    if (!ventana.drive()->esta_autenticado() && !iniciar_sesion_demo(ventana)) {
        return false;
    }
    // Closing hides the notices at once, but deleteLater only queues their destruction.
    // cerrar_sesion_demo later flushes that queue.
    for (VentanaAvisoConectado* aviso : ventana.findChildren<VentanaAvisoConectado*>()) {
        aviso->close();
        aviso->deleteLater();
    }
    return true;
}

// The explorer at the root of the demo Drive, freshly listed.
TabExploradorDrive& explorador_en_raiz(VentanaPrincipal& ventana) {
    TabExploradorDrive& tab = *ventana.pestana_explorador();
    // The root is the single entry left in the history, so a tab two levels down, with three
    // entries, climbs twice. Each climb is waited for before the size is tested again.
    while (tab.historial_ruta.size() > 1) {
        tab.subir_nivel();
        esperar_hilos(ventana, 10000);
    }
    // Text left in the filter would narrow the listing about to be photographed.
    tab.input_filtro->clear();
    ventana.pestanas()->setCurrentIndex(1);
    // Without an account the tab stays as the lock left it.
    if (ventana.drive()->esta_autenticado()) {
        tab.cargar_contenido();
        esperar_hilos(ventana, 10000);
    }
    return tab;
}

Captura explorador_raiz(VentanaPrincipal& ventana) {
    con_sesion(ventana);
    explorador_en_raiz(ventana);
    Captura captura = capturar_pestana(ventana, 1);
    cerrar_sesion_demo(ventana);
    return captura;
}

Captura explorador_subcarpeta(VentanaPrincipal& ventana) {
    con_sesion(ventana);
    TabExploradorDrive& tab = explorador_en_raiz(ventana);
    // If the folder is not listed, the step is skipped and the picture shows the root instead.
    if (QTableWidgetItem* item = fila_llamada(tab, QStringLiteral("Proyectos"))) {
        tab.on_item_doble_clic(item);
        esperar_hilos(ventana, 10000);
    }
    Captura captura = capturar_pestana(ventana, 1);
    cerrar_sesion_demo(ventana);
    return captura;
}

Captura explorador_filtrado(VentanaPrincipal& ventana) {
    con_sesion(ventana);
    TabExploradorDrive& tab = explorador_en_raiz(ventana);
    // Typed only now because explorador_en_raiz empties the field before it loads the listing.
    tab.input_filtro->setText(QStringLiteral("fo"));
    Captura captura = capturar_pestana(ventana, 1);
    tab.input_filtro->clear();
    cerrar_sesion_demo(ventana);
    return captura;
}

// The providers are registered before the dialog is built, so it finds the intended set from the
// start. With todas false, any open Drive session is closed first, so that nothing appears
// connected.
Captura cuentas(VentanaPrincipal& ventana, bool todas) {
    if (todas) {
        con_sesion(ventana);
        proveedores_de_muestra();
    } else {
        if (ventana.drive()->esta_autenticado()) {
            cerrar_sesion_demo(ventana);
        }
        proveedores_reales();
    }
    Captura captura;
    {
        // The inner block destroys the dialog before the registry is given other providers below.
        DialogoGestionCuentas dialogo(&ventana, ventana.registro_hilos());
        dialogo.show();
        // The profiles are read on threads; the picture waits for them.
        esperar_hilos(ventana, 10000);
        captura = {fotografiar(&dialogo), {}};
        dialogo.reject();
    }
    proveedores_reales();
    if (todas) {
        cerrar_sesion_demo(ventana);
    }
    return captura;
}

Captura webdav(VentanaPrincipal& ventana) {
    DialogoConfiguracionWebDAV dialogo(&ventana, ventana.registro_hilos());
    dialogo.input_url->setText(QStringLiteral("https://nube.ejemplo.com/remote.php/webdav/"));
    dialogo.input_usuario->setText(QStringLiteral("admin"));
    dialogo.input_contrasena->setText(QStringLiteral("contraseña de ejemplo"));
    // The status is written by hand: no connection is attempted, and the picture shows the dialog
    // as if midway through a check.
    dialogo.lbl_estado->setText(_t("webdav_verificando"));
    return {fotografiar(&dialogo), {}};
}

Captura codigo_onedrive(VentanaPrincipal& ventana) {
    DialogoCodigoOneDrive dialogo(QStringLiteral("https://microsoft.com/devicelogin"),
                                  QStringLiteral("F7KQ-2WXN"), &ventana);
    return {fotografiar(&dialogo), {}};
}

Captura dropbox(VentanaPrincipal& ventana) {
    DialogoConexionDropbox dialogo(&ventana, ventana.registro_hilos());
    return {fotografiar(&dialogo), {}};
}

}  // namespace

// Functions that take just the window are stored directly; cuentas needs a lambda to fix its flag.
// Screens that sign in do so themselves, so none is marked solo_con_cuenta.
void pantallas_explorador_cuentas(std::vector<Pantalla>& pantallas) {
    pantallas.push_back({QStringLiteral("explorador_raiz"), explorador_raiz});
    pantallas.push_back({QStringLiteral("explorador_subcarpeta"), explorador_subcarpeta});
    pantallas.push_back({QStringLiteral("explorador_filtrado"), explorador_filtrado});
    pantallas.push_back({QStringLiteral("cuentas_sin_conexion"),
                         [](VentanaPrincipal& v) { return cuentas(v, false); }});
    pantallas.push_back({QStringLiteral("cuentas_todas_conectadas"),
                         [](VentanaPrincipal& v) { return cuentas(v, true); }});
    pantallas.push_back({QStringLiteral("conexion_webdav"), webdav});
    pantallas.push_back({QStringLiteral("conexion_onedrive_codigo"), codigo_onedrive});
    pantallas.push_back({QStringLiteral("conexion_dropbox"), dropbox});
}
