#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class TarjetaConFranjaSuperior;

// Sixth tab: the linked Google account and its quota, the other clouds, and
// the user's preferences. It stores nothing itself: the window shows it the
// settings and the account, and hears from it every change (saved at once)
// and every action the user asks for.
class TabAjustes : public QWidget {
    Q_OBJECT
  public:
    explicit TabAjustes(QWidget* parent = nullptr);

    // Selector text → number of parallel transfers, in display order.
    static const std::vector<std::pair<QString, int>>& opciones_hilos();
    static const QStringList& opciones_ancho_banda();
    static const QStringList& opciones_limite_papelera();
    static const QStringList& PATRONES_PREDETERMINADOS();

    // The exclusion text as items: split at commas, trimmed, empties dropped.
    static QStringList leer_items(const QString& texto);

    // The exclusion text the user last confirmed (editing finished with Enter
    // or by leaving the field, a chip, a picker, or the window setting it).
    // Runs use this one: a pattern typed halfway must never reach the engine,
    // where in mirror mode it could send a whole Drive folder to the trash.
    QString exclusiones_confirmadas() const { return texto_confirmado_; }

    // The preferences this tab edits, from the configuration's settings, and
    // back as the same keys and values.
    void mostrar_ajustes(const nlohmann::ordered_json& ajustes);
    nlohmann::ordered_json ajustes_editados() const;
    bool notificaciones_activas() const;

    // The Google account: whether one is linked and its profile and quota.
    void mostrar_cuenta(bool conectado, const QVariantMap& perfil);
    // A manual update check under way keeps its button busy.
    void mostrar_comprobacion_en_curso(bool en_curso);
    void actualizar_resumen_multinube();
    void establecer_tema_seleccionado(const QString& preferencia);
    void establecer_idioma_seleccionado(const QString& codigo);
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);
    bool bloqueado() const { return _bloqueado; }

    // Session button: asks before signing out, signs in otherwise.
    void gestionar_sesion();
    void alternar_patron(const QString& patron);
    // Adds the last component of a chosen path as a pattern (the pickers).
    void agregar_patron_desde_ruta(const QString& ruta);

    QComboBox* combo_idioma = nullptr;
    QComboBox* combo_tema = nullptr;
    QLineEdit* input_exclusiones = nullptr;
    QCheckBox* check_espejo = nullptr;
    QComboBox* combo_hilos = nullptr;
    QComboBox* combo_ancho_banda = nullptr;
    QComboBox* combo_limite_papelera = nullptr;
    QCheckBox* check_inicio = nullptr;
    QCheckBox* check_notificaciones = nullptr;

    QPushButton* btn_sesion = nullptr;
    QLabel* lbl_avatar = nullptr;
    QLabel* lbl_usuario = nullptr;
    QPushButton* btn_actualizar_cuota = nullptr;
    QProgressBar* barra_cuota = nullptr;
    QLabel* lbl_cuota = nullptr;
    QPushButton* btn_cuentas = nullptr;
    QLabel* lbl_resumen_multinube = nullptr;
    QPushButton* btn_pick_carpeta = nullptr;
    QPushButton* btn_pick_archivo = nullptr;
    QMap<QString, QPushButton*> chips_botones;
    // Asked when the user turns mirror mode on; a question box unless
    // replaced (tests answer it).
    std::function<bool()> confirmar_espejo;
    QPushButton* btn_purgar = nullptr;
    QPushButton* btn_logs = nullptr;
    QPushButton* btn_actualizaciones = nullptr;

  Q_SIGNALS:
    void idioma_cambiado(const QString& codigo);
    void tema_cambiado(const QString& preferencia);
    void purgar_cache_solicitado();
    void abrir_logs_solicitado();
    void limite_ancho_banda_cambiado(const QString& texto);
    void gestionar_cuentas_solicitado();
    // A preference changed: the window saves and applies them all.
    void ajustes_cambiados();
    void inicio_con_sistema_cambiado(bool activo);
    void perfil_pedido();
    void inicio_sesion_pedido();
    void cierre_sesion_pedido();
    void actualizaciones_pedidas();

  private:
    QFrame* crear_tarjeta(const QString& nombre);
    void actualizar_estado_sesion();
    void actualizar_info_cuenta();
    bool preguntar_espejo();
    void al_cambiar_texto_exclusiones();
    void confirmar_exclusiones();
    void escribir_items(const QStringList& items);
    void restaurar_boton_actualizaciones();
    void reestilizar_chips();
    QString color_icono_tema() const;

    bool _bloqueado = false;
    bool conectado_ = false;
    QVariantMap perfil_;
    QString texto_confirmado_;
    QScrollArea* scroll = nullptr;
    TarjetaConFranjaSuperior* card_cuenta = nullptr;
    QList<QFrame*> tarjetas_;
    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_titulo_idioma = nullptr;
    QLabel* lbl_titulo_tema = nullptr;
    QLabel* lbl_titulo_exclusiones = nullptr;
    QLabel* lbl_hilos = nullptr;
    QLabel* lbl_ancho_banda = nullptr;
    QLabel* lbl_limite_papelera = nullptr;
    QLabel* lbl_titulo_mantenimiento = nullptr;
    QLabel* lbl_titulo_acerca = nullptr;
    QLabel* lbl_version = nullptr;
    QLabel* lbl_subtitulo_acerca = nullptr;
};
