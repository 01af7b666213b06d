/*
 * Builds the settings page and keeps it in step with what its owner tells it, without storing a
 * setting or opening a session itself. Values come in through mostrar_ajustes, mostrar_cuenta and
 * the establecer_ methods, mostly with the controls' signals blocked; the user's changes go out as
 * signals, after which ajustes_editados gives the values to save. The constructor builds the
 * widgets with defaults, then connects them, then fills in texts and styles, and that order keeps
 * construction silent. The session state and profile last received are kept, so a change of
 * language or theme can redraw the account card without asking again.
 */
#include "ui/tabs/tab_ajustes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

#include "core/ajustes_clave.h"
#include "core/configuracion.h"
#include "services/actualizador.h"
#include "services/limite_subida.h"
#include "services/proveedores/gestor_proveedores.h"
#include "ui/icons.h"
#include "ui/opciones_traducidas.h"
#include "ui/styles.h"
#include "ui/tarjeta_con_franja.h"
#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

// Both colours are the same in either theme, so icons drawn with them need no redrawing on a
// switch, unlike those that use color_icono_tema.
const QString COLOR_ACENTO = QStringLiteral("#7085DE");
const QString COLOR_PIZARRA = QStringLiteral("#64748b");

// The parent owns the button. Its text and style sheet are left to the caller or to the refrescar_
// methods, which set them again on each change of language or theme.
QPushButton* boton_con_cursor(QWidget* parent, int alto) {
    auto* boton = new QPushButton(parent);
    boton->setFixedHeight(alto);
    boton->setCursor(Qt::PointingHandCursor);
    return boton;
}

// The icon is turned into a pixmap once, at the size asked for, so the label does not follow a
// later change of colour.
QLabel* icono_label(QWidget* parent, const QIcon& icono, int tamano) {
    auto* lbl = new QLabel(parent);
    lbl->setPixmap(icono.pixmap(tamano, tamano));
    lbl->setFixedSize(tamano, tamano);
    // The label's own sheet keeps it free of a background or border that a card's sheet might
    // otherwise give it.
    lbl->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return lbl;
}

QString texto_version() {
    return _t("ajustes_version_texto", {{"version", VERSION_ACTUAL}});
}

// Byte counts arrive as numbers or, from older files, as decimal text.
std::optional<qint64> entero_de(const QVariantMap& perfil, const char* clave) {
    // A key that is missing, invalid or null gives no value instead of zero, so the caller can try
    // another key before settling on a default.
    auto it = perfil.find(QLatin1String(clave));
    if (it == perfil.end() || !it->isValid() || it->isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    // Takes numbers and plain decimal text, so the text "1500" gives 1500.
    const qint64 valor = it->toLongLong(&ok);
    if (ok) {
        return valor;
    }
    // Second try for text that is a number but not a whole one in plain digits: "1.5e9" fails
    // above and gives 1500000000 here, while "abc" fails both times and gives no value.
    const double real = it->toDouble(&ok);
    return ok ? std::optional<qint64>(static_cast<qint64>(real)) : std::nullopt;
}

// The formatter takes a double, which holds whole byte counts exactly up to 2 to the 53rd, about
// nine petabytes.
QString bytes_legibles(qint64 bytes) {
    return QString::fromStdString(formatear_bytes(std::optional<double>(double(bytes))));
}

// A wheel turned over a closed combo box belongs to the page: left to the
// combo it silently changes a setting while the user only meant to scroll.
// The page gets it instead, whether the event came from the desktop or was
// sent (Qt passes only the former on to parents).
class RuedaParaLaPagina : public QObject {
  public:
    // The page is borrowed, not owned: it must live as long as a combo box can still send events
    // through this filter.
    RuedaParaLaPagina(QAbstractScrollArea* pagina, QObject* parent)
        : QObject(parent), pagina_(pagina) {}

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::Wheel) {
            // A scroll area handles the wheel at its viewport, so the event is sent there and not
            // to the area itself.
            QCoreApplication::sendEvent(pagina_->viewport(), evento);
            // Returning true ends the event here. The combo box does not see it even when the page
            // is already at its end and cannot scroll further.
            return true;
        }
        return QObject::eventFilter(objeto, evento);
    }

  private:
    QAbstractScrollArea* pagina_;
};

// A check box that asks before the user turns it on; what the program sets
// (the stored configuration) is never asked about.
class CasillaConConfirmacion : public QCheckBox {
  public:
    // The question is kept for the life of the box and asked again at each attempt to turn it on.
    CasillaConConfirmacion(std::function<bool()> confirmar, QWidget* parent)
        : QCheckBox(parent), confirmar_(std::move(confirmar)) {}

  protected:
    // Qt calls this when the user clicks the box or presses its key; setChecked does not pass
    // through here, which is what lets mostrar_ajustes set the box without a question.
    void nextCheckState() override {
        // Asked before the state changes, so no run can start meanwhile with
        // a mirror mode the user has not accepted yet.
        if (!isChecked() && !confirmar_()) {
            // Leaving without calling the base keeps the box unchecked and emits no toggled, so
            // nothing is saved. Turning the box off never reaches the question, because
            // isChecked() is tested first.
            return;
        }
        QCheckBox::nextCheckState();
    }

  private:
    std::function<bool()> confirmar_;
};

}  // namespace

// Pairs each stored label with its thread count, from 1 to 10. The list is made on the first call
// and the same one is returned afterwards, so the reference stays valid.
const std::vector<std::pair<QString, int>>& TabAjustes::opciones_hilos() {
    // The stored labels are the core's: the list shows them translated.
    static const std::vector<std::pair<QString, int>> opciones = [] {
        std::vector<std::pair<QString, int>> lista;
        for (int hilos = 1; hilos <= 10; ++hilos) {
            lista.emplace_back(QString::fromStdString(texto_hilos(hilos)), hilos);
        }
        return lista;
    }();
    return opciones;
}

// The limits are kept as text because that is the form in which they are saved and compared. The
// list is not closed: mostrar_ajustes can add another limit to the combo box, though not to this
// list.
const QStringList& TabAjustes::opciones_limite_papelera() {
    static const QStringList opciones = {
        QStringLiteral("25"),  QStringLiteral("50"),   QStringLiteral("100"),
        QStringLiteral("250"), QStringLiteral("1000"), QString::fromUtf8(SIN_LIMITE_PAPELERA)};
    return opciones;
}

