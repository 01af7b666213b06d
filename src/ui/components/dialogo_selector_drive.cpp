/*
 * Lets the user browse Google Drive folders and choose a destination, while the requests run on
 * worker threads. historial_ruta is the central state: a stack of id and name pairs from the root
 * to the open folder, which navigation pushes and pops before asking for a new listing. Each
 * listing carries a generation number, so only the latest one may fill carpetas_actuales, from
 * which the filter rebuilds the visible rows. The row selection, the radio buttons and the name
 * field together determine both the summary and the final result. Confirming writes that result to
 * resultado_seleccion just before the dialog is accepted.
 */
#include "ui/components/dialogo_selector_drive.h"

#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "core/lista_carpetas.h"
#include "services/drive_service.h"
#include "ui/icons.h"
#include "ui/json_variant.h"
#include "ui/registro_hilos.h"
#include "ui/styles.h"
#include "utils/i18n.h"

namespace {

// Drive accepts this alias in place of the real identifier of the user's root folder, so the first
// listing needs no lookup.
const char* const ID_RAIZ = "root";
// This fixed name goes into the stored path text as it is; labels pass through
// ruta_drive_para_mostrar before being shown.
const char* const NOMBRE_RAIZ = "Mi unidad";
// Marks the row that stands for the open folder itself, so it is not mistaken for one of its
// children.
const char* const CLAVE_ACTUAL = "es_actual";

// A record that does not convert to a map comes out as an empty map, which the dialog's readers
// treat as no folder.
QVariantMap a_variante(const nlohmann::json& registro) {
    return json_a_variant(registro).toMap();
}

QString nombre_de(const QVariantMap& carpeta) {
    return carpeta.value(QStringLiteral("name")).toString();
}

}  // namespace

// Runs the given work with a client built from the stored credential and reports through the
// returned text: empty means success, anything else is the message to show. Callers therefore have
// to pass a non-empty sin_credencial, or a missing credential would look like success. The work
// runs synchronously on the calling thread, and no exception leaves the function, which matters
// because an exception escaping QThread::run would end the program.
QString trabajar_con_drive_guardado(ServicioGoogleDrive* servicio, const QString& sin_credencial,
                                    const std::function<void(ClienteDrive&)>& trabajo) {
    try {
        // The stored credential only. A picker or the explorer is used while
        // signed in; when the credential is gone or refused meanwhile, the
        // work fails with a message instead of opening a browser.
        if (servicio == nullptr || !servicio->esta_autenticado()) {
            return sin_credencial;
        }
        std::optional<DatosCredencial> datos = servicio->leer_credenciales_guardadas();
        if (!datos) {
            return sin_credencial;
        }
        std::unique_ptr<ClienteDrive> cliente = servicio->construir_cliente(
            std::make_shared<Credenciales>(std::move(*datos), servicio->reloj));
        if (!cliente) {
            return sin_credencial;
        }
        trabajo(*cliente);
        return QString();
    } catch (const std::exception& e) {
        // An exception with empty text gets the generic message, since returning an empty string
        // would tell the caller that the work succeeded.
        const QString mensaje = QString::fromUtf8(e.what());
        return mensaje.isEmpty() ? _t("selector_error_desconocido") : mensaje;
    } catch (...) {
        return _t("selector_error_desconocido");
    }
}

// Keeps a bare pointer to the service, which must outlive the thread, and its own copy of the
// parent identifier, so later navigation does not alter the request.
HiloCargarCarpetasDrive::HiloCargarCarpetasDrive(ServicioGoogleDrive* servicio_drive,
                                                 const QString& id_padre, QObject* parent)
    : QThread(parent), servicio_drive_(servicio_drive), id_padre_(id_padre) {}

