#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models.h"

class QAction;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class BackgroundWidget;
class ChipEstadoCuenta;
class ControladorObservador;
class GestorCache;
class HiloAutenticacionGoogle;
class HiloVerificadorActualizaciones;
class RegistroHilos;
class ServicioGoogleDrive;
class TabAjustes;
class TabExploradorDrive;
class TabInicio;
class TabLogs;
class TabProgramacion;
class TabProgreso;
class WorkerThread;

// The program's only main window and the owner of everything that lives for
// the whole process: the data directory and configuration, the cache, the
// Drive service, the watcher and the real-time queue, the schedule timers, the
// current run and the six tabs. Tabs hold no data: they show what the window
// hands them and forward every action to one of its operations.
//
// The implementation is split by concern: main_window.cpp (frame, tray,
// lifecycle, theme, language), main_window_configuracion.cpp (data directory
// and configuration file), main_window_sincronizacion.cpp (run control),
// main_window_carpetas.cpp (folder list), main_window_tiempo_real.cpp
// (real-time queue and schedule), main_window_cuenta.cpp (Google account),
// main_window_mantenimiento.cpp (cache purge and upload-speed choice) and
// main_window_actualizaciones.cpp (update check).
class VentanaPrincipal : public QMainWindow {
    Q_OBJECT
  public:
    explicit VentanaPrincipal(const QString& ruta_inicial = QString(), bool iniciar_oculto = false,
                              QWidget* parent = nullptr);
    ~VentanaPrincipal() override;

    // --- Data directory and configuration ---
    QString _obtener_ruta_datos();
    void cargar_configuracion();
    void guardar_configuracion();

    // --- Frame, tray and lifecycle ---
    void initUI();
    void init_system_tray();
    // True while a run's thread exists and has not reported its end.
    bool sincronizacion_activa() const;

    // Everything a tab or a dialog may read.
    const std::vector<CarpetaSincronizada>& carpetas() const { return carpetas_config; }
    GestorCache* cache() const { return gestor_cache.get(); }
    ServicioGoogleDrive* drive() const { return servicio_drive.get(); }
    RegistroHilos* registro_hilos() const { return hilos_ventana; }
    const QString& directorio_datos() const { return ruta_datos; }
    TabInicio* pestana_inicio() const { return tab_inicio; }
    TabExploradorDrive* pestana_explorador() const { return tab_explorador; }
    TabProgramacion* pestana_programacion() const { return tab_programacion; }
    TabProgreso* pestana_progreso() const { return tab_progreso; }
    TabLogs* pestana_logs() const { return tab_logs; }
    TabAjustes* pestana_ajustes() const { return tab_ajustes; }
    QTabWidget* pestanas() const { return tabs; }
    const QString& tema_preferido() const { return preferencia_tema; }

  public Q_SLOTS:
    // --- Frame, tray and lifecycle ---
    void actualizar_iconos_tabs(int index);
    void toggle_maximize();
    void _restaurar_al_frente();
    void _al_activar_tray(QSystemTrayIcon::ActivationReason reason);
    void minimize_to_tray();
    void mostrar_toast(const QString& mensaje, bool es_error = false);
    void log(const QString& mensaje);
    void salir_aplicacion();
    void cambiar_idioma(const QString& codigo);
    void refrescar_textos_idioma();
    void cambiar_tema(const QString& preferencia, bool guardar = true);
    void _verificar_cambio_tema_so();
    void aplicar_tema_interfaz(const QString& efectivo);
    void abrir_logs_diagnostico();

    // --- Update check ---
    void verificar_actualizaciones_segundo_plano();
    void _al_detectar_actualizacion(const QVariantMap& datos);

    // --- Run control ---
    // An empty list of paths means a full scan.
    void iniciar_sincronizacion(bool cambiar_pestana = true,
                                const QStringList& archivos_especificos = {},
                                bool forzar_espejo = false);
    void pausar_reanudar();
    void detener_sincronizacion();
    void fin_sync(bool exito);
    void actualizar_estadisticas_worker(int procesados, int total, qint64 bytes);
    void actualizar_velocidad_worker(double velocidad, double segundos);
    void purgar_cache_local();
    void aplicar_limite_ancho_banda(const QString& texto);

    // --- Folder list ---
    void agregar_carpeta_config(const QString& ruta, const QString& nombre);
    void agregar_carpeta_config_completa(const QString& ruta_local, const QString& nombre_drive,
                                         const QString& id_drive = QString(),
                                         const QString& id_padre_drive = QString(),
                                         const QString& ruta_drive_visual = QString(),
                                         const QString& proveedor = QStringLiteral("google_drive"));
    // `resultado` is the picker's result record (nombre_drive, id_drive,
    // id_padre_drive, ruta_drive_visual, proveedor); absent members are empty.
    void actualizar_destino_carpeta(int index, const QVariantMap& resultado);
    void eliminar_carpeta(int index);
    void sincronizar_carpeta_con_destino(const QString& ruta);
    void configurar_inicio_windows(bool activar);

