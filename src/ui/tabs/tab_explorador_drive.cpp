/*
 * Shows one Google Drive folder at a time in a table and lets the user enter folders, open items
 * in the browser, create folders, copy ids and ask for a folder to be linked. historial_ruta holds
 * the trail from the root down; each move changes it and then calls cargar_contenido, which starts
 * a thread whose result lands in elementos_actuales and is drawn by poblar_tabla and
 * filtrar_tabla. generacion_carga_ marks the newest listing, so late results are dropped. Locking
 * empties the table but keeps the records, and a hidden tab must be marked as in view before it
 * can list.
 */
#include "ui/tabs/tab_explorador_drive.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "core/lista_carpetas.h"
#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "services/proveedores/navegador_sistema.h"
#include "ui/caja_mensaje.h"
#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/json_variant.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

// Drive accepts this alias in place of the root folder's real id, so the trail can start without
// asking the server for it.
const char* const ID_RAIZ = "root";
// Stored in the trail as it stands, whatever the interface language; texto_ruta passes the joined
// path through ruta_drive_para_mostrar before it is shown.
const char* const NOMBRE_RAIZ = "Mi unidad";
// Drive has no separate folder flag: a folder is a file entry with this exact MIME type, which is
// what es_carpeta tests.
const char* const MIME_CARPETA_DRIVE = "application/vnd.google-apps.folder";
const char* const DIRECCION_MI_UNIDAD = "https://drive.google.com/drive/my-drive";
const char* const DIRECCION_CARPETAS = "https://drive.google.com/drive/folders/";
const char* const COLOR_PIE_NORMAL = "#94a3b8";
const char* const COLOR_PIE_ERROR = "#f87171";
// The row's position in elementos_actuales, next to the record itself.
constexpr int ROL_INDICE = Qt::UserRole + 1;

// Reads a field without ever throwing: a missing key, a value that is not a string, or a record
// that is not an object (find then returns end) all give an empty string. The callers rely on this
// instead of checking the record's shape first.
QString texto(const nlohmann::json& registro, const char* clave) {
    auto it = registro.find(clave);
    return (it != registro.end() && it->is_string())
               ? QString::fromStdString(it->get<std::string>())
               : QString();
}

// A null record, as registro_de_fila returns for a bad row, has no MIME type and so counts as not
// a folder.
bool es_carpeta(const nlohmann::json& registro) {
    return texto(registro, "mimeType") == QLatin1String(MIME_CARPETA_DRIVE);
}

// The item's own web address, only when it is an http(s) address: whatever
// else a server put there must not reach the desktop's opener.
QString enlace_web(const nlohmann::json& registro) {
    // An empty result means there is nothing to open: it disables the row's button, leaves out the
    // browser entry of the menu and makes abrir_enlace do nothing.
    const QString enlace = texto(registro, "webViewLink");
    return es_direccion_web(enlace.toStdString()) ? enlace : QString();
}

// Drive sends sizes as text, for example "2048", so the field is read as a string and then parsed.
// A missing, unparsable or negative size becomes nullopt, which leaves the wording for an unknown
// size to formatear_bytes.
QString tamano_legible(const nlohmann::json& registro) {
    bool valido = false;
    const double bytes = texto(registro, "size").toDouble(&valido);
    return QString::fromStdString(
        formatear_bytes(valido && bytes >= 0 ? std::optional<double>(bytes) : std::nullopt));
}

QString estilo_menu() {
    return QStringLiteral(
        "QMenu { background-color: #ffffff; color: #0f172a; border: 1px solid #e2e8f0; "
        "border-radius: 8px; padding: 4px; }"
        "QMenu::item { padding: 6px 20px; border-radius: 6px; font-family: 'Segoe UI'; "
        "font-size: 12px; }"
        "QMenu::item:selected { background-color: rgba(112, 133, 222, 0.15); color: #7085DE; }");
}

}  // namespace

