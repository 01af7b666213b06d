/*
 * Builds and runs the main window: frameless frame, tabs, tray icon, theme, language and orderly
 * exit. The constructor sets up the data objects, the run controller, the theme, the widgets and
 * the saved settings in that order, since later steps use earlier ones. After that the tabs, the
 * tray and the controller reach the window through signals, and the theme probe runs on a thread
 * of its own whose answer returns through the event loop. Both the exit and the destructor pass
 * through finalizar_hilos(), and once it has raised hilos_finalizados_, late toasts and probe
 * answers are no longer shown.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/bloqueo_datos.h"
#include "core/cache.h"
#include "core/cola_tiempo_real.h"
#include "core/configuracion.h"
#include "core/controlador_ejecucion.h"
#include "core/engine.h"
#include "core/watcher.h"
#include "services/drive_service.h"
#include "services/proveedores/gestor_proveedores.h"
#include "services/proveedores/proveedor_google.h"
#include "ui/background_widget.h"
#include "ui/components/chip_estado_cuenta.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_explorador_drive.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_logs.h"
#include "ui/tabs/tab_programacion.h"
#include "ui/tabs/tab_progreso.h"
#include "ui/traducciones_qt.h"
#include "utils/i18n.h"
#include "utils/tema_sistema.h"
#include "utils/windows.h"

namespace {

// Fits a 1366 x 768 screen once a panel has taken its share.
constexpr int ANCHO_MINIMO = 1060;
constexpr int ALTO_MINIMO = 680;
// The preferred size; initUI() reduces it to the free area of the screen, but never below the
// minimum.
constexpr int ANCHO_INICIAL = 1080;
constexpr int ALTO_INICIAL = 780;
// Width of the band along the frameless border that resizes the window.
constexpr int BANDA_BORDE = 6;
// How long the constructor waits for the system theme before building.
constexpr int ESPERA_SONDA_INICIAL_MS = 300;

// The replacement test lives in a static inside the function, so it is shared by the whole
// process. While it is empty, bandeja_disponible() asks the system.
std::function<bool()>& deteccion_bandeja() {
    static std::function<bool()> deteccion;
    return deteccion;
}

std::function<std::string()>& sonda_tema() {
    static std::function<std::string()> sonda;
    return sonda;
}

// Returns a copy, so a probe already running on its thread is not disturbed when another one is
// installed meanwhile.
std::function<std::string()> sonda_tema_vigente() {
    if (sonda_tema()) {
        return sonda_tema();
    }
    return [] { return obtener_tema_efectivo("sistema"); };
}

// Whatever is not exactly "oscuro" counts as light, an empty or unknown answer included.
QString normalizar_tema(const std::string& efectivo) {
    return efectivo == "oscuro" ? QStringLiteral("oscuro") : QStringLiteral("claro");
}

// A one-shot start-up step as a named child timer, so that it dies with the
// window and can be found (and fired early) by tests.
void una_vez(QObject* dueno, const char* nombre, int espera_ms, std::function<void()> accion) {
    auto* timer = new QTimer(dueno);
    timer->setObjectName(QLatin1String(nombre));
    timer->setSingleShot(true);
    timer->setInterval(espera_ms);
    QObject::connect(timer, &QTimer::timeout, dueno, [timer, accion = std::move(accion)] {
        // Requested before the action runs, so the timer goes away even if the action throws.
        // Deletion waits for the event loop, which keeps this lambda and its captured action alive
        // during the call.
        timer->deleteLater();
        accion();
    });
    timer->start();
}

// Replaces each {key} of the active palette by its value; a marker without an entry stays in the
// text. The braces of the style sheet survive because they do not enclose a bare key. The colours
// are those of the moment of the call, so a theme change needs the text built again.
QString rellenar_paleta(QString plantilla) {
    const Paleta& paleta = obtener_paleta_activa();
    for (auto it = paleta.begin(); it != paleta.end(); ++it) {
        plantilla.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    plantilla.replace(QStringLiteral("{fuentes}"), PILA_FUENTES);
    return plantilla;
}

QString estilo_barra_titulo() {
    return rellenar_paleta(
        QStringLiteral("#BarraTitulo { background-color: {superficie_base}; "
                       "border-bottom: 1px solid {borde_sutil}; border-top-left-radius: 10px; "
                       "border-top-right-radius: 10px; }"));
}

QString estilo_boton_ventana() {
    const bool oscuro = es_tema_oscuro();
    // The palette is filled in first and the hover pair last: %1 and %2 pass through
    // rellenar_paleta() untouched and then take the colours for a dark or a light theme.
    return rellenar_paleta(
               QStringLiteral("QPushButton { background: transparent; color: {texto_secundario}; "
                              "border: none; font-size: 13px; border-radius: 4px; }"
                              "QPushButton:hover { background: %1; color: %2; }"))
        .arg(oscuro ? QStringLiteral("rgba(255, 255, 255, 0.08)")
                    : QStringLiteral("rgba(0, 0, 0, 0.06)"),
             oscuro ? QStringLiteral("#ffffff") : QStringLiteral("#0f172a"));
}

QString estilo_boton_cerrar() {
    return rellenar_paleta(QStringLiteral(
        "QPushButton { background: transparent; color: {texto_secundario}; border: none; "
        "font-size: 13px; border-radius: 4px; }"
        "QPushButton:hover { background: #ef4444; color: #ffffff; }"));
}

QString estilo_pestanas() {
    return rellenar_paleta(QStringLiteral(
        "QTabWidget::pane { border: none; background: transparent; }"
        "QTabWidget::tab-bar { left: 14px; }"
        "QTabBar { background: transparent; border: none; qproperty-drawBase: 0; }"
        "QTabBar::tab { background: transparent; color: {texto_secundario}; padding: 8px 14px; "
        "margin: 2px 2px; border-radius: 6px; font-family: {fuentes}; font-size: 13px; "
        "font-weight: 600; border: 1px solid transparent; }"
        "QTabBar::tab:selected { background: {superficie_base}; color: {texto_primario}; "
        "border: 1px solid {borde_sutil}; border-bottom: 2px solid {azul_accion}; }"
        "QTabBar::tab:hover:!selected { background: {superficie_elevada}; "
        "color: {texto_primario}; }"
        "QTabBar::scroller { width: 26px; background: transparent; }"
        "QTabBar QToolButton { background: {superficie_base}; color: {texto_secundario}; "
        "border: 1px solid {borde_sutil}; border-radius: 4px; margin: 2px 1px; padding: 1px; }"
        "QTabBar QToolButton:hover { background: {superficie_elevada}; color: {texto_primario}; "
        "border: 1px solid {azul_accion}; }"
        "QTabBar QToolButton:pressed { background: {superficie_elevada}; }"));
}

// Fixed dark colours without palette markers: the menu receives this text once, in
// init_system_tray(), and aplicar_estilos_marco() does not touch it.
const char* const ESTILO_MENU_BANDEJA =
    "QMenu { background-color: #202024; color: #f8fafc; "
    "border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 8px; }"
    "QMenu::item { padding: 8px 24px; font-family: 'Segoe UI'; font-size: 12px; }"
    "QMenu::item:selected { background-color: #7085DE; color: #ffffff; }"
    "QMenu::item:disabled { color: #64748b; }"
    "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 0.08); margin: 4px 8px; }";

// Expects at least one edge, since an empty set would fall through to the vertical cursor.
// Opposite corners lie on the same diagonal and share a shape: left with top and right with bottom
// give SizeFDiagCursor. Corners are tested first, because a corner also satisfies the single-edge
// tests below.
Qt::CursorShape cursor_para(Qt::Edges bordes) {
    const bool izquierda = bordes.testFlag(Qt::LeftEdge);
    const bool derecha = bordes.testFlag(Qt::RightEdge);
    const bool arriba = bordes.testFlag(Qt::TopEdge);
    const bool abajo = bordes.testFlag(Qt::BottomEdge);
    if ((izquierda && arriba) || (derecha && abajo)) {
        return Qt::SizeFDiagCursor;
    }
    if ((derecha && arriba) || (izquierda && abajo)) {
        return Qt::SizeBDiagCursor;
    }
    if (izquierda || derecha) {
        return Qt::SizeHorCursor;
    }
    return Qt::SizeVerCursor;
}

}  // namespace

// Takes effect at the next question, as the answer is not stored. An empty function gives the
// decision back to the system.
void VentanaPrincipal::establecer_deteccion_bandeja(std::function<bool()> deteccion) {
    deteccion_bandeja() = std::move(deteccion);
}

// To reach the first probe it must be called before the window is constructed; later probes take
// the function in force when they start.
void VentanaPrincipal::establecer_sonda_tema_sistema(std::function<std::string()> sonda) {
    sonda_tema() = std::move(sonda);
}

// initUI() hands servicio_drive and hilos_ventana to the explorer tab, and the tray menu asks the
// service whether a session exists, so these objects must be ready before the widgets. Lines
// logged up to that point wait in registro_previo_.
VentanaPrincipal::VentanaPrincipal(const QString& ruta_inicial, bool iniciar_oculto,
                                   QWidget* parent)
    : QMainWindow(parent), ruta_inicial_(ruta_inicial), iniciar_oculto_(iniciar_oculto) {
    ruta_datos = _obtener_ruta_datos();
    const ArchivosDatos archivos{ruta_datos.toStdString()};
    archivo_config = QString::fromStdString(archivos.configuracion());
    // Taken before the cache is read, so what is read is what the last
    // holder saved.
    auto bloqueo = std::make_unique<BloqueoDirectorioDatos>(archivos.directorio);
    // With a wait of zero the lock is tried without delay. A refusal does not stop the start: the
    // reason is logged, the lock is dropped and the controller later adopts a null pointer.
    if (!bloqueo->adquirir(std::chrono::milliseconds(0))) {
        log(_t("consola_datos", {{"detalle", bloqueo->mensaje_rechazo()}}));
        bloqueo.reset();
    }
    gestor_cache = std::make_unique<GestorCache>(archivos.cache(), archivos.carpetas());
    servicio_drive =
        std::make_shared<ServicioGoogleDrive>(archivos.credenciales(), archivos.token());
    try {
        // A failed registration is logged and the start goes on; the window and the explorer tab
        // use servicio_drive directly, not through this registry.
        GestorProveedores::obtener_instancia().registrar_instancia(
            "google_drive", std::make_shared<ProveedorGoogleDrive>(servicio_drive));
    } catch (const std::exception& error) {
        log(_t("consola_proveedor_fallido", {{"detalle", error.what()}}));
    }

    hilos_ventana = new RegistroHilos(this);
    // The callback only emits a signal. The queued connection made below carries the path to
    // encolar_cambio_tiempo_real() on the window's thread, whichever thread reported the change.
    controlador_observador =
        std::make_unique<ControladorObservador>([this](const std::string& ruta) {
            Q_EMIT senal_archivo_modificado(QString::fromStdString(ruta));
        });
    ControladorEjecucion::Opciones opciones_ejecucion;
    opciones_ejecucion.directorio_datos = archivos.directorio;
    // Plain pointers to objects the window holds. The controller is a child object and is deleted
    // after the window's own members, so finalizar_hilos() calls terminar() on it while the
    // service and the cache still exist.
    opciones_ejecucion.servicio = servicio_drive.get();
    opciones_ejecucion.cache = gestor_cache.get();
    opciones_ejecucion.conservar_bloqueo = true;
    controlador_ = new ControladorEjecucion(opciones_ejecucion, this);
    controlador_->adoptar_bloqueo(std::move(bloqueo));
    // Functions instead of copies: each call reads the settings and folders as they are then, so a
    // later change needs no second call here.
    controlador_->establecer_ajustes([this] { return ajustes_de_ejecucion(ajustes_config); });
    controlador_->establecer_carpetas([this] { return carpetas_config; });
    connect(controlador_, &ControladorEjecucion::ejecucion_creada, this,
            &VentanaPrincipal::al_crear_ejecucion);
    connect(controlador_, &ControladorEjecucion::rechazada, this,
            &VentanaPrincipal::al_rechazar_ejecucion);
    connect(controlador_, &ControladorEjecucion::registro, this, &VentanaPrincipal::log);
    connect(controlador_, &ControladorEjecucion::ejecucion_terminada, this,
            &VentanaPrincipal::al_terminar_ejecucion);
    connect(this, &VentanaPrincipal::senal_archivo_modificado, this,
            &VentanaPrincipal::encolar_cambio_tiempo_real, Qt::QueuedConnection);

    // The palette should be right before the first widget exists.
    preferencia_tema = QString::fromStdString(leer_tema_guardado(archivo_config.toStdString()));
    if (preferencia_tema == QLatin1String("sistema")) {
        // The system's answer is waited for only briefly; a slow probe lets
        // the window start light and turn dark when the answer arrives.
        if (auto respuesta = lanzar_sonda_tema(ESPERA_SONDA_INICIAL_MS)) {
            // Taken early so that the first widget gets the right palette. The thread's finished
            // signal still delivers the same answer later, and it changes nothing if that theme is
            // already applied.
            tema_sistema_ = *respuesta;
        }
    }
    establecer_tema(preferencia_tema == QLatin1String("sistema") ? tema_sistema_
                                                                 : preferencia_tema);

    setAcceptDrops(true);
    initUI();
    init_system_tray();
    cargar_configuracion();

    // Asks for a probe every 3.5 seconds; _verificar_cambio_tema_so() drops the tick unless the
    // preference is "sistema" and no probe is under way.
    timer_tema_so = new QTimer(this);
    timer_tema_so->setObjectName(QStringLiteral("timer_tema_so"));
    timer_tema_so->setInterval(3500);
    connect(timer_tema_so, &QTimer::timeout, this, &VentanaPrincipal::_verificar_cambio_tema_so);
    timer_tema_so->start();

    try {
        registrar_menu_contextual(true);
    } catch (...) {
        // The window works without the file manager entry.
    }

    // A path given at launch takes the place of the start-up scan, which otherwise needs both
    // saved folders and a signed-in session. These steps are timers, so they run from the event
    // loop, after the constructor has returned.
    if (!ruta_inicial_.isEmpty()) {
        una_vez(this, "timer_entrega_ruta", 600,
                [this] { sincronizar_carpeta_con_destino(ruta_inicial_); });
    } else if (!carpetas_config.empty() && servicio_drive->esta_autenticado()) {
        log(_t("consola_escaneo_arranque"));
        una_vez(this, "timer_sync_arranque", 2500,
                [this] { iniciar_sincronizacion(false, {}, false); });
    }
    if (iniciar_oculto_) {
        una_vez(this, "timer_ocultar_inicio", 100, [this] { ocultar_al_iniciar(); });
    }
    una_vez(this, "timer_actualizaciones", 4000,
            [this] { verificar_actualizaciones_segundo_plano(); });
}

// The override cursor belongs to the application and would outlast the window, so one still in
// force is removed here. If salir_aplicacion() has already stopped the threads, the call below
// only returns the stored result.
VentanaPrincipal::~VentanaPrincipal() {
    if (bordes_cursor_ != Qt::Edges()) {
        QGuiApplication::restoreOverrideCursor();
    }
    finalizar_hilos();
}

// --- Frame ---

void VentanaPrincipal::initUI() {
    // Without the system's frame, this class has to supply the title bar, its buttons, dragging
    // and border resizing itself; the mouse handlers and eventFilter() do the last two.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("VelmoLark Enterprise"));
    setMinimumSize(ANCHO_MINIMO, ALTO_MINIMO);
    if (QScreen* pantalla = QGuiApplication::primaryScreen()) {
        const QRect area = pantalla->availableGeometry();
        // With a free area of 1366 x 768 the width is 1080 and the height 768, and the window
        // starts (1366 - 1080) / 2 = 143 pixels from the area's left side. If the area is smaller
        // than the minimum, the minimum wins and the offset stops at 0, so the top left corner
        // remains in view.
        const int ancho = std::max(ANCHO_MINIMO, std::min(ANCHO_INICIAL, area.width()));
        const int alto = std::max(ALTO_MINIMO, std::min(ALTO_INICIAL, area.height()));
        resize(ancho, alto);
        move(area.left() + std::max(0, (area.width() - ancho) / 2),
             area.top() + std::max(0, (area.height() - alto) / 2));
    } else {
        resize(ANCHO_INICIAL, ALTO_INICIAL);
    }

    fondo = new BackgroundWidget(this);
    auto* capa_fondo = new QVBoxLayout(fondo);
    capa_fondo->setContentsMargins(0, 0, 0, 0);
    contenedor = new QFrame(fondo);
    contenedor->setObjectName(QStringLiteral("ContenedorPrincipal"));
    contenedor->setStyleSheet(
        QStringLiteral("#ContenedorPrincipal { background: transparent; "
                       "border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 10px; }"));
    capa_fondo->addWidget(contenedor);
    auto* capa = new QVBoxLayout(contenedor);
    capa->setContentsMargins(0, 0, 0, 0);
    capa->setSpacing(0);

    barra_titulo = new QWidget(contenedor);
    barra_titulo->setObjectName(QStringLiteral("BarraTitulo"));
    // Makes this plain widget paint the background and border that estilo_barra_titulo() gives it.
    barra_titulo->setAttribute(Qt::WA_StyledBackground);
    barra_titulo->setFixedHeight(50);
    auto* capa_titulo = new QHBoxLayout(barra_titulo);
    capa_titulo->setContentsMargins(20, 0, 12, 0);
    capa_titulo->setSpacing(0);

    // Both labels let presses through to the bar, which moves the window.
    lbl_emblema = new QLabel(barra_titulo);
    lbl_emblema->setFixedSize(26, 26);
    lbl_emblema->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    lbl_emblema->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_nombre_producto = new QLabel(barra_titulo);
    lbl_nombre_producto->setObjectName(QStringLiteral("NombreProducto"));
    lbl_nombre_producto->setTextFormat(Qt::RichText);
    lbl_nombre_producto->setTextInteractionFlags(Qt::NoTextInteraction);
    lbl_nombre_producto->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_nombre_producto->setFont(fuente_interfaz(QStringLiteral("Segoe UI Variable Display"), 13));
    capa_titulo->addWidget(lbl_emblema);
    capa_titulo->addWidget(lbl_nombre_producto);
    capa_titulo->addStretch();

    chip_cuenta = new ChipEstadoCuenta(barra_titulo);
    connect(chip_cuenta, &ChipEstadoCuenta::clic_conectar, this,
            &VentanaPrincipal::mostrar_dialogo_cuentas);
    connect(chip_cuenta, &ChipEstadoCuenta::clic_perfil, this,
            &VentanaPrincipal::mostrar_dialogo_cuentas);
    capa_titulo->addWidget(chip_cuenta);
    capa_titulo->addSpacing(10);

    auto boton_ventana = [this](const QString& texto, const char* nombre) {
        auto* boton = new QPushButton(texto, barra_titulo);
        boton->setObjectName(QLatin1String(nombre));
        boton->setFixedSize(30, 30);
        // A click on a window button leaves the keyboard focus in the field that had it.
        boton->setFocusPolicy(Qt::NoFocus);
        boton->setCursor(Qt::PointingHandCursor);
        return boton;
    };
    btn_minimizar = boton_ventana(QStringLiteral("─"), "BotonMinimizar");
    btn_maximizar = boton_ventana(QStringLiteral("□"), "BotonMaximizar");
    btn_cerrar = boton_ventana(QStringLiteral("✕"), "BotonCerrar");
    connect(btn_minimizar, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(btn_maximizar, &QPushButton::clicked, this, &VentanaPrincipal::toggle_maximize);
    // This button only puts the window away; leaving the program goes through closeEvent() or the
    // tray menu.
    connect(btn_cerrar, &QPushButton::clicked, this, &VentanaPrincipal::minimize_to_tray);
    capa_titulo->addWidget(btn_minimizar);
    capa_titulo->addWidget(btn_maximizar);
    capa_titulo->addWidget(btn_cerrar);
    capa->addWidget(barra_titulo);

    tabs = new QTabWidget(contenedor);
    tabs->setObjectName(QStringLiteral("PestanasPrincipales"));
    tabs->setUsesScrollButtons(false);
    tabs->setDocumentMode(true);
    tabs->setIconSize(QSize(18, 18));
    tab_inicio = new TabInicio(this);
    tab_explorador = new TabExploradorDrive(servicio_drive.get(), hilos_ventana, this);
    tab_programacion = new TabProgramacion(this);
    tab_progreso = new TabProgreso(this);
    tab_logs = new TabLogs(this);
    tab_ajustes = new TabAjustes(this);
    // The order of these calls is a contract: refrescar_textos_pestanas() and
    // pintar_iconos_pestanas() find the text and icon of a tab by its position. Texts start empty
    // and are set further down.
    tabs->addTab(tab_inicio, QString());
    tabs->addTab(tab_explorador, QString());
    tabs->addTab(tab_programacion, QString());
    tabs->addTab(tab_progreso, QString());
    tabs->addTab(tab_logs, QString());
    tabs->addTab(tab_ajustes, QString());
    capa->addWidget(tabs, 1);
    setCentralWidget(fondo);

    // Lines logged before the console existed (the data directory choice).
    for (const QString& linea : std::as_const(registro_previo_)) {
        tab_logs->agregar_log(linea);
    }
    registro_previo_.clear();

    conectar_pestanas_de_ejecucion();
    connect(tab_logs, &TabLogs::aviso, this,
            [this](const QString& texto) { mostrar_toast(texto); });
    connect(tab_explorador, &TabExploradorDrive::aviso, this,
            [this](const QString& texto) { mostrar_toast(texto); });
    connect(tab_explorador, &TabExploradorDrive::vinculacion_pedida, this,
            &VentanaPrincipal::vincular_carpeta_drive);
    connect(tab_ajustes, &TabAjustes::idioma_cambiado, this, &VentanaPrincipal::cambiar_idioma);
    connect(tab_ajustes, &TabAjustes::tema_cambiado, this,
            [this](const QString& preferencia) { cambiar_tema(preferencia); });
    connect(tab_ajustes, &TabAjustes::purgar_cache_solicitado, this,
            &VentanaPrincipal::purgar_cache_local);
    connect(tab_ajustes, &TabAjustes::abrir_logs_solicitado, this,
            &VentanaPrincipal::abrir_logs_diagnostico);
    connect(tab_ajustes, &TabAjustes::limite_ancho_banda_cambiado, this,
            &VentanaPrincipal::aplicar_limite_ancho_banda);
    connect(tab_ajustes, &TabAjustes::gestionar_cuentas_solicitado, this,
            &VentanaPrincipal::mostrar_dialogo_cuentas);
    connect(tab_ajustes, &TabAjustes::ajustes_cambiados, this,
            &VentanaPrincipal::guardar_configuracion);
    connect(tab_ajustes, &TabAjustes::inicio_con_sistema_cambiado, this,
            &VentanaPrincipal::configurar_inicio_windows);
    connect(tab_ajustes, &TabAjustes::perfil_pedido, this,
            &VentanaPrincipal::actualizar_perfil_google);
    connect(tab_ajustes, &TabAjustes::inicio_sesion_pedido, this,
            &VentanaPrincipal::iniciar_autenticacion_google);
    connect(tab_explorador, &TabExploradorDrive::inicio_sesion_pedido, this,
            &VentanaPrincipal::iniciar_autenticacion_google);
    connect(tab_ajustes, &TabAjustes::cierre_sesion_pedido, this,
            &VentanaPrincipal::cerrar_sesion_google);
    connect(tab_ajustes, &TabAjustes::actualizaciones_pedidas, this,
            &VentanaPrincipal::comprobar_actualizaciones_manual);
    connect(tab_programacion, &TabProgramacion::programacion_cambiada, this,
            &VentanaPrincipal::al_cambiar_programacion);

    refrescar_textos_pestanas();
    aplicar_estilos_marco();
    // Adding the first tab already made it current, before this connection existed, so the handler
    // is called once by hand. It needs the explorer and settings tabs, and therefore comes after
    // both were created.
    connect(tabs, &QTabWidget::currentChanged, this, &VentanaPrincipal::actualizar_iconos_tabs);
    actualizar_iconos_tabs(0);

    // The native window exists from now on, so its mouse events (the
    // resizing border) can be watched before the first show.
    createWinId();
    // The filter goes on the same object that eventFilter() compares against; events of other
    // objects are passed to the base class.
    if (QWindow* ventana = windowHandle()) {
        ventana->installEventFilter(this);
    }
}

void VentanaPrincipal::refrescar_textos_pestanas() {
    static const char* const CLAVES[] = {"tab_inicio",    "tab_explorador", "tab_automatizacion",
                                         "tab_actividad", "tab_consola",    "tab_ajustes"};
    // The limit 6 is the length of CLAVES. A tab added beyond it would keep an empty text until
    // the table and the limit grow, and the icon table has the same limit.
    for (int i = 0; i < tabs->count() && i < 6; ++i) {
        tabs->setTabText(i, _t(CLAVES[i]));
    }
}

void VentanaPrincipal::pintar_iconos_pestanas(int index) {
    using Fabrica = QIcon (*)(int, bool, const QString&);
    static const Fabrica ICONOS[] = {&Iconos::home, &Iconos::cloud,       &Iconos::schedule,
                                     &Iconos::sync, &Iconos::description, &Iconos::settings};
    // All the icons are set again at each change, because the tab being left must lose its active
    // colour as well. The size 18 matches the icon size given to the tab widget.
    for (int i = 0; i < tabs->count() && i < 6; ++i) {
        tabs->setTabIcon(i, ICONOS[i](18, i == index, QString()));
    }
}

// These texts and colours are read from the active palette at the moment of the call, so
// establecer_tema() must have run before; otherwise the frame keeps the colours of the previous
// theme.
void VentanaPrincipal::aplicar_estilos_marco() {
    fondo->update();
    barra_titulo->setStyleSheet(estilo_barra_titulo());
    lbl_emblema->setPixmap(Iconos::emblem(26).pixmap(26, 26));
    const QString primario = obtener_paleta_activa().value(QStringLiteral("texto_primario"));
    QColor apagado(primario);
    // HexArgb writes the alpha first: a primary colour #ffffff at 0.85 becomes #d9ffffff.
    apagado.setAlphaF(0.85);
    lbl_nombre_producto->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-family: %2; padding-left: 6px;")
            .arg(primario, PILA_FUENTES));
    const QString nombre = QStringLiteral("VelmoLark");
    // The name is cut after its fifth letter into "Velmo" and "Lark". Only the second half has a
    // fixed colour; the first inherits the label's, which follows the theme.
    lbl_nombre_producto->setText(
        QStringLiteral(
            "<span style=\"font-weight:700;\">%1</span>"
            "<span style=\"color:#7085DE; font-weight:700;\">%2</span> "
            "<span style=\"font-size:11px; font-weight:400; color:%3;\">Enterprise</span>")
            .arg(nombre.left(5), nombre.mid(5), apagado.name(QColor::HexArgb)));
    btn_minimizar->setStyleSheet(estilo_boton_ventana());
    btn_maximizar->setStyleSheet(estilo_boton_ventana());
    btn_cerrar->setStyleSheet(estilo_boton_cerrar());
    tabs->setStyleSheet(estilo_pestanas());
    pintar_iconos_pestanas(tabs->currentIndex());
}

void VentanaPrincipal::init_system_tray() {
    tray = new QSystemTrayIcon(Iconos::tray_icon(), this);
    tray->setToolTip(QStringLiteral("VelmoLark Enterprise"));
    // The tray icon does not take ownership of its context menu, so the window is made its parent.
    menu_tray = new QMenu(this);
    menu_tray->setObjectName(QStringLiteral("MenuBandeja"));
    menu_tray->setStyleSheet(QString::fromLatin1(ESTILO_MENU_BANDEJA));
    accion_tray_abrir = menu_tray->addAction(_t("tray_abrir"));
    connect(accion_tray_abrir, &QAction::triggered, this, &VentanaPrincipal::_restaurar_al_frente);
    accion_tray_sincronizar = menu_tray->addAction(_t("inicio_sincronizar"));
    connect(accion_tray_sincronizar, &QAction::triggered, this,
            [this] { iniciar_sincronizacion(false); });
    // Reflects the session as it stands at start-up; without one the action begins disabled.
    accion_tray_sincronizar->setEnabled(servicio_drive->esta_autenticado());
    menu_tray->addSeparator();
    accion_tray_salir = menu_tray->addAction(_t("tray_salir"));
    connect(accion_tray_salir, &QAction::triggered, this, &VentanaPrincipal::salir_aplicacion);
    tray->setContextMenu(menu_tray);
    connect(tray, &QSystemTrayIcon::activated, this, &VentanaPrincipal::_al_activar_tray);
    // Shown even without a tray: when a panel starts later, the icon joins it.
    tray->show();
}

bool VentanaPrincipal::sincronizacion_activa() const {
    return controlador_->activa();
}

// Asked afresh at each call, so a tray that appears after the start is taken into account the next
// time the window is put away.
bool VentanaPrincipal::bandeja_disponible() const {
    if (deteccion_bandeja()) {
        return deteccion_bandeja()();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Runs at each tab change. The explorer is told whether it is in view, then the page being opened
// is brought up to date: the explorer loads only with a session, the settings page shows the
// account again. For an index without a page, widget() returns null and neither branch applies.
void VentanaPrincipal::actualizar_iconos_tabs(int index) {
    pintar_iconos_pestanas(index);
    QWidget* pagina = tabs->widget(index);
    tab_explorador->establecer_a_la_vista(pagina == tab_explorador);
    if (pagina == tab_explorador && servicio_drive->esta_autenticado()) {
        tab_explorador->cargar_si_vacio();
    } else if (pagina == tab_ajustes) {
        mostrar_cuenta_en_ajustes();
    }
}

void VentanaPrincipal::toggle_maximize() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

void VentanaPrincipal::_restaurar_al_frente() {
    // Only a minimized window goes through showNormal(). One that was hidden is brought back by
    // show() below and keeps its maximized state.
    if (isMinimized()) {
        showNormal();
    }
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
#ifdef _WIN32
    const HWND hwnd = reinterpret_cast<HWND>(winId());
    ShowWindow(hwnd, 9);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
#endif
}

// Other reasons are ignored; a request for the context menu, for instance, must not also bring the
// window forward.
void VentanaPrincipal::_al_activar_tray(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        _restaurar_al_frente();
    }
}

void VentanaPrincipal::minimize_to_tray() {
    if (bandeja_disponible()) {
        hide();
    } else {
        // Without a tray a hidden window could not be brought back.
        showMinimized();
    }
    mostrar_toast(_t("toast_segundo_plano"));
}

// Makes the same choice as minimize_to_tray() but without the notice, as here the start itself was
// asked to be hidden.
void VentanaPrincipal::ocultar_al_iniciar() {
    if (bandeja_disponible()) {
        hide();
    } else {
        showMinimized();
    }
}

// --- Outlets ---

void VentanaPrincipal::mostrar_toast(const QString& mensaje, bool es_error) {
    // Stays silent while the settings are being loaded and once the shutdown has begun. At other
    // times the user's notification setting decides.
    if (cargando_configuracion_ || hilos_finalizados_) {
        return;
    }
    if (tab_ajustes != nullptr && tab_ajustes->notificaciones_activas()) {
        mostrar_notificacion_flotante(mensaje, es_error, _t("app_nombre"), this);
    }
}

// Sends the line to standard output and to the console tab, or to registro_previo_ while that tab
// does not exist; initUI() replays that list. A call from another thread posts itself to the GUI
// thread and returns at once, so its line appears later.
void VentanaPrincipal::log(const QString& mensaje) {
    if (QThread::currentThread() != thread()) {
        // Widgets are touched on the GUI thread only.
        QMetaObject::invokeMethod(
            this, [this, mensaje] { log(mensaje); }, Qt::QueuedConnection);
        return;
    }
    // UTF-8 encodes every text; a lone surrogate comes out replaced.
    const QByteArray linea = mensaje.toUtf8() + '\n';
    // Nothing is written when the process has no usable standard output, as may happen in a
    // windowed program; the flush is then skipped and the line still reaches the tab.
    if (std::fwrite(linea.constData(), 1, static_cast<std::size_t>(linea.size()), stdout) > 0) {
        std::fflush(stdout);
    }
    if (tab_logs != nullptr) {
        tab_logs->agregar_log(mensaje);
    } else {
        registro_previo_.append(mensaje);
    }
}

// --- Exit ---

bool VentanaPrincipal::finalizar_hilos() {
    // The work is done once. A later call, such as the destructor's after an exit, gets the result
    // of the first.
    if (hilos_finalizados_) {
        return salida_limpia_;
    }
    // Raised before the waits, so that what arrives during them meets the flag: no new theme probe
    // starts from the timer, no toast appears and no system theme is applied.
    hilos_finalizados_ = true;
    // Direct children only: the theme timer and the start-up steps that have not fired yet.
    // Without this a pending step could start a synchronisation during the exit. Timers owned by
    // the tabs are not reached.
    for (QTimer* timer : findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        timer->stop();
    }
    bool limpio = true;
    // The run is asked to stop before it is waited for, so it can end at a point of its own
    // choosing. If the wait runs out, the result is no longer clean but the rest of the shutdown
    // goes on.
    if (!worker.isNull() && worker->isRunning()) {
        worker->detener_sincronizacion();
        limpio = worker->wait(espera_ejecucion_ms_);
    }
    if (controlador_observador) {
        controlador_observador->detener_monitoreo();
    }
    // The call stands to the left of && on purpose: the other way round, a run that failed to stop
    // would make the expression skip stopping the remaining threads.
    limpio = hilos_ventana->detener_todos(espera_hilos_ms_) && limpio;
    controlador_->terminar();
    if (!worker.isNull() && worker->isRunning()) {
        // What the run recorded so far is kept (the cache is guarded by its
        // own lock); the thread itself is left to the end of the process.
        gestor_cache->guardar_todo();
        // The run may outlive this window, so its signals must no longer reach it.
        worker->disconnect(this);
    }
    salida_limpia_ = limpio;
    return limpio;
}

// Must be called before finalizar_hilos() to have an effect, since the waits are not repeated.
void VentanaPrincipal::establecer_esperas_salida(int espera_ejecucion_ms, int espera_hilos_ms) {
    espera_ejecucion_ms_ = espera_ejecucion_ms;
    espera_hilos_ms_ = espera_hilos_ms;
}

void VentanaPrincipal::salir_aplicacion() {
    finalizar_hilos();
    // Hidden by hand so that the icon leaves the panel now and does not stay until the window is
    // destroyed.
    if (tray != nullptr) {
        tray->hide();
    }
    QCoreApplication::quit();
}

void VentanaPrincipal::closeEvent(QCloseEvent* event) {
    // The system close command (Alt+F4, the session ending) leaves in order;
    // "✕" is the button that only hides.
    event->accept();
    salir_aplicacion();
}

// --- Language and theme ---

void VentanaPrincipal::cambiar_idioma(const QString& codigo) {
    // The global language changes first, because the refresh, the toast and the log line below
    // take their texts from _t().
    establecer_idioma_global(codigo.toStdString());
    refrescar_textos_idioma();
    guardar_configuracion();
    mostrar_toast(_t("msg_idioma_cambiado"));
    log(_t("consola_idioma", {{"idioma", codigo}}));
}

void VentanaPrincipal::refrescar_textos_idioma() {
    refrescar_textos_pestanas();
    tab_inicio->refrescar_textos_idioma();
    tab_explorador->refrescar_textos_idioma();
    tab_programacion->refrescar_textos_idioma();
    tab_progreso->refrescar_textos_idioma();
    tab_logs->refrescar_textos_idioma();
    tab_ajustes->refrescar_textos_idioma();
    // The selector shows the language actually in force, read back from the global setting, and
    // not the code that was asked for.
    tab_ajustes->establecer_idioma_seleccionado(QString::fromStdString(obtener_idioma_global()));
    // The three tray actions are created together in init_system_tray(), so testing one of them
    // covers all three.
    if (accion_tray_abrir != nullptr) {
        accion_tray_abrir->setText(_t("tray_abrir"));
        accion_tray_sincronizar->setText(_t("inicio_sincronizar"));
        accion_tray_salir->setText(_t("tray_salir"));
    }
    chip_cuenta->refrescar_textos_idioma();
    // Without Qt's file for the language its dialogs stay English; that is
    // all a missing file costs.
    instalar_traducciones_qt(QString::fromStdString(obtener_idioma_global()));
}

void VentanaPrincipal::cambiar_tema(const QString& preferencia, bool guardar) {
    const bool conocida = preferencia == QLatin1String("claro") ||
                          preferencia == QLatin1String("oscuro") ||
                          preferencia == QLatin1String("sistema");
    // An unknown preference falls back to "sistema", so the value saved and shown is one of the
    // three known ones.
    preferencia_tema = conocida ? preferencia : QStringLiteral("sistema");
    const bool sigue_sistema = preferencia_tema == QLatin1String("sistema");
    // "sistema" takes the last answer of the probe at once; a fresh probe
    // runs off the GUI thread and corrects it if the system changed since.
    const QString efectivo = sigue_sistema ? tema_sistema_ : preferencia_tema;
    aplicar_tema_interfaz(efectivo);
    tab_ajustes->establecer_tema_seleccionado(preferencia_tema);
    // Without guardar the theme is applied and marked as selected, but nothing is saved, announced
    // or probed.
    if (!guardar) {
        return;
    }
    if (sigue_sistema) {
        _verificar_cambio_tema_so();
    }
    guardar_configuracion();
    mostrar_toast(_t("toast_tema_actualizado"));
    log(_t("consola_tema", {{"preferencia", preferencia_tema}, {"efectivo", efectivo}}));
}

// Allows one probe at a time. lanzar_sonda_tema() raises the flag and the end of its thread lowers
// it; a tick that falls in between is dropped and not queued, so a slow probe does not pile up
// threads.
void VentanaPrincipal::_verificar_cambio_tema_so() {
    if (preferencia_tema != QLatin1String("sistema") || sonda_tema_en_curso_ ||
        hilos_finalizados_) {
        return;
    }
    lanzar_sonda_tema();
}

// Runs the probe on a thread of its own. It returns the answer only if the thread ends within
// espera_ms, and null otherwise or when the wait is 0. In either case the finished signal brings
// the answer to _al_recibir_tema_sistema(), so a caller may ignore the null.
std::shared_ptr<const QString> VentanaPrincipal::lanzar_sonda_tema(int espera_ms) {
    // gsettings may take up to its limits: the answer comes back queued.
    sonda_tema_en_curso_ = true;
    // Shared with the thread, so it stays valid when this function returns before the probe ends.
    // It starts as the last known theme, which is what remains if the probe throws. The GUI thread
    // reads it only after the thread has ended, so no lock is needed.
    auto resultado = std::make_shared<QString>(tema_sistema_);
    QThread* hilo = QThread::create([sonda = sonda_tema_vigente(), resultado] {
        try {
            *resultado = normalizar_tema(sonda());
        } catch (...) {
            // An unanswered probe leaves the theme as it is.
        }
    });
    hilo->setObjectName(QStringLiteral("SondaTemaSistema"));
    // With the window as context the lambda runs on the GUI thread, and not at all once the window
    // is gone.
    connect(hilo, &QThread::finished, this, [this, resultado] {
        sonda_tema_en_curso_ = false;
        _al_recibir_tema_sistema(*resultado);
    });
    // Registered before it starts, so finalizar_hilos() already knows the thread if the exit comes
    // while the probe runs.
    hilos_ventana->adoptar(hilo);
    hilo->start();
    if (espera_ms > 0 && hilo->wait(espera_ms)) {
        return resultado;
    }
    return nullptr;
}

void VentanaPrincipal::_al_recibir_tema_sistema(const QString& efectivo) {
    // Remembered even when the preference is a fixed theme, so that a later change to "sistema"
    // can begin from the newest answer. The interface is restyled only if the preference follows
    // the system and the theme really differs.
    tema_sistema_ = efectivo == QLatin1String("oscuro") ? efectivo : QStringLiteral("claro");
    if (preferencia_tema != QLatin1String("sistema") || hilos_finalizados_ ||
        tema_sistema_ == obtener_tema_actual()) {
        return;
    }
    log(_t(tema_sistema_ == QLatin1String("oscuro") ? "consola_tema_sistema_oscuro"
                                                    : "consola_tema_sistema_claro"));
    aplicar_tema_interfaz(tema_sistema_);
}

void VentanaPrincipal::aplicar_tema_interfaz(const QString& efectivo) {
    establecer_tema(efectivo);
    aplicar_estilos_marco();
    // Kept as separate functions so that each can be guarded on its own in the loop. The chip has
    // no theme call here; its text refresh is used for both languages and themes.
    const std::function<void()> restilos[] = {
        [this] { tab_inicio->refrescar_estilos_tema(); },
        [this] { tab_explorador->refrescar_estilos_tema(); },
        [this] { tab_programacion->refrescar_estilos_tema(); },
        [this] { tab_progreso->refrescar_estilos_tema(); },
        [this] { tab_logs->refrescar_estilos_tema(); },
        [this] { tab_ajustes->refrescar_estilos_tema(); },
        [this] { chip_cuenta->refrescar_textos_idioma(); },
    };
    for (const auto& restilo : restilos) {
        try {
            restilo();
        } catch (const std::exception& error) {
            // One tab that fails to restyle does not stop the others.
            log(_t("consola_tema_fallido", {{"detalle", error.what()}}));
        }
    }
    update();
}

void VentanaPrincipal::abrir_logs_diagnostico() {
    tabs->setCurrentWidget(tab_logs);
    mostrar_toast(_t("toast_mostrando_registros"));
}

// --- Moving and resizing the frameless window ---

bool VentanaPrincipal::en_barra_titulo(const QPoint& pos) const {
    // The position comes in window coordinates and is translated to the bar's. The rectangle
    // includes the window buttons, but these accept their own clicks, which therefore do not reach
    // the handlers below.
    return barra_titulo != nullptr &&
           barra_titulo->rect().contains(barra_titulo->mapFrom(this, pos));
}

void VentanaPrincipal::mousePressEvent(QMouseEvent* event) {
    // A maximized window is not dragged; such a press goes to the base class like one outside the
    // bar.
    if (event->button() != Qt::LeftButton || !en_barra_titulo(event->pos()) || isMaximized()) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window (works on Wayland and snaps like
    // any other window); tracking the pointer is the fallback.
    QWindow* ventana = windowHandle();
    if (ventana != nullptr && ventana->startSystemMove()) {
        // With no stored offset mouseMoveEvent() leaves the window alone, so the two ways of
        // moving it do not compete.
        click_pos.reset();
        return;
    }
    // The distance from the window's corner to the pointer. A press at (500, 320) on a window at
    // (460, 300) stores (40, 20); when the pointer reaches (510, 330), mouseMoveEvent() places the
    // corner at (470, 310).
    click_pos = event->globalPos() - frameGeometry().topLeft();
}

void VentanaPrincipal::mouseMoveEvent(QMouseEvent* event) {
    if (click_pos && (event->buttons() & Qt::LeftButton) && !isMaximized()) {
        move(event->globalPos() - *click_pos);
        event->accept();
        return;
    }
    QMainWindow::mouseMoveEvent(event);
}

void VentanaPrincipal::mouseReleaseEvent(QMouseEvent* event) {
    click_pos.reset();
    QMainWindow::mouseReleaseEvent(event);
}

void VentanaPrincipal::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && en_barra_titulo(event->pos())) {
        toggle_maximize();
        event->accept();
        return;
    }
    QMainWindow::mouseDoubleClickEvent(event);
}

// Gives the edges whose band holds the point, or none while maximized or full screen. In a window
// 1080 wide the left band is x from 0 to 5 and the right one begins at 1080 - 6 = 1074. A point in
// two bands gives both edges: (3, 2) is left with top.
Qt::Edges VentanaPrincipal::bordes_en(const QPoint& pos) const {
    Qt::Edges bordes;
    if (isMaximized() || isFullScreen()) {
        return bordes;
    }
    if (pos.x() < BANDA_BORDE) {
        bordes |= Qt::LeftEdge;
    }
    if (pos.x() >= width() - BANDA_BORDE) {
        bordes |= Qt::RightEdge;
    }
    if (pos.y() < BANDA_BORDE) {
        bordes |= Qt::TopEdge;
    }
    if (pos.y() >= height() - BANDA_BORDE) {
        bordes |= Qt::BottomEdge;
    }
    return bordes;
}

bool VentanaPrincipal::eventFilter(QObject* objeto, QEvent* evento) {
    // The native window sees every pointer event before any child widget
    // does, so the border band works over whatever lies under it.
    if (objeto != windowHandle()) {
        return QMainWindow::eventFilter(objeto, evento);
    }
    switch (evento->type()) {
        case QEvent::MouseMove: {
            auto* raton = static_cast<QMouseEvent*>(evento);
            // With a button held the cursor is left alone, so a drag that crosses the border does
            // not flicker between shapes.
            if (raton->buttons() == Qt::NoButton) {
                const Qt::Edges bordes = bordes_en(raton->pos());
                if (bordes != bordes_cursor_) {
                    // Override cursors form a stack, and a non-empty bordes_cursor_ means that one
                    // set here is on it. Removing the old one before setting the next keeps the
                    // stack at one entry when the pointer passes from an edge to a corner.
                    if (bordes_cursor_ != Qt::Edges()) {
                        QGuiApplication::restoreOverrideCursor();
                    }
                    if (bordes != Qt::Edges()) {
                        QGuiApplication::setOverrideCursor(cursor_para(bordes));
                    }
                    bordes_cursor_ = bordes;
                }
            }
            break;
        }
        case QEvent::Leave:
            // No further move event arrives once the pointer is outside, so the resize cursor is
            // taken off here.
            if (bordes_cursor_ != Qt::Edges()) {
                QGuiApplication::restoreOverrideCursor();
                bordes_cursor_ = Qt::Edges();
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* raton = static_cast<QMouseEvent*>(evento);
            const Qt::Edges bordes = bordes_en(raton->pos());
            // If the platform refuses to start the resize, the press continues to the widget below
            // as an ordinary click.
            if (raton->button() == Qt::LeftButton && bordes != Qt::Edges() &&
                windowHandle()->startSystemResize(bordes)) {
                // The press is consumed, so a button or field under the band does not react to it
                // as well.
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QMainWindow::eventFilter(objeto, evento);
}

void VentanaPrincipal::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}
