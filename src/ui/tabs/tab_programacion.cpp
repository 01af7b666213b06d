/*
 * Builds the schedule tab: a switch with its interval and state line, and two cards that explain
 * the watching and the strategy. Saved settings come in through mostrar_programacion, which stays
 * silent, while a user's edit emits programacion_cambiada and can be read back with
 * programacion_editada. The lock flag takes precedence over the switch: it disables the controls
 * and holds the state line in red, but leaves the tick as it was. Text and styles are set again by
 * separate refresh methods, which need the widgets the constructor makes.
 */
#include "ui/tabs/tab_programacion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <iterator>

#include "core/ajustes_clave.h"
#include "ui/icons.h"
#include "ui/opciones_traducidas.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"

namespace {

// Colours of the state line for the switch off, the switch on and the tab locked. They are the
// same in the light and dark themes.
const QString COLOR_APAGADO = QStringLiteral("#64748b");
const QString COLOR_ENCENDIDO = QStringLiteral("#7085DE");
const QString COLOR_BLOQUEADO = QStringLiteral("#dc2626");

// The style hint makes Qt fall back to a sans-serif face on systems where the named family is not
// installed.
QFont fuente(const QString& familia, int puntos, int peso = QFont::Normal) {
    QFont f(familia, puntos, peso);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// Holds catalogue keys rather than finished text, so the same table serves the first build and
// every later change of language.
struct TextoBloque {
    const char* titulo;
    const char* valor;
    const char* nota;
};

// Catalogue keys of the three blocks. The first block names the facility that
// really watches the folders on this system.
const TextoBloque BLOQUES[] = {
    {"bloque_tecnologia_titulo", "bloque_tecnologia_valor", "bloque_tecnologia_nota"},
    {"bloque_debounce_titulo", "bloque_debounce_valor", "bloque_debounce_nota"},
    {"bloque_integridad_titulo", "bloque_integridad_valor", "bloque_integridad_nota"},
};

// `nombre` must equal the card's object name. QLabel derives from QFrame, so a rule without the
// name would also draw a border and background around the labels inside.
QString estilo_tarjeta_secundaria(const QString& nombre) {
    const bool oscuro = es_tema_oscuro();
    return QStringLiteral(
               "QFrame#%1 { background-color: %2; border: 1px solid %3; "
               "border-radius: 12px; }")
        .arg(nombre, oscuro ? QStringLiteral("#18181b") : QStringLiteral("#ffffff"),
             oscuro ? QStringLiteral("#27272a") : QStringLiteral("#e2e8f0"));
}

// The information blocks share one object name, so this single rule fits each of them.
QString estilo_bloque() {
    const bool oscuro = es_tema_oscuro();
    return QStringLiteral(
               "QFrame#BloqueInformacion { background-color: %1; border: 1px solid %2; "
               "border-radius: 8px; }")
        .arg(oscuro ? QStringLiteral("#27272a") : QStringLiteral("#f8fafc"),
             oscuro ? QStringLiteral("#3f3f46") : QStringLiteral("#e2e8f0"));
}

// The shared box with the tick, a little larger and in body text here.
QString estilo_casilla() {
    // The extra rule comes after the shared one, so its values win where both set the same
    // property for a plain QCheckBox.
    return checkbox_style() +
           QStringLiteral(
               "\nQCheckBox { color: %1; background: transparent; spacing: 10px; "
               "font-size: 14px; font-weight: 600; }")
               .arg(color_tema(QStringLiteral("texto_primario")));
}

}  // namespace

// Pairs of saved label and minutes, converted from the core's strings on the first call and kept
// for the life of the program, so the returned reference stays valid.
const std::vector<std::pair<QString, int>>& TabProgramacion::opciones_tiempo() {
    // The core's table, the one the command line's settings use too.
    static const std::vector<std::pair<QString, int>> opciones = [] {
        std::vector<std::pair<QString, int>> lista;
        for (const auto& [texto, minutos] : opciones_frecuencia()) {
            lista.emplace_back(QString::fromStdString(texto), minutos);
        }
        return lista;
    }();
    return opciones;
}

// Expects the label as it is saved, not its translation; minutos gets it from valor_guardado for
// that reason.
int TabProgramacion::minutos_de(const QString& etiqueta) {
    return minutos_frecuencia(etiqueta.toStdString());
}

TabProgramacion::TabProgramacion(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->setContentsMargins(32, 28, 32, 28);

    lbl_titulo = new QLabel(_t("tab_automatizacion_titulo"), this);
    lbl_titulo->setFont(fuente(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    lbl_descripcion = new QLabel(_t("tab_automatizacion_desc"), this);
    lbl_descripcion->setFont(fuente(QStringLiteral("Segoe UI"), 10));
    lbl_descripcion->setWordWrap(true);
    layout->addWidget(lbl_titulo);
    layout->addWidget(lbl_descripcion);

    // Schedule card: the switch, the interval and the state.
    card_programacion = new TarjetaConFranjaSuperior(this, QStringLiteral("Card_Programacion"));
    apply_shadow(card_programacion, 16, 4, 35);
    auto* programacion = new QVBoxLayout(card_programacion);
    programacion->setContentsMargins(24, 24, 24, 24);
    programacion->setSpacing(18);

    check_activar = new QCheckBox(QLatin1Char(' ') + _t("check_activar_auto"), card_programacion);
    check_activar->setFont(fuente(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    check_activar->setCursor(Qt::PointingHandCursor);
    check_activar->setStyleSheet(estilo_casilla());
    programacion->addWidget(check_activar);

    panel_opciones = new QWidget(card_programacion);
    panel_opciones->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* opciones = new QHBoxLayout(panel_opciones);
    opciones->setContentsMargins(0, 0, 0, 0);
    opciones->setSpacing(12);
    lbl_frecuencia = new QLabel(_t("lbl_frecuencia_escaneo"), panel_opciones);
    lbl_frecuencia->setFont(fuente(QStringLiteral("Segoe UI"), 10));
    lbl_frecuencia->setStyleSheet(QStringLiteral("color: #475569;"));
    combo_minutos = new QComboBox(panel_opciones);
    for (const auto& [texto, minutos] : opciones_tiempo()) {
        anadir_opcion_traducida(combo_minutos, texto, minutos);
    }
    // The starting choice is named by its saved label, the same one mostrar_programacion falls
    // back to when the settings give no interval.
    seleccionar_valor_guardado(combo_minutos, QStringLiteral("1 hora"));
    combo_minutos->setStyleSheet(combobox_style());
    combo_minutos->setCursor(Qt::PointingHandCursor);
    opciones->addWidget(lbl_frecuencia);
    opciones->addWidget(combo_minutos);
    opciones->addStretch();
    // Matches the switch, which starts unticked. No signal is connected yet that would bring the
    // panel into line.
    panel_opciones->setEnabled(false);
    programacion->addWidget(panel_opciones);

    lbl_proxima_sync = new QLabel(texto_pausa(), card_programacion);
    lbl_proxima_sync->setFont(fuente(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    establecer_estado(COLOR_APAGADO, false);
    programacion->addWidget(lbl_proxima_sync);
    layout->addWidget(card_programacion);

    // Real-time card: what watches the folders, how bursts are grouped, what
    // keeps duplicates out.
    card_watchdog = new QFrame(this);
    card_watchdog->setObjectName(QStringLiteral("Card_Watchdog"));
    apply_shadow(card_watchdog, 12, 3, 30);
    auto* watchdog = new QVBoxLayout(card_watchdog);
    watchdog->setContentsMargins(24, 20, 24, 20);
    watchdog->setSpacing(14);
    auto* fila_titulo = new QHBoxLayout();
    fila_titulo->setSpacing(10);
    auto* icono_escudo = new QLabel(card_watchdog);
    icono_escudo->setPixmap(Iconos::shield(20, QStringLiteral("#7085DE")).pixmap(20, 20));
    icono_escudo->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    lbl_titulo_watchdog = new QLabel(_t("card_watchdog_titulo"), card_watchdog);
    lbl_titulo_watchdog->setFont(
        fuente(QStringLiteral("Segoe UI Variable Display"), 12, QFont::DemiBold));
    lbl_badge_estado = new QLabel(card_watchdog);
    lbl_badge_estado->setFont(fuente(QStringLiteral("Segoe UI"), 9, QFont::DemiBold));
    mostrar_badge_activo(true);
    fila_titulo->addWidget(icono_escudo);
    fila_titulo->addWidget(lbl_titulo_watchdog);
    fila_titulo->addStretch();
    fila_titulo->addWidget(lbl_badge_estado);
    watchdog->addLayout(fila_titulo);

    auto* fila_bloques = new QHBoxLayout();
    fila_bloques->setSpacing(14);
    // Builds one column per table entry: title, value and note. Each frame belongs to the card and
    // its labels belong to the frame, so the structure stored in cards_metricas only points at
    // them and must not delete them.
    for (const TextoBloque& texto : BLOQUES) {
        BloqueInformacion bloque;
        bloque.marco = new QFrame(card_watchdog);
        bloque.marco->setObjectName(QStringLiteral("BloqueInformacion"));
        auto* columna = new QVBoxLayout(bloque.marco);
        columna->setContentsMargins(14, 10, 14, 10);
        columna->setSpacing(3);
        bloque.titulo = new QLabel(_t(texto.titulo), bloque.marco);
        bloque.titulo->setFont(fuente(QStringLiteral("Segoe UI"), 8, QFont::DemiBold));

        bloque.valor = new QLabel(_t(texto.valor), bloque.marco);
        bloque.valor->setFont(fuente(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));

        bloque.nota = new QLabel(_t(texto.nota), bloque.marco);
        bloque.nota->setFont(fuente(QStringLiteral("Segoe UI"), 8));
        columna->addWidget(bloque.titulo);
        columna->addWidget(bloque.valor);
        columna->addWidget(bloque.nota);
        fila_bloques->addWidget(bloque.marco);
        // The order has to stay that of BLOQUES, because refrescar_textos_idioma pairs the two by
        // index.
        cards_metricas.push_back(bloque);
    }
    watchdog->addLayout(fila_bloques);
    layout->addWidget(card_watchdog);

    // Strategy card.
    card_estrategia = new QFrame(this);
    card_estrategia->setObjectName(QStringLiteral("Card_Estrategia"));
    apply_shadow(card_estrategia, 12, 3, 30);
    auto* estrategia = new QVBoxLayout(card_estrategia);
    estrategia->setContentsMargins(24, 18, 24, 18);
    estrategia->setSpacing(8);
    auto* fila_estrategia = new QHBoxLayout();
    fila_estrategia->setSpacing(10);
    auto* icono_sync = new QLabel(card_estrategia);
    icono_sync->setPixmap(Iconos::sync(18, false, QStringLiteral("#7085DE")).pixmap(18, 18));
    icono_sync->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    lbl_titulo_estrategia = new QLabel(_t("card_estrategia_titulo"), card_estrategia);
    lbl_titulo_estrategia->setFont(
        fuente(QStringLiteral("Segoe UI Variable Display"), 12, QFont::DemiBold));
    fila_estrategia->addWidget(icono_sync);
    fila_estrategia->addWidget(lbl_titulo_estrategia);
    fila_estrategia->addStretch();
    estrategia->addLayout(fila_estrategia);
    lbl_estrategia = new QLabel(_t("card_estrategia_desc"), card_estrategia);
    lbl_estrategia->setFont(fuente(QStringLiteral("Segoe UI"), 9));
    lbl_estrategia->setWordWrap(true);
    estrategia->addWidget(lbl_estrategia);
    layout->addWidget(card_estrategia);
    // Takes up the spare height below, so the cards keep to the top when the window is tall.
    layout->addStretch();

    // Styles every card and block, so it can run only once all of them exist.
    refrescar_estilos_tema();

    // Connected last, so filling the combo box and choosing its first value above does not emit
    // programacion_cambiada as if the user had edited something.
    connect(check_activar, &QCheckBox::stateChanged, this, &TabProgramacion::on_state_changed);
    connect(combo_minutos, &QComboBox::currentTextChanged, this,
            &TabProgramacion::on_combo_changed);
}

QString TabProgramacion::texto_pausa() const {
    return _t("lbl_estado_programacion") + QStringLiteral(": ") + _t("lbl_prog_pausa");
}

// Sets only the look of the state line and leaves its text to the caller. `resaltado` adds the
// bolder weight through the third placeholder, which is otherwise empty.
void TabProgramacion::establecer_estado(const QString& color, bool resaltado) {
    lbl_proxima_sync->setStyleSheet(
        QStringLiteral("background: transparent; border: none; font-family: %1; color: %2;%3")
            .arg(PILA_FUENTES, color,
                 resaltado ? QStringLiteral(" font-weight: 600;") : QString()));
}

// The filled or hollow circle tells the two states apart without relying on colour. The badge
// follows the lock and not the switch: it stays active while the schedule is off.
void TabProgramacion::mostrar_badge_activo(bool activo) {
    if (activo) {
        lbl_badge_estado->setText(QStringLiteral("  ● ") + _t("badge_vigilancia_activa") +
                                  QStringLiteral("  "));
        lbl_badge_estado->setStyleSheet(insignia_style(true) +
                                        QStringLiteral(" border-radius: 10px; padding: 2px 8px;"));
    } else {
        lbl_badge_estado->setText(QStringLiteral("  ○ ") + _t("badge_en_pausa") +
                                  QStringLiteral("  "));
        lbl_badge_estado->setStyleSheet(insignia_style(false) +
                                        QStringLiteral(" border-radius: 10px; padding: 2px 8px;"));
    }
}

// Replaces the text alone; the colour stays as the last change of state set it.
void TabProgramacion::set_proxima_ejecucion(const QString& texto) {
    lbl_proxima_sync->setText(texto);
}

// Qt passes the state as a number, and only a full tick counts as on. The panel and the state line
// are updated before the signal, so a listener finds the tab already consistent. The argument is
// true for the switch and false for the interval.
void TabProgramacion::on_state_changed(int state) {
    mostrar_interruptor(state == Qt::Checked);
    Q_EMIT programacion_cambiada(true);
}

// Brings the panel and state line into line with the switch without emitting anything, so
// mostrar_programacion can use it as well as the user's click. While locked, the panel stays
// disabled and the line keeps both its text and its colour.
void TabProgramacion::mostrar_interruptor(bool encendido) {
    panel_opciones->setEnabled(encendido && !_bloqueado);
    if (encendido) {
        // The text is left for the countdown; locked keeps its red.
        if (!_bloqueado) {
            establecer_estado(COLOR_ENCENDIDO, true);
        }
    } else if (!_bloqueado) {
        establecer_estado(COLOR_APAGADO, false);
        // With the switch off there is no countdown to show, so the last one is replaced by the
        // pause text.
        lbl_proxima_sync->setText(texto_pausa());
    }
}

// The shown text is ignored because it depends on the language; whoever receives the signal can
// read the saved value through programacion_editada or minutos.
void TabProgramacion::on_combo_changed(const QString&) {
    Q_EMIT programacion_cambiada(false);
}

void TabProgramacion::mostrar_programacion(const nlohmann::ordered_json& ajustes) {
    // Both blockers last until the end of the method. Without them, loading the settings would
    // emit programacion_cambiada and look like an edit by the user.
    const QSignalBlocker bloqueo_check(check_activar);
    const QSignalBlocker bloqueo_combo(combo_minutos);
    // The last argument is the default, so settings without this key leave the schedule off.
    check_activar->setChecked(booleano_ajuste(ajustes, "auto_sync", false));
    seleccionar_valor_guardado(combo_minutos,
                               texto_ajuste(ajustes, "frecuencia", QStringLiteral("1 hora")));
    // The blocked check box did not reach on_state_changed, so the panel and the state line are
    // updated by hand. This also covers a load that leaves the tick unchanged.
    mostrar_interruptor(check_activar->isChecked());
}

// Returns just the two keys that mostrar_programacion reads, not a whole settings object. With the
// switch on and the starting interval it gives auto_sync true and frecuencia "1 hora", whatever
// language the combo box shows.
nlohmann::ordered_json TabProgramacion::programacion_editada() const {
    return nlohmann::ordered_json{{"auto_sync", activa()},
                                  {"frecuencia", valor_guardado(combo_minutos).toStdString()}};
}

// Reports the tick alone. A locked tab can still return true, because locking disables the check
// box without clearing it.
bool TabProgramacion::activa() const {
    return check_activar->isChecked();
}

// Gives the chosen interval whether the switch is on or off; callers that need to know if it
// applies must ask activa too.
int TabProgramacion::minutos() const {
    return minutos_de(valor_guardado(combo_minutos));
}

void TabProgramacion::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_automatizacion_titulo"));
    lbl_descripcion->setText(_t("tab_automatizacion_desc"));
    check_activar->setText(QLatin1Char(' ') + _t("check_activar_auto"));
    lbl_frecuencia->setText(_t("lbl_frecuencia_escaneo"));
    // The options are translated in place rather than added again, since the saved values behind
    // them do not depend on the language.
    retraducir_opciones(combo_minutos);
    // Both sizes bound the index, so a block without a table entry, or the reverse, is left alone
    // instead of being read out of range.
    for (std::size_t i = 0; i < cards_metricas.size() && i < std::size(BLOQUES); ++i) {
        cards_metricas[i].titulo->setText(_t(BLOQUES[i].titulo));
        cards_metricas[i].valor->setText(_t(BLOQUES[i].valor));
        cards_metricas[i].nota->setText(_t(BLOQUES[i].nota));
    }
    lbl_titulo_watchdog->setText(_t("card_watchdog_titulo"));
    lbl_titulo_estrategia->setText(_t("card_estrategia_titulo"));
    lbl_estrategia->setText(_t("card_estrategia_desc"));
    // The lock is checked first because its text takes the place of both the pause text and the
    // countdown.
    if (_bloqueado) {
        lbl_proxima_sync->setText(_t("lbl_estado_programacion") + QStringLiteral(": ") +
                                  _t("lbl_prog_bloqueado"));
        mostrar_badge_activo(false);
        return;
    }
    mostrar_badge_activo(true);
    // With the switch on, the line holds the countdown, whose wording comes from
    // set_proxima_ejecucion. It keeps its old text until the next call.
    if (!check_activar->isChecked()) {
        lbl_proxima_sync->setText(texto_pausa());
    }
}

// Style sheets built from theme colours are fixed strings, so each one has to be built and set
// again after a switch of theme. The state line and the badge are not touched here; their own
// methods style them when the state changes.
void TabProgramacion::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    lbl_descripcion->setStyleSheet(estilo_subtitulo_pestana());
    lbl_frecuencia->setStyleSheet(estilo_texto_secundario());
    lbl_titulo_watchdog->setStyleSheet(estilo_titulo_tarjeta());
    lbl_titulo_estrategia->setStyleSheet(estilo_titulo_tarjeta());
    lbl_estrategia->setStyleSheet(estilo_texto_secundario() + QStringLiteral(" line-height: 1.4;"));
    combo_minutos->setStyleSheet(combobox_style());
    // This card restyles itself, while the two plain frames below get their rule from
    // estilo_tarjeta_secundaria.
    card_programacion->actualizar_estilo();
    // Shadows keep the colour of the moment they are made.
    apply_shadow(card_programacion, 16, 4, 35);
    card_watchdog->setStyleSheet(estilo_tarjeta_secundaria(QStringLiteral("Card_Watchdog")));
    apply_shadow(card_watchdog, 12, 3, 30);
    card_estrategia->setStyleSheet(estilo_tarjeta_secundaria(QStringLiteral("Card_Estrategia")));
    apply_shadow(card_estrategia, 12, 3, 30);
    for (const BloqueInformacion& bloque : cards_metricas) {
        bloque.marco->setStyleSheet(estilo_bloque());
        bloque.titulo->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;")
                .arg(color_tema(QStringLiteral("texto_apoyo"))));
        bloque.valor->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;")
                .arg(color_tema(QStringLiteral("texto_acento"))));
        bloque.nota->setStyleSheet(estilo_texto_secundario());
    }
    check_activar->setStyleSheet(estilo_casilla());
}

// Locking keeps the tick and the chosen interval, so unlocking returns to the schedule that was
// set before. It emits no signal, as the settings themselves do not change.
void TabProgramacion::establecer_bloqueado(bool bloqueado) {
    // Stored first because mostrar_interruptor and refrescar_textos_idioma read the flag later to
    // decide whether they may touch the state line.
    _bloqueado = bloqueado;
    check_activar->setEnabled(!bloqueado);
    panel_opciones->setEnabled(!bloqueado && check_activar->isChecked());
    // Qt also disables a child whose parent is disabled. After unlocking with the switch off, the
    // combo box is enabled in its own right but stays out of reach until the tick enables the
    // panel.
    combo_minutos->setEnabled(!bloqueado);
    if (bloqueado) {
        lbl_proxima_sync->setText(_t("lbl_estado_programacion") + QStringLiteral(": ") +
                                  _t("lbl_prog_bloqueado"));
        establecer_estado(COLOR_BLOQUEADO, false);
        mostrar_badge_activo(false);
        return;
    }
    mostrar_badge_activo(true);
    // With the switch on only the colour is set, and the text waits for set_proxima_ejecucion.
    // With it off, the pause text replaces the locked one here, as no countdown would.
    if (check_activar->isChecked()) {
        establecer_estado(COLOR_ENCENDIDO, true);
    } else {
        lbl_proxima_sync->setText(texto_pausa());
        establecer_estado(COLOR_APAGADO, false);
    }
}