// The order matters: the trail needs its root entry before the texts are written, because
// refrescar_textos_idioma shows the path, and both refresh methods write to widgets that
// construir_interfaz must have created. No listing is started here.
TabExploradorDrive::TabExploradorDrive(ServicioGoogleDrive* servicio, RegistroHilos* hilos,
                                       QWidget* parent)
    : QWidget(parent), servicio_(servicio), hilos_(hilos) {
    historial_ruta.append({QString::fromLatin1(ID_RAIZ), QString::fromUtf8(NOMBRE_RAIZ)});
    construir_interfaz();
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

// Builds the widgets and connects them once. Several buttons get no text here, since
// refrescar_textos_idioma fills it in and can be run again when the language changes.
void TabExploradorDrive::construir_interfaz() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(36, 36, 36, 36);

    // Header.
    auto* cabecera = new QHBoxLayout();
    lbl_titulo = new QLabel(this);
    lbl_titulo->setFont(
        fuente_interfaz(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    btn_nueva_carpeta = new QPushButton(this);
    btn_nueva_carpeta->setIcon(Iconos::new_folder(16, QStringLiteral("#d97706")));
    btn_nueva_carpeta->setFixedHeight(34);
    btn_nueva_carpeta->setCursor(Qt::PointingHandCursor);
    btn_abrir_web = new QPushButton(this);
    btn_abrir_web->setIcon(Iconos::external_link(16, QStringLiteral("#7085DE")));
    btn_abrir_web->setFixedHeight(34);
    btn_abrir_web->setCursor(Qt::PointingHandCursor);
    cabecera->addWidget(lbl_titulo);
    cabecera->addStretch();
    cabecera->addWidget(btn_nueva_carpeta);
    cabecera->addWidget(btn_abrir_web);
    layout->addLayout(cabecera);

    // Path bar.
    auto* barra_ruta = new QFrame(this);
    barra_ruta->setObjectName(QStringLiteral("BarraRutaExplorador"));
    auto* fila_ruta = new QHBoxLayout(barra_ruta);
    fila_ruta->setContentsMargins(12, 8, 12, 8);
    fila_ruta->setSpacing(8);
    btn_subir = new QPushButton(barra_ruta);
    btn_subir->setObjectName(QStringLiteral("BotonNavegacionExplorador"));
    btn_subir->setIcon(Iconos::arrow_up(14, QStringLiteral("#475569")));
    btn_subir->setFixedSize(32, 32);
    btn_subir->setCursor(Qt::PointingHandCursor);
    // The trail starts with the root alone, so there is no level above. Later the button is
    // enabled only while the trail has more than one entry and the tab is not locked.
    btn_subir->setEnabled(false);
    icono_nube = new QLabel(barra_ruta);
    icono_nube->setPixmap(Iconos::cloud(18, false, QStringLiteral("#7085DE")).pixmap(18, 18));
    icono_nube->setFixedSize(18, 18);
    lbl_ruta = new QLabel(_t("drive_mi_unidad"), barra_ruta);
    // Folder names are the user's: shown as written, never as markup.
    lbl_ruta->setTextFormat(Qt::PlainText);
    lbl_ruta->setFont(
        fuente_interfaz(QStringLiteral("Segoe UI Variable Text"), 11, QFont::DemiBold));
    btn_recargar = new QPushButton(barra_ruta);
    btn_recargar->setObjectName(QStringLiteral("BotonNavegacionExplorador"));
    btn_recargar->setIcon(Iconos::sync(14, false, QStringLiteral("#475569")));
    btn_recargar->setFixedSize(32, 32);
    btn_recargar->setCursor(Qt::PointingHandCursor);
    fila_ruta->addWidget(btn_subir);
    fila_ruta->addWidget(icono_nube);
    fila_ruta->addWidget(lbl_ruta, 1);
    fila_ruta->addWidget(btn_recargar);
    layout->addWidget(barra_ruta);

    input_filtro = new QLineEdit(this);
    input_filtro->setObjectName(QStringLiteral("FiltroExplorador"));
    input_filtro->setClearButtonEnabled(true);
    layout->addWidget(input_filtro);

    barra_carga = new QProgressBar(this);
    // A range of 0 to 0 puts the bar in Qt's busy mode, since neither a listing nor a creation
    // reports a percentage.
    barra_carga->setRange(0, 0);
    barra_carga->setTextVisible(false);
    barra_carga->setFixedHeight(3);
    barra_carga->setStyleSheet(barra_progreso_style());
    barra_carga->hide();
    layout->addWidget(barra_carga);

    tabla = new QTableWidget(0, 5, this);
    tabla->setObjectName(QStringLiteral("TablaExplorador"));
    QHeaderView* cabeceras = tabla->horizontalHeader();
    cabeceras->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int columna = 1; columna <= 3; ++columna) {
        cabeceras->setSectionResizeMode(columna, QHeaderView::ResizeToContents);
    }
    // The last column holds a button instead of text, and ResizeToContents measures items, so its
    // width is set by hand.
    cabeceras->setSectionResizeMode(4, QHeaderView::Fixed);
    tabla->setColumnWidth(4, 110);
    tabla->verticalHeader()->setVisible(false);
    tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla->setSelectionMode(QAbstractItemView::SingleSelection);
    tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this policy Qt does not emit customContextMenuRequested, and mostrar_menu_contextual
    // would not be called.
    tabla->setContextMenuPolicy(Qt::CustomContextMenu);
    tabla->setShowGrid(false);
    layout->addWidget(tabla, 1);

    auto* pie = new QHBoxLayout();
    pie->setSpacing(10);
    lbl_estado_pie = new QLabel(_t("explorador_cero_elementos"), this);
    lbl_estado_pie->setTextFormat(Qt::PlainText);
    lbl_estado_pie->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 10));
    icono_ayuda = new QLabel(this);
    icono_ayuda->setPixmap(Iconos::info(14, QStringLiteral("#7085DE")).pixmap(14, 14));
    icono_ayuda->setFixedSize(14, 14);
    lbl_ayuda = new QLabel(_t("explorador_doble_clic"), this);
    lbl_ayuda->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 9));
    // Long messages (a server's error) wrap instead of being cut off.
    lbl_estado_pie->setWordWrap(true);
    pie->addWidget(lbl_estado_pie, 1);
    btn_iniciar_sesion = new QPushButton(this);
    btn_iniciar_sesion->setObjectName(QStringLiteral("BotonIniciarSesionExplorador"));
    btn_iniciar_sesion->setFixedHeight(32);
    btn_iniciar_sesion->setCursor(Qt::PointingHandCursor);
    // Visible only while the tab is locked; establecer_bloqueado switches it.
    btn_iniciar_sesion->hide();
    pie->addWidget(btn_iniciar_sesion);
    pie->addWidget(icono_ayuda);
    pie->addWidget(lbl_ayuda);
    layout->addLayout(pie);

    connect(btn_iniciar_sesion, &QPushButton::clicked, this,
            &TabExploradorDrive::inicio_sesion_pedido);
    connect(btn_nueva_carpeta, &QPushButton::clicked, this,
            &TabExploradorDrive::solicitar_crear_carpeta);
    connect(btn_abrir_web, &QPushButton::clicked, this,
            &TabExploradorDrive::abrir_en_navegador_actual);
    connect(btn_subir, &QPushButton::clicked, this, &TabExploradorDrive::subir_nivel);
    connect(btn_recargar, &QPushButton::clicked, this, &TabExploradorDrive::cargar_contenido);
    // Each keystroke only hides or shows rows already loaded. The text reaches Drive when the next
    // listing starts, for instance through the reload button.
    connect(input_filtro, &QLineEdit::textChanged, this, &TabExploradorDrive::filtrar_tabla);
    connect(tabla, &QTableWidget::itemDoubleClicked, this, &TabExploradorDrive::on_item_doble_clic);
    connect(tabla, &QWidget::customContextMenuRequested, this,
            &TabExploradorDrive::mostrar_menu_contextual);
}

