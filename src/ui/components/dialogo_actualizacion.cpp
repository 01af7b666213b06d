/*
 * Builds a modal update dialog from a version document and, on request, opens the download address
 * in the browser. The constructor runs construir once, which reads the version, date, mandatory
 * flag and release notes from datos_ and lays out the widgets. The address is worked out later, by
 * url_descarga, when the download button calls descargar_actualizacion. That path ends with the
 * dialog accepted, while the postpone button rejects it.
 */
#include "ui/components/dialogo_actualizacion.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantList>

#include <cstdio>

#include "services/actualizador.h"
#include "services/flujo_oauth.h"
#include "services/proveedores/navegador_sistema.h"
#include "ui/icons.h"
#include "ui/styles.h"
#include "utils/i18n.h"

namespace {

const char* const ACENTO = "#7085DE";

// The format is set before the text, so the label never holds server text while Qt's default,
// which guesses whether a text is rich, still applies. The parent given here owns the label.
QLabel* etiqueta_plana(const QString& texto, QWidget* padre) {
    auto* etiqueta = new QLabel(padre);
    // The server's words are never read as markup: a tag in a release note
    // is shown as typed, and no link in it can be followed.
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setText(texto);
    return etiqueta;
}

// Accepts release notes in two shapes: a string becomes one entry, and a list gives one entry for
// each item that is not blank. An item with no text form, such as a map, converts to an empty
// string and is dropped as well. Another type or an absent field gives an empty list. For example,
// the list "Uno", "  ", "Dos" yields two entries.
QStringList entradas_novedades(const QVariant& changelog) {
    QStringList entradas;
    if (changelog.type() == QVariant::String) {
        entradas << changelog.toString();
    } else if (changelog.type() == QVariant::List) {
        for (const QVariant& entrada : changelog.toList()) {
            const QString texto = entrada.toString();
            if (!texto.trimmed().isEmpty()) {
                entradas << texto;
            }
        }
    }
    return entradas;
}

}  // namespace

// The document is copied before construir reads it, so the dialog does not depend on the caller's
// map afterwards.
DialogoActualizacion::DialogoActualizacion(const QVariantMap& datos, QWidget* parent)
    : QDialog(parent), datos_(datos) {
    construir();
}

QString DialogoActualizacion::url_descarga() const {
    // constFind tells an absent key from an empty one. value() would give an empty string for
    // both, yet the first falls back to the update site and the second means there is nothing to
    // open.
    const auto campo = datos_.constFind(QStringLiteral("download_url"));
    if (campo == datos_.constEnd()) {
        return url_sitio_actualizaciones();
    }
    // Trimming comes before both tests, so an address made only of spaces counts as empty and
    // stray spaces never reach the browser.
    const QString url = campo->toString().trimmed();
    if (url.isEmpty()) {
        return QString();
    }
    return es_direccion_web(url.toStdString()) ? url : url_sitio_actualizaciones();
}

