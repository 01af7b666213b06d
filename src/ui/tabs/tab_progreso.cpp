/*
 * Shows one sync run from start to end and offers a retry of what failed. A run goes through
 * `mostrar_inicio`, then status, pause, progress and speed updates, then `mostrar_final`. Three
 * pieces of state steer the display: whether a run is active, whether the tab is locked, and the
 * failures of the last completed run. The list, the ring size, the summary line and the buttons
 * are all derived from that state by private helpers, so whoever changes it must call those
 * helpers afterwards. User clicks leave as signals.
 */
#include "ui/tabs/tab_progreso.h"

#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/causa_fallo.h"
#include "core/engine.h"
#include "ui/components/circular_progress.h"
#include "ui/components/tarjeta_metrica.h"
#include "ui/icons.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

const QString VELOCIDAD_CERO = QStringLiteral("0.00 B/s");
const QString ETA_VACIA = QStringLiteral("--:--");
const QString COLOR_ESPERA = QStringLiteral("#7085DE");
const QString COLOR_PAUSA = QStringLiteral("#f59e0b");
// This colour doubles as a state marker: `refrescar_textos_idioma` compares the current status
// colour with it to recognise a failed run. Another status given the same value would be taken for
// a failure there.
const QString COLOR_FALLO = QStringLiteral("#ef4444");
const QString COLOR_BLOQUEO = QStringLiteral("#dc2626");
const QString COLOR_ELEMENTOS = QStringLiteral("#059669");
constexpr int DIAMETRO_ANILLO = 220;
constexpr int DIAMETRO_ANILLO_CON_LISTA = 130;

// The style hint makes Qt fall back to a sans serif face where the requested family is not
// installed.
QFont fuente(const QString& familia, int puntos, int peso = QFont::Normal) {
    QFont f(familia, puntos, peso);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

}  // namespace