// Joins the names of the trail, so root, Proyectos and Fotos read "Mi unidad > Proyectos > Fotos"
// before the display conversion.
QString TabExploradorDrive::texto_ruta() const {
    QStringList nombres;
    for (const auto& par : historial_ruta) {
        nombres << par.second;
    }
    return ruta_drive_para_mostrar(nombres.join(QStringLiteral(" > ")));
}

// Remembers the colour as well as applying it, because refrescar_estilos_tema restyles the footer
// only while no colour has been set. A message keeps its meaning, such as red for an error, across
// a theme change.
void TabExploradorDrive::poner_pie(const QString& texto_pie, const QString& color) {
    lbl_estado_pie->setText(texto_pie);
    color_pie_ = color;
    lbl_estado_pie->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color_pie_));
}

// Called whenever a listing ends or is abandoned. The bar is shared with folder creation, so it
// stays visible while creaciones_en_curso_ is above zero: if a listing ends with one creation
// pending, only the reload button is released.
void TabExploradorDrive::fin_carga() {
    barra_carga->setVisible(creaciones_en_curso_ > 0);
    btn_recargar->setEnabled(!_bloqueado);
}

// Only stores the flag. To list again when the tab appears, set it to true first and then call
// cargar_si_vacio; in the other order cargar_contenido would still take the path for a hidden tab
// and just clear the table.
void TabExploradorDrive::establecer_a_la_vista(bool a_la_vista) {
    a_la_vista_ = a_la_vista;
}

void TabExploradorDrive::cargar_si_vacio() {
    // A folder that was listed and had no items, or whose listing failed, also counts as empty
    // here, so it is asked for again. A listing still running is left to finish.
    if (elementos_actuales.empty() && (hilo_explorador.isNull() || !hilo_explorador->isRunning())) {
        cargar_contenido();
    }
}

// Lists the current folder with the current filter. There are four outcomes: no session (notice
// only), tab out of view (contents dropped), the same listing already running (nothing), or a new
// thread that replaces the earlier one.
void TabExploradorDrive::cargar_contenido() {
    ServicioGoogleDrive* servicio = servicio_;
    if (servicio == nullptr || !servicio->esta_autenticado()) {
        tabla->setRowCount(0);
        poner_pie(_t("explorador_sin_sesion"), QStringLiteral("#fed7aa"));
        return;
    }
    // Nothing is asked of Drive for a tab nobody looks at: what it held is
    // dropped, and the window lists again when the tab is shown.
    if (!a_la_vista_) {
        // Moves the number on so that a result already queued no longer matches, then lets go of
        // the thread. The thread itself is not stopped; its reports are just no longer heard.
        ++generacion_carga_;
        if (hilo_explorador) {
            hilo_explorador->disconnect(this);
            hilo_explorador = nullptr;
        }
        elementos_actuales.clear();
        tabla->setRowCount(0);
        lbl_ruta->setText(texto_ruta());
        btn_subir->setEnabled(!_bloqueado && historial_ruta.size() > 1);
        // The abandoned thread will not report back, so the busy bar and the disabled reload
        // button have to be reset here.
        fin_carga();
        return;
    }
    const QString id = id_carpeta_actual();
    const QString filtro = input_filtro->text().trimmed();
    // Repeated requests for the same folder and filter share the running listing. A change in
    // either one goes on to start a new thread: with "inf" running, a reload with "info" typed
    // replaces it.
    if (hilo_explorador && hilo_explorador->isRunning() && hilo_explorador->id_directorio() == id &&
        hilo_explorador->filtro_texto() == filtro) {
        return;
    }

    barra_carga->show();
    btn_recargar->setEnabled(false);
    btn_subir->setEnabled(!_bloqueado && historial_ruta.size() > 1);
    lbl_ruta->setText(texto_ruta());
    poner_pie(_t("explorador_cargando"), QStringLiteral("#60a5fa"));

    // Whatever an earlier listing still reports is about another folder (or
    // another filter): only the newest one may fill the table.
    const int generacion = ++generacion_carga_;
    if (hilo_explorador) {
        // Cuts the connections of the older listing. A report already waiting in the event queue
        // can still arrive after this, which is why the handlers below also compare the
        // generation.
        hilo_explorador->disconnect(this);
    }
    auto* hilo = new HiloExploradorDrive(servicio, id, filtro);
    connect(hilo, &HiloExploradorDrive::datos_cargados, this,
            [this, generacion, id](const ElementosDrive& elementos) {
                // Both checks are needed. The generation rejects older listings, while the id
                // covers a move to another folder that started no new listing, as when
                // cargar_contenido returns early for lack of a session after the trail has
                // changed.
                if (generacion == generacion_carga_ && id == id_carpeta_actual()) {
                    on_datos_cargados(elementos);
                }
            });
    connect(hilo, &HiloExploradorDrive::error_ocurrido, this,
            [this, generacion, id](const QString& mensaje) {
                if (generacion == generacion_carga_ && id == id_carpeta_actual()) {
                    on_error_carga(mensaje);
                }
            });
    // The registry takes charge of the thread before it starts. hilo_explorador only points at it,
    // so setting that pointer to null elsewhere forgets the listing without ending the thread.
    hilos_->adoptar(hilo);
    hilo_explorador = hilo;
    hilo->start();
}