void DialogoActualizacion::construir() {
    const Paleta& paleta = obtener_paleta_activa();
    const bool oscuro = es_tema_oscuro();
    const QString texto_primario = paleta.value(QStringLiteral("texto_primario"));
    const QString texto_secundario = paleta.value(QStringLiteral("texto_secundario"));
    const QString version =
        version_para_mostrar(datos_.value(QStringLiteral("version")).toString());
    const QString fecha = datos_.value(QStringLiteral("build_date")).toString().trimmed();
    const QVariant obligatoria = datos_.value(QStringLiteral("mandatory"));
    // Only a real boolean true counts. QVariant would also convert the number 1 or the text "true"
    // to true, so without the type test those values would take the postpone button away.
    const bool es_obligatoria = obligatoria.type() == QVariant::Bool && obligatoria.toBool();

    setWindowTitle(_t("actualizacion_titulo_ventana"));
    setModal(true);
    setMinimumSize(540, 480);
    resize(560, 520);
    setObjectName(QStringLiteral("DialogoActualizacion"));
    // The id selector keeps the background to this dialog, while the second rule also reaches the
    // labels inside it. Labels that need another colour override it with a style sheet of their
    // own further down.
    setStyleSheet(
        QStringLiteral("QDialog#DialogoActualizacion { background-color: %1; }\n"
                       "QDialog#DialogoActualizacion, QLabel { color: %2; "
                       "font-family: %3; }")
            .arg(paleta.value(QStringLiteral("superficie_base")), texto_primario, PILA_FUENTES));

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(28, 24, 28, 24);
    raiz->setSpacing(16);

    auto* cabecera = new QHBoxLayout();
    cabecera->setSpacing(14);
    auto* azulejo = new QLabel(this);
    azulejo->setObjectName(QStringLiteral("IconoActualizacion"));
    azulejo->setFixedSize(42, 42);
    azulejo->setAlignment(Qt::AlignCenter);
    azulejo->setStyleSheet(
        QStringLiteral("background-color: rgba(112, 133, 222, 0.12); "
                       "border: 1px solid rgba(112, 133, 222, 0.25); "
                       "border-radius: 8px;"));
    azulejo->setPixmap(Iconos::rocket(24, QLatin1String(ACENTO)).pixmap(24, 24));
    cabecera->addWidget(azulejo, 0, Qt::AlignTop);

    auto* textos = new QVBoxLayout();
    textos->setSpacing(2);
    lbl_titulo = new QLabel(_t("actualizacion_nueva_version"), this);
    lbl_titulo->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 14, QFont::DemiBold));
    lbl_titulo->setStyleSheet(QStringLiteral("color: %1;").arg(texto_primario));
    textos->addWidget(lbl_titulo);
    // The pieces are joined without separators, so any space or punctuation between them has to
    // come from the translated texts. The release date and its label are added together or not at
    // all.
    QString linea = _t("actualizacion_version") + version + _t("actualizacion_disponible_actual") +
                    QString::fromLatin1(VERSION_ACTUAL);
    if (!fecha.isEmpty()) {
        linea += _t("actualizacion_lanzamiento") + fecha;
    }
    lbl_subtitulo = etiqueta_plana(linea, this);
    lbl_subtitulo->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    lbl_subtitulo->setWordWrap(true);
    lbl_subtitulo->setStyleSheet(QStringLiteral("color: %1;").arg(texto_secundario));
    textos->addWidget(lbl_subtitulo);
    cabecera->addLayout(textos, 1);
    raiz->addLayout(cabecera);

    auto* tarjeta = new QFrame(this);
    tarjeta->setObjectName(QStringLiteral("TarjetaNovedades"));
    tarjeta->setStyleSheet(
        QStringLiteral("QFrame#TarjetaNovedades { background-color: %1; border: 1px solid %2; "
                       "border-radius: 10px; }")
            .arg(oscuro ? QStringLiteral("#1e293b") : QStringLiteral("#f8fafc"),
                 oscuro ? QStringLiteral("rgba(255, 255, 255, 0.08)") : QStringLiteral("#e2e8f0")));
    auto* columna_tarjeta = new QVBoxLayout(tarjeta);
    columna_tarjeta->setContentsMargins(18, 16, 18, 16);
    columna_tarjeta->setSpacing(10);
    auto* encabezado = new QLabel(_t("actualizacion_novedades"), tarjeta);
    encabezado->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::DemiBold));
    encabezado->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(texto_primario));
    columna_tarjeta->addWidget(encabezado);

    auto* desplazable = new QScrollArea(tarjeta);
    // The list is kept as wide as the visible area. With the horizontal bar switched off, this is
    // what makes long notes wrap instead of running out of reach on the right.
    desplazable->setWidgetResizable(true);
    desplazable->setFrameShape(QFrame::NoFrame);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desplazable->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }\n") +
        scrollbar_style(6));
    // The viewport would otherwise paint its own background over the card's colour.
    desplazable->viewport()->setAutoFillBackground(false);
    auto* lista = new QWidget(desplazable);
    lista->setObjectName(QStringLiteral("ListaNovedades"));
    lista->setStyleSheet(QStringLiteral("QWidget#ListaNovedades { background: transparent; }"));
    auto* filas = new QVBoxLayout(lista);
    filas->setContentsMargins(0, 0, 6, 0);
    filas->setSpacing(8);
    QStringList entradas = entradas_novedades(datos_.value(QStringLiteral("changelog")));
    // Missing or blank notes still leave one generic line, so the card is not shown empty.
    if (entradas.isEmpty()) {
        entradas << _t("actualizacion_novedad_generica");
    }
    for (const QString& entrada : entradas) {
        auto* fila = new QHBoxLayout();
        fila->setSpacing(8);
        auto* vineta = new QLabel(QStringLiteral("•"), lista);
        vineta->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::Bold));
        vineta->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(ACENTO)));
        fila->addWidget(vineta, 0, Qt::AlignTop);
        auto* texto = etiqueta_plana(entrada, lista);
        texto->setFont(QFont(QStringLiteral("Segoe UI"), 9));
        texto->setWordWrap(true);
        texto->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        texto->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(texto_secundario));
        fila->addWidget(texto, 1, Qt::AlignTop);
        filas->addLayout(fila);
        // Holds the note labels in display order, without the bullets. The labels belong to the
        // list widget, so these pointers are valid only as long as the dialog.
        lbl_novedades.append(texto);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its rows
    // over the card.
    filas->addStretch(1);
    desplazable->setWidget(lista);
    columna_tarjeta->addWidget(desplazable, 1);
    raiz->addWidget(tarjeta, 1);

    auto* nota = new QLabel(_t("actualizacion_nota"), this);
    nota->setFont(QFont(QStringLiteral("Segoe UI"), 8));
    nota->setAlignment(Qt::AlignCenter);
    nota->setWordWrap(true);
    nota->setStyleSheet(QStringLiteral("color: #64748b;"));
    raiz->addWidget(nota);

    auto* acciones = new QHBoxLayout();
    acciones->setSpacing(12);
    // For a mandatory update the pointer stays null, so code that uses btn_posponer has to test it
    // first.
    if (!es_obligatoria) {
        btn_posponer = new QPushButton(_t("actualizacion_posponer"), this);
        btn_posponer->setStyleSheet(boton_secundario_style());
        btn_posponer->setFixedHeight(38);
        btn_posponer->setCursor(Qt::PointingHandCursor);
        connect(btn_posponer, &QPushButton::clicked, this, &QDialog::reject);
        acciones->addWidget(btn_posponer);
    }
    acciones->addStretch(1);
    btn_descargar = new QPushButton(_t("actualizacion_descargar") + version, this);
    btn_descargar->setStyleSheet(boton_primario_style());
    btn_descargar->setFixedHeight(38);
    btn_descargar->setCursor(Qt::PointingHandCursor);
    btn_descargar->setIcon(Iconos::rocket(16, QStringLiteral("#ffffff")));
    // Makes Enter start the download when no other button has the focus.
    btn_descargar->setDefault(true);
    connect(btn_descargar, &QPushButton::clicked, this,
            &DialogoActualizacion::descargar_actualizacion);
    acciones->addWidget(btn_descargar);
    raiz->addLayout(acciones);
}

// Accepts the dialog whether or not a page was opened. With an empty address the browser is not
// tried at all; when the browser cannot be started, the address is printed so that it can still be
// copied by hand, and the flush makes it appear at once even if the output is buffered.
void DialogoActualizacion::descargar_actualizacion() {
    const QString url = url_descarga();
    // Linux has no installer to start: the page opens in the browser and the
    // user installs the package from there.
    if (!url.isEmpty() && !abrir_direccion_en_navegador(url.toStdString())) {
        std::printf("%s\n", _t("actualizador_abre_direccion", {{"url", url}}).toUtf8().constData());
        std::fflush(stdout);
    }
    accept();
}
