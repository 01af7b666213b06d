#include "ui/tabs/tab_logs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTime>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

TabLogs::TabLogs(VentanaPrincipal* parent) : QWidget(parent), parent_window(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    lbl_titulo = new QLabel(this);
    consola = new QPlainTextEdit(this);
    consola->setReadOnly(true);
    layout->addWidget(lbl_titulo);
    layout->addWidget(consola, 1);
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabLogs::agregar_log(const QString& mensaje) {
    consola->appendPlainText(QStringLiteral("[%1] %2").arg(
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), mensaje));
}

void TabLogs::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("tab_consola"));
}

void TabLogs::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
}