// Emits exactly one of the two signals per run. Folders are gathered in a local list first, so a
// failure halfway drops the partial list and reports only the error.
void HiloCargarCarpetasDrive::run() {
    QVariantList carpetas;
    // The lambda may use servicio_drive_ without a check because the helper returns before calling
    // it when the pointer is null. Capturing by reference is fine as the helper finishes before
    // run goes on.
    const QString fallo = trabajar_con_drive_guardado(
        servicio_drive_, _t("selector_sin_credencial"), [&](ClienteDrive& cliente) {
            for (const nlohmann::json& carpeta :
                 servicio_drive_->listar_solo_carpetas(cliente, id_padre_.toStdString())) {
                carpetas.append(a_variante(carpeta));
            }
        });
    if (fallo.isEmpty()) {
        Q_EMIT carpetas_listadas(carpetas);
    } else {
        Q_EMIT error_ocurrido(fallo);
    }
}

HiloCrearCarpetaDrive::HiloCrearCarpetaDrive(ServicioGoogleDrive* servicio_drive,
                                             const QString& nombre, const QString& id_padre,
                                             QObject* parent)
    : QThread(parent), servicio_drive_(servicio_drive), nombre_(nombre), id_padre_(id_padre) {}

// Creation can fail in two ways: an exception, which arrives as text in fallo, or an empty
// optional with no exception.
void HiloCrearCarpetaDrive::run() {
    std::optional<nlohmann::json> creada;
    QString fallo = trabajar_con_drive_guardado(
        servicio_drive_, _t("selector_sin_credencial"), [&](ClienteDrive& cliente) {
            creada = servicio_drive_->crear_carpeta(cliente, nombre_.toStdString(),
                                                    id_padre_.toStdString());
        });
    // Turns an empty result into an error message. After this step an empty fallo guarantees that
    // creada holds a value, which the dereference below relies on.
    if (fallo.isEmpty() && !creada) {
        fallo = _t("selector_crear_fallo");
    }
    if (fallo.isEmpty()) {
        Q_EMIT carpeta_creada(a_variante(*creada));
    } else {
        Q_EMIT error_ocurrido(fallo);
    }
}

// The order matters: the root entry must exist before anything asks for the current folder, and
// the widgets must exist before the first load changes them.
DialogoSelectorCarpetaDrive::DialogoSelectorCarpetaDrive(ServicioGoogleDrive* servicio_drive_dado,
                                                         const QString& nombre_sugerido_dado,
                                                         QWidget* parent, RegistroHilos* registro)
    : QDialog(parent),
      servicio_drive(servicio_drive_dado),
      nombre_sugerido(nombre_sugerido_dado),
      registro_(registro) {
    historial_ruta.append({QString::fromLatin1(ID_RAIZ), QString::fromUtf8(NOMBRE_RAIZ)});
    construir_interfaz();
    cargar_carpetas_actuales();
}

// Stops no thread. Qt drops the connections whose context is this dialog when it is destroyed, so
// workers still running no longer call into it.
DialogoSelectorCarpetaDrive::~DialogoSelectorCarpetaDrive() = default;

// Relies on historial_ruta never being empty: last() on an empty list is invalid. The constructor
// adds the root and subir_nivel refuses to remove it.
QString DialogoSelectorCarpetaDrive::obtener_id_actual() const {
    return historial_ruta.last().first;
}

// Joins the names from the root down: entries Mi unidad, Fotos and 2024 give "Mi unidad / Fotos /
// 2024". This is the form kept in the result, not the one prepared for display.
QString DialogoSelectorCarpetaDrive::obtener_ruta_texto_actual() const {
    QStringList nombres;
    for (const auto& par : historial_ruta) {
        nombres << par.second;
    }
    return nombres.join(QStringLiteral(" / "));
}