void TabExploradorDrive::on_datos_cargados(const ElementosDrive& elementos) {
    // Moving the number on closes this listing: any second report from the same thread carries the
    // old number and is ignored.
    ++generacion_carga_;
    fin_carga();
    // The records must be stored before the table is drawn, since poblar_tabla reads them from
    // here. If the tab was locked meanwhile they are kept but not drawn, and establecer_bloqueado
    // shows them on unlocking.
    elementos_actuales = elementos;
    poblar_tabla();
}

void TabExploradorDrive::on_error_carga(const QString& error) {
    ++generacion_carga_;
    fin_carga();
    // The old records go too, so the table and elementos_actuales agree and cargar_si_vacio will
    // try again the next time it is called.
    elementos_actuales.clear();
    tabla->setRowCount(0);
    poner_pie(_t("explorador_error_consulta") + error, QString::fromLatin1(COLOR_PIE_ERROR));
}

// Rebuilds every row from elementos_actuales without asking Drive, so it also serves after a
// change of language or theme, whose texts and colours are fixed in the rows. Dropping to zero
// rows first discards the old items and buttons.
void TabExploradorDrive::poblar_tabla() {
    tabla->setRowCount(0);
    if (_bloqueado) {
        return;
    }
    const bool oscuro = es_tema_oscuro();
    // Colours, icons and the button style are worked out once before the loop, as they are the
    // same for every row of a given theme.
    const QColor color_nombre_carpeta(color_tema(QStringLiteral("texto_acento")));
    const QColor color_nombre_archivo(oscuro ? QStringLiteral("#f8fafc")
                                             : QStringLiteral("#0f172a"));
    const QColor color_tipo(color_tema(QStringLiteral("texto_apoyo")));
    const QColor color_dato(oscuro ? QStringLiteral("#94a3b8") : QStringLiteral("#475569"));
    const QIcon icono_carpeta = Iconos::folder(18, color_tema(QStringLiteral("icono_carpeta")));
    const QIcon icono_archivo = Iconos::file(18, QStringLiteral("#94a3b8"));
    const QIcon icono_abrir = Iconos::external_link(12, QStringLiteral("#7085DE"));
    const QString estilo_abrir =
        QStringLiteral(
            "QPushButton { background-color: %1; border: 1px solid #7085DE; border-radius: 6px; "
            "color: %2; font-size: 11px; font-weight: 600; padding: 2px 8px; outline: none; }"
            "QPushButton:hover { background-color: rgba(112, 133, 222, 0.15); }"
            "QPushButton:disabled { border: 1px solid %3; color: %3; }")
            .arg(oscuro ? QStringLiteral("#27272a") : QStringLiteral("#ffffff"),
                 oscuro ? QStringLiteral("#8496E6") : QStringLiteral("#4B5DB7"),
                 oscuro ? QStringLiteral("#52525b") : QStringLiteral("#cbd5e1"));

    tabla->setRowCount(static_cast<int>(elementos_actuales.size()));
    for (int fila = 0; fila < static_cast<int>(elementos_actuales.size()); ++fila) {
        const nlohmann::json& registro = elementos_actuales[static_cast<std::size_t>(fila)];
        const bool carpeta = es_carpeta(registro);
        QString nombre = texto(registro, "name");
        if (nombre.isEmpty()) {
            nombre = _t("explorador_sin_nombre");
        }
        auto* item_nombre = new QTableWidgetItem(carpeta ? icono_carpeta : icono_archivo,
                                                 QStringLiteral("  ") + nombre);
        item_nombre->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 10,
                                             carpeta ? QFont::DemiBold : QFont::Normal));
        item_nombre->setForeground(carpeta ? color_nombre_carpeta : color_nombre_archivo);
        item_nombre->setData(Qt::UserRole, json_a_variant(registro));
        // Row and index are equal when the table is filled, but registro_de_fila looks the record
        // up through this stored value and not through the row number.
        item_nombre->setData(ROL_INDICE, fila);
        tabla->setItem(fila, 0, item_nombre);

        auto* item_tipo = new QTableWidgetItem(
            carpeta ? _t("explorador_tipo_carpeta")
                    : determinar_tipo_legible(nombre, texto(registro, "mimeType")));
        item_tipo->setForeground(color_tipo);
        tabla->setItem(fila, 1, item_tipo);

        auto* item_fecha = new QTableWidgetItem(formatear_fecha(texto(registro, "modifiedTime")));
        item_fecha->setForeground(color_dato);
        tabla->setItem(fila, 2, item_fecha);

        // Folders show a dash, since Drive reports no size for them.
        auto* item_tamano =
            new QTableWidgetItem(carpeta ? QStringLiteral("—") : tamano_legible(registro));
        item_tamano->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        item_tamano->setForeground(color_dato);
        tabla->setItem(fila, 3, item_tamano);

        auto* btn_abrir = new QPushButton(_t("explorador_abrir"));
        btn_abrir->setIcon(icono_abrir);
        btn_abrir->setFixedHeight(26);
        btn_abrir->setCursor(Qt::PointingHandCursor);
        btn_abrir->setStyleSheet(estilo_abrir);
        // A record without a usable web address keeps its button, but disabled, so the column
        // stays uniform.
        btn_abrir->setEnabled(!enlace_web(registro).isEmpty());
        // The record is captured by copy: the button can then work without referring to
        // elementos_actuales, which the next listing replaces.
        connect(btn_abrir, &QPushButton::clicked, this,
                [this, registro] { abrir_enlace(registro); });
        tabla->setCellWidget(fila, 4, btn_abrir);
    }
    // The new rows all start visible, so the filter text still in the box has to be applied again.
    // This call also replaces the loading message with the counts once there are items.
    filtrar_tabla(input_filtro->text());
}

