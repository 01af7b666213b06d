/*
 * Log lines enter a queue stamped with their arrival time and reach the read-only console in
 * batches. agregar_log either flushes the queue at once or starts a one-shot timer that does so
 * later, and volcar_pendientes is the one place that writes queued lines into the document.
 * Reading or copying the text flushes first, while clearing empties both the queue and the
 * console. The queue, the timer and the clock of the last flush are used without locks, so calls
 * belong on the window's thread.
 */
#include "ui/tabs/tab_logs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/fuentes.h"
#include "ui/icons.h"
#include "ui/styles.h"
#include "utils/i18n.h"

TabLogs::TabLogs(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(18);

    auto* cabecera = new QHBoxLayout();
    lbl_titulo = new QLabel(this);
    lbl_titulo->setFont(
        fuente_interfaz(QStringLiteral("Segoe UI Variable Display"), 26, QFont::DemiBold));
    cabecera->addWidget(lbl_titulo);
    cabecera->addStretch();
    btn_copiar = new QPushButton(this);
    btn_copiar->setFixedHeight(36);
    btn_copiar->setCursor(Qt::PointingHandCursor);
    btn_limpiar = new QPushButton(this);
    btn_limpiar->setFixedHeight(36);
    btn_limpiar->setCursor(Qt::PointingHandCursor);
    cabecera->addWidget(btn_copiar);
    cabecera->addWidget(btn_limpiar);
    layout->addLayout(cabecera);

    consola = new QPlainTextEdit(this);
    consola->setObjectName(QStringLiteral("ConsolaOperaciones"));
    consola->setReadOnly(true);
    // The document drops its oldest blocks by itself once it passes this count; volcar_pendientes
    // applies the same limit to the queue.
    consola->setMaximumBlockCount(maximo_lineas_);
    consola->setFont(fuente_monoespaciada(10));
    layout->addWidget(consola, 1);

    temporizador_ = new QTimer(this);
    temporizador_->setSingleShot(true);
    connect(temporizador_, &QTimer::timeout, this, &TabLogs::volcar_pendientes);

    connect(btn_copiar, &QPushButton::clicked, this, &TabLogs::copiar_logs);
    connect(btn_limpiar, &QPushButton::clicked, this, &TabLogs::limpiar_logs);
    refrescar_textos_idioma();
    refrescar_estilos_tema();
}

void TabLogs::agregar_log(const QString& mensaje) {
    pendientes_.emplace_back(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), mensaje);
    // A running timer means a flush is already due, so this line just joins the queue and goes out
    // with it.
    if (temporizador_->isActive()) {
        return;
    }
    // Before the first flush the clock is invalid, which counts as a full interval, so the first
    // line appears at once. If the last flush was 30 ms ago, the timer starts with the remaining
    // 70 ms.
    const qint64 transcurrido = desde_volcado_.isValid() ? desde_volcado_.elapsed() : INTERVALO_MS;
    if (transcurrido < INTERVALO_MS) {
        temporizador_->start(static_cast<int>(INTERVALO_MS - transcurrido));
        return;
    }
    volcar_pendientes();
}

QString TabLogs::texto() {
    volcar_pendientes();
    return consola->toPlainText();
}

void TabLogs::volcar_pendientes() {
    // An early call, such as from texto, makes the scheduled flush needless. The clock restarts
    // even with an empty queue, so the next line may wait out an interval.
    temporizador_->stop();
    desde_volcado_.start();
    if (pendientes_.empty()) {
        return;
    }
    // A burst that outruns the console is cut to what it keeps anyway.
    const int lineas = static_cast<int>(pendientes_.size());
    // With a limit of 10000 and 10050 lines queued, desde is 50 and the oldest 50 are never
    // inserted.
    const int desde = std::max(0, lineas - maximo_lineas_);

    QTextCursor cursor(consola->document());
    // The edit block groups the insertions into one document change, so the view updates once per
    // batch.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat formato_hora;
    formato_hora.setForeground(QColor(QStringLiteral("#7085DE")));
    formato_hora.setFontWeight(QFont::DemiBold);
    for (int i = desde; i < lineas; ++i) {
        // An empty document already has one block. The first line fills it, as a new block would
        // leave a blank line on top.
        if (!consola->document()->isEmpty()) {
            cursor.insertBlock();
        }
        cursor.insertText(
            QStringLiteral("[%1]").arg(pendientes_[static_cast<std::size_t>(i)].first),
            formato_hora);
        // Inserted as text, never as markup: "<", ">" and "&" show as written.
        // No colour of its own, so the message follows the console's text
        // colour through theme switches.
        cursor.insertText(QStringLiteral(" ") + pendientes_[static_cast<std::size_t>(i)].second,
                          QTextCharFormat());
    }
    cursor.endEditBlock();
    pendientes_.clear();

    QScrollBar* barra = consola->verticalScrollBar();
    barra->setValue(barra->maximum());
}

void TabLogs::establecer_maximo_lineas(int lineas) {
    // Qt reads zero or a negative count as "no limit", so the floor is one line.
    maximo_lineas_ = std::max(1, lineas);
    consola->setMaximumBlockCount(maximo_lineas_);
}

void TabLogs::copiar_logs() {
    QGuiApplication::clipboard()->setText(texto());
    Q_EMIT aviso(_t("toast_registros_copiados"));
}

void TabLogs::limpiar_logs() {
    // Lines still queued must go too, or the next flush would bring them back. A timer left
    // running then finds nothing to write.
    pendientes_.clear();
    consola->clear();
}

void TabLogs::refrescar_textos_idioma() {
    lbl_titulo->setText(_t("consola_titulo"));
    btn_copiar->setText(QStringLiteral(" ") + _t("consola_copiar"));
    btn_limpiar->setText(QStringLiteral(" ") + _t("consola_limpiar"));
}

void TabLogs::refrescar_estilos_tema() {
    lbl_titulo->setStyleSheet(estilo_titulo_pestana());
    btn_copiar->setStyleSheet(boton_secundario_style());
    btn_copiar->setIcon(Iconos::copy(16, QStringLiteral("#7085DE")));
    btn_limpiar->setStyleSheet(boton_peligro_style());
    btn_limpiar->setIcon(Iconos::trash(16, QStringLiteral("#dc2626")));
    const bool oscuro = es_tema_oscuro();
    consola->setStyleSheet(
        QStringLiteral("QPlainTextEdit#ConsolaOperaciones { background-color: %1; color: %2; "
                       "border: 1px solid %3; border-radius: 10px; padding: 14px; }")
            .arg(oscuro ? QStringLiteral("#18181b") : QStringLiteral("#ffffff"),
                 oscuro ? QStringLiteral("#f8fafc") : QStringLiteral("#1e293b"),
                 oscuro ? QStringLiteral("#27272a") : QStringLiteral("#e2e8f0")) +
        scrollbar_style(7));
    apply_shadow(consola, 12, 3, 30);
}
