#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class BackgroundWidget;
class BloqueoDirectorioDatos;
class ChipEstadoCuenta;
class ControladorEjecucion;
class ControladorObservador;
enum class RechazoEjecucion;
struct ResultadoEjecucion;
class DialogoGestionCuentas;
struct DestinoCarpeta;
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

    // True from construction until the single save that ends
    // cargar_configuracion: nothing is saved and no toast is shown meanwhile
    // (a tab that reports a change while being built must not write defaults
    // over a file that was not read yet).
    bool cargando_configuracion() const { return cargando_configuracion_; }

    // --- Frame, tray and lifecycle ---
    void initUI();
    void init_system_tray();
    // True while a run's thread exists and has not reported its end.
    bool sincronizacion_activa() const;
    // Whether the desktop shows a tray now. Without one "✕" and "--hidden"
    // minimise instead of hiding, so the window can always come back.
    bool bandeja_disponible() const;
    // Stops the run (2000 ms at most), the watcher, the timers and every
    // thread of the registry (2000 ms at most). Runs once; true when no
    // thread was left running. After false the process must end without
    // destroying the window (a running QThread must never be destroyed).
    bool finalizar_hilos();
    // The two bounds of finalizar_hilos (2000 ms each unless changed).
    void establecer_esperas_salida(int espera_ejecucion_ms, int espera_hilos_ms);

    // Process-wide replacements for tests and tools: whether a tray exists,
    // and the system-theme probe ("claro" or "oscuro"; it runs off the GUI
    // thread). An empty function restores the real one.
    static void establecer_deteccion_bandeja(std::function<bool()> deteccion);
    static void establecer_sonda_tema_sistema(std::function<std::string()> sonda);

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

    // --- Update check ---
    // Starts one check of the update server on its own thread, which the
    // window's thread registry owns (an exit stops it). `conectar` runs before
    // the start: connect the outcome signals there, with your own object as
    // context so nothing arrives once it is gone. Returns the started thread,
    // or nullptr without starting anything when no update server is
    // configured (tell the user mensaje_actualizaciones_desactivadas).
    HiloVerificadorActualizaciones* iniciar_verificador_actualizaciones(
        const std::function<void(HiloVerificadorActualizaciones*)>& conectar);

    // --- Run control, real-time queue and schedule ---
    // The current run, or null once it has ended.
    WorkerThread* ejecucion_actual() const;
    // Called with every new run before it starts: tests and benchmarks hand
    // it their own waits and credentials; the program leaves it empty.
    using PreparacionEjecucion = std::function<void(WorkerThread&)>;
    void establecer_preparacion_ejecucion(PreparacionEjecucion preparar);
    // Owns every run of the window: its lock, credential, queue and retries.
    ControladorEjecucion* controlador_ejecucion() const { return controlador_; }
    bool sincronizacion_en_pausa() const { return en_pausa_; }
    const QSet<QString>& cola_tiempo_real() const;
    QTimer* temporizador_debounce() const;
    QTimer* temporizador_auto() const { return timer_auto; }
    QTimer* temporizador_ui() const { return timer_ui; }
    // The real-time queue's quiet time and its retry delay while a run is
    // active. Tests set them out of reach and fire the timer themselves.
    void establecer_tiempos_cola(int espera_ms, int reintento_ms);
    int segundos_para_proximo_escaneo() const { return segundos_restantes; }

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
    // The answer of a system-theme probe, back on the GUI thread.
    void _al_recibir_tema_sistema(const QString& efectivo);
    // The 100 ms after a "--hidden" start.
    void ocultar_al_iniciar();

    // --- Update check ---
    void verificar_actualizaciones_segundo_plano();
    // The Settings tab's button: the answer in a dialog, whatever it is.
    void comprobar_actualizaciones_manual();
    void _al_detectar_actualizacion(const QVariantMap& datos);

    // --- Run control ---
    // An empty list of paths means a full scan.
    void iniciar_sincronizacion(bool cambiar_pestana = true,
                                const QStringList& archivos_especificos = {},
                                bool forzar_espejo = false);
    void pausar_reanudar();
    void detener_sincronizacion();
    // A dry run of the configured folders whose plan is shown in a dialog.
    void previsualizar_sincronizacion();
    // The Schedule tab changed: the timer follows and the settings are saved;
    // turning it on or off is confirmed with a toast.
    void al_cambiar_programacion(bool interruptor);
    // What the Settings tab shows of the Google account.
    void mostrar_cuenta_en_ajustes();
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
    // The Home tab's Add folder button: a local folder, then its Drive
    // destination when an account is linked.
    void pedir_carpeta_nueva();
    void agregar_carpetas_soltadas(const QStringList& carpetas);
    // The change button of card `indice`: the Drive picker, or a sign-in
    // when no account is linked.
    void elegir_destino_carpeta(int indice);
    // The Explorer's "link a local folder here": the local folder is chosen
    // now, then the pair joins the list and Home is shown.
    void vincular_carpeta_drive(const QString& nombre_drive, const QString& id_drive,
                                const QString& ruta_visual);
    void sincronizar_carpeta_con_destino(const QString& ruta);
    void configurar_inicio_windows(bool activar);

  public:
    // The Drive folder picker, modal over `padre`, with the window's service
    // and thread registry; the result record when it was accepted. While a
    // picker is open, folders handed over by another launch wait their turn.
    std::optional<QVariantMap> abrir_selector_drive(const QString& nombre_sugerido,
                                                    QWidget* padre = nullptr);
    bool selector_drive_abierto() const { return selectores_abiertos_ > 0; }
    // The system's folder chooser (replaceable, so tests answer it).
    QString elegir_carpeta_local(QWidget* padre = nullptr, const QString& titulo = QString());
    std::function<QString(QWidget*)> selector_carpeta_local;
    // False, after telling the user why, for a folder that cannot join the
    // list (the file-system root, the home folder, one inside or around a
    // listed folder). A folder already listed is admitted.
    bool admitir_carpeta(const QString& ruta);
    // Delay between accepting a handed-over folder and its run.
    int retardo_sync_entrega_ms = 800;

  public Q_SLOTS:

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
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // --- Frame helpers ---
    void refrescar_textos_pestanas();
    void pintar_iconos_pestanas(int index);
    void aplicar_estilos_marco();
    bool en_barra_titulo(const QPoint& pos) const;
    // Starts the system-theme probe on a thread of the registry; its answer
    // reaches _al_recibir_tema_sistema. Waits up to `espera_ms` and gives
    // the answer when it came in time.
    std::shared_ptr<const QString> lanzar_sonda_tema(int espera_ms = 0);
    // The borders of the frameless window under `pos` (window coordinates).
    Qt::Edges bordes_en(const QPoint& pos) const;

    // --- Paths and owned services ---
    QString ruta_datos;
    QString archivo_config;
    std::unique_ptr<GestorCache> gestor_cache;
    // Shared with the provider registry's Google adapter, which outlives us.
    std::shared_ptr<ServicioGoogleDrive> servicio_drive;
    // Owns every thread the window or its dialogs start, so that no thread
    // is destroyed while it runs and the exit can stop them all.
    RegistroHilos* hilos_ventana = nullptr;

    // --- Start-up request ---
    QString ruta_inicial_;
    bool iniciar_oculto_ = false;

    // --- Run ---
    // Starts a run over these folders (a full scan when `archivos` is empty);
    // false when it was refused.
    bool iniciar_ejecucion(const std::vector<CarpetaSincronizada>& carpetas, bool cambiar_pestana,
                           const QStringList& archivos, bool forzar_espejo);
    // Every run, whoever started it (a button, the queue, a retry), is shown
    // from here on.
    void al_crear_ejecucion(WorkerThread* hilo);
    void al_rechazar_ejecucion(RechazoEjecucion rechazo, const QString& mensaje);
    // Shows how the run ended on the Home and Progress tabs.
    void al_terminar_ejecucion(const ResultadoEjecucion& resultado);
    // Offers the trash moves a run kept back (an emptied folder, more than
    // the limit) with "Mover a la papelera" and "Conservar".
    void ofrecer_papelera_retenida(const ResultadoEjecucion& resultado);
    void mostrar_vista_previa(const ResultadoEjecucion& resultado);
    // What the Home and Progress tabs ask for.
    void conectar_pestanas_de_ejecucion();
    QPointer<WorkerThread> worker;
    bool detencion_solicitada_ = false;
    bool en_pausa_ = false;
    ControladorEjecucion* controlador_ = nullptr;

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

    // --- Cloud accounts dialog ---
    // The accounts dialog while it is open (one at a time).
    QPointer<DialogoGestionCuentas> dialogo_cuentas_;

  public:
    DialogoGestionCuentas* dialogo_cuentas_abierto() const;

  private:
    // --- Folder list ---
    // Adds or updates an entry; true when the folder is listed afterwards.
    bool _registrar_carpeta(const QString& ruta, const DestinoCarpeta& destino);
    void _refrescar_lista_carpetas();
    // Forgets the cache entries of a folder whose destination changed or
    // went, now and again when the active run ends (it may still record
    // entries for the old destination).
    void _olvidar_destino_anterior(const std::string& raiz);
    void _procesar_entregas_pendientes();
    QStringList entregas_pendientes_;
    int selectores_abiertos_ = 0;

    // --- Real-time queue and schedule ---
    QTimer* timer_auto = nullptr;
    QTimer* timer_ui = nullptr;
    int intervalo_segundos = 3600;
    int segundos_restantes = 3600;
    std::unique_ptr<ControladorObservador> controlador_observador;
    // Cancels the folder-icon pass still running when a new one starts.
    std::shared_ptr<std::atomic<bool>> cancelar_iconos_;

    // --- Configuration held between loads ---
    std::vector<CarpetaSincronizada> carpetas_config;
    nlohmann::ordered_json ajustes_config = nlohmann::ordered_json::object();
    QString preferencia_tema = QStringLiteral("sistema");
    bool cargando_configuracion_ = true;
    // Set when a file that could not be read could not be set aside either:
    // it is never written over.
    bool guardado_bloqueado_ = false;
    // The write failed the last time; logged once per streak.
    bool ultimo_guardado_fallido_ = false;

    // --- Frame ---
    std::optional<QPoint> click_pos;
    QTimer* timer_tema_so = nullptr;
    QPointer<HiloVerificadorActualizaciones> hilo_actualizador;
    QSystemTrayIcon* tray = nullptr;
    QMenu* menu_tray = nullptr;
    QAction* accion_tray_abrir = nullptr;
    QAction* accion_tray_sincronizar = nullptr;
    QAction* accion_tray_salir = nullptr;
    // The last answer of the system-theme probe and whether one is running.
    QString tema_sistema_ = QStringLiteral("claro");
    bool sonda_tema_en_curso_ = false;
    bool hilos_finalizados_ = false;
    int espera_ejecucion_ms_ = 2000;
    int espera_hilos_ms_ = 2000;
    bool salida_limpia_ = true;
    // Edges under the pointer while it rests on the frame's border.
    Qt::Edges bordes_cursor_;
    // Log lines written before the console existed.
    QStringList registro_previo_;
    BackgroundWidget* fondo = nullptr;
    QFrame* contenedor = nullptr;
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
