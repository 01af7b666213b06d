#include "ui/components/dialogo_webdav.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "core/auth_multinube.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/navegador_sistema.h"
#include "services/proveedores/proveedor_webdav.h"
#include "ui/caja_mensaje.h"
#include "ui/components/piezas_dialogo_cuenta.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"

namespace {

QLabel* etiqueta_campo(const QString& texto, QWidget* padre) {
    auto* etiqueta = new QLabel(texto, padre);
    etiqueta->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600;"));
    return etiqueta;
}

QLineEdit* campo(const QString& marcador, QWidget* padre) {
    auto* entrada = new QLineEdit(padre);
    entrada->setFixedHeight(34);
    entrada->setPlaceholderText(marcador);
    entrada->setStyleSheet(input_style());
    return entrada;
}

}  // namespace

bool es_http_sin_cifrar(const QString& url) {
    const QUrl direccion(url);
    if (direccion.scheme().toLower() != QLatin1String("http")) {
        return false;
    }
    const QString anfitrion = direccion.host().toLower();
    if (anfitrion == QLatin1String("localhost") ||
        anfitrion.endsWith(QLatin1String(".localhost"))) {
        return false;
    }
    const QHostAddress ip(anfitrion);
    return ip.isNull() || !ip.isLoopback();
}

DialogoConfiguracionWebDAV::DialogoConfiguracionWebDAV(QWidget* parent, RegistroHilos* registro)
    : QDialog(parent), registro_(registro) {
    preparar_dialogo_cuenta(this, QStringLiteral("Configurar Servidor WebDAV / Nextcloud"), 500,
                            390, QStringLiteral("#ffffff"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    agregar_cabecera_cuenta(layout, this, Iconos::webdav(22, QStringLiteral("#0082c9")), 22,
                            QStringLiteral("Conectar Servidor WebDAV / Nextcloud"), 14);
    layout->addWidget(crear_descripcion_cuenta(
        QStringLiteral(
            "Ingresa los datos de acceso de tu servidor WebDAV, Nextcloud o NAS privado:"),
        this));

    layout->addWidget(etiqueta_campo(QStringLiteral("URL del Servidor WebDAV:"), this));
    input_url = campo(QStringLiteral("https://nube.ejemplo.com/remote.php/webdav/"), this);
    layout->addWidget(input_url);
    layout->addWidget(etiqueta_campo(QStringLiteral("Usuario o Correo:"), this));
    input_usuario = campo(QStringLiteral("ej. admin o ana@ejemplo.com"), this);
    layout->addWidget(input_usuario);
    layout->addWidget(etiqueta_campo(QStringLiteral("Contraseña o App Password:"), this));
    input_contrasena = campo(QStringLiteral("Introduce tu contraseña o token de aplicación"), this);
    input_contrasena->setEchoMode(QLineEdit::Password);
    layout->addWidget(input_contrasena);

    lbl_estado = new QLabel(this);
    lbl_estado->setTextFormat(Qt::PlainText);
    lbl_estado->setWordWrap(true);
    lbl_estado->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 9));
    lbl_estado->setStyleSheet(QStringLiteral("color: #38bdf8; background: transparent;"));
    layout->addWidget(lbl_estado);
    layout->addStretch();

    auto* botones = new QHBoxLayout();
    botones->addStretch();
    btn_cancelar = crear_boton_cuenta(QStringLiteral("Cancelar"), boton_secundario_style(), this);
    const QIcon icono_check = Iconos::check(14, QStringLiteral("#ffffff"));
    btn_guardar = crear_boton_cuenta(QStringLiteral(" Probar y Conectar"), boton_llamativo_style(),
                                     this, 34, &icono_check);
    btn_guardar->setDefault(true);
    botones->addWidget(btn_cancelar);
    botones->addWidget(btn_guardar);
    layout->addLayout(botones);

    // What is stored shows as it is (the password masked).
    try {
        if (auto webdav = std::dynamic_pointer_cast<ProveedorWebDAV>(
                GestorProveedores::obtener_instancia().obtener_proveedor("webdav"))) {
            const ProveedorWebDAV::Conexion guardada = webdav->conexion();
            if (!guardada.url_servidor.empty()) {
                input_url->setText(QString::fromStdString(guardada.url_servidor));
            }
            if (!guardada.usuario.empty()) {
                input_usuario->setText(QString::fromStdString(guardada.usuario));
            }
            if (!guardada.contrasena.empty()) {
                input_contrasena->setText(QString::fromStdString(guardada.contrasena));
            }
        }
    } catch (const std::exception&) {
        // An empty form is still a form.
    }

    connect(btn_cancelar, &QPushButton::clicked, this, &DialogoConfiguracionWebDAV::reject);
    connect(btn_guardar, &QPushButton::clicked, this,
            &DialogoConfiguracionWebDAV::probar_y_guardar);
}

