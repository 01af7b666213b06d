/*
 * Shows the account state in a small clickable frame. actualizar_estado is the single place that
 * turns the connection flag and the account JSON into text, colours, icon, tooltip and button
 * visibility. It stores both inputs, so a language change can redraw from them and a click can
 * choose its signal. The helpers above the class read the JSON defensively: a missing or mistyped
 * field gives a default, not an exception.
 */
#include "ui/components/chip_estado_cuenta.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>

#include <optional>

#include "ui/icons.h"
#include "ui/styles.h"
#include "utils/i18n.h"
#include "utils/windows.h"

namespace {

// An empty string counts as missing, so the default also replaces a name that is present but
// blank.
QString texto_de(const nlohmann::json& datos, const char* clave, const QString& defecto) {
    if (datos.is_object()) {
        auto it = datos.find(clave);
        if (it != datos.end() && it->is_string() && !it->get<std::string>().empty()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return defecto;
}

// Byte counts arrive as numbers, as decimal strings (Drive's own form) or as
// null when Drive reports no limit.
double bytes_de(const nlohmann::json& datos, const char* clave) {
    // Looking up a key is done only on objects; other JSON kinds count as having no such field.
    if (!datos.is_object()) {
        return 0.0;
    }
    auto it = datos.find(clave);
    if (it == datos.end()) {
        return 0.0;
    }
    if (it->is_number()) {
        return it->get<double>();
    }
    if (it->is_string()) {
        bool ok = false;
        const double valor = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
        // The whole string must be a number: "16106127360" is accepted, while "15 GB" gives 0.
        return ok ? valor : 0.0;
    }
    // A null value ends here as 0, which actualizar_estado takes to mean that there is no limit to
    // show.
    return 0.0;
}

QString bytes_legibles(double bytes) {
    return QString::fromStdString(formatear_bytes(std::optional<double>(bytes)));
}

}  // namespace

// Builds the row once; later state changes only restyle these widgets and show or hide the button.
ChipEstadoCuenta::ChipEstadoCuenta(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ChipEstadoCuenta"));
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);

    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(10, 2, 12, 2);
    fila->setSpacing(7);
    fila->setAlignment(Qt::AlignVCenter);

    lbl_icono = new QLabel(this);
    lbl_icono->setObjectName(QStringLiteral("IconoChip"));
    lbl_icono->setFixedSize(16, 16);
    lbl_icono->setAlignment(Qt::AlignCenter);
    lbl_icono->setStyleSheet(QStringLiteral("background: transparent;"));
    lbl_icono->setPixmap(Iconos::user(16, QStringLiteral("#94a3b8")).pixmap(16, 16));
    fila->addWidget(lbl_icono, 0, Qt::AlignVCenter);

    punto_estado = new QLabel(this);
    punto_estado->setObjectName(QStringLiteral("PuntoChip"));
    // Six pixels square with the 3 px radius set in actualizar_estado makes a round dot.
    punto_estado->setFixedSize(6, 6);
    fila->addWidget(punto_estado, 0, Qt::AlignVCenter);

    lbl_texto = new QLabel(_t("sin_cuenta"), this);
    lbl_texto->setObjectName(QStringLiteral("TextoChip"));
    lbl_texto->setFont(QFont(QStringLiteral("Segoe UI Variable Display"), 9, QFont::DemiBold));
    fila->addWidget(lbl_texto, 0, Qt::AlignVCenter);

    btn_conectar = new QPushButton(_t("btn_conectar"), this);
    btn_conectar->setObjectName(QStringLiteral("BotonConectarChip"));
    btn_conectar->setFixedHeight(24);
    btn_conectar->setCursor(Qt::PointingHandCursor);
    btn_conectar->setStyleSheet(
        QStringLiteral("QPushButton { background: #4B5DB7; color: #ffffff; "
                       "border: 1px solid rgba(255, 255, 255, 0.10); border-radius: 6px; "
                       "padding: 2px 10px; font-family: %1; font-size: 11px; font-weight: 600; }\n"
                       "QPushButton:hover { background: #3F50A3; }\n"
                       "QPushButton:pressed { background: #36468F; }")
            .arg(PILA_FUENTES));
    // Signal to signal: the button emits the same clic_conectar as a press on the disconnected
    // chip, so listeners need one connection.
    connect(btn_conectar, &QPushButton::clicked, this, &ChipEstadoCuenta::clic_conectar);
    fila->addWidget(btn_conectar, 0, Qt::AlignVCenter);

    // Comes last because it touches the labels and the button created above, and it gives the chip
    // a complete disconnected look from the start.
    actualizar_estado(false);
}

QString ChipEstadoCuenta::recortar_texto(const QString& texto) {
    // Counted in characters, not UTF-16 units, so a cut never splits one.
    const QVector<uint> caracteres = texto.toUcs4();
    // A text of exactly the maximum length is kept whole.
    if (caracteres.size() <= LARGO_MAXIMO_TEXTO) {
        return texto;
    }
    // The three dots count towards the limit. If it were 20, a text of 25 characters would keep 17
    // and end with the dots, 20 in all.
    return QString::fromUcs4(caracteres.constData(), LARGO_MAXIMO_TEXTO - 3) +
           QStringLiteral("...");
}

// Texts are translated when they are set, so a new language needs them set again. The button is
// handled here because actualizar_estado changes only its visibility.
void ChipEstadoCuenta::refrescar_textos_idioma() {
    // A copy, so the argument stays independent of the member that actualizar_estado assigns.
    const nlohmann::json datos = _datos_cuenta;
    btn_conectar->setText(_t("btn_conectar"));
    actualizar_estado(_cuenta_activa, datos);
}

// Can be called repeatedly in either direction: each branch sets the same properties, so nothing
// of the previous state remains on the chip.
void ChipEstadoCuenta::actualizar_estado(bool conectado, const nlohmann::json& datos) {
    _cuenta_activa = conectado;
    // Anything but an object is stored as an empty one, so the stored data is always an object
    // after this call.
    _datos_cuenta = datos.is_object() ? datos : nlohmann::json::object();

    // Templates shared by both branches, which fill in only the colour and the font weight.
    const QString estilo_texto = QStringLiteral(
        "color: %1; background: transparent; border: none; font-family: %2; "
        "font-weight: %3;");
    const QString estilo_punto =
        QStringLiteral("background-color: %1; border-radius: 3px; border: none;");

    if (conectado) {
        const QString nombre = texto_de(_datos_cuenta, "nombre", _t("chip_usuario_google"));
        const QString correo = texto_de(_datos_cuenta, "correo", QString());
        // The address is preferred and the name stands in when there is none. Only the label is
        // shortened; the tooltip gets the full text.
        lbl_texto->setText(recortar_texto(correo.isEmpty() ? nombre : correo));

        // Restricted to the chip's object name: the labels are QFrames too and would take the
        // border from a general rule.
        setStyleSheet(QStringLiteral("QFrame#ChipEstadoCuenta { %1 border-radius: 14px; }\n"
                                     "QFrame#ChipEstadoCuenta:hover { border: 1px solid %2; }")
                          .arg(insignia_style(true), color_tema(QStringLiteral("texto_exito"))));
        const QString verde = color_tema(QStringLiteral("texto_exito"));
        punto_estado->setStyleSheet(estilo_punto.arg(verde));
        lbl_icono->setPixmap(Iconos::google(16).pixmap(16, 16));
        lbl_texto->setStyleSheet(estilo_texto.arg(verde, PILA_FUENTES, QStringLiteral("600")));
        btn_conectar->hide();

        QStringList lineas = {_t("chip_drive_conectado"), nombre, correo};
        const double limite = bytes_de(_datos_cuenta, "limite_bytes");
        // A limit of zero covers absent, null and unreadable values alike, and the storage line is
        // then left out. Otherwise usage fills the first place of the text and the limit the
        // second.
        if (limite > 0) {
            lineas << _t("chip_almacenamiento")
                          .arg(bytes_legibles(bytes_de(_datos_cuenta, "uso_bytes")),
                               bytes_legibles(limite));
        }
        lineas << _t("chip_gestionar_ajustes");
        setToolTip(lineas.join(QLatin1Char('\n')));
    } else {
        lbl_texto->setText(_t("sin_cuenta"));
        // Replaces the connected sheet entirely, so its badge colours and hover border do not
        // linger.
        setStyleSheet(
            QStringLiteral("QFrame#ChipEstadoCuenta { background-color: %1; border: 1px solid %2; "
                           "border-radius: 8px; }\n"
                           "QFrame#ChipEstadoCuenta:hover { background-color: %3; "
                           "border: 1px solid %4; }")
                .arg(color_tema(QStringLiteral("superficie_tarjeta")),
                     color_tema(QStringLiteral("borde_medio")),
                     color_tema(QStringLiteral("superficie_elevada")),
                     color_tema(QStringLiteral("azul_accion"))));
        punto_estado->setStyleSheet(estilo_punto.arg(QStringLiteral("#d97706")));
        lbl_icono->setPixmap(
            Iconos::user(16, color_tema(QStringLiteral("texto_apoyo"))).pixmap(16, 16));
        lbl_texto->setStyleSheet(estilo_texto.arg(color_tema(QStringLiteral("texto_secundario")),
                                                  PILA_FUENTES, QStringLiteral("500")));
        // Undoes the hide of the connected branch; without it the button would stay gone after
        // signing out.
        btn_conectar->show();
        setToolTip(_t("chip_sin_cuenta_ayuda"));
    }
}

// Acts on the press, not the release, and only for the left button. Presses on the plain labels
// arrive here as well because they pass them on to their parent, while the connect button handles
// its own.
void ChipEstadoCuenta::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Relies on the flag from the last actualizar_estado, so the signal matches the state the
        // chip is showing.
        if (_cuenta_activa) {
            Q_EMIT clic_perfil();
        } else {
            Q_EMIT clic_conectar();
        }
    }
    QFrame::mousePressEvent(event);
}