// Signals are connected only at the end. Checking a radio button or filling a field during
// construction would otherwise call actualizar_resumen_seleccion before the widgets it reads
// exist.
void DialogoSelectorCarpetaDrive::construir_interfaz() {
    setWindowTitle(_t("selector_titulo_ventana"));
    setFixedSize(680, 620);
    setModal(true);
    const Paleta& paleta = obtener_paleta_activa();
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; font-family: %3; }")
                      .arg(paleta.value(QStringLiteral("superficie_base")),
                           paleta.value(QStringLiteral("texto_primario")), PILA_FUENTES));

    const QString estilo_boton_icono = boton_icono_style();
    // The first placeholder takes the frame's object name, which keeps the border off the labels
    // inside, since QLabel is itself a QFrame.
    const QString estilo_marco = QStringLiteral(
        "QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }");
    const QString texto_secundario = color_tema(QStringLiteral("texto_secundario"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);

    // Header.
    auto* cabecera = new QHBoxLayout();
    auto* icono = new QLabel(this);
    icono->setPixmap(Iconos::google(22, QStringLiteral("#7085DE")).pixmap(22, 22));
    icono->setFixedSize(22, 22);
    auto* titulo = new QLabel(_t("selector_titulo"), this);
    titulo->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 15, QFont::DemiBold));
    // The title sits on the dialog's own background, which follows the theme:
    // a fixed dark title would vanish on the dark one.
    titulo->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(paleta.value(QStringLiteral("texto_primario"))));
    btn_nueva_carpeta = new QPushButton(_t("selector_nueva_carpeta"), this);
    btn_nueva_carpeta->setIcon(Iconos::new_folder(16, QStringLiteral("#d97706")));
    btn_nueva_carpeta->setFixedHeight(34);
    btn_nueva_carpeta->setStyleSheet(boton_destacado_style());
    btn_nueva_carpeta->setCursor(Qt::PointingHandCursor);
    cabecera->addWidget(icono);
    cabecera->addWidget(titulo);
    cabecera->addStretch();
    cabecera->addWidget(btn_nueva_carpeta);
    layout->addLayout(cabecera);

    // Cloud service. The engine synchronises with Google Drive only: the other
    // services are shown, not offered.
    auto* fila_servicio = new QHBoxLayout();
    fila_servicio->setSpacing(10);
    auto* lbl_servicio = new QLabel(_t("selector_servicio"), this);
    lbl_servicio->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    lbl_servicio->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(texto_secundario));
    combo_servicio = new QComboBox(this);
    combo_servicio->setFixedHeight(32);
    // Google Drive has to stay in row 0: the loop below disables every row from 1 on. The second
    // string of each entry is the identifier that confirmar_seleccion reads back with currentData.
    combo_servicio->addItem(Iconos::google(16), QStringLiteral("Google Drive"),
                            QStringLiteral("google_drive"));
    combo_servicio->addItem(Iconos::onedrive(16), QStringLiteral("Microsoft OneDrive"),
                            QStringLiteral("onedrive"));
    combo_servicio->addItem(Iconos::dropbox(16), QStringLiteral("Dropbox"),
                            QStringLiteral("dropbox"));
    combo_servicio->addItem(Iconos::webdav(16), QStringLiteral("WebDAV / Nextcloud"),
                            QStringLiteral("webdav"));
    // With four entries, rows 1 to 3 are disabled and row 0 stays selected. The cast checks that
    // the model is the item-based kind, the only one with per-row flags to switch off here.
    if (auto* modelo = qobject_cast<QStandardItemModel*>(combo_servicio->model())) {
        for (int fila = 1; fila < modelo->rowCount(); ++fila) {
            QStandardItem* item = modelo->item(fila);
            item->setEnabled(false);
            item->setToolTip(_t("selector_solo_google"));
        }
    }
    combo_servicio->setStyleSheet(combobox_style());
    fila_servicio->addWidget(lbl_servicio);
    fila_servicio->addWidget(combo_servicio, 1);
    layout->addLayout(fila_servicio);

    // Navigation bar.
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("BarraNavegacion"));
    barra->setStyleSheet(estilo_marco.arg(barra->objectName(),
                                          color_tema(QStringLiteral("superficie_tarjeta")),
                                          color_tema(QStringLiteral("borde_sutil"))));
    auto* fila_nav = new QHBoxLayout(barra);
    fila_nav->setContentsMargins(10, 8, 10, 8);
    fila_nav->setSpacing(8);
    btn_subir = new QPushButton(barra);
    btn_subir->setIcon(Iconos::arrow_up(14, texto_secundario));
    btn_subir->setToolTip(_t("selector_subir"));
    btn_subir->setAccessibleName(_t("selector_subir"));
    btn_subir->setFixedSize(30, 30);
    btn_subir->setStyleSheet(estilo_boton_icono);
    btn_subir->setCursor(Qt::PointingHandCursor);
    lbl_ruta = new QLabel(_t("drive_mi_unidad"), barra);
    // Folder names come from the user's Drive and may contain characters that look like markup;
    // plain text shows them literally.
    lbl_ruta->setTextFormat(Qt::PlainText);
    lbl_ruta->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    lbl_ruta->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                                .arg(color_tema(QStringLiteral("texto_acento"))));
    btn_recargar = new QPushButton(barra);
    btn_recargar->setIcon(Iconos::sync(14, false, texto_secundario));
    btn_recargar->setToolTip(_t("selector_recargar"));
    btn_recargar->setAccessibleName(_t("selector_recargar"));
    btn_recargar->setFixedSize(30, 30);
    btn_recargar->setStyleSheet(estilo_boton_icono);
    btn_recargar->setCursor(Qt::PointingHandCursor);
    fila_nav->addWidget(btn_subir);
    fila_nav->addWidget(lbl_ruta, 1);
    fila_nav->addWidget(btn_recargar);
    layout->addWidget(barra);

    // Filter.
    input_filtro = new QLineEdit(this);
    input_filtro->setPlaceholderText(_t("selector_filtro"));
    input_filtro->setAccessibleName(_t("selector_filtro"));
    input_filtro->setStyleSheet(input_style());
    layout->addWidget(input_filtro);

    // Folder list.
    lista_carpetas = new QListWidget(this);
    lista_carpetas->setFocusPolicy(Qt::StrongFocus);
    lista_carpetas->setAccessibleName(_t("selector_titulo"));
    lista_carpetas->setStyleSheet(lista_seleccion_style() + scrollbar_style(7));
    layout->addWidget(lista_carpetas, 1);

    // Busy bar.
    barra_carga = new QProgressBar(this);
    // Equal minimum and maximum make Qt draw an indeterminate bar, which suits a request with no
    // known total.
    barra_carga->setRange(0, 0);
    barra_carga->setTextVisible(false);
    barra_carga->setFixedHeight(4);
    barra_carga->setStyleSheet(barra_progreso_style());
    barra_carga->hide();
    layout->addWidget(barra_carga);

    // Options.
    auto* opciones = new QFrame(this);
    opciones->setObjectName(QStringLiteral("MarcoOpciones"));
    opciones->setStyleSheet(estilo_marco.arg(opciones->objectName(),
                                             color_tema(QStringLiteral("superficie_tarjeta")),
                                             color_tema(QStringLiteral("borde_sutil"))));
    auto* col_opciones = new QVBoxLayout(opciones);
    col_opciones->setContentsMargins(14, 10, 14, 10);
    col_opciones->setSpacing(8);
    radio_subcarpeta = new QRadioButton(_t("selector_crear_subcarpeta"), opciones);
    radio_subcarpeta->setChecked(true);
    input_nombre = new QLineEdit(nombre_sugerido, opciones);
    input_nombre->setPlaceholderText(_t("selector_nombre_destino"));
    input_nombre->setAccessibleName(_t("selector_nombre_destino"));
    input_nombre->setStyleSheet(input_style());
    radio_directo = new QRadioButton(_t("selector_directo"), opciones);
    const QString estilo_radio = radio_button_style();
    radio_subcarpeta->setStyleSheet(estilo_radio);
    radio_directo->setStyleSheet(estilo_radio);
    // Exactly one option is checked at a time, so watching radio_subcarpeta alone is enough to
    // notice a change in either direction.
    auto* grupo = new QButtonGroup(this);
    grupo->setExclusive(true);
    grupo->addButton(radio_subcarpeta);
    grupo->addButton(radio_directo);
    col_opciones->addWidget(radio_subcarpeta);
    col_opciones->addWidget(input_nombre);
    col_opciones->addWidget(radio_directo);
    layout->addWidget(opciones);

    // Summary.
    lbl_resumen = new QLabel(_t("selector_destino_seleccionado") + _t("drive_mi_unidad"), this);
    lbl_resumen->setTextFormat(Qt::PlainText);
    lbl_resumen->setWordWrap(true);
    lbl_resumen->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    lbl_resumen->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                   .arg(color_tema(QStringLiteral("texto_exito"))));
    layout->addWidget(lbl_resumen);

    // Buttons.
    auto* fila_botones = new QHBoxLayout();
    fila_botones->setSpacing(12);
    btn_cancelar = new QPushButton(_t("btn_cancelar"), this);
    btn_cancelar->setFixedHeight(38);
    btn_cancelar->setStyleSheet(boton_secundario_style());
    btn_cancelar->setCursor(Qt::PointingHandCursor);
    btn_seleccionar = new QPushButton(_t("selector_seleccionar"), this);
    btn_seleccionar->setIcon(Iconos::check(16, QStringLiteral("#ffffff")));
    btn_seleccionar->setFixedHeight(38);
    btn_seleccionar->setStyleSheet(boton_llamativo_style());
    btn_seleccionar->setCursor(Qt::PointingHandCursor);
    // Enter in the filter or the name field also presses this button, because QLineEdit lets the
    // key go on to the dialog.
    btn_seleccionar->setDefault(true);
    fila_botones->addStretch();
    fila_botones->addWidget(btn_cancelar);
    fila_botones->addWidget(btn_seleccionar);
    layout->addLayout(fila_botones);

    connect(btn_nueva_carpeta, &QPushButton::clicked, this,
            &DialogoSelectorCarpetaDrive::solicitar_nueva_carpeta);
    connect(btn_subir, &QPushButton::clicked, this, &DialogoSelectorCarpetaDrive::subir_nivel);
    connect(btn_recargar, &QPushButton::clicked, this,
            &DialogoSelectorCarpetaDrive::cargar_carpetas_actuales);
    connect(input_filtro, &QLineEdit::textChanged, this,
            &DialogoSelectorCarpetaDrive::filtrar_carpetas);
    connect(lista_carpetas, &QListWidget::itemDoubleClicked, this,
            &DialogoSelectorCarpetaDrive::entrar_en_carpeta);
    // Qt tracks the current row and the selected row separately, and a row can be current without
    // being selected. carpeta_elegida looks at both, so the summary has to follow both signals.
    connect(lista_carpetas, &QListWidget::currentRowChanged, this,
            &DialogoSelectorCarpetaDrive::actualizar_resumen_seleccion);
    connect(lista_carpetas, &QListWidget::itemSelectionChanged, this,
            &DialogoSelectorCarpetaDrive::actualizar_resumen_seleccion);
    connect(input_nombre, &QLineEdit::textChanged, this,
            &DialogoSelectorCarpetaDrive::actualizar_resumen_seleccion);
    // The name only counts when a subfolder is to be created. Choosing radio_directo unchecks this
    // one, which arrives here as false and disables the field.
    connect(radio_subcarpeta, &QRadioButton::toggled, this, [this](bool activo) {
        input_nombre->setEnabled(activo);
        actualizar_resumen_seleccion();
    });
    connect(btn_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_seleccionar, &QPushButton::clicked, this,
            &DialogoSelectorCarpetaDrive::confirmar_seleccion);
}