// These texts are the stored values, whatever language is shown, so changing one would leave saved
// configurations without their entry. The first is the initial choice, as a combo box selects the
// first item it receives and the constructor picks no other.
const QStringList& TabAjustes::opciones_ancho_banda() {
    static const QStringList opciones = {QStringLiteral("Sin límite (Máxima velocidad)"),
                                         QStringLiteral("10 MB/s"),
                                         QStringLiteral("5 MB/s"),
                                         QStringLiteral("2 MB/s"),
                                         QStringLiteral("1 MB/s"),
                                         QStringLiteral("500 KB/s")};
    return opciones;
}

// Each pattern gets a chip in the exclusions card, and its text is also the key by which the chip
// is found and compared with the field.
const QStringList& TabAjustes::PATRONES_PREDETERMINADOS() {
    static const QStringList patrones = {
        QStringLiteral(".git"),        QStringLiteral("node_modules"), QStringLiteral("env"),
        QStringLiteral("venv"),        QStringLiteral("__pycache__"),  QStringLiteral("*.tmp"),
        QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db")};
    return patrones;
}

// Splits the field at commas, trims each piece and drops the empty ones, so " .git, ,*.tmp" gives
// ".git" and "*.tmp". Order, letter case and duplicates are kept as typed.
QStringList TabAjustes::leer_items(const QString& texto) {
    QStringList items;
    for (const QString& pieza : texto.split(QLatin1Char(','))) {
        const QString limpio = pieza.trimmed();
        if (!limpio.isEmpty()) {
            items.append(limpio);
        }
    }
    return items;
}

// The name is more than a label: refrescar_estilos_tema passes it to get_glass_style to build the
// card's sheet. Registering the card in tarjetas_ is what gets it a style and a shadow. It starts
// as a child of the tab and moves to the page content once it is added to the column.
QFrame* TabAjustes::crear_tarjeta(const QString& nombre) {
    auto* tarjeta = new QFrame(this);
    tarjeta->setObjectName(nombre);
    tarjetas_.append(tarjeta);
    return tarjeta;
}

TabAjustes::TabAjustes(QWidget* parent) : QWidget(parent) {
    auto* exterior = new QVBoxLayout(this);
    exterior->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    // Lets the content take the width of the viewport, so the cards grow and shrink with the
    // window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    exterior->addWidget(scroll);

    auto* contenido = new QWidget(scroll);
    contenido->setObjectName(QStringLiteral("ContenidoAjustes"));
    auto* columna = new QVBoxLayout(contenido);
    columna->setContentsMargins(32, 28, 32, 28);
    columna->setSpacing(16);
    // The content already has its layout at this point, which the scroll area needs to size it;
    // cards added to the column later still count. The area takes ownership of the content.
    scroll->setWidget(contenido);

    // Header.
    auto* cabecera = new QHBoxLayout();
    // Created without text or sheet, like many widgets below: the refrescar_ calls at the end of
    // the constructor supply both, so each text and style has one place where it is set again.
    lbl_titulo = new QLabel(contenido);
    lbl_titulo->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    cabecera->addWidget(lbl_titulo);
    cabecera->addStretch();
    btn_sesion = boton_con_cursor(contenido, 36);
    btn_sesion->setObjectName(QStringLiteral("BotonSesion"));
    cabecera->addWidget(btn_sesion);
    columna->addLayout(cabecera);

    // Account card.
    card_cuenta = new TarjetaConFranjaSuperior(contenido, QStringLiteral("Card_Cuenta"));
    auto* cuenta = new QVBoxLayout(card_cuenta);
    cuenta->setContentsMargins(20, 16, 20, 16);
    cuenta->setSpacing(10);
    auto* fila_usuario = new QHBoxLayout();
    lbl_avatar = new QLabel(card_cuenta);
    lbl_avatar->setFixedSize(40, 40);
    lbl_avatar->setAlignment(Qt::AlignCenter);
    // A radius of 20 on a 40 by 40 label turns the square into a circle.
    lbl_avatar->setStyleSheet(
        QStringLiteral("QLabel { background-color: rgba(37, 99, 235, 0.10); "
                       "border: 1px solid rgba(37, 99, 235, 0.25); border-radius: 20px; }"));
    lbl_avatar->setPixmap(Iconos::user(34).pixmap(34, 34));
    fila_usuario->addWidget(lbl_avatar);
    lbl_usuario = new QLabel(_t("cuenta_no_vinculada"), card_cuenta);
    lbl_usuario->setObjectName(QStringLiteral("UsuarioCuenta"));
    lbl_usuario->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    fila_usuario->addWidget(lbl_usuario);
    fila_usuario->addStretch();
    btn_actualizar_cuota = new QPushButton(card_cuenta);
    btn_actualizar_cuota->setFixedHeight(30);
    btn_actualizar_cuota->setIcon(Iconos::refresh(14, COLOR_ACENTO));
    fila_usuario->addWidget(btn_actualizar_cuota);
    cuenta->addLayout(fila_usuario);
    barra_cuota = new QProgressBar(card_cuenta);
    // The range is a percentage, matching the value that actualizar_info_cuenta clamps to 0
    // through 100.
    barra_cuota->setRange(0, 100);
    barra_cuota->setValue(0);
    barra_cuota->setFixedHeight(6);
    barra_cuota->setTextVisible(false);
    cuenta->addWidget(barra_cuota);
    lbl_cuota = new QLabel(_t("almacenamiento_desconocido"), card_cuenta);
    lbl_cuota->setObjectName(QStringLiteral("CuotaCuenta"));
    cuenta->addWidget(lbl_cuota);
    auto* fila_nubes = new QHBoxLayout();
    btn_cuentas = boton_con_cursor(card_cuenta, 32);
    btn_cuentas->setText(_t("ajustes_gestionar_multinube"));
    btn_cuentas->setIcon(Iconos::cloud(14, true, COLOR_ACENTO));
    fila_nubes->addWidget(btn_cuentas);
    lbl_resumen_multinube = new QLabel(card_cuenta);
    lbl_resumen_multinube->setObjectName(QStringLiteral("ResumenMultinube"));
    lbl_resumen_multinube->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    lbl_resumen_multinube->setStyleSheet(
        QStringLiteral("color: #64748b; background: transparent; border: none;"));
    fila_nubes->addWidget(lbl_resumen_multinube);
    fila_nubes->addStretch();
    cuenta->addLayout(fila_nubes);
    apply_shadow(card_cuenta, 16, 4, 15);
    columna->addWidget(card_cuenta);

    // Language and theme.
    auto tarjeta_selector = [&](const QString& nombre, const QIcon& icono, QLabel*& titulo,
                                QComboBox*& combo) {
        // The title and combo box arrive as references to pointers, so each call fills two members
        // of the tab. The card joins the column at the end of the call, and so the order of the
        // calls is the order on the page.
        QFrame* tarjeta = crear_tarjeta(nombre);
        auto* fila = new QHBoxLayout(tarjeta);
        fila->setContentsMargins(20, 16, 20, 16);
        fila->setSpacing(10);
        fila->addWidget(icono_label(tarjeta, icono, 20));
        titulo = new QLabel(tarjeta);
        titulo->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
        fila->addWidget(titulo);
        fila->addStretch();
        combo = new QComboBox(tarjeta);
        combo->setCursor(Qt::PointingHandCursor);
        fila->addWidget(combo);
        columna->addWidget(tarjeta);
    };
    tarjeta_selector(QStringLiteral("Card_Idioma"), Iconos::info(20, COLOR_ACENTO),
                     lbl_titulo_idioma, combo_idioma);
    // The code travels as item data: idioma_cambiado sends it and establecer_idioma_seleccionado
    // looks it up, while the visible name stays the same in either language.
    combo_idioma->addItem(QStringLiteral("Español (ES)"), QStringLiteral("es"));
    combo_idioma->addItem(QStringLiteral("English (US)"), QStringLiteral("en"));
    // A current language other than "es" selects English. No signal follows, as nothing is
    // connected yet.
    combo_idioma->setCurrentIndex(obtener_idioma_global() == "es" ? 0 : 1);
    tarjeta_selector(QStringLiteral("Card_Tema"), Iconos::palette(20, COLOR_ACENTO),
                     lbl_titulo_tema, combo_tema);
    // The order of these three entries is fixed: refrescar_textos_idioma rewrites their texts by
    // the positions 0, 1 and 2.
    combo_tema->addItem(_t("tema_sistema"), QStringLiteral("sistema"));
    combo_tema->addItem(_t("tema_claro"), QStringLiteral("claro"));
    combo_tema->addItem(_t("tema_oscuro"), QStringLiteral("oscuro"));

    // Exclusions.
    QFrame* excl = crear_tarjeta(QStringLiteral("Card_Excl"));
    auto* col_excl = new QVBoxLayout(excl);
    col_excl->setContentsMargins(20, 16, 20, 16);
    col_excl->setSpacing(10);
    auto* fila_titulo_excl = new QHBoxLayout();
    fila_titulo_excl->addWidget(icono_label(excl, Iconos::shield(22), 22));
    lbl_titulo_exclusiones = new QLabel(excl);
    lbl_titulo_exclusiones->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    fila_titulo_excl->addWidget(lbl_titulo_exclusiones);
    fila_titulo_excl->addStretch();
    col_excl->addLayout(fila_titulo_excl);
    auto* fila_input = new QHBoxLayout();
    input_exclusiones = new QLineEdit(excl);
    // The stretch of 1 gives the field the width that the two buttons leave.
    fila_input->addWidget(input_exclusiones, 1);
    btn_pick_carpeta = boton_con_cursor(excl, 34);
    btn_pick_carpeta->setIcon(Iconos::folder(16, COLOR_ACENTO));
    fila_input->addWidget(btn_pick_carpeta);
    btn_pick_archivo = boton_con_cursor(excl, 34);
    btn_pick_archivo->setIcon(Iconos::file(16, COLOR_PIZARRA));
    fila_input->addWidget(btn_pick_archivo);
    col_excl->addLayout(fila_input);
    auto* fila_chips = new QHBoxLayout();
    fila_chips->setSpacing(8);
    for (const QString& patron : PATRONES_PREDETERMINADOS()) {
        auto* chip = new QPushButton(patron, excl);
        chip->setCursor(Qt::PointingHandCursor);
        // The field is still empty, so each chip starts as not active; reestilizar_chips corrects
        // it when the text arrives.
        chip->setStyleSheet(chip_exclusion_style(false));
        // The pattern is captured by value, so the click still has its text after the loop has
        // moved on.
        connect(chip, &QPushButton::clicked, this, [this, patron] { alternar_patron(patron); });
        chips_botones.insert(patron, chip);
        fila_chips->addWidget(chip);
    }
    fila_chips->addStretch();
    col_excl->addLayout(fila_chips);
    columna->addWidget(excl);

    // Performance and system options.
    QFrame* rendimiento = crear_tarjeta(QStringLiteral("Card_Ajustes"));
    auto* col_rend = new QVBoxLayout(rendimiento);
    col_rend->setContentsMargins(20, 16, 20, 16);
    col_rend->setSpacing(12);
    // Fills the members through references to pointers, as the card helper does, but adds a row to
    // the performance card. Rows and check boxes go into the same column in the order of the code,
    // which is why the mirror box sits between the bandwidth and trash rows.
    auto fila_selector = [&](const QIcon& icono, int tamano, QLabel*& etiqueta, QComboBox*& combo) {
        auto* fila = new QHBoxLayout();
        fila->setSpacing(10);
        fila->addWidget(icono_label(rendimiento, icono, tamano));
        etiqueta = new QLabel(rendimiento);
        etiqueta->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
        fila->addWidget(etiqueta);
        combo = new QComboBox(rendimiento);
        combo->setCursor(Qt::PointingHandCursor);
        fila->addWidget(combo);
        fila->addStretch();
        col_rend->addLayout(fila);
    };
    fila_selector(Iconos::rocket(20, COLOR_ACENTO), 20, lbl_hilos, combo_hilos);
    // The entry keeps the stored label and carries the thread count beside it.
    for (const auto& [texto, numero] : opciones_hilos()) {
        anadir_opcion_traducida(combo_hilos, texto, numero);
    }
    // The same label that mostrar_ajustes falls back to when the configuration holds none it can
    // find in the list.
    seleccionar_valor_guardado(combo_hilos, QStringLiteral("x5 (Equilibrado)"));
    fila_selector(Iconos::cloud(18, true, COLOR_ACENTO), 18, lbl_ancho_banda, combo_ancho_banda);
    for (const QString& opcion : opciones_ancho_banda()) {
        anadir_opcion_traducida(combo_ancho_banda, opcion);
    }
    // The member is looked at on each click, not now, so a confirmar_espejo assigned after
    // construction takes effect. While it is empty, the tab asks with its own dialog.
    check_espejo = new CasillaConConfirmacion(
        [this] { return confirmar_espejo ? confirmar_espejo() : preguntar_espejo(); }, rendimiento);
    check_espejo->setCursor(Qt::PointingHandCursor);
    col_rend->addWidget(check_espejo);
    // How much one run may move to the trash per folder before it asks.
    fila_selector(Iconos::trash(18), 18, lbl_limite_papelera, combo_limite_papelera);
    for (const QString& opcion : opciones_limite_papelera()) {
        anadir_opcion_traducida(combo_limite_papelera, opcion);
    }
    // Agrees with the default in mostrar_ajustes, so the page shows the same limit before and
    // after a configuration without this key is loaded.
    seleccionar_valor_guardado(combo_limite_papelera, QStringLiteral("100"));
    check_inicio = new QCheckBox(rendimiento);
    check_notificaciones = new QCheckBox(rendimiento);
    // Notifications count as on until the configuration says otherwise; mostrar_ajustes uses the
    // same default.
    check_notificaciones->setChecked(true);
    for (QCheckBox* check : {check_inicio, check_notificaciones}) {
        check->setCursor(Qt::PointingHandCursor);
        col_rend->addWidget(check);
    }
    columna->addWidget(rendimiento);

    // Maintenance.
    QFrame* mantenimiento = crear_tarjeta(QStringLiteral("Card_Mantenimiento"));
    auto* col_mant = new QVBoxLayout(mantenimiento);
    col_mant->setContentsMargins(20, 16, 20, 16);
    col_mant->setSpacing(12);
    lbl_titulo_mantenimiento = new QLabel(mantenimiento);
    lbl_titulo_mantenimiento->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    col_mant->addWidget(lbl_titulo_mantenimiento);
    auto* fila_mant = new QHBoxLayout();
    btn_purgar = boton_con_cursor(mantenimiento, 34);
    btn_logs = boton_con_cursor(mantenimiento, 34);
    fila_mant->addWidget(btn_purgar);
    fila_mant->addWidget(btn_logs);
    fila_mant->addStretch();
    col_mant->addLayout(fila_mant);
    columna->addWidget(mantenimiento);

    // About.
    QFrame* acerca = crear_tarjeta(QStringLiteral("Card_Acerca"));
    auto* col_acerca = new QVBoxLayout(acerca);
    col_acerca->setContentsMargins(20, 16, 20, 16);
    col_acerca->setSpacing(10);
    lbl_titulo_acerca = new QLabel(_t("ajustes_acerca_card"), acerca);
    lbl_titulo_acerca->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    col_acerca->addWidget(lbl_titulo_acerca);
    auto* fila_acerca = new QHBoxLayout();
    auto* col_version = new QVBoxLayout();
    col_version->setSpacing(4);
    lbl_version = new QLabel(texto_version(), acerca);
    lbl_version->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    col_version->addWidget(lbl_version);
    lbl_subtitulo_acerca = new QLabel(_t("ajustes_acerca_lema"), acerca);
    lbl_subtitulo_acerca->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    col_version->addWidget(lbl_subtitulo_acerca);
    fila_acerca->addLayout(col_version);
    fila_acerca->addStretch();
    btn_actualizaciones = boton_con_cursor(acerca, 34);
    fila_acerca->addWidget(btn_actualizaciones);
    col_acerca->addLayout(fila_acerca);
    columna->addWidget(acerca);
    // The stretch at the end takes the spare height of a tall window, so the cards stay together
    // at the top.
    columna->addStretch();

    // The account card is not in this list, as it was not made by crear_tarjeta, and it got its
    // own larger shadow above.
    for (QFrame* tarjeta : tarjetas_) {
        apply_shadow(tarjeta, 10, 2, 15);
    }
    restaurar_boton_actualizaciones();

    // Wired after the defaults are in place, so building the tab saves nothing.
    connect(btn_sesion, &QPushButton::clicked, this, &TabAjustes::gestionar_sesion);
    connect(btn_actualizar_cuota, &QPushButton::clicked, this, [this] {
        actualizar_info_cuenta();
        // The card only shows what the window holds; ask the window for a
        // fresh read, which runs off the GUI thread and fills the card again
        // when it answers.
        Q_EMIT perfil_pedido();
    });
    connect(btn_cuentas, &QPushButton::clicked, this, &TabAjustes::gestionar_cuentas_solicitado);
    connect(combo_idioma, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { Q_EMIT idioma_cambiado(combo_idioma->currentData().toString()); });
    connect(combo_tema, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { Q_EMIT tema_cambiado(combo_tema->currentData().toString()); });
    // textChanged comes for typing and for setText alike, so the slot has to tell them apart.
    // editingFinished comes when the user presses Enter or leaves the field.
    connect(input_exclusiones, &QLineEdit::textChanged, this,
            &TabAjustes::al_cambiar_texto_exclusiones);
    connect(input_exclusiones, &QLineEdit::editingFinished, this,
            &TabAjustes::confirmar_exclusiones);
    // A cancelled dialog returns an empty path, and then the list is left alone.
    connect(btn_pick_carpeta, &QPushButton::clicked, this, [this] {
        const QString ruta = QFileDialog::getExistingDirectory(this, _t("ajustes_excluir_carpeta"));
        if (!ruta.isEmpty()) {
            agregar_patron_desde_ruta(ruta);
        }
    });
    connect(btn_pick_archivo, &QPushButton::clicked, this, [this] {
        const QString ruta = QFileDialog::getOpenFileName(this, _t("ajustes_excluir_archivo"));
        if (!ruta.isEmpty()) {
            agregar_patron_desde_ruta(ruta);
        }
    });
    // One filter serves the five combo boxes, since it holds nothing about any of them. The tab
    // owns it.
    auto* rueda = new RuedaParaLaPagina(scroll, this);
    for (QComboBox* combo :
         {combo_idioma, combo_tema, combo_hilos, combo_ancho_banda, combo_limite_papelera}) {
        combo->installEventFilter(rueda);
    }
    // The signal carries no values: a receiver reads them with ajustes_editados. Most controls
    // share this one notice.
    auto guardar = [this] { Q_EMIT ajustes_cambiados(); };
    connect(combo_hilos, QOverload<int>::of(&QComboBox::currentIndexChanged), this, guardar);
    // Bandwidth has a signal of its own that carries the stored text, not the translated one on
    // screen, and this connection does not emit ajustes_cambiados.
    connect(combo_ancho_banda, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { Q_EMIT limite_ancho_banda_cambiado(valor_guardado(combo_ancho_banda)); });
    connect(check_espejo, &QCheckBox::toggled, this, guardar);
    connect(combo_limite_papelera, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            guardar);
    connect(check_notificaciones, &QCheckBox::toggled, this, guardar);
    // Two notices in a fixed order: first the request to change the start with the system, then
    // the general one to save.
    connect(check_inicio, &QCheckBox::toggled, this, [this](bool activo) {
        Q_EMIT inicio_con_sistema_cambiado(activo);
        Q_EMIT ajustes_cambiados();
    });
    connect(btn_purgar, &QPushButton::clicked, this, &TabAjustes::purgar_cache_solicitado);
    connect(btn_logs, &QPushButton::clicked, this, &TabAjustes::abrir_logs_solicitado);
    connect(btn_actualizaciones, &QPushButton::clicked, this, &TabAjustes::actualizaciones_pedidas);

    // Texts and styles come last because both methods touch widgets from every card and need them
    // all to exist.
    refrescar_textos_idioma();
    refrescar_estilos_tema();
    actualizar_estado_sesion();
}

// Redraws the session button and the account card from conectado_ and perfil_. It changes neither,
// so it can be called after a switch of language or theme as well as after a change of session.
void TabAjustes::actualizar_estado_sesion() {
    // Google is one of the clouds counted: a sign-in or sign-out changes it.
    actualizar_resumen_multinube();
    if (conectado_) {
        btn_sesion->setText(QStringLiteral(" ") + _t("btn_cerrar_sesion"));
        btn_sesion->setIcon(Iconos::logout(16, QStringLiteral("#fca5a5")));
        btn_sesion->setStyleSheet(boton_peligro_style());
        // With no profile yet this leaves the labels as they were; they are filled when
        // mostrar_cuenta brings one.
        actualizar_info_cuenta();
        return;
    }
    // The leading space in the button texts keeps a gap between the icon and the words.
    btn_sesion->setText(QStringLiteral(" ") + _t("btn_iniciar_sesion"));
    btn_sesion->setIcon(Iconos::google(16));
    btn_sesion->setStyleSheet(boton_primario_style());
    // From here on the card drops what it showed of the account, the bar included, so the last
    // user's name and usage do not stay on screen after a sign-out.
    lbl_usuario->setText(_t("cuenta_no_vinculada"));
    lbl_avatar->setPixmap(Iconos::user(26, COLOR_PIZARRA).pixmap(26, 26));
    lbl_cuota->setText(_t("almacenamiento_iniciar"));
    barra_cuota->setValue(0);
}

// Both fields are stored before the redraw, because it reads the two together.
void TabAjustes::mostrar_cuenta(bool conectado, const QVariantMap& perfil) {
    conectado_ = conectado;
    perfil_ = perfil;
    actualizar_estado_sesion();
}

// Works only from the stored profile and makes no request, so it is cheap to call on each redraw.
void TabAjustes::actualizar_info_cuenta() {
    const QVariantMap& perfil = perfil_;
    if (perfil.isEmpty()) {
        return;
    }
    const QString nombre = perfil.value(QStringLiteral("nombre")).toString();
    QString correo = perfil.value(QStringLiteral("correo")).toString();
    // The address may come under either of two keys; "correo" wins when it is not empty.
    if (correo.isEmpty()) {
        correo = perfil.value(QStringLiteral("email")).toString();
    }
    // "uso_bytes" goes first, then "usado_bytes", then zero. The second key is used only when the
    // first is missing or unreadable: a zero under the first is a real value and stays.
    const qint64 usado =
        entero_de(perfil, "uso_bytes").value_or(entero_de(perfil, "usado_bytes").value_or(0));
    const qint64 limite = entero_de(perfil, "limite_bytes").value_or(0);

    // A profile without a name shows a generic one in its place, followed by the address in
    // parentheses.
    lbl_usuario->setText((nombre.isEmpty() ? _t("chip_usuario_google") : nombre) +
                         QStringLiteral("  (") + correo + QStringLiteral(")"));
    lbl_avatar->setPixmap(Iconos::user(26).pixmap(26, 26));
    // Without a limit above zero there is no share to compute and the division below must not run,
    // so the text tells only what is used.
    if (limite > 0) {
        // Computed as long double so that multiplying by 100 cannot overflow 64 bits on a very
        // large count. The fraction is cut off, not rounded: 2 of 3 gives 66.
        const auto porcentaje = static_cast<qint64>(static_cast<long double>(usado) * 100 / limite);
        // Only the bar is clamped. An account with 17 used of 15 fills the bar at 100 while the
        // text below still says 113.
        barra_cuota->setValue(static_cast<int>(std::clamp<qint64>(porcentaje, 0, 100)));
        lbl_cuota->setText(_t("almacenamiento_usado", {{"usado", bytes_legibles(usado)},
                                                       {"limite", bytes_legibles(limite)},
                                                       {"porcentaje", porcentaje}}));
    } else {
        lbl_cuota->setText(_t("ajustes_almacenamiento_usado") + bytes_legibles(usado));
    }
}

// Counts the clouds that report themselves signed in and writes the number beside the accounts
// button.
void TabAjustes::actualizar_resumen_multinube() {
    try {
        int conectadas = 0;
        for (const auto& registro :
             GestorProveedores::obtener_instancia().listar_proveedores_disponibles()) {
            auto it = registro.find("autenticado");
            // The type is tested before the value is read, because asking for a bool from another
            // JSON type throws and would end the whole count. A missing or non-boolean entry
            // counts as not signed in.
            if (it != registro.end() && it->is_boolean() && it->get<bool>()) {
                ++conectadas;
            }
        }
        lbl_resumen_multinube->setText(_t("ajustes_nubes_vinculadas").arg(conectadas));
    } catch (const std::exception&) {
        // The summary is a courtesy: the previous text stays.
    }
}

// Shows a preference decided elsewhere. One that is not among the item codes leaves the selection
// as it is.
void TabAjustes::establecer_tema_seleccionado(const QString& preferencia) {
    const int indice = combo_tema->findData(preferencia);
    if (indice < 0) {
        return;
    }
    // Without the block, showing the preference would emit tema_cambiado as if the user had picked
    // it. The block ends when the method returns.
    const QSignalBlocker bloqueo(combo_tema);
    combo_tema->setCurrentIndex(indice);
}

// No is the default button, so pressing Enter by habit declines. An answer other than Yes counts
// as a refusal.
bool TabAjustes::preguntar_espejo() {
    return QMessageBox::question(this, _t("ajustes_espejo_confirmar_titulo"),
                                 _t("ajustes_espejo_confirmar"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Works like its counterpart for the theme: an unknown code is ignored, and the block stops
// idioma_cambiado from answering a change that did not come from the user.
void TabAjustes::establecer_idioma_seleccionado(const QString& codigo) {
    const int indice = combo_idioma->findData(codigo);
    if (indice < 0) {
        return;
    }
    const QSignalBlocker bloqueo(combo_idioma);
    combo_idioma->setCurrentIndex(indice);
}

// Locks the listed controls and the exclusion chips. The session button, language, theme, cloud
// accounts, maintenance and update controls are not in the list and keep their state.
void TabAjustes::establecer_bloqueado(bool bloqueado) {
    _bloqueado = bloqueado;
    const bool activo = !bloqueado;
    // The list names the base type because its members are of different widget classes, which
    // could not be deduced as one.
    for (QWidget* control : std::initializer_list<QWidget*>{
             btn_actualizar_cuota, input_exclusiones, btn_pick_carpeta, btn_pick_archivo,
             combo_hilos, combo_ancho_banda, check_espejo, combo_limite_papelera, check_inicio,
             check_notificaciones}) {
        control->setEnabled(activo);
    }
    for (QPushButton* chip : chips_botones) {
        chip->setEnabled(activo);
    }
    actualizar_estado_sesion();
}

// Only asks for the change. The button and card stay as they are until mostrar_cuenta reports the
// new state, so a sign-in that fails leaves nothing to undo here.
void TabAjustes::gestionar_sesion() {
    if (conectado_) {
        const auto respuesta =
            QMessageBox::question(this, _t("btn_cerrar_sesion"), _t("ajustes_desconectar_pregunta"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Signing out needs an explicit Yes, and No is the default; signing in goes ahead without
        // a question.
        if (respuesta == QMessageBox::Yes) {
            Q_EMIT cierre_sesion_pedido();
        }
        return;
    }
    Q_EMIT inicio_sesion_pedido();
}

void TabAjustes::al_cambiar_texto_exclusiones() {
    // Done for each change of the text, so the chips follow the typing even before it is
    // confirmed.
    reestilizar_chips();
    // Text set by the window or by a chip or picker is final as it stands;
    // typing is final only once the user finishes editing.
    if (!input_exclusiones->isModified()) {
        confirmar_exclusiones();
    }
}

void TabAjustes::confirmar_exclusiones() {
    // Cleared before the comparison, so the text counts as settled even when it turns out to be
    // the one already confirmed.
    input_exclusiones->setModified(false);
    const QString texto = input_exclusiones->text();
    // Several paths end here for one edit: Enter, the loss of focus, textChanged and
    // escribir_items. Comparing with the last confirmed text makes them emit one notice, and
    // leaving the field untouched emits none.
    if (texto == texto_confirmado_) {
        return;
    }
    // Recorded before the signal, so a receiver that leads back here during it finds nothing new
    // to confirm.
    texto_confirmado_ = texto;
    Q_EMIT ajustes_cambiados();
}

// Rewrites the whole field from the list, which also evens out hand-typed spacing: ".git,env" with
// "venv" added becomes ".git, env, venv".
void TabAjustes::escribir_items(const QStringList& items) {
    input_exclusiones->setText(items.join(QStringLiteral(", ")));
    // setText leaves the field unmodified, so the change above was already
    // confirmed; this covers a rewrite that left the text as it was.
    confirmar_exclusiones();
}

// The field is the only record of which patterns are active, so a chip click edits its text
// instead of a state kept in the chip.
void TabAjustes::alternar_patron(const QString& patron) {
    QStringList items = leer_items(input_exclusiones->text());
    if (items.contains(patron)) {
        // Removes each copy, so a pattern typed twice is gone after one click and its chip turns
        // inactive. The comparison is exact, letter case included.
        items.removeAll(patron);
    } else {
        items.append(patron);
    }
    escribir_items(items);
}

// Adds only the last part of the path, not its location. For "C:/datos/fotos/" the final slash is
// cut, the last separator is then at position 8, and "fotos" goes in the list.
void TabAjustes::agregar_patron_desde_ruta(const QString& ruta) {
    QString limpia = ruta;
    // A closing separator would leave an empty name after the cut below. The size test keeps one
    // character, so a path made only of separators ends the loop as a single one.
    while (limpia.size() > 1 &&
           (limpia.endsWith(QLatin1Char('/')) || limpia.endsWith(QLatin1Char('\\')))) {
        limpia.chop(1);
    }
    // Either kind of separator may appear, so the later of the two counts. With neither, both
    // searches give -1 and the name starts at 0, which takes the whole text.
    const int corte =
        std::max(limpia.lastIndexOf(QLatin1Char('/')), limpia.lastIndexOf(QLatin1Char('\\')));
    const QString nombre = limpia.mid(corte + 1);
    // Reached by a bare "/", which has nothing after its separator; an empty entry is not added.
    if (nombre.isEmpty()) {
        return;
    }
    QStringList items = leer_items(input_exclusiones->text());
    // A name already listed changes nothing and emits nothing.
    if (items.contains(nombre)) {
        return;
    }
    items.append(nombre);
    escribir_items(items);
}

// Marks a chip as active when its pattern is one of the field's items. It reads the live text,
// confirmed or not, and builds each sheet again, so it serves a theme switch too.
void TabAjustes::reestilizar_chips() {
    const QStringList items = leer_items(input_exclusiones->text());
    for (auto it = chips_botones.cbegin(); it != chips_botones.cend(); ++it) {
        it.value()->setStyleSheet(chip_exclusion_style(items.contains(it.key())));
    }
}

// Chosen at the moment of the call. Icons drawn with it keep the old colour until
// refrescar_estilos_tema makes them again.
QString TabAjustes::color_icono_tema() const {
    return es_tema_oscuro() ? QStringLiteral("#94a3b8") : QStringLiteral("#475569");
}

// The resting state of the update button, used when the tab is built and when a check ends.
void TabAjustes::restaurar_boton_actualizaciones() {
    btn_actualizaciones->setEnabled(true);
    btn_actualizaciones->setIcon(Iconos::refresh(14, color_icono_tema()));
    btn_actualizaciones->setText(_t("ajustes_comprobar_actualizaciones"));
}

void TabAjustes::mostrar_comprobacion_en_curso(bool en_curso) {
    if (!en_curso) {
        restaurar_boton_actualizaciones();
        return;
    }
    // Besides stopping a second click, the disabled state tells refrescar_textos_idioma that a
    // check is running.
    btn_actualizaciones->setEnabled(false);
    btn_actualizaciones->setText(_t("ajustes_comprobando"));
}

void TabAjustes::mostrar_ajustes(const nlohmann::ordered_json& ajustes) {
    // What the configuration says is not a change of the user's: nothing is
    // saved or applied back while the controls take it.
    const QSignalBlocker bloqueo_hilos(combo_hilos);
    const QSignalBlocker bloqueo_banda(combo_ancho_banda);
    const QSignalBlocker bloqueo_papelera(combo_limite_papelera);
    const QSignalBlocker bloqueo_espejo(check_espejo);
    const QSignalBlocker bloqueo_inicio(check_inicio);
    const QSignalBlocker bloqueo_avisos(check_notificaciones);
    {
        // With the field's signals blocked, al_cambiar_texto_exclusiones does not run, so the
        // three statements after the text do its work without emitting a save.
        const QSignalBlocker bloqueo(input_exclusiones);
        input_exclusiones->setText(
            texto_ajuste(ajustes, "exclusiones", QString::fromLatin1(EXCLUSIONES_POR_DEFECTO)));
        input_exclusiones->setModified(false);
        // Takes the loaded text as the confirmed one. Otherwise the next time the user left the
        // field, unchanged, it would be announced as an edit.
        texto_confirmado_ = input_exclusiones->text();
        reestilizar_chips();
    }
    check_espejo->setChecked(booleano_ajuste(ajustes, "modo_espejo", false));
    // A missing or unknown label falls back to the default, so the combo box does not keep a
    // choice from an earlier load.
    if (!seleccionar_valor_guardado(combo_hilos, texto_ajuste(ajustes, "hilos_velocidad", {}))) {
        seleccionar_valor_guardado(combo_hilos, QStringLiteral("x5 (Equilibrado)"));
    }
    const QString velocidad =
        texto_ajuste(ajustes, "ancho_banda", QString::fromUtf8(SIN_LIMITE_SUBIDA));
    // A limit set from the command line is one of the list from then on.
    if (!seleccionar_valor_guardado(combo_ancho_banda, velocidad) &&
        interpretar_limite_subida(velocidad.toStdString(), nullptr)) {
        // Adding the value matters for saving as well as for display: ajustes_editados reads the
        // combo box, and without the entry a later save of another setting would replace this
        // limit with the one selected before. Text that the parser rejects is not added and leaves
        // the selection as it was.
        anadir_opcion_traducida(combo_ancho_banda, velocidad);
        seleccionar_valor_guardado(combo_ancho_banda, velocidad);
    }
    const QString papelera = texto_ajuste(ajustes, "limite_papelera", QStringLiteral("100"));
    // Required by the parser as a place for its result; only whether the text is accepted matters
    // here.
    std::optional<int> limite;
    if (!seleccionar_valor_guardado(combo_limite_papelera, papelera) &&
        interpretar_limite_papelera(papelera.toStdString(), limite)) {
        // The same treatment as for bandwidth: an accepted limit outside the list becomes an
        // entry, so it survives the next save.
        anadir_opcion_traducida(combo_limite_papelera, papelera);
        seleccionar_valor_guardado(combo_limite_papelera, papelera);
    }
    check_inicio->setChecked(booleano_ajuste(ajustes, "inicio_windows", false));
    check_notificaciones->setChecked(booleano_ajuste(ajustes, "notificaciones", true));
}

bool TabAjustes::notificaciones_activas() const {
    return check_notificaciones->isChecked();
}

// Uses the same seven keys that mostrar_ajustes reads, so a setting added to one must be added to
// the other. Lists give their stored value, not the translated text. Language and theme are absent
// because they travel in their own signals, and the exclusions come from exclusiones_confirmadas,
// not straight from the field.
nlohmann::ordered_json TabAjustes::ajustes_editados() const {
    return nlohmann::ordered_json{
        {"notificaciones", check_notificaciones->isChecked()},
        {"exclusiones", exclusiones_confirmadas().toStdString()},
        {"modo_espejo", check_espejo->isChecked()},
        {"hilos_velocidad", valor_guardado(combo_hilos).toStdString()},
        {"inicio_windows", check_inicio->isChecked()},
        {"ancho_banda", valor_guardado(combo_ancho_banda).toStdString()},
        {"limite_papelera", valor_guardado(combo_limite_papelera).toStdString()},
    };
}

// Sets the texts again in the current language, keeping selections and check marks as they are.
// The constructor uses it too, for the first texts.
void TabAjustes::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("ajustes_titulo"));
    btn_actualizar_cuota->setText(QStringLiteral(" ") + _t("ajustes_actualizar_cuota"));
    lbl_titulo_idioma->setText(_t("ajustes_idioma_card"));
    lbl_titulo_tema->setText(_t("ajustes_tema_card"));
    {
        // Blocked so that renaming the entry on display is not taken for a new choice of theme.
        const QSignalBlocker bloqueo(combo_tema);
        combo_tema->setItemText(0, _t("tema_sistema"));
        combo_tema->setItemText(1, _t("tema_claro"));
        combo_tema->setItemText(2, _t("tema_oscuro"));
    }
    lbl_titulo_exclusiones->setText(_t("ajustes_exclusiones_card"));
    input_exclusiones->setAccessibleName(_t("ajustes_exclusiones_card"));
    btn_pick_carpeta->setText(QStringLiteral(" ") + _t("ajustes_pick_carpeta"));
    btn_pick_archivo->setText(QStringLiteral(" ") + _t("ajustes_pick_archivo"));
    lbl_hilos->setText(_t("ajustes_hilos"));
    lbl_ancho_banda->setText(_t("ajustes_ancho_banda_label"));
    lbl_limite_papelera->setText(_t("ajustes_limite_papelera"));
    retraducir_opciones(combo_limite_papelera);
    retraducir_opciones(combo_hilos);
    retraducir_opciones(combo_ancho_banda);
    check_espejo->setText(QStringLiteral(" ") + _t("ajustes_espejo"));
    check_inicio->setText(QStringLiteral(" ") + _t("ajustes_inicio"));
    check_notificaciones->setText(QStringLiteral(" ") + _t("ajustes_notificaciones"));
    lbl_titulo_mantenimiento->setText(_t("ajustes_mantenimiento_card"));
    btn_purgar->setText(QStringLiteral(" ") + _t("ajustes_btn_purgar_cache"));
    btn_logs->setText(QStringLiteral(" ") + _t("ajustes_btn_abrir_logs"));
    lbl_titulo_acerca->setText(_t("ajustes_acerca_card"));
    lbl_subtitulo_acerca->setText(_t("ajustes_acerca_lema"));
    btn_cuentas->setText(_t("ajustes_gestionar_multinube"));
    // While a check runs the button is disabled and tells of its progress; writing the usual text
    // over it would hide that.
    if (btn_actualizaciones->isEnabled()) {
        btn_actualizaciones->setText(_t("ajustes_comprobar_actualizaciones"));
    }
    lbl_version->setText(texto_version());
    // The session button and the account labels depend on the language and on the session, so they
    // are written by the method that knows both.
    actualizar_estado_sesion();
}

// Sheets are finished text for one palette, so each is requested again here. It must run after the
// theme has been switched, or the widgets would get the old colours.
void TabAjustes::refrescar_estilos_tema() {
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                       "QWidget#ContenidoAjustes { background: transparent; }\n") +
        scrollbar_style(7));
    // Keeps the viewport from painting its own background, so what lies behind the transparent
    // page shows through.
    scroll->viewport()->setAutoFillBackground(false);
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    lbl_usuario->setStyleSheet(estilo_titulo_tarjeta());
    barra_cuota->setStyleSheet(barra_progreso_style());
    for (QLabel* titulo :
         {lbl_titulo_idioma, lbl_titulo_tema, lbl_titulo_exclusiones, lbl_hilos, lbl_ancho_banda,
          lbl_limite_papelera, lbl_titulo_mantenimiento, lbl_titulo_acerca, lbl_version}) {
        titulo->setStyleSheet(estilo_titulo_tarjeta());
    }
    // The size can simply be appended because the base style is a set of declarations without a
    // selector.
    lbl_cuota->setStyleSheet(estilo_texto_secundario() + QStringLiteral(" font-size: 11px;"));
    lbl_subtitulo_acerca->setStyleSheet(estilo_texto_secundario());
    // The account card builds its own sheet and is not in tarjetas_, so it is restyled separately.
    card_cuenta->actualizar_estilo();
    // A shadow's colour is fixed when it is applied, so it is renewed with the theme. The new
    // effect replaces the old one and they do not pile up.
    apply_shadow(card_cuenta, 16, 4, 15);
    for (QFrame* tarjeta : tarjetas_) {
        // The object name given in crear_tarjeta ties the sheet to this card.
        tarjeta->setStyleSheet(get_glass_style(tarjeta->objectName()));
        apply_shadow(tarjeta, 10, 2, 15);
    }
    for (QComboBox* combo :
         {combo_idioma, combo_tema, combo_hilos, combo_ancho_banda, combo_limite_papelera}) {
        combo->setStyleSheet(combobox_style());
    }
    input_exclusiones->setStyleSheet(input_style());
    for (QCheckBox* check : {check_espejo, check_inicio, check_notificaciones}) {
        check->setStyleSheet(checkbox_style());
    }
    // The session button is left out: its style depends on whether there is a session, and
    // actualizar_estado_sesion sets it.
    for (QPushButton* boton : {btn_actualizar_cuota, btn_pick_carpeta, btn_pick_archivo, btn_purgar,
                               btn_logs, btn_actualizaciones}) {
        boton->setStyleSheet(boton_secundario_style());
    }
    btn_cuentas->setStyleSheet(boton_destacado_style());
    // Only these three icons use the theme's colour, so they are the ones to draw again here.
    const QString color = color_icono_tema();
    btn_purgar->setIcon(Iconos::clean(16, color));
    btn_logs->setIcon(Iconos::log(16, color));
    btn_actualizaciones->setIcon(Iconos::refresh(14, color));
    // The chips' sheets depend on the theme and also on which patterns are in the field, so the
    // method that compares both rebuilds them.
    reestilizar_chips();
    actualizar_resumen_multinube();
    actualizar_estado_sesion();
}
