#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>

#include <vector>

#include <nlohmann/json.hpp>

class ServicioGoogleDrive;

using ElementosDrive = std::vector<nlohmann::json>;
Q_DECLARE_METATYPE(ElementosDrive)

// Lists one Drive folder's children (folders first, then files, each by name)
// for the explorer, optionally only names containing a text. Touches nothing
// but the service and reports only through its signals.
class HiloExploradorDrive : public QThread {
    Q_OBJECT
  public:
    HiloExploradorDrive(ServicioGoogleDrive* servicio_drive,
                        const QString& id_directorio = QStringLiteral("root"),
                        const QString& filtro_texto = QString(), QObject* parent = nullptr);

    const QString& id_directorio() const { return id_directorio_; }
    const QString& filtro_texto() const { return filtro_texto_; }

  Q_SIGNALS:
    void datos_cargados(const ElementosDrive& elementos);
    void error_ocurrido(const QString& mensaje);

  protected:
    void run() override;

  private:
    ServicioGoogleDrive* servicio_drive_;
    const QString id_directorio_;
    const QString filtro_texto_;
};

// One folder action of the explorer; the kind "crear" creates the folder
// `nombre_o_id` inside `id_padre`.
class HiloAccionCarpeta : public QThread {
    Q_OBJECT
  public:
    HiloAccionCarpeta(ServicioGoogleDrive* servicio_drive, const QString& tipo,
                      const QString& nombre_o_id, const QString& id_padre = QStringLiteral("root"),
                      QObject* parent = nullptr);

  Q_SIGNALS:
    void accion_exitosa(const QString& mensaje);
    void error_ocurrido(const QString& mensaje);

  protected:
    void run() override;

  private:
    ServicioGoogleDrive* servicio_drive_;
    const QString tipo_;
    const QString nombre_o_id_;
    const QString id_padre_;
};