// Picks the label from the MIME type or the file name's ending, and the first match wins. Endings
// are compared with exact case, so "foto.png" with an unknown type is an image, while "FOTO.PNG"
// would need its MIME type to say so.
QString TabExploradorDrive::determinar_tipo_legible(const QString& nombre, const QString& mime) {
    auto termina_en = [&](std::initializer_list<const char*> sufijos) {
        for (const char* sufijo : sufijos) {
            if (nombre.endsWith(QLatin1String(sufijo), Qt::CaseSensitive)) {
                return true;
            }
        }
        return false;
    };
    if (mime.contains(QLatin1String("pdf"))) {
        return _t("explorador_tipo_pdf");
    }
    // Spreadsheets and presentations must be tested before text documents: the MIME types of .xlsx
    // and .pptx files contain "officedocument", so the later "document" test would label them as
    // text.
    if (mime.contains(QLatin1String("spreadsheet")) || termina_en({".xlsx", ".xls", ".csv"})) {
        return _t("explorador_tipo_hoja");
    }
    if (mime.contains(QLatin1String("presentation")) || termina_en({".pptx", ".ppt"})) {
        return _t("explorador_tipo_presentacion");
    }
    if (mime.contains(QLatin1String("document")) || termina_en({".docx", ".doc"})) {
        return _t("explorador_tipo_texto");
    }
    if (mime.contains(QLatin1String("image")) ||
        termina_en({".png", ".jpg", ".jpeg", ".gif", ".webp"})) {
        return _t("explorador_tipo_imagen");
    }
    if (mime.contains(QLatin1String("zip")) || termina_en({".zip", ".rar", ".7z", ".tar", ".gz"})) {
        return _t("explorador_tipo_comprimido");
    }
    // Reached only by what the earlier tests left, so the name alone decides here; anything else
    // gets the generic file label.
    if (termina_en({".py", ".js", ".json", ".html", ".css", ".cpp", ".sql"})) {
        return _t("explorador_tipo_codigo");
    }
    return _t("explorador_tipo_archivo");
}