// The leading colons pick the global function; without them the member's own name would be found
// first and hide it.
void DialogoSelectorCarpetaDrive::adoptar_hilo(QThread* hilo) {
    ::adoptar_hilo(registro_, hilo);
}

// Shows the open folder's path and lists its children on a new thread. It reads the folder from
// the end of historial_ruta, so callers change the history first. The Up button is enabled only
// with more than one entry, that is, below the root.
void DialogoSelectorCarpetaDrive::cargar_carpetas_actuales() {
    barra_carga->show();
    btn_recargar->setEnabled(false);
    btn_subir->setEnabled(historial_ruta.size() > 1);
    lbl_ruta->setText(ruta_drive_para_mostrar(obtener_ruta_texto_actual()));

    // Whatever an earlier listing still reports is about another folder.
    const int generacion = ++generacion_carga_;
    // Disconnecting does not interrupt the old thread, and a report already queued for this dialog
    // can still arrive. The generation check catches that one: if the old load has number 5 and
    // the new one 6, a report tagged 5 is ignored.
    if (hilo_carga) {
        hilo_carga->disconnect(this);
    }
    auto* hilo = new HiloCargarCarpetasDrive(servicio_drive, obtener_id_actual());
    connect(hilo, &HiloCargarCarpetasDrive::carpetas_listadas, this,
            [this, generacion](const QVariantList& carpetas) {
                if (generacion == generacion_carga_) {
                    on_carpetas_cargadas(carpetas);
                }
            });
    connect(hilo, &HiloCargarCarpetasDrive::error_ocurrido, this,
            [this, generacion](const QString& mensaje) {
                if (generacion == generacion_carga_) {
                    on_error_carga(mensaje);
                }
            });
    adoptar_hilo(hilo);
    hilo_carga = hilo;
    hilo->start();
}

