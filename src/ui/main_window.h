#pragma once

#include <QMainWindow>
#include <QString>

// The main window. For now only the frame the process entry talks to: the
// title, showing and restoring, and the hand-over of a folder.
class VentanaPrincipal : public QMainWindow {
    Q_OBJECT
  public:
    explicit VentanaPrincipal(const QString& ruta_inicial = QString(), bool iniciar_oculto = false,
                              QWidget* parent = nullptr);

  public Q_SLOTS:
    // Shows, un-minimises and raises the window above other applications.
    void _restaurar_al_frente();
    void sincronizar_carpeta_con_destino(const QString& ruta);

  private:
    QString ruta_inicial_;
    bool iniciar_oculto_;
};