// Turns Drive's timestamp into day, month, year and time. An empty value gives a dash, and one
// that cannot be parsed gives its first ten characters, which in an ISO timestamp are the date.
QString TabExploradorDrive::formatear_fecha(const QString& iso) {
    if (iso.isEmpty()) {
        return QStringLiteral("—");
    }
    QString valor = iso;
    // The final Z is rewritten as an explicit zero offset before parsing. No conversion to local
    // time follows, so a value ending in 10:20:30Z is shown as 10:20.
    if (valor.endsWith(QLatin1Char('Z'))) {
        valor.chop(1);
        valor += QStringLiteral("+00:00");
    }
    // Shown in the offset the value carries, as Drive stored it.
    const QDateTime fecha = QDateTime::fromString(valor, Qt::ISODateWithMs);
    if (!fecha.isValid()) {
        return iso.left(10);
    }
    return fecha.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Hides the rows whose name does not contain the text, ignoring case and outer spaces: " Inf "
// becomes "inf" and matches "Informe.pdf". Folders and files are counted in the same pass, for
// visible rows only.
void TabExploradorDrive::filtrar_tabla(const QString& texto_filtro) {
    const QString filtro = texto_filtro.trimmed().toLower();
    int carpetas = 0;
    int archivos = 0;
    for (int fila = 0; fila < tabla->rowCount(); ++fila) {
        const QTableWidgetItem* nombre = tabla->item(fila, 0);
        const bool visible =
            filtro.isEmpty() || (nombre != nullptr && nombre->text().toLower().contains(filtro));
        tabla->setRowHidden(fila, !visible);
        if (visible && nombre != nullptr) {
            (es_carpeta(registro_de_fila(fila)) ? carpetas : archivos) += 1;
        }
    }
    // While the tab is locked the footer carries the locked notice, which a count must not
    // overwrite.
    if (_bloqueado || elementos_actuales.empty()) {
        return;
    }
    // The footer counts what the table shows: with a filter, how many of the
    // folder's items match it.
    const QString recuento = _t("explorador_recuento").arg(carpetas).arg(archivos);
    // With 2 folders and 3 files matching among 20 records, the filtered text receives the 2 and 3
    // count as its first value and 20 as its second.
    poner_pie(filtro.isEmpty() ? recuento
                               : _t("explorador_recuento_filtrado")
                                     .arg(recuento)
                                     .arg(static_cast<int>(elementos_actuales.size())),
              QString::fromLatin1(COLOR_PIE_NORMAL));
}

// Returns a copy of the row's record, or a null JSON value when the row has no item or its index
// falls outside elementos_actuales. Callers that act on the record must check is_object first.
nlohmann::json TabExploradorDrive::registro_de_fila(int fila) const {
    const QTableWidgetItem* nombre = tabla->item(fila, 0);
    if (nombre == nullptr) {
        return nullptr;
    }
    bool valido = false;
    const int indice = nombre->data(ROL_INDICE).toInt(&valido);
    if (!valido || indice < 0 || indice >= static_cast<int>(elementos_actuales.size())) {
        return nullptr;
    }
    return elementos_actuales[static_cast<std::size_t>(indice)];
}

// Any cell of the row works, since the record is looked up by row: a folder is entered, anything
// else opens in the browser.
void TabExploradorDrive::on_item_doble_clic(QTableWidgetItem* item) {
    if (item == nullptr || _bloqueado) {
        return;
    }
    const nlohmann::json registro = registro_de_fila(item->row());
    if (!registro.is_object()) {
        return;
    }
    if (es_carpeta(registro)) {
        entrar_en_carpeta(registro);
    } else {
        abrir_enlace(registro);
    }
}

void TabExploradorDrive::entrar_en_carpeta(const nlohmann::json& registro) {
    const QString id = texto(registro, "id");
    // Without an id there is nothing to list, so the trail is left as it was.
    if (id.isEmpty()) {
        return;
    }
    QString nombre = texto(registro, "name");
    if (nombre.isEmpty()) {
        nombre = _t("selector_subcarpeta");
    }
    // The trail grows before cargar_contenido runs, because the listing takes its folder, path
    // text and up button from it. The filter is cleared in between so the new folder is not
    // requested with the old folder's text.
    historial_ruta.append({id, nombre});
    input_filtro->clear();
    cargar_contenido();
}

void TabExploradorDrive::subir_nivel() {
    // The root entry must never be removed: the trail always needs one folder to list and to show.
    if (historial_ruta.size() <= 1) {
        return;
    }
    historial_ruta.removeLast();
    input_filtro->clear();
    cargar_contenido();
}

void TabExploradorDrive::abrir_enlace(const nlohmann::json& registro) {
    const QString enlace = enlace_web(registro);
    if (!enlace.isEmpty()) {
        abrir_en_navegador(enlace.toStdString());
    }
}

void TabExploradorDrive::abrir_en_navegador_actual() {
    const QString id = id_carpeta_actual();
    // The root has its own address, because its alias is not a real folder id. Other ids are
    // percent-encoded, so a character such as "/" becomes "%2F" and cannot alter the path.
    const QString direccion = id == QLatin1String(ID_RAIZ)
                                  ? QString::fromLatin1(DIRECCION_MI_UNIDAD)
                                  : QString::fromLatin1(DIRECCION_CARPETAS) +
                                        QString::fromLatin1(QUrl::toPercentEncoding(id));
    abrir_en_navegador(direccion.toStdString());
}

void TabExploradorDrive::solicitar_crear_carpeta() {
    bool aceptado = false;
    const QString nombre = QInputDialog::getText(this, _t("explorador_nueva_titulo"),
                                                 _t("dialogo_nombre_nueva_carpeta"),
                                                 QLineEdit::Normal, QString(), &aceptado)
                               .trimmed();
    // A cancelled dialog and a name made only of spaces both end here, before any thread or
    // counter is touched.
    if (!aceptado || nombre.isEmpty()) {
        return;
    }
    barra_carga->show();
    // Raised once per creation and lowered by whichever of the two handlers below runs. The bar
    // depends on this balance: a thread must report exactly one success or one error.
    ++creaciones_en_curso_;
    // Each creation reports on its own and stays alive until it has.
    auto* hilo =
        new HiloAccionCarpeta(servicio_, QStringLiteral("crear"), nombre, id_carpeta_actual());
    connect(hilo, &HiloAccionCarpeta::accion_exitosa, this, [this](const QString& mensaje) {
        --creaciones_en_curso_;
        barra_carga->setVisible(creaciones_en_curso_ > 0 ||
                                (hilo_explorador && hilo_explorador->isRunning()));
        Q_EMIT aviso(mensaje);
        // A listing that started before the folder existed must not be the
        // last word: this one supersedes it.
        if (hilo_explorador) {
            // Forgetting the running listing is also what lets the reload happen: otherwise
            // cargar_contenido would find the same folder and filter in progress and return
            // without asking again.
            hilo_explorador->disconnect(this);
            hilo_explorador = nullptr;
        }
        // Lists whichever folder is open now, which may differ from the one where the folder was
        // created.
        cargar_contenido();
    });
    connect(hilo, &HiloAccionCarpeta::error_ocurrido, this, [this](const QString& error) {
        --creaciones_en_curso_;
        // A failed creation changes nothing in Drive's listing, so the table stays and the bar
        // remains only if other work is still going on.
        barra_carga->setVisible(creaciones_en_curso_ > 0 ||
                                (hilo_explorador && hilo_explorador->isRunning()));
        mostrar_caja_mensaje(this, QMessageBox::Warning, _t("explorador_error_drive"),
                             _t("explorador_error_operacion") + error);
    });
    hilos_->adoptar(hilo);
    // Holds the latest creation only; earlier ones keep running and report through their own
    // connections.
    hilo_accion = hilo;
    hilo->start();
}

void TabExploradorDrive::mostrar_menu_contextual(const QPoint& posicion) {
    const QModelIndex indice = tabla->indexAt(posicion);
    if (!indice.isValid()) {
        return;
    }
    std::unique_ptr<QMenu> menu = menu_de_fila(indice.row());
    if (menu) {
        // The position arrives in the coordinates of the table's viewport, below the header, so
        // the viewport must do the conversion; using the table itself would shift the menu by the
        // header's height. exec waits until the menu closes, and the menu is destroyed after that.
        menu->exec(tabla->viewport()->mapToGlobal(posicion));
    }
}

// Builds the menu without showing it and passes ownership to the caller. It returns null when the
// tab is locked or the row has no record, so the result must be tested before use.
std::unique_ptr<QMenu> TabExploradorDrive::menu_de_fila(int fila) {
    if (_bloqueado) {
        return nullptr;
    }
    const nlohmann::json registro = registro_de_fila(fila);
    if (!registro.is_object()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    menu->setStyleSheet(estilo_menu());
    if (es_carpeta(registro)) {
        // The actions keep their own copy of the record, because a listing can finish and replace
        // elementos_actuales while the menu is open.
        menu->addAction(Iconos::folder(16, color_tema(QStringLiteral("icono_carpeta"))),
                        _t("explorador_menu_entrar"),
                        [this, registro] { entrar_en_carpeta(registro); });
        menu->addAction(Iconos::folder_add(16, QStringLiteral("#7085DE")),
                        _t("explorador_menu_sincronizar"),
                        [this, registro] { vincular_carpeta_local_aqui(registro); });
    }
    if (!enlace_web(registro).isEmpty()) {
        menu->addAction(Iconos::external_link(16, QStringLiteral("#7085DE")),
                        _t("explorador_menu_navegador"),
                        [this, registro] { abrir_enlace(registro); });
    }
    menu->addSeparator();
    menu->addAction(Iconos::copy(16, QStringLiteral("#7085DE")), _t("explorador_menu_copiar_id"),
                    [this, registro] { copiar_id(registro); });
    return menu;
}

void TabExploradorDrive::copiar_id(const nlohmann::json& registro) {
    const QString id = texto(registro, "id");
    QApplication::clipboard()->setText(id);
    Q_EMIT aviso(_t("explorador_id_copiado") + id);
}

// Only gathers the data and emits the request. The path is the open trail plus the chosen folder,
// so Fotos inside Proyectos gives "Mi unidad / Proyectos / Fotos", with the root's stored name and
// not its display form.
void TabExploradorDrive::vincular_carpeta_local_aqui(const nlohmann::json& registro) {
    QString nombre_drive = texto(registro, "name");
    if (nombre_drive.isEmpty()) {
        nombre_drive = QStringLiteral("Carpeta_Drive");
    }
    QStringList nombres;
    for (const auto& par : historial_ruta) {
        nombres << par.second;
    }
    nombres << nombre_drive;
    Q_EMIT vinculacion_pedida(nombre_drive, texto(registro, "id"),
                              nombres.join(QStringLiteral(" / ")));
}

// Locks or unlocks the controls and then decides what to show. On unlocking, an empty tab lists if
// there is a session, held records are redrawn, and a table that still has rows only gets its
// footer colour back.
void TabExploradorDrive::establecer_bloqueado(bool bloqueado) {
    _bloqueado = bloqueado;
    btn_nueva_carpeta->setEnabled(!bloqueado);
    btn_abrir_web->setEnabled(!bloqueado);
    // While a listing runs the button stays disabled even after unlocking; fin_carga releases it
    // when the result arrives.
    btn_recargar->setEnabled(!bloqueado && !(hilo_explorador && hilo_explorador->isRunning()));
    input_filtro->setEnabled(!bloqueado);
    tabla->setEnabled(!bloqueado);
    btn_subir->setEnabled(!bloqueado && historial_ruta.size() > 1);
    btn_iniciar_sesion->setVisible(bloqueado);
    if (bloqueado) {
        // Only the rows go. elementos_actuales is kept, which is how unlocking can show the folder
        // again without a new request.
        tabla->setRowCount(0);
        poner_pie(_t("explorador_bloqueado"), QString::fromLatin1(COLOR_PIE_ERROR));
        return;
    }
    if (elementos_actuales.empty()) {
        poner_pie(_t("explorador_listo"), QString::fromLatin1(COLOR_PIE_NORMAL));
        // Checked here so that the ready message stays when there is no session; cargar_contenido
        // would replace it with its own notice.
        if (servicio_ != nullptr && servicio_->esta_autenticado()) {
            cargar_contenido();
        }
    } else if (tabla->rowCount() == 0) {
        // Unlocked again with a listing held: show it.
        poblar_tabla();
    } else {
        poner_pie(lbl_estado_pie->text(), QString::fromLatin1(COLOR_PIE_NORMAL));
    }
}

// Returns the tab to the state of a fresh start: root folder, no records, no filter. The caller
// supplies the footer text, which is written last so nothing here overwrites it.
void TabExploradorDrive::reiniciar_tras_cierre_sesion(const QString& mensaje_pie) {
    // Nothing still on its way may fill the table of the account that left.
    ++generacion_carga_;
    if (hilo_explorador) {
        hilo_explorador->disconnect(this);
        hilo_explorador = nullptr;
    }
    historial_ruta.clear();
    historial_ruta.append({QString::fromLatin1(ID_RAIZ), QString::fromUtf8(NOMBRE_RAIZ)});
    elementos_actuales.clear();
    {
        // clear() would otherwise emit textChanged and run filtrar_tabla over rows that are still
        // in the table but whose records have just been removed.
        const QSignalBlocker bloqueo(input_filtro);
        input_filtro->clear();
    }
    tabla->setRowCount(0);
    lbl_ruta->setText(texto_ruta());
    btn_subir->setEnabled(false);
    // The listing dropped above will never report, so its bar and reload button are reset here. A
    // creation still under way keeps the bar visible.
    fin_carga();
    poner_pie(mensaje_pie, QString::fromLatin1(COLOR_PIE_NORMAL));
}

// Writes every fixed text again in the current language. It can be called at any time after
// construir_interfaz and starts no request to Drive.
void TabExploradorDrive::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("explorador_titulo"));
    btn_nueva_carpeta->setText(QStringLiteral(" ") + _t("explorador_nueva_carpeta"));
    btn_abrir_web->setText(QStringLiteral(" ") + _t("explorador_abrir_web"));
    btn_iniciar_sesion->setText(_t("banner_conexion_btn"));
    input_filtro->setPlaceholderText(_t("explorador_buscar"));
    input_filtro->setAccessibleName(_t("explorador_buscar"));
    btn_subir->setToolTip(_t("explorador_subir_nivel"));
    btn_subir->setAccessibleName(_t("explorador_subir_nivel"));
    btn_recargar->setToolTip(_t("explorador_recargar"));
    btn_recargar->setAccessibleName(_t("explorador_recargar"));
    tabla->setAccessibleName(_t("explorador_titulo"));
    tabla->setHorizontalHeaderLabels({_t("explorador_col_nombre"), _t("explorador_col_tipo"),
                                      _t("explorador_col_modificado"), _t("explorador_col_tamano"),
                                      _t("explorador_col_accion")});
    lbl_ayuda->setText(_t("explorador_doble_clic"));
    lbl_ruta->setText(texto_ruta());
    // The type column and the counts are written in the language of the
    // moment they were listed.
    if (_bloqueado) {
        poner_pie(_t("explorador_bloqueado"), QString::fromLatin1(COLOR_PIE_ERROR));
    } else if (tabla->rowCount() > 0) {
        poblar_tabla();
    }
}

