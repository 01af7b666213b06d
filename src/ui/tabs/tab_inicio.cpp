/*
 * Draws the home tab: a heading, a banner for the locked state, a scrolling list of folder pairs
 * and a row of run controls. It starts no sync and edits no pair itself; clicks and drops leave as
 * signals, and the results come back through actualizar_lista_carpetas, mostrar_ejecucion and
 * establecer_bloqueado. Those calls store what they are given and then redraw from the stored
 * copies. Cards are never patched in place: a change of list, language, theme or lock throws them
 * away and builds them again. Each rebuild ends in actualizar_botones, which derives the run
 * buttons from the lock, the list and the run state together.
 */
#include "ui/tabs/tab_inicio.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "core/lista_carpetas.h"
#include "core/resultados_carpetas.h"
#include "ui/icons.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

namespace {

const char* const DIRECCION_MI_UNIDAD = "https://drive.google.com/drive/my-drive";

// A path or a name of the user's: shown as typed (never as markup), cut in
// the middle when the card is narrower than the text, in full in the tooltip.
class EtiquetaRecortada : public QLabel {
  public:
    // The full text stays in the label and in the tooltip; shortening happens only while painting,
    // so text() still returns the whole path.
    EtiquetaRecortada(const QString& texto, QWidget* parent) : QLabel(texto, parent) {
        setTextFormat(Qt::PlainText);
        setToolTip(texto);
        // With an ignored horizontal policy the layout disregards the text's own width. A long
        // path therefore takes the space left in its row instead of pushing the buttons beside it
        // out of the card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // A plain QLabel asks for at least the width of its unwrapped text, which would keep the card
    // from shrinking. 40 pixels is the floor here, while the height still follows the font.
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

  protected:
    // Replaces QLabel's own painting, which would clip the text at the edge rather than elide it.
    // The cut is worked out again on every paint, so it follows a resize with nothing stored.
    void paintEvent(QPaintEvent*) override {
        QPainter pintor(this);
        pintor.setFont(font());
        pintor.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        pintor.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                        fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Puts a gap between a button's icon and its text: "Quitar" becomes " Quitar".
QString con_espacio(const QString& texto) {
    return QStringLiteral(" ") + texto;
}

// Local folders carried by a drop, in drop order; anything else is left out.
QStringList carpetas_en(const QMimeData* datos) {
    QStringList carpetas;
    // A drop without data gives an empty list, the same answer as a drop without folders.
    if (datos == nullptr) {
        return carpetas;
    }
    for (const QUrl& url : datos->urls()) {
        // toLocalFile returns an empty string for a URL that is not a file, such as a web link
        // dragged from a browser. The isDir test then drops plain files and paths that no longer
        // exist. A folder listed twice is kept twice.
        const QString ruta = url.toLocalFile();
        if (!ruta.isEmpty() && QFileInfo(ruta).isDir()) {
            carpetas << ruta;
        }
    }
    return carpetas;
}

}  // namespace

// Builds the fixed widgets once, mostly without text or style. The two refresh calls at the end
// fill those in and draw the cards, so they must come after every widget and layout they touch has
// been created.
TabInicio::TabInicio(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->setContentsMargins(36, 36, 36, 36);

    // Heading.
    auto* fila_titulo = new QHBoxLayout();
    lbl_titulo = new QLabel(this);
    lbl_titulo->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    btn_drive = new QPushButton(this);
    btn_drive->setFixedHeight(34);
    btn_drive->setIcon(Iconos::google(16));
    btn_drive->setCursor(Qt::PointingHandCursor);
    fila_titulo->addWidget(lbl_titulo);
    fila_titulo->addStretch();
    fila_titulo->addWidget(btn_drive);
    layout->addLayout(fila_titulo);

    lbl_desc = new QLabel(this);
    lbl_desc->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    lbl_desc->setWordWrap(true);
    layout->addWidget(lbl_desc);

    // Connection banner, shown while no Google account is linked.
    banner_conexion = new TarjetaConFranjaSuperior(this, QStringLiteral("BannerConexion"));
    apply_shadow(banner_conexion, 12, 3, 15);
    auto* fila_banner = new QHBoxLayout(banner_conexion);
    fila_banner->setContentsMargins(18, 14, 18, 14);
    fila_banner->setSpacing(12);
    auto* icono_banner = new QLabel(banner_conexion);
    icono_banner->setPixmap(Iconos::google(20).pixmap(20, 20));
    icono_banner->setFixedSize(20, 20);
    icono_banner->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    lbl_texto_banner = new QLabel(banner_conexion);
    lbl_texto_banner->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    lbl_texto_banner->setWordWrap(true);
    btn_conectar_banner = new QPushButton(banner_conexion);
    btn_conectar_banner->setFixedHeight(36);
    btn_conectar_banner->setIcon(Iconos::cloud(14, true, QStringLiteral("#ffffff")));
    btn_conectar_banner->setCursor(Qt::PointingHandCursor);
    fila_banner->addWidget(icono_banner);
    fila_banner->addWidget(lbl_texto_banner, 1);
    fila_banner->addWidget(btn_conectar_banner);
    // Hidden until establecer_bloqueado reports the lock, so the banner does not show before the
    // sign-in state is known.
    banner_conexion->hide();
    layout->addWidget(banner_conexion);

    // The folder cards.
    scroll_area = new QScrollArea(this);
    // The content widget takes the width of the viewport. With the horizontal scroll bar off, this
    // is what makes the cards narrow with the window and their labels elide.
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_content = new QWidget(scroll_area);
    scroll_content->setObjectName(QStringLiteral("ContenidoCarpetas"));
    // The selector names this one widget, so the transparent background is not inherited by the
    // cards and buttons inside it.
    scroll_content->setStyleSheet(
        QStringLiteral("QWidget#ContenidoCarpetas { background: transparent; }"));
    layout_carpetas = new QVBoxLayout(scroll_content);
    layout_carpetas->setSpacing(12);
    // Keeps a short list at the top instead of spreading its cards over the height of the area.
    layout_carpetas->setAlignment(Qt::AlignTop);
    layout_carpetas->setContentsMargins(0, 0, 10, 0);
    scroll_area->setWidget(scroll_content);
    layout->addWidget(scroll_area, 1);

    // Bottom row.
    auto* fila_botones = new QHBoxLayout();
    fila_botones->setSpacing(12);
    btn_add = new QPushButton(this);
    btn_add->setIcon(Iconos::folder_add(16, QStringLiteral("#7085DE")));
    btn_cuentas_cloud = new QPushButton(con_espacio(_t("inicio_gestionar_cuentas")), this);
    btn_cuentas_cloud->setIcon(Iconos::cloud(16, true, QStringLiteral("#7085DE")));
    btn_pausar = new QPushButton(this);
    btn_pausar->setIcon(Iconos::pause(16, QStringLiteral("#fed7aa")));
    btn_detener = new QPushButton(this);
    btn_detener->setIcon(Iconos::stop(16, QStringLiteral("#fca5a5")));
    btn_vista_previa = new QPushButton(this);
    btn_vista_previa->setObjectName(QStringLiteral("btn_vista_previa"));
    btn_vista_previa->setIcon(Iconos::description(16, false, QStringLiteral("#7085DE")));
    btn_sincronizar = new QPushButton(this);
    btn_sincronizar->setIcon(Iconos::rocket(16, QStringLiteral("#ffffff")));
    for (QPushButton* boton :
         {btn_add, btn_cuentas_cloud, btn_pausar, btn_detener, btn_vista_previa, btn_sincronizar}) {
        boton->setFixedHeight(38);
        boton->setCursor(Qt::PointingHandCursor);
    }
    btn_pausar->setEnabled(false);
    btn_detener->setEnabled(false);
    fila_botones->addWidget(btn_add);
    fila_botones->addWidget(btn_cuentas_cloud);
    fila_botones->addStretch();
    fila_botones->addWidget(btn_pausar);
    fila_botones->addWidget(btn_detener);
    fila_botones->addWidget(btn_vista_previa);
    fila_botones->addWidget(btn_sincronizar);
    layout->addLayout(fila_botones);

    // The web shortcut is handled here directly. The buttons connected below only forward their
    // click as a signal, and whoever listens decides what happens.
    connect(btn_drive, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(DIRECCION_MI_UNIDAD))); });
    connect(btn_conectar_banner, &QPushButton::clicked, this, &TabInicio::inicio_sesion_pedido);
    connect(btn_cuentas_cloud, &QPushButton::clicked, this, &TabInicio::cuentas_pedidas);
    connect(btn_add, &QPushButton::clicked, this, &TabInicio::agregar_pedido);
    connect(btn_sincronizar, &QPushButton::clicked, this, &TabInicio::sincronizar_pedido);
    connect(btn_vista_previa, &QPushButton::clicked, this, &TabInicio::vista_previa_pedida);
    connect(btn_pausar, &QPushButton::clicked, this, &TabInicio::pausa_pedida);
    connect(btn_detener, &QPushButton::clicked, this, &TabInicio::detencion_pedida);