    // --- Real-time queue and schedule ---
    void configurar_monitoreo_tiempo_real();
    void encolar_cambio_tiempo_real(const QString& ruta);
    void procesar_cola_quirurgica();
    void activar_auto_sync(int minutos);
    void desactivar_auto_sync();
    void actualizar_ui_timer();
    void ejecutar_sync_automatica();

    // --- Google account ---
    void iniciar_autenticacion_google();
    void iniciar_sesion_google() { iniciar_autenticacion_google(); }
    void actualizar_perfil_google();
    void on_autenticacion_exitosa(const QVariantMap& info);
    void on_autenticacion_error(const QString& mensaje);
    void mostrar_aviso_conectado_flotante(const QString& correo = QString());
    void cerrar_sesion_google();
    QVariantMap obtener_info_cuenta_google() const { return perfil_cuenta; }
    void actualizar_interfaz_estado_cuenta();
    void mostrar_dialogo_cuentas();
    void on_cuenta_multinube_actualizada(const QString& id_proveedor);
    // Forgets the Drive destinations of every Google folder and empties the
    // sync caches, so the next run finds or creates them in the account now
    // signed in.
    void limpiar_destinos_drive();

  Q_SIGNALS:
    // Emitted on the watcher's thread with each changed path.
    void senal_archivo_modificado(const QString& ruta);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // --- Paths and owned services ---
    QString ruta_datos;
    QString ruta_credenciales;
    QString ruta_token;
    QString ruta_cache;
    QString ruta_carpetas;
    QString archivo_config;
    std::unique_ptr<GestorCache> gestor_cache;
    std::unique_ptr<ServicioGoogleDrive> servicio_drive;
    // Owns every thread the window or its dialogs start, so that no thread
    // is destroyed while it runs and the exit can stop them all.
    RegistroHilos* hilos_ventana = nullptr;

    // --- Start-up request ---
    QString ruta_inicial_;
    bool iniciar_oculto_ = false;

    // --- Run ---
    QPointer<WorkerThread> worker;
    bool sincronizacion_en_curso_ = false;

    // --- Account ---
    QPointer<HiloAutenticacionGoogle> hilo_auth;
    QVariantMap perfil_cuenta;
    bool _es_login_interactivo = false;
    QPointer<QWidget> _dialogo_aviso_activo;
    // Google refused to renew the stored credential: the session is over.
    void _sesion_google_perdida();
    void _vaciar_explorador();
    // The provider registry's Google adapter keeps the credentials it was
    // handed; after a sign-out or a new sign-in they belong to nobody.
    void _olvidar_credenciales_adaptador();
    // After a sign-in: do the stored destinations belong to this account?
    void _comprobar_destinos_de_la_cuenta(const QString& cuenta);
    void _ofrecer_limpiar_destinos(const QString& cuenta);

    // --- Real-time queue and schedule ---
    QTimer* timer_auto = nullptr;
    QTimer* timer_ui = nullptr;
    int intervalo_segundos = 3600;
    int segundos_restantes = 3600;
    QSet<QString> archivos_en_cola;
    QTimer* timer_debounce = nullptr;
    std::unique_ptr<ControladorObservador> controlador_observador;

    // --- Configuration held between loads ---
    std::vector<CarpetaSincronizada> carpetas_config;
    nlohmann::ordered_json ajustes_config = nlohmann::ordered_json::object();
    QString preferencia_tema = QStringLiteral("sistema");

    // --- Frame ---
    std::optional<QPoint> click_pos;
    QTimer* timer_tema_so = nullptr;
    QPointer<HiloVerificadorActualizaciones> hilo_actualizador;
    QSystemTrayIcon* tray = nullptr;
    QAction* accion_tray_sincronizar = nullptr;
    BackgroundWidget* fondo = nullptr;
    QWidget* barra_titulo = nullptr;
    QLabel* lbl_emblema = nullptr;
    QLabel* lbl_nombre_producto = nullptr;
    ChipEstadoCuenta* chip_cuenta = nullptr;
    QPushButton* btn_minimizar = nullptr;
    QPushButton* btn_maximizar = nullptr;
    QPushButton* btn_cerrar = nullptr;
    QTabWidget* tabs = nullptr;
    TabInicio* tab_inicio = nullptr;
    TabExploradorDrive* tab_explorador = nullptr;
    TabProgramacion* tab_programacion = nullptr;
    TabProgreso* tab_progreso = nullptr;
    TabLogs* tab_logs = nullptr;
    TabAjustes* tab_ajustes = nullptr;
};