// Applies the current theme to all the widgets. Style sheets are plain text with the colours
// written in, so they do not follow a theme change until this runs again.
void TabExploradorDrive::refrescar_estilos_tema() {
    const bool oscuro = es_tema_oscuro();
    auto segun_tema = [oscuro](const char* claro, const char* oscuro_) {
        return QString::fromLatin1(oscuro ? oscuro_ : claro);
    };
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    btn_nueva_carpeta->setStyleSheet(boton_destacado_style());
    btn_abrir_web->setStyleSheet(boton_secundario_style());
    btn_iniciar_sesion->setStyleSheet(boton_primario_style());
    lbl_ayuda->setStyleSheet(estilo_texto_secundario());
    if (color_pie_.isEmpty()) {
        lbl_estado_pie->setStyleSheet(estilo_texto_secundario());
    }
    lbl_ruta->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(color_tema(QStringLiteral("texto_acento"))));

    // The path bar is a local variable of construir_interfaz, so it is found by its object name.
    // The same name is the selector of its style; changing it means changing all three places.
    if (auto* barra = findChild<QFrame*>(QStringLiteral("BarraRutaExplorador"))) {
        barra->setStyleSheet(
            QStringLiteral("QFrame#BarraRutaExplorador { background-color: %1; "
                           "border: 1px solid %2; border-radius: 8px; }")
                .arg(segun_tema("#ffffff", "#18181b"), segun_tema("#e2e8f0", "#27272a")));
    }
    const QString estilo_navegacion = boton_icono_style();
    btn_subir->setStyleSheet(estilo_navegacion);
    btn_recargar->setStyleSheet(estilo_navegacion);
    const QString color_icono_navegacion = color_tema(QStringLiteral("texto_secundario"));
    // Icons are drawn in a given colour and style sheets do not recolour them, so they are made
    // again for the theme.
    btn_subir->setIcon(Iconos::arrow_up(14, color_icono_navegacion));
    btn_recargar->setIcon(Iconos::sync(14, false, color_icono_navegacion));

    input_filtro->setStyleSheet(
        QStringLiteral("QLineEdit#FiltroExplorador { background-color: %1; color: %2; "
                       "border: 1px solid %3; border-radius: 6px; padding: 8px 14px; "
                       "font-size: 13px; font-family: %4; }"
                       "QLineEdit#FiltroExplorador:focus { border: 1px solid #7085DE; }")
            .arg(segun_tema("#ffffff", "#18181b"), segun_tema("#0f172a", "#f8fafc"),
                 segun_tema("#cbd5e1", "#3f3f46"), PILA_FUENTES));

    const QString fondo = segun_tema("#ffffff", "#18181b");
    const QString texto_tabla = segun_tema("#0f172a", "#f8fafc");
    const QString borde = segun_tema("#e2e8f0", "#27272a");
    const QString rejilla = segun_tema("#f1f5f9", "#27272a");
    const QString seleccion = segun_tema("#eff6ff", "#1e293b");
    // The numbered places may repeat and need not appear in order: %3 is used for both the outer
    // border and the header line, and %8, the font list, comes before %5. Adding a colour means
    // keeping these numbers in step with the arguments.
    tabla->setStyleSheet(
        QStringLiteral(
            "QTableWidget#TablaExplorador { background-color: %1; color: %2; "
            "border: 1px solid %3; border-radius: 10px; gridline-color: %4; outline: none; "
            "font-size: 12px; font-family: %8; }"
            "QTableWidget#TablaExplorador::item { padding: 6px 12px; border-bottom: 1px solid %4; }"
            "QTableWidget#TablaExplorador::item:selected { background-color: %5; color: %2; }"
            "QHeaderView::section { background-color: %6; color: %7; padding: 8px 12px; "
            "border: none; border-bottom: 1px solid %3; font-weight: 600; font-size: 11px; "
            "text-transform: uppercase; letter-spacing: 0.5px; }"
            "QTableCornerButton::section { background-color: %6; border: none; }")
            .arg(fondo, texto_tabla, borde, rejilla, seleccion, segun_tema("#f8fafc", "#202024"),
                 segun_tema("#475569", "#cbd5e1"), PILA_FUENTES) +
        scrollbar_style(7));

    // Row items and their buttons carry colours set when they were made, so the rows are rebuilt
    // from the held records. When locked the table must stay empty.
    if (!elementos_actuales.empty() && !_bloqueado) {
        poblar_tabla();
    }
}