    // Both calls also rebuild the list, which is still empty at this point, so the tab starts with
    // the "no folders" message.
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

// Maps the stored provider key to the name shown on a card. A key that matches none of the three,
// including an empty one, reads as Google Drive.
QString TabInicio::nombre_servicio(const std::string& proveedor) {
    if (proveedor == "onedrive") {
        return QStringLiteral("OneDrive");
    }
    if (proveedor == "dropbox") {
        return QStringLiteral("Dropbox");
    }
    if (proveedor == "webdav") {
        return QStringLiteral("WebDAV");
    }
    return QStringLiteral("Google Drive");
}

// Gives the web address of a pair's Drive folder, or an empty URL when there is none to open. The
// card relies on that: isValid() on the result decides whether its link button is enabled.
QUrl TabInicio::direccion_destino(const CarpetaSincronizada& carpeta) {
    // The id becomes the last part of the address, so its characters are limited to letters,
    // digits, "_" and "-", up to 200 of them. "1aB_9-x" gives ".../folders/1aB_9-x", while an
    // empty id or "a/b" gives no address. The pattern is static so that it is compiled once, not
    // for each card.
    static const QRegularExpression ID_DRIVE(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
    const QString id = QString::fromStdString(carpeta.id_drive);
    // A pair without a provider counts as Google, in line with the name nombre_servicio gives it.
    const bool google = carpeta.proveedor.empty() || carpeta.proveedor == "google_drive";
    if (!google || !ID_DRIVE.match(id).hasMatch()) {
        return {};
    }
    return QUrl(QStringLiteral("https://drive.google.com/drive/folders/") + id);
}

// Prefers the stored path, which can show nested folders. Without one it falls back to the root's
// translated name plus the folder name, so a drive of "Fotos" reads "Mi unidad / Fotos" in
// Spanish.
QString TabInicio::ruta_destino_visible(const CarpetaSincronizada& carpeta) {
    if (!carpeta.ruta_drive_visual.empty()) {
        return ruta_drive_para_mostrar(QString::fromStdString(carpeta.ruta_drive_visual));
    }
    return _t("drive_mi_unidad") + QStringLiteral(" / ") + QString::fromStdString(carpeta.drive);
}

// Builds one card from the pair and the current lock, theme, language and results. None of these
// is watched afterwards, so a change in any of them needs a new card. indice is the pair's
// position in carpetas_; it travels in the card's signals and holds only while that list stays as
// it was when the card was drawn.
QFrame* TabInicio::crear_tarjeta(const CarpetaSincronizada& carpeta, int indice) {
    auto* tarjeta = new QFrame(scroll_content);
    // Each card needs a name of its own, such as "Card_Carpeta_2", because the style below is
    // built for that name.
    tarjeta->setObjectName(QStringLiteral("Card_Carpeta_%1").arg(indice));
    tarjeta->setStyleSheet(get_glass_style(tarjeta->objectName()));
    apply_shadow(tarjeta, 12, 3, 15);
    auto* fila = new QHBoxLayout(tarjeta);
    fila->setContentsMargins(18, 14, 18, 14);

    auto* columna = new QVBoxLayout();
    columna->setSpacing(8);

    auto* fila_local = new QHBoxLayout();
    fila_local->setSpacing(8);
    auto* icono_local = new QLabel(tarjeta);
    icono_local->setPixmap(Iconos::folder(16, QStringLiteral("#7085DE")).pixmap(16, 16));
    icono_local->setFixedSize(16, 16);
    icono_local->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* lbl_local = new EtiquetaRecortada(
        _t("card_local") + QStringLiteral(": ") + QString::fromStdString(carpeta.local), tarjeta);
    lbl_local->setObjectName(QStringLiteral("EtiquetaLocal"));
    lbl_local->setFont(QFont(QStringLiteral("Segoe UI Variable Text"), 11, QFont::DemiBold));
    lbl_local->setStyleSheet(estilo_titulo_tarjeta());
    fila_local->addWidget(icono_local);
    fila_local->addWidget(lbl_local, 1);
    // Both ends of the pair, one click away: the local folder in the file
    // manager and the Drive folder in the browser.
    auto boton_icono = [tarjeta](const QIcon& icono, const char* nombre, const char* clave) {
        // These buttons show an icon and no text, so the same translated phrase serves as tooltip
        // and as the name a screen reader announces.
        auto* boton = new QPushButton(icono, QString(), tarjeta);
        boton->setObjectName(QLatin1String(nombre));
        boton->setFixedSize(28, 28);
        boton->setStyleSheet(boton_icono_style());
        boton->setCursor(Qt::PointingHandCursor);
        boton->setToolTip(_t(clave));
        boton->setAccessibleName(_t(clave));
        return boton;
    };
    auto* btn_abrir_local =
        boton_icono(Iconos::folder(14, color_tema(QStringLiteral("icono_carpeta"))),
                    "BotonAbrirLocal", "card_abrir_local");
    // The click handler keeps its own copy of the path. carpeta refers to an element of carpetas_,
    // which the next list update replaces, so a captured reference could dangle.
    const QString ruta_local = QString::fromStdString(carpeta.local);
    connect(btn_abrir_local, &QPushButton::clicked, this,
            [ruta_local] { QDesktopServices::openUrl(QUrl::fromLocalFile(ruta_local)); });
    fila_local->addWidget(btn_abrir_local);
    columna->addLayout(fila_local);

    auto* fila_destino = new QHBoxLayout();
    fila_destino->setSpacing(8);
    const QIcon icono = Iconos::proveedor(QString::fromStdString(carpeta.proveedor), 15);
    auto* icono_destino = new QLabel(tarjeta);
    icono_destino->setPixmap(icono.pixmap(15, 15));
    icono_destino->setFixedSize(15, 15);
    icono_destino->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* lbl_servicio =
        new QLabel(nombre_servicio(carpeta.proveedor) + QStringLiteral(":"), tarjeta);
    lbl_servicio->setObjectName(QStringLiteral("EtiquetaServicio"));
    lbl_servicio->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    lbl_servicio->setStyleSheet(estilo_texto_secundario());
    auto* lbl_destino = new EtiquetaRecortada(ruta_destino_visible(carpeta), tarjeta);
    lbl_destino->setObjectName(QStringLiteral("EtiquetaDestino"));
    lbl_destino->setFont(QFont(QStringLiteral("Segoe UI Variable Text"), 10, QFont::DemiBold));
    lbl_destino->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; background: transparent; border: none;")
            .arg(color_tema(QStringLiteral("texto_acento"))));
    auto* btn_cambiar = new QPushButton(icono, con_espacio(_t("btn_elegir_drive")), tarjeta);
    btn_cambiar->setObjectName(QStringLiteral("BotonCambiarDestino"));
    btn_cambiar->setFixedHeight(28);
    btn_cambiar->setStyleSheet(boton_carpeta_drive_style());
    btn_cambiar->setCursor(Qt::PointingHandCursor);
    // The lock is read once, while the card is built; establecer_bloqueado redraws the list so
    // that this button, the link and the remove button follow it.
    btn_cambiar->setEnabled(!_bloqueado);
    fila_destino->addWidget(icono_destino);
    fila_destino->addWidget(lbl_servicio);
    fila_destino->addWidget(lbl_destino, 1);
    fila_destino->addWidget(btn_cambiar);

    const QUrl destino = direccion_destino(carpeta);
    auto* btn_ver_destino =
        boton_icono(Iconos::external_link(14, color_tema(QStringLiteral("azul_accion"))),
                    "BotonVerDestino", "card_ver_destino");
    // Needs both an account and an address. A Dropbox pair, for instance, has no address from
    // direccion_destino, so its button stays disabled even when unlocked.
    btn_ver_destino->setEnabled(!_bloqueado && destino.isValid());
    fila_destino->addWidget(btn_ver_destino);
    connect(btn_ver_destino, &QPushButton::clicked, this,
            [destino] { QDesktopServices::openUrl(destino); });
    columna->addLayout(fila_destino);

    // Results are looked up by normalised path, so the key must go through the same normalisation
    // before the search.
    const std::string clave = normalizar_ruta(carpeta.local);
    const auto registro = resultados_.find(clave);
    // A pair with no recorded result, or with an entry that is not an object, gets an empty state.
    // The is_object test has to come before value(), which throws on other JSON types.
    const std::string estado = registro != resultados_.end() && registro->is_object()
                                   ? registro->value("estado", "")
                                   : std::string();
    auto* lbl_resultado =
        new QLabel(_t("card_ultima_ejecucion") + QStringLiteral(": ") +
                       QString::fromStdString(describir_resultado(resultados_, carpeta.local)),
                   tarjeta);
    lbl_resultado->setObjectName(QStringLiteral("EtiquetaUltimaEjecucion"));
    lbl_resultado->setTextFormat(Qt::PlainText);
    lbl_resultado->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // Only these two states turn the line red; an empty or different state keeps the secondary
    // text colour.
    const bool mal = estado == "con_fallos" || estado == "fallida";
    lbl_resultado->setStyleSheet(
        mal ? QStringLiteral("color: %1; background: transparent; border: none;")
                  .arg(color_tema(QStringLiteral("texto_error")))
            : estilo_texto_secundario());
    columna->addWidget(lbl_resultado);
    fila->addLayout(columna, 1);

    auto* btn_quitar = new QPushButton(Iconos::trash(14), con_espacio(_t("btn_quitar")), tarjeta);
    btn_quitar->setObjectName(QStringLiteral("BotonQuitar"));
    btn_quitar->setFixedHeight(34);
    btn_quitar->setStyleSheet(boton_peligro_style());
    btn_quitar->setCursor(Qt::PointingHandCursor);
    btn_quitar->setEnabled(!_bloqueado);
    fila->addWidget(btn_quitar, 0, Qt::AlignRight | Qt::AlignVCenter);

    // The signals carry the position and not the pair, so the receiver must look it up in the same
    // list this tab was last given.
    connect(btn_cambiar, &QPushButton::clicked, this,
            [this, indice] { Q_EMIT cambio_destino_pedido(indice); });
    connect(btn_quitar, &QPushButton::clicked, this,
            [this, indice] { Q_EMIT quitar_pedido(indice); });
    return tarjeta;
}

// Takes copies of the list and the results, so later redraws for a theme or a language need
// nothing from the caller. Results that are not a JSON object, such as null, are replaced by an
// empty object, and every card then shows as having no recorded run.
void TabInicio::actualizar_lista_carpetas(const std::vector<CarpetaSincronizada>& carpetas,
                                          const nlohmann::ordered_json& resultados) {
    carpetas_ = carpetas;
    resultados_ = resultados.is_object() ? resultados : nlohmann::ordered_json::object();
    redibujar_tarjetas();
}

void TabInicio::redibujar_tarjetas() {
    // Empties the layout from the front until takeAt returns null. Taking an item hands its
    // ownership to this loop, which is why the item is deleted by hand below.
    while (QLayoutItem* item = layout_carpetas->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Detaching takes the old card out of the content widget at once, while deleteLater
            // leaves the object alive until control returns to the event loop. That matters when a
            // card's own button led to this redraw: deleting it here would destroy the sender in
            // the middle of its click.
            widget->setParent(nullptr);
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // With no pairs, a message takes the place of the cards.
    if (carpetas_.empty()) {
        auto* vacio = new QLabel(_t("msg_no_carpetas"), scroll_content);
        vacio->setObjectName(QStringLiteral("MensajeSinCarpetas"));
        vacio->setAlignment(Qt::AlignCenter);
        vacio->setWordWrap(true);
        vacio->setFont(QFont(QStringLiteral("Segoe UI"), 11));
        vacio->setStyleSheet(
            QStringLiteral("color: %1; border: none; padding: 40px; "
                           "background: transparent;")
                .arg(obtener_paleta_activa().value(QStringLiteral("texto_secundario"))));
        layout_carpetas->addWidget(vacio);
        // Signed in with nothing to sync yet: the next step is right here.
        if (!_bloqueado) {
            auto* btn_primera = new QPushButton(Iconos::folder_add(16, QStringLiteral("#ffffff")),
                                                con_espacio(_t("btn_add_carpeta")), scroll_content);
            btn_primera->setObjectName(QStringLiteral("BotonPrimeraCarpeta"));
            btn_primera->setFixedHeight(40);
            btn_primera->setStyleSheet(boton_llamativo_style());
            btn_primera->setCursor(Qt::PointingHandCursor);
            // Emits the same signal as the add button in the bottom row, so both start the same
            // flow.
            connect(btn_primera, &QPushButton::clicked, this, &TabInicio::agregar_pedido);
            layout_carpetas->addWidget(btn_primera, 0, Qt::AlignHCenter);
        }
    } else {
        for (std::size_t i = 0; i < carpetas_.size(); ++i) {
            // The loop position becomes the card's indice, which ties each card's signals to its
            // place in carpetas_.
            layout_carpetas->addWidget(crear_tarjeta(carpetas_[i], static_cast<int>(i)));
        }
    }
    // Must run after every rebuild, because whether sync is allowed depends on the list being
    // empty or not.
    actualizar_botones();
}

// A change of run state touches only the buttons; the cards stay, since they show recorded results
// and not progress.
void TabInicio::mostrar_ejecucion(EstadoEjecucion estado) {
    ejecucion_ = estado;
    actualizar_botones();
}

void TabInicio::actualizar_botones() {
    // Sync now follows the list at once: there is nothing to run without a
    // folder, and a first folder should not wait for a sign-in change. A run
    // under way keeps its pause and stop buttons even after the account is
    // gone: it can still be stopped.
    const bool activa = ejecucion_ != EstadoEjecucion::Ninguna;
    // Example: unlocked, two folders and a run in EnCurso leaves sync and preview off, with pause
    // and stop on. When the state returns to Ninguna the four swap over.
    btn_sincronizar->setEnabled(!_bloqueado && !carpetas_.empty() && !activa);
    btn_vista_previa->setEnabled(btn_sincronizar->isEnabled());
    // Pause and stop look at the run state alone, not at the lock. They are tied to these two
    // states by name, so in a state that is neither of them nor Ninguna all four run buttons are
    // off.
    btn_pausar->setEnabled(ejecucion_ == EstadoEjecucion::EnCurso ||
                           ejecucion_ == EstadoEjecucion::EnPausa);
    btn_detener->setEnabled(ejecucion_ == EstadoEjecucion::EnCurso ||
                            ejecucion_ == EstadoEjecucion::EnPausa);
    // One button serves both directions and emits pausa_pedida either way; its text is what tells
    // the user whether the click pauses or resumes.
    btn_pausar->setText(
        con_espacio(_t(ejecucion_ == EstadoEjecucion::EnPausa ? "btn_reanudar" : "btn_pausar")));
}

// Reads every fixed text again in the current language. The pause button is absent here because
// its text depends on the run state; the redraw at the end reaches it through actualizar_botones.
void TabInicio::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_inicio_titulo"));
    btn_drive->setText(con_espacio(_t("btn_ver_en_drive")));
    lbl_desc->setText(_t("tab_inicio_desc"));
    lbl_texto_banner->setText(_t("banner_conexion_desc"));
    btn_conectar_banner->setText(con_espacio(_t("banner_conexion_btn")));
    btn_add->setText(con_espacio(_t("btn_add_carpeta")));
    btn_cuentas_cloud->setText(con_espacio(_t("inicio_gestionar_cuentas")));
    btn_detener->setText(con_espacio(_t("btn_detener")));
    btn_sincronizar->setText(con_espacio(_t("btn_sincronizar_ahora")));
    btn_vista_previa->setText(con_espacio(_t("btn_vista_previa")));
    btn_vista_previa->setToolTip(_t("btn_vista_previa_ayuda"));
    // Card texts are looked up while a card is built, so new cards are the way they change
    // language.
    redibujar_tarjetas();
}

// The style strings are built with the active theme's colours in them, so each has to be generated
// and assigned again after a theme change.
void TabInicio::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    lbl_desc->setStyleSheet(estilo_subtitulo_pestana());
    lbl_texto_banner->setStyleSheet(estilo_subtitulo_pestana());
    btn_drive->setStyleSheet(boton_secundario_style());
    banner_conexion->actualizar_estilo();
    apply_shadow(banner_conexion, 12, 3, 15);
    btn_conectar_banner->setStyleSheet(boton_llamativo_style());
    btn_add->setStyleSheet(boton_destacado_style());
    btn_cuentas_cloud->setStyleSheet(boton_secundario_style());
    btn_sincronizar->setStyleSheet(boton_llamativo_style());
    btn_vista_previa->setStyleSheet(boton_secundario_style());
    btn_pausar->setStyleSheet(boton_secundario_style());
    btn_detener->setStyleSheet(boton_peligro_style());
    scroll_area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: "
                                              "none; }") +
                               scrollbar_style(7));
    redibujar_tarjetas();
}

