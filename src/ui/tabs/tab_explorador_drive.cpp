#include "ui/tabs/tab_explorador_drive.h"

#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

TabExploradorDrive::TabExploradorDrive(VentanaPrincipal* parent)
    : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    lbl_titulo = new QLabel(this);
    tabla = new QTableWidget(0, 5, this);
    lbl_estado_pie = new QLabel(this);
    layout->addWidget(lbl_titulo);
    layout->addWidget(tabla, 1);
    layout->addWidget(lbl_estado_pie);
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabExploradorDrive::cargar_contenido() {}

void TabExploradorDrive::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_explorador"));
}

void TabExploradorDrive::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    lbl_estado_pie->setStyleSheet(estilo_texto_secundario());
}

void TabExploradorDrive::establecer_bloqueado(bool bloqueado) {
    tabla->setEnabled(!bloqueado);
}
