#pragma once

#include <QPointer>
#include <QThread>
#include <QWidget>

#include <vector>

#include <nlohmann/json.hpp>

class QLabel;
class QTableWidget;
class VentanaPrincipal;

// Second tab: browses the signed-in user's Google Drive one folder at a time.
class TabExploradorDrive : public QWidget {
    Q_OBJECT
  public:
    explicit TabExploradorDrive(VentanaPrincipal* parent);

    // Lists the current folder on a worker thread.
    void cargar_contenido();
    void refrescar_textos_idioma();
    void refrescar_estilos_tema();
    void establecer_bloqueado(bool bloqueado);

    VentanaPrincipal* parent_window;
    // The Drive items of the folder shown.
    std::vector<nlohmann::json> elementos_actuales;
    QPointer<QThread> hilo_explorador;
    QTableWidget* tabla = nullptr;
    QLabel* lbl_estado_pie = nullptr;

  private:
    QLabel* lbl_titulo = nullptr;
};