// Stores the full list and then rebuilds the rows with the filter as it reads now, so text typed
// while the request was running is respected.
void DialogoSelectorCarpetaDrive::on_carpetas_cargadas(const QVariantList& carpetas) {
    // Signed out while the request ran: what came back is no longer the
    // user's to pick from.
    if (servicio_drive == nullptr || !servicio_drive->esta_autenticado()) {
        on_error_carga(_t("selector_sin_credencial"));
        return;
    }
    barra_carga->hide();
    btn_recargar->setEnabled(true);
    carpetas_actuales = carpetas;
    filtrar_carpetas(input_filtro->text());
    actualizar_resumen_seleccion();
}

// Drops the earlier folders as well, so a later filter change cannot bring them back.
void DialogoSelectorCarpetaDrive::on_error_carga(const QString& mensaje) {
    barra_carga->hide();
    btn_recargar->setEnabled(true);
    carpetas_actuales.clear();
    lista_carpetas->clear();
    // This row carries no user data. A double click on it does nothing, and carpeta_elegida reads
    // it as no child chosen.
    auto* item = new QListWidgetItem(_t("selector_error_conectar") + mensaje, lista_carpetas);
    item->setForeground(QColor(color_tema(QStringLiteral("texto_error"))));
}

// Rebuilds the rows from carpetas_actuales, which stays complete so that widening the filter needs
// no request. Matching ignores case and outer spaces: " FOT " becomes "fot" and keeps "Fotos". The
// row for the open folder is added first and is not filtered, so the list is never left empty.
void DialogoSelectorCarpetaDrive::filtrar_carpetas(const QString& texto) {
    // Clearing and refilling would fire the selection signals on a half-built list. Only the
    // widget's signals are blocked, not its model's, so the view still refreshes.
    const QSignalBlocker bloqueo(lista_carpetas);
    lista_carpetas->clear();
    const QString filtro = texto.trimmed().toLower();

    const QString nombre_actual = historial_ruta.last().second;
    auto* actual = new QListWidgetItem(
        Iconos::folder(18, color_tema(QStringLiteral("azul_accion"))),
        _t("selector_ubicacion_actual").arg(ruta_drive_para_mostrar(nombre_actual)),
        lista_carpetas);
    // Carries the same keys as a child record plus the marker. Without the marker a double click
    // would push the open folder onto the history a second time.
    actual->setData(Qt::UserRole, QVariantMap{{QStringLiteral("id"), obtener_id_actual()},
                                              {QStringLiteral("name"), nombre_actual},
                                              {QString::fromLatin1(CLAVE_ACTUAL), true}});

    const QIcon icono_hijo = Iconos::folder(18, color_tema(QStringLiteral("icono_carpeta")));
    for (const QVariant& valor : carpetas_actuales) {
        const QVariantMap carpeta = valor.toMap();
        const QString nombre = nombre_de(carpeta);
        if (!filtro.isEmpty() && !nombre.toLower().contains(filtro)) {
            continue;
        }
        auto* item = new QListWidgetItem(icono_hijo, nombre, lista_carpetas);
        item->setData(Qt::UserRole, carpeta);
    }
    // Row 0 always exists here, so each rebuild returns the choice to the open folder. The summary
    // is refreshed by hand because the blocker is still active.
    lista_carpetas->setCurrentRow(0);
    actualizar_resumen_seleccion();
}

