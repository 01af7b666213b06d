/*
 * Builds the shared parts of the account dialogs as free functions that keep no state. A caller
 * styles the QDialog with preparar_dialogo_cuenta, then fills its layout with a header, a
 * description and buttons. Widgets are created with the given parent, which then owns and deletes
 * them. Only the header adds itself to a layout; the description and the buttons must be placed by
 * the caller.
 */
#include "ui/components/piezas_dialogo_cuenta.h"

#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "services/flujo_oauth.h"
#include "services/proveedores/navegador_sistema.h"
#include "ui/fuentes.h"
#include "ui/styles.h"

void preparar_dialogo_cuenta(QDialog* dialogo, const QString& titulo, int ancho, int alto,
                             const QString& fondo_claro) {
    dialogo->setWindowTitle(titulo);
    dialogo->setFixedSize(ancho, alto);
    // Changing a window flag hides a window already on screen, so this has to run before the
    // dialog is shown.
    dialogo->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const Paleta& paleta = obtener_paleta_activa();
    // The three values go in with one arg() call and are placed by number, not by position in the
    // text, so %3 may come before %2.
    dialogo->setStyleSheet(QStringLiteral("QDialog { background-color: %1; font-family: %3; }"
                                          "QLabel { color: %2; background: transparent; }")
                               .arg(es_tema_oscuro() ? QStringLiteral("#18181b") : fondo_claro,
                                    paleta.value(QStringLiteral("texto_primario")), PILA_FUENTES));
}

QLabel* agregar_cabecera_cuenta(QBoxLayout* layout, QWidget* padre, const QIcon& icono,
                                int tamano_icono, const QString& titulo, int puntos) {
    auto* fila = new QHBoxLayout();
    fila->setSpacing(10);
    auto* lbl_icono = new QLabel(padre);
    lbl_icono->setPixmap(icono.pixmap(tamano_icono, tamano_icono));
    lbl_icono->setFixedSize(tamano_icono, tamano_icono);
    auto* lbl_titulo = new QLabel(titulo, padre);
    lbl_titulo->setTextFormat(Qt::PlainText);
    lbl_titulo->setFont(
        fuente_interfaz(QStringLiteral("Segoe UI Variable Display"), puntos, QFont::DemiBold));
    fila->addWidget(lbl_icono);
    // Stretch 1 gives the title all the width the icon leaves.
    fila->addWidget(lbl_titulo, 1);
    layout->addLayout(fila);
    return lbl_titulo;
}

QLabel* crear_descripcion_cuenta(const QString& texto, QWidget* padre) {
    auto* etiqueta = new QLabel(texto, padre);
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setWordWrap(true);
    etiqueta->setFont(fuente_interfaz(QStringLiteral("Segoe UI"), 9));
    etiqueta->setStyleSheet(estilo_texto_secundario());
    return etiqueta;
}

QPushButton* crear_boton_cuenta(const QString& texto, const QString& estilo, QWidget* padre,
                                int alto, const QIcon* icono, int tamano_icono) {
    auto* boton = new QPushButton(texto, padre);
    boton->setFixedHeight(alto);
    boton->setCursor(Qt::PointingHandCursor);
    boton->setStyleSheet(estilo);
    if (icono != nullptr) {
        boton->setIcon(*icono);
        boton->setIconSize(QSize(tamano_icono, tamano_icono));
    }
    return boton;
}

bool abrir_direccion_web(const QString& url) {
    const std::string direccion = url.toStdString();
    // The check comes first and && stops there, so a refused address never reaches the browser.
    return es_direccion_web(direccion) && abrir_en_navegador(direccion);
}