TabProgreso::TabProgreso(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->setContentsMargins(32, 28, 32, 28);

    auto* cabecera = new QHBoxLayout();
    lbl_titulo = new QLabel(_t("progreso_titulo"), this);
    lbl_titulo->setFont(fuente(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    btn_sync_ahora = new QPushButton(QStringLiteral(" ") + _t("inicio_sincronizar"), this);
    btn_sync_ahora->setFixedHeight(38);
    btn_sync_ahora->setCursor(Qt::PointingHandCursor);
    btn_sync_ahora->setIcon(Iconos::sync(16, true, QStringLiteral("#ffffff")));
    cabecera->addWidget(lbl_titulo);
    cabecera->addStretch();
    cabecera->addWidget(btn_sync_ahora);
    layout->addLayout(cabecera);

    card_progreso = new TarjetaConFranjaSuperior(this, QStringLiteral("Card_Progreso"));
    apply_shadow(card_progreso, 16, 4, 35);
    auto* tarjeta = new QVBoxLayout(card_progreso);
    tarjeta->setContentsMargins(28, 24, 28, 24);
    tarjeta->setSpacing(18);

    lbl_archivo = new QLabel(_t("progreso_estado_espera"), this);
    lbl_archivo->setFont(fuente(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    lbl_archivo->setWordWrap(true);
    lbl_archivo->setAlignment(Qt::AlignCenter);
    // The helper writes to `lbl_archivo` at once, so the label has to exist before this call.
    establecer_color_estado(COLOR_ESPERA);
    tarjeta->addWidget(lbl_archivo);

    auto* fila_anillo = new QHBoxLayout();
    progress_ring = new CircularProgress(card_progreso, DIAMETRO_ANILLO);
    fila_anillo->addStretch();
    fila_anillo->addWidget(progress_ring);
    fila_anillo->addStretch();
    tarjeta->addLayout(fila_anillo);

    auto* fila_metricas = new QHBoxLayout();
    fila_metricas->setSpacing(12);
    // The titles given to the three cards are provisional: `refrescar_textos_idioma`, called at
    // the end of the constructor, replaces them with upper-case texts from other keys.
    card_velocidad = new TarjetaMetrica(_t("progreso_tarjeta_velocidad"), VELOCIDAD_CERO,
                                        Iconos::speed(20, QStringLiteral("#7085DE")),
                                        QStringLiteral("#7085DE"), card_progreso);
    card_eta = new TarjetaMetrica(_t("progreso_tarjeta_eta"), ETA_VACIA,
                                  Iconos::eta(20, QStringLiteral("#d97706")),
                                  QStringLiteral("#d97706"), card_progreso);
    card_elementos =
        new TarjetaMetrica(_t("progreso_tarjeta_procesados"), QStringLiteral("0 / 0"),
                           Iconos::processed(20, COLOR_ELEMENTOS), COLOR_ELEMENTOS, card_progreso);
    fila_metricas->addWidget(card_velocidad);
    fila_metricas->addWidget(card_eta);
    fila_metricas->addWidget(card_elementos);
    tarjeta->addLayout(fila_metricas);

    lbl_estadisticas = new QLabel(this);
    lbl_estadisticas->setFont(fuente(QStringLiteral("Segoe UI"), 10));
    lbl_estadisticas->setAlignment(Qt::AlignCenter);
    lbl_estadisticas->setWordWrap(true);
    tarjeta->addWidget(lbl_estadisticas);

    lista_fallos = new QTreeWidget(card_progreso);
    lista_fallos->setObjectName(QStringLiteral("lista_fallos"));
    lista_fallos->setColumnCount(2);
    lista_fallos->setRootIsDecorated(false);
    lista_fallos->setSelectionMode(QAbstractItemView::NoSelection);
    lista_fallos->setFocusPolicy(Qt::NoFocus);
    lista_fallos->setMinimumHeight(110);
    lista_fallos->setMaximumHeight(170);
    // Long paths keep their start and their name.
    lista_fallos->setTextElideMode(Qt::ElideMiddle);
    lista_fallos->header()->setSectionResizeMode(QHeaderView::Stretch);
    lista_fallos->hide();
    tarjeta->addWidget(lista_fallos);

    btn_reintentar = new QPushButton(_t("progreso_reintentar_fallidos"), card_progreso);
    btn_reintentar->setObjectName(QStringLiteral("btn_reintentar_fallidos"));
    btn_reintentar->setCursor(Qt::PointingHandCursor);
    btn_reintentar->setFixedHeight(34);
    btn_reintentar->hide();
    auto* fila_reintento = new QHBoxLayout();
    fila_reintento->addStretch();
    fila_reintento->addWidget(btn_reintentar);
    tarjeta->addLayout(fila_reintento);

    layout->addWidget(card_progreso);
    layout->addStretch();

    connect(btn_sync_ahora, &QPushButton::clicked, this, &TabProgreso::sincronizar_pedido);
    // The paths are worked out at the moment of the click, from the failures held then, so the
    // connection stays valid from one run to the next.
    connect(btn_reintentar, &QPushButton::clicked, this,
            [this] { Q_EMIT reintentar_fallidos_pedido(rutas_para_reintentar()); });
    // Both refreshes touch nearly every widget built above, and so they must come last. The first
    // one also sets the list headers and the summary line, which have had no text until now.
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

// The failures are cleared before the helpers run, because these read `fallos_`: the list empties
// and hides, the ring regains its full size and the retry button goes away. The status text is
// left as it was until `mostrar_estado` brings the first one.
void TabProgreso::mostrar_inicio() {
    en_curso_ = true;
    en_pausa_ = false;
    fallos_.clear();
    progress_ring->set_value(0);
    progress_ring->establecer_con_fallos(false);
    card_velocidad->set_valor(VELOCIDAD_CERO);
    card_eta->set_valor(ETA_VACIA);
    card_elementos->set_valor(QStringLiteral("0 / 0"));
    card_elementos->set_color_acento(COLOR_ELEMENTOS);
    establecer_color_estado(COLOR_ESPERA);
    llenar_lista_fallos();
    aplicar_estilo_estadisticas();
    actualizar_botones();
}

// A text that arrives during a pause is dropped, not kept for later. On resuming, the line shows
// the general "syncing" text until the next status comes.
void TabProgreso::mostrar_estado(const QString& texto) {
    if (en_curso_ && en_pausa_) {
        return;
    }
    lbl_archivo->setText(texto);
}

// A pause notice that arrives after the run has ended is ignored; otherwise it would overwrite the
// outcome on the status line.
void TabProgreso::mostrar_pausa(bool en_pausa) {
    if (!en_curso_) {
        return;
    }
    en_pausa_ = en_pausa;
    lbl_archivo->setText(en_pausa ? _t("progreso_en_pausa") : _t("progreso_sincronizando"));
    establecer_color_estado(en_pausa ? COLOR_PAUSA : COLOR_ESPERA);
}

// The value goes to the ring whether or not a run is active, so a percentage sent after
// `mostrar_final` would replace the final one.
void TabProgreso::establecer_progreso(int porcentaje) {
    progress_ring->set_value(porcentaje);
}

// With a total of zero the card keeps its last figure. For 3 processed out of 10 it reads "3 /
// 10".
void TabProgreso::actualizar_estadisticas(int procesados, int total, qint64) {
    if (total > 0) {
        card_elementos->set_valor(QStringLiteral("%1 / %2").arg(procesados).arg(total));
    }
}

void TabProgreso::actualizar_velocidad_y_eta(double velocidad_bps, double segundos_eta) {
    card_velocidad->set_valor(velocidad_bps > 0
                                  ? QString::fromStdString(formatear_bytes(velocidad_bps)) +
                                        QStringLiteral("/s")
                                  : VELOCIDAD_CERO);
    // The engine gives a time left only once the speed is steady.
    card_eta->set_valor(velocidad_bps > 0 && segundos_eta >= 0
                            ? QString::fromStdString(formatear_tiempo_restante(segundos_eta))
                            : ETA_VACIA);
}

void TabProgreso::mostrar_final(Final final, const std::vector<FalloElemento>& fallos) {
    en_curso_ = false;
    en_pausa_ = false;
    // Failures are kept for a completed run alone. One that was stopped or interrupted therefore
    // shows no list and offers no retry, even if the caller passes failures.
    fallos_ = final == Final::Completa ? fallos : std::vector<FalloElemento>{};
    card_velocidad->set_valor(VELOCIDAD_CERO);
    card_eta->set_valor(ETA_VACIA);
    if (final == Final::Completa && !fallos_.empty()) {
        // The ring stays where the finished items left it, in the failure
        // colour, and so do the figures: a run with failures is no success.
        establecer_color_estado(COLOR_FALLO);
        progress_ring->establecer_con_fallos(true);
        card_elementos->set_color_acento(COLOR_FALLO);
    } else if (final == Final::Completa) {
        establecer_color_estado(COLOR_ESPERA);
        // A clean finish fills the ring whatever percentage was last reported.
        progress_ring->set_value(100);
    } else if (final == Final::Detenida) {
        // The engine's own "stopped by the user" stays: it was not a fault.
        establecer_color_estado(COLOR_ESPERA);
    } else {
        lbl_archivo->setText(_t("progreso_interrumpida"));
        establecer_color_estado(COLOR_FALLO);
        progress_ring->establecer_con_fallos(true);
    }
    // These come after `en_curso_` and `fallos_` have their final values, since the helpers read
    // them; called earlier, the buttons would still be set for a running sync.
    llenar_lista_fallos();
    aplicar_estilo_estadisticas();
    actualizar_botones();
}

QStringList TabProgreso::rutas_para_reintentar() const {
    // A failed trash move names a Drive item, not a local path: the next
    // full scan is what tries it again.
    QStringList rutas;
    for (const FalloElemento& fallo : fallos_) {
        const QString ruta = QString::fromStdString(fallo.elemento);
        // An item that failed more than once is sent once, in the order of its first failure. On
        // Windows, failures for "C:/a.txt", "C:/a.txt" and "foto" give just "C:/a.txt".
        if (QDir::isAbsolutePath(ruta) && !rutas.contains(ruta)) {
            rutas << ruta;
        }
    }
    return rutas;
}

void TabProgreso::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("progreso_titulo"));
    btn_sync_ahora->setText(QLatin1Char(' ') + _t("inicio_sincronizar"));
    card_velocidad->set_titulo(_t("progreso_velocidad").toUpper());
    card_eta->set_titulo(_t("progreso_eta").toUpper());
    card_elementos->set_titulo(_t("progreso_elementos").toUpper());
    lista_fallos->setHeaderLabels(
        {_t("progreso_fallos_columna_elemento"), _t("progreso_fallos_columna_causa")});
    btn_reintentar->setText(_t("progreso_reintentar_fallidos"));
    // A run owns the status line until it ends; a finished one keeps its
    // outcome, in the engine's words.
    if (!en_curso_ && fallos_.empty() && color_estado_ != COLOR_FALLO) {
        lbl_archivo->setText(_bloqueado ? _t("progreso_bloqueado") : _t("progreso_estado_espera"));
    }
    // The rows are rebuilt because their cause text was produced when they were filled.
    llenar_lista_fallos();
    aplicar_estilo_estadisticas();
}

void TabProgreso::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    btn_sync_ahora->setStyleSheet(boton_llamativo_style());
    btn_reintentar->setStyleSheet(boton_secundario_style());
    lista_fallos->setStyleSheet(lista_style());
    aplicar_estilo_estadisticas();
    card_progreso->actualizar_estilo();
    apply_shadow(card_progreso, 16, 4, 35);
    card_velocidad->refrescar_estilos_tema();
    card_eta->refrescar_estilos_tema();
    card_elementos->refrescar_estilos_tema();
    progress_ring->update();
}

void TabProgreso::establecer_bloqueado(bool bloqueado) {
    // The flag is stored even during a run, and `mostrar_final` then applies it to the buttons
    // through `actualizar_botones`.
    _bloqueado = bloqueado;
    // While a run is active its controls belong to it: an account update that
    // lands meanwhile changes them only once the run has ended.
    if (en_curso_) {
        return;
    }
    actualizar_botones();
    if (bloqueado) {
        lbl_archivo->setText(_t("progreso_bloqueado"));
        establecer_color_estado(COLOR_BLOQUEO);
    } else {
        lbl_archivo->setText(_t("progreso_estado_espera"));
        establecer_color_estado(COLOR_ESPERA);
    }
}

// Status colours must go through here: the colour is remembered as well as painted, and other
// methods read the remembered one.
void TabProgreso::establecer_color_estado(const QString& color) {
    color_estado_ = color;
    lbl_archivo->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; border: none; font-family: %2;")
            .arg(color, PILA_FUENTES));
}

void TabProgreso::llenar_lista_fallos() {
    lista_fallos->clear();
    for (const FalloElemento& fallo : fallos_) {
        // Passing the tree as parent appends the row and gives the tree ownership; `clear` deletes
        // the rows of the previous fill.
        auto* fila = new QTreeWidgetItem(lista_fallos);
        fila->setText(0, QString::fromStdString(fallo.elemento));
        fila->setToolTip(0, QString::fromStdString(fallo.elemento));
        fila->setText(1, describir_causa(fallo.causa));
        // The technical detail is there for whoever needs it.
        fila->setToolTip(1, QString::fromStdString(fallo.motivo));
    }
    lista_fallos->setVisible(!fallos_.empty());
    // The list takes the room the ring gives up: the page keeps its height.
    const int diametro = fallos_.empty() ? DIAMETRO_ANILLO : DIAMETRO_ANILLO_CON_LISTA;
    // Equal minimum and maximum sizes pin the ring: 220 pixels without failures, 130 with at least
    // one.
    progress_ring->setMinimumSize(diametro, diametro);
    progress_ring->setMaximumSize(diametro, diametro);
}

void TabProgreso::actualizar_botones() {
    btn_sync_ahora->setEnabled(!en_curso_ && !_bloqueado);
    // The button depends on the retryable paths and not on the number of failures: if each failed
    // item is a Drive item, the list is visible but the button stays hidden. While locked, it can
    // be visible but disabled.
    btn_reintentar->setVisible(!en_curso_ && !rutas_para_reintentar().isEmpty());
    btn_reintentar->setEnabled(!_bloqueado);
}

void TabProgreso::aplicar_estilo_estadisticas() {
    const int fallos = static_cast<int>(fallos_.size());
    if (fallos > 0) {
        lbl_estadisticas->setText(
            (fallos == 1 ? _t("progreso_un_fallo") : _t("progreso_varios_fallos").arg(fallos)) +
            _t("progreso_fallos_detalle"));
        lbl_estadisticas->setStyleSheet(
            QStringLiteral("color: #ef4444; background: transparent; border: none;"));
        return;
    }
    lbl_estadisticas->setText(_t("progreso_filtro_integridad"));
    lbl_estadisticas->setStyleSheet(estilo_texto_secundario());
}