// Goes down one level by pushing the folder and reloading. The open folder's own row, rows without
// data and records without an identifier are ignored, as none of them gives a new folder to list.
void DialogoSelectorCarpetaDrive::entrar_en_carpeta(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    const QVariantMap carpeta = item->data(Qt::UserRole).toMap();
    if (carpeta.isEmpty() || carpeta.value(QString::fromLatin1(CLAVE_ACTUAL)).toBool()) {
        return;
    }
    const QString id = carpeta.value(QStringLiteral("id")).toString();
    if (id.isEmpty()) {
        return;
    }
    QString nombre = nombre_de(carpeta);
    // Keeps an unnamed folder from leaving an empty segment in the path.
    if (nombre.isEmpty()) {
        nombre = _t("selector_subcarpeta");
    }
    historial_ruta.append({id, nombre});
    // A filter typed for the previous folder would hide children of the new one.
    input_filtro->clear();
    cargar_carpetas_actuales();
}

// The size check protects the root entry that the rest of the dialog depends on. From Mi unidad /
// Fotos one call returns to Mi unidad, and a further call does nothing.
void DialogoSelectorCarpetaDrive::subir_nivel() {
    if (historial_ruta.size() <= 1) {
        return;
    }
    historial_ruta.removeLast();
    input_filtro->clear();
    cargar_carpetas_actuales();
}

