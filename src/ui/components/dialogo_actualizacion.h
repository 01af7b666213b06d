#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

class QLabel;
class QPushButton;

// Presents a newer version with its release notes and sends the user to the
// download page in the browser; nothing is downloaded or run by the program.
// Everything the server wrote is shown as plain text.
class DialogoActualizacion : public QDialog {
    Q_OBJECT
  public:
    // `datos`: the server's version document.
    explicit DialogoActualizacion(const QVariantMap& datos, QWidget* parent = nullptr);

    const QVariantMap& datos() const { return datos_; }
    // What the download button opens: the document's address when it is a
    // web page, the update site's home page when the document names none (or
    // names something else), and nothing when it names an empty address.
    QString url_descarga() const;

    QLabel* lbl_titulo = nullptr;
    QLabel* lbl_subtitulo = nullptr;
    QList<QLabel*> lbl_novedades;
    // Absent for a mandatory update.
    QPushButton* btn_posponer = nullptr;
    QPushButton* btn_descargar = nullptr;

  public Q_SLOTS:
    void descargar_actualizacion();

  private:
    void construir();

    QVariantMap datos_;
};