void DialogoConfiguracionWebDAV::probar_y_guardar() {
    const QString url = input_url->text().trimmed();
    const QString usuario = input_usuario->text().trimmed();
    const QString contrasena = input_contrasena->text().trimmed();
    if (url.isEmpty() || usuario.isEmpty() || contrasena.isEmpty()) {
        mostrar_caja_mensaje(
            this, QMessageBox::Warning, QStringLiteral("Campos Requeridos"),
            QStringLiteral("Por favor completa la URL, usuario y contraseña del servidor."));
        return;
    }
    if (!es_direccion_web(url.toStdString())) {
        mostrar_caja_mensaje(this, QMessageBox::Warning, QStringLiteral("URL no válida"),
                             QStringLiteral("La URL del servidor WebDAV debe empezar por "
                                            "https:// (o http://) e incluir el nombre del "
                                            "servidor."));
        return;
    }
    if (es_http_sin_cifrar(url) &&
        mostrar_caja_mensaje(this, QMessageBox::Warning, QStringLiteral("Conexión sin cifrar"),
                             QStringLiteral("La dirección usa http:// sin cifrar: tu usuario y "
                                            "tu contraseña viajarán por la red sin protección y "
                                            "cualquiera en el camino podría leerlos.\n\nUsa "
                                            "https:// si tu servidor lo admite. ¿Deseas "
                                            "continuar de todos modos?"),
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes) {
        return;
    }

    btn_guardar->setEnabled(false);
    lbl_estado->setText(QStringLiteral("Verificando credenciales con el servidor..."));
    auto* hilo = new HiloVerificacionWebDAV(url, usuario, contrasena, QStringLiteral("webdav"));
    connect(hilo, &HiloVerificacionWebDAV::progreso, lbl_estado, &QLabel::setText);
    connect(hilo, &HiloVerificacionWebDAV::exito, this,
            &DialogoConfiguracionWebDAV::on_exito_verificacion);
    connect(hilo, &HiloVerificacionWebDAV::error, this,
            &DialogoConfiguracionWebDAV::on_error_verificacion);
    adoptar_hilo(registro_, hilo);
    hilo_verificacion = hilo;
    hilo->start();
}

void DialogoConfiguracionWebDAV::on_exito_verificacion(const QVariantMap& perfil) {
    btn_guardar->setEnabled(true);
    datos_guardados = true;
    mostrar_caja_mensaje(this, QMessageBox::Information, QStringLiteral("Conexión Exitosa"),
                         QStringLiteral("Se ha verificado la conexión con éxito.\nServidor: ") +
                             input_url->text().trimmed() + QStringLiteral("\nUsuario: ") +
                             perfil.value(QStringLiteral("nombre")).toString());
    accept();
}

void DialogoConfiguracionWebDAV::on_error_verificacion(const QString& mensaje) {
    btn_guardar->setEnabled(true);
    lbl_estado->clear();
    mostrar_caja_mensaje(this, QMessageBox::Critical, QStringLiteral("Error de Conexión"),
                         QStringLiteral("No se pudo conectar al servidor WebDAV:\n") + mensaje);
}

void DialogoConfiguracionWebDAV::reject() {
    // The test goes on in the registry; what it reports is no longer this
    // dialog's to show.
    if (hilo_verificacion) {
        hilo_verificacion->disconnect(this);
        hilo_verificacion->disconnect(lbl_estado);
    }
    QDialog::reject();
}