// Cancelling and entering only spaces both end quietly, without a request.
void DialogoSelectorCarpetaDrive::solicitar_nueva_carpeta() {
    bool aceptado = false;
    const QString nombre =
        QInputDialog::getText(this, _t("selector_nueva_titulo"), _t("dialogo_nombre_nueva_carpeta"),
                              QLineEdit::Normal, QString(), &aceptado)
            .trimmed();
    if (!aceptado || nombre.isEmpty()) {
        return;
    }
    iniciar_creacion(nombre);
}

// The parent is the folder open at this moment and is copied into the thread, so navigating away
// does not move the new folder. On success the reload lists whatever folder is open by then.
// hilo_crear points only to the latest creation.
void DialogoSelectorCarpetaDrive::iniciar_creacion(const QString& nombre) {
    barra_carga->show();
    // Each creation reports on its own; a second one does not silence the first.
    auto* hilo = new HiloCrearCarpetaDrive(servicio_drive, nombre, obtener_id_actual());
    connect(hilo, &HiloCrearCarpetaDrive::carpeta_creada, this, [this](const QVariantMap&) {
        barra_carga->hide();
        cargar_carpetas_actuales();
    });
    connect(hilo, &HiloCrearCarpetaDrive::error_ocurrido, this, [this](const QString& error) {
        barra_carga->hide();
        QMessageBox::warning(this, _t("selector_error_crear"),
                             _t("selector_error_crear_desc") + error);
    });
    adoptar_hilo(hilo);
    hilo_crear = hilo;
    hilo->start();
}

// Returns the highlighted child, or an empty map when the destination is the open folder. A row
// must be both current and selected, so a deselected row does not count even if it keeps the
// focus.
QVariantMap DialogoSelectorCarpetaDrive::carpeta_elegida() const {
    const QListWidgetItem* item = lista_carpetas->currentItem();
    if (item != nullptr && item->isSelected()) {
        const QVariantMap carpeta = item->data(Qt::UserRole).toMap();
        if (!carpeta.isEmpty() && !carpeta.value(QString::fromLatin1(CLAVE_ACTUAL)).toBool()) {
            return carpeta;
        }
    }
    return {};
}