// The flag is stored first because both the run buttons and the redrawn cards read it.
void TabInicio::establecer_bloqueado(bool bloqueado) {
    _bloqueado = bloqueado;
    btn_drive->setEnabled(!bloqueado);
    btn_add->setEnabled(!bloqueado);
    // Account management stays available while locked, unlike adding folders or opening Drive.
    btn_cuentas_cloud->setEnabled(true);
    actualizar_botones();
    banner_conexion->setVisible(bloqueado);
    // Cards and the empty state follow the lock; opening a local folder
    // needs no account.
    redibujar_tarjetas();
}

// Decides from the presence of URLs alone whether the drag may continue, without checking the
// disk. Whether they are local folders is settled in dropEvent.
void TabInicio::dragEnterEvent(QDragEnterEvent* event) {
    if (!_bloqueado && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TabInicio::dropEvent(QDropEvent* event) {
    // The lock is tested again because it can change while the drag is already over the tab. The
    // user then gets a notice instead of a drop that silently does nothing.
    if (_bloqueado) {
        Q_EMIT aviso(_t("error_sin_cuenta"), true);
        event->ignore();
        return;
    }
    const QStringList carpetas = carpetas_en(event->mimeData());
    // A drop holding only files or web links emits nothing, though it is still answered as a copy
    // below.
    if (!carpetas.isEmpty()) {
        Q_EMIT carpetas_soltadas(carpetas);
    }
    // Pairing copies nothing and moves nothing: a source that reads "move"
    // from the answer could delete what was dropped.
    event->setDropAction(Qt::CopyAction);
    // Plain accept() keeps the copy action just set; acceptProposedAction() would put back the
    // action the source proposed, which may be a move.
    event->accept();
}
