#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "core/cache.h"
#include "core/watcher.h"
#include "services/drive_service.h"
#include "ui/components/account_badge.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/icons.h"
#include "ui/registro_hilos.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_explorador_drive.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_logs.h"
#include "ui/tabs/tab_programacion.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/i18n.h"

VentanaPrincipal::VentanaPrincipal(const QString& ruta_inicial, bool iniciar_oculto,
                                   QWidget* parent)
    : QMainWindow(parent), ruta_inicial_(ruta_inicial), iniciar_oculto_(iniciar_oculto) {
    ruta_datos = _obtener_ruta_datos();
    const QDir dir(ruta_datos);
    ruta_credenciales = dir.filePath(QStringLiteral("credentials.json"));
    ruta_token = dir.filePath(QStringLiteral("token.pickle"));
    ruta_cache = dir.filePath(QStringLiteral("sync_cache.json"));
    ruta_carpetas = dir.filePath(QStringLiteral("sync_folders.json"));
    archivo_config = dir.filePath(QStringLiteral("config_sync.json"));
    gestor_cache =
        std::make_unique<GestorCache>(ruta_cache.toStdString(), ruta_carpetas.toStdString());
    servicio_drive = std::make_unique<ServicioGoogleDrive>(ruta_credenciales.toStdString(),
                                                           ruta_token.toStdString());
    hilos_ventana = new RegistroHilos(this);
    controlador_observador =
        std::make_unique<ControladorObservador>([this](const std::string& ruta) {
            Q_EMIT senal_archivo_modificado(QString::fromStdString(ruta));
        });
    timer_debounce = new QTimer(this);
    timer_debounce->setSingleShot(true);
    timer_debounce->setInterval(1500);
    connect(timer_debounce, &QTimer::timeout, this, &VentanaPrincipal::procesar_cola_quirurgica);
    connect(this, &VentanaPrincipal::senal_archivo_modificado, this,
            &VentanaPrincipal::encolar_cambio_tiempo_real, Qt::QueuedConnection);
    setWindowTitle(QStringLiteral("VelmoLark Enterprise"));
    // Folders dropped outside the Home tab reach the window's own handler.
    setAcceptDrops(true);
    initUI();
    init_system_tray();
    cargar_configuracion();
}

VentanaPrincipal::~VentanaPrincipal() {
    if (controlador_observador) {
        controlador_observador->detener_monitoreo();
    }
    hilos_ventana->detener_todos(2000);
}

void VentanaPrincipal::initUI() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    chip_cuenta = new ChipEstadoCuenta(central);
    layout->addWidget(chip_cuenta);
    tabs = new QTabWidget(central);
    tab_inicio = new TabInicio(this);
    tab_explorador = new TabExploradorDrive(this);
    tab_programacion = new TabProgramacion(this);
    tab_progreso = new TabProgreso(this);
    tab_logs = new TabLogs(this);
    tab_ajustes = new TabAjustes(this);
    tabs->addTab(tab_inicio, _t("tab_inicio"));
    tabs->addTab(tab_explorador, _t("tab_explorador"));
    tabs->addTab(tab_programacion, _t("tab_automatizacion"));
    tabs->addTab(tab_progreso, _t("tab_actividad"));
    tabs->addTab(tab_logs, _t("tab_consola"));
    tabs->addTab(tab_ajustes, _t("tab_ajustes"));
    layout->addWidget(tabs);
    setCentralWidget(central);
    resize(1080, 780);
}

void VentanaPrincipal::init_system_tray() {}

bool VentanaPrincipal::sincronizacion_activa() const {
    return sincronizacion_en_curso_;
}

void VentanaPrincipal::actualizar_iconos_tabs(int) {}

void VentanaPrincipal::toggle_maximize() {
    isMaximized() ? showNormal() : showMaximized();
}

void VentanaPrincipal::_restaurar_al_frente() {
    showNormal();
    raise();
    activateWindow();
}

void VentanaPrincipal::_al_activar_tray(QSystemTrayIcon::ActivationReason) {}

void VentanaPrincipal::minimize_to_tray() {
    showMinimized();
}

void VentanaPrincipal::mostrar_toast(const QString& mensaje, bool es_error) {
    if (tab_ajustes != nullptr && tab_ajustes->check_notificaciones->isChecked()) {
        mostrar_notificacion_flotante(mensaje, es_error, QStringLiteral("Brookvale Enterprise"),
                                      this);
    }
}

void VentanaPrincipal::log(const QString& mensaje) {
    std::fprintf(stdout, "%s\n", mensaje.toUtf8().constData());
    std::fflush(stdout);
    if (tab_logs != nullptr) {
        tab_logs->agregar_log(mensaje);
    }
}

void VentanaPrincipal::salir_aplicacion() {
    QApplication::quit();
}

void VentanaPrincipal::cambiar_idioma(const QString&) {}

void VentanaPrincipal::refrescar_textos_idioma() {}

void VentanaPrincipal::cambiar_tema(const QString& preferencia, bool) {
    preferencia_tema = preferencia;
}

void VentanaPrincipal::_verificar_cambio_tema_so() {}

void VentanaPrincipal::aplicar_tema_interfaz(const QString&) {}

void VentanaPrincipal::abrir_logs_diagnostico() {
    tabs->setCurrentIndex(4);
}

void VentanaPrincipal::mousePressEvent(QMouseEvent* event) {
    QMainWindow::mousePressEvent(event);
}

void VentanaPrincipal::mouseMoveEvent(QMouseEvent* event) {
    QMainWindow::mouseMoveEvent(event);
}

void VentanaPrincipal::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}