// With Mi unidad open and the child Fotos chosen, this gives "Mi unidad / Fotos"; with no child it
// gives the open folder's path.
QString DialogoSelectorCarpetaDrive::ruta_texto_elegida() const {
    const QVariantMap hijo = carpeta_elegida();
    if (hijo.isEmpty()) {
        return obtener_ruta_texto_actual();
    }
    return obtener_ruta_texto_actual() + QStringLiteral(" / ") + nombre_de(hijo);
}

// Previews the path that confirmar_seleccion would store: Fotos chosen under the root and the name
// Copia give "Mi unidad / Fotos / Copia". A blank name simply adds no segment here, whereas
// confirming rejects it.
void DialogoSelectorCarpetaDrive::actualizar_resumen_seleccion() {
    QString destino = ruta_texto_elegida();
    const QString nombre = input_nombre->text().trimmed();
    if (radio_subcarpeta->isChecked() && !nombre.isEmpty()) {
        destino += QStringLiteral(" / ") + nombre;
    }
    lbl_resumen->setText(_t("selector_destino_en_drive") + ruta_drive_para_mostrar(destino));
}

// Builds one of two results. For a new subfolder, id_drive is null and the name and parent
// describe what is to be created; for direct use, id_drive holds the existing folder and the
// parent is null. The map stays local until the end, so the early returns leave the dialog open
// and resultado_seleccion unchanged.
void DialogoSelectorCarpetaDrive::confirmar_seleccion() {
    const QVariantMap hijo = carpeta_elegida();
    const QString id_elegido =
        hijo.isEmpty() ? obtener_id_actual() : hijo.value(QStringLiteral("id")).toString();
    const QString nombre_elegido = hijo.isEmpty() ? historial_ruta.last().second : nombre_de(hijo);
    const bool es_raiz = id_elegido == QString::fromLatin1(ID_RAIZ);
    const QString ruta_elegida = ruta_texto_elegida();

    QVariantMap resultado;
    if (radio_subcarpeta->isChecked()) {
        const QString nombre = input_nombre->text().trimmed();
        if (nombre.isEmpty()) {
            QMessageBox::warning(this, _t("selector_nombre_requerido"),
                                 _t("selector_nombre_requerido_desc"));
            return;
        }
        // The root is expressed as a null parent instead of its alias. With nothing chosen in the
        // root and the name Copia, both identifiers are null and the path is "Mi unidad / Copia".
        resultado.insert(QStringLiteral("id_padre_drive"),
                         es_raiz ? QVariant() : QVariant(id_elegido));
        resultado.insert(QStringLiteral("id_drive"), QVariant());
        resultado.insert(QStringLiteral("nombre_drive"), nombre);
        resultado.insert(QStringLiteral("ruta_drive_visual"),
                         ruta_elegida + QStringLiteral(" / ") + nombre);
    } else {
        // Using the whole root directly needs an explicit Yes. No is the default button, so
        // pressing Enter by reflex cancels the confirmation and returns to the dialog.
        if (es_raiz) {
            const auto respuesta = QMessageBox::question(
                this, _t("selector_confirmar_raiz"), _t("selector_confirmar_raiz_desc"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (respuesta != QMessageBox::Yes) {
                return;
            }
        }
        resultado.insert(QStringLiteral("id_padre_drive"), QVariant());
        resultado.insert(QStringLiteral("id_drive"), id_elegido);
        resultado.insert(QStringLiteral("nombre_drive"), nombre_elegido);
        resultado.insert(QStringLiteral("ruta_drive_visual"), ruta_elegida);
    }
    QString proveedor = combo_servicio->currentData().toString();
    // Covers a combo box with no current entry, so the result always names a provider.
    if (proveedor.isEmpty()) {
        proveedor = QStringLiteral("google_drive");
    }
    resultado.insert(QStringLiteral("proveedor"), proveedor);
    // Stored before accept, so whoever is waiting for the dialog to close finds the complete
    // choice.
    resultado_seleccion = resultado;
    accept();
}
