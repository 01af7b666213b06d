#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "support/entorno_drive.h"
#include "support/entorno_prueba.h"
#include "utils/seguridad_local.h"

// Private folders for one window test (data directory, home, XDG and runtime
// folders, all below one temporary folder, so nothing of the real user is
// touched) and a Drive emulator the program's Google addresses point at.
class EntornoCarpetas {
  public:
    EntornoCarpetas() {
        for (const char* sub : {"datos", "home", "local", "config", "xdg-datos", "run"}) {
            QDir(raiz_.path()).mkpath(QString::fromLatin1(sub));
        }
        QFile::setPermissions(raiz_.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        entorno_.poner("VELMOLARK_DATA_DIR", ruta("datos"));
        entorno_.poner("HOME", ruta("home"));
        entorno_.poner("LOCALAPPDATA", ruta("local"));
        entorno_.poner("XDG_CONFIG_HOME", ruta("config"));
        entorno_.poner("XDG_DATA_HOME", ruta("xdg-datos"));
        entorno_.poner("XDG_RUNTIME_DIR", ruta("run"));
        drive_ = std::make_unique<EntornoDriveEmulado>();
    }

    std::string ruta(const std::string& relativa) const {
        return raiz_.path().toStdString() + "/" + relativa;
    }
    std::string dir_datos() const { return ruta("datos"); }
    std::string ruta_token() const { return ruta("datos/token.pickle"); }

    EntornoDriveEmulado& drive() { return *drive_; }
    emulador::AlmacenDrive& almacen() { return drive_->almacen(); }

    // A stored Google credential the emulator honours, as a finished
    // sign-in leaves it.
    void iniciar_sesion() {
        guardar_archivo_protegido(ruta_token(),
                                  drive_->credenciales()->instantanea().a_json().dump());
    }
    void cerrar_sesion() { QFile::remove(QString::fromStdString(ruta_token())); }

    // A local folder below the test's root, created with its parents.
    QString carpeta(const std::string& relativa) const {
        const QString ruta_carpeta = QString::fromStdString(ruta(relativa));
        QDir().mkpath(ruta_carpeta);
        return ruta_carpeta;
    }

  private:
    QTemporaryDir raiz_;
    EntornoPrueba entorno_;
    std::unique_ptr<EntornoDriveEmulado> drive_;
};

// Runs `accion` on the first modal widget of type T that shows up (a message
// box, an input dialog, the picker opened by exec()), from inside its own
// event loop. Gives up after about five seconds of event-loop turns, or as
// soon as the returned flag is set to false.
template <typename T>
std::shared_ptr<bool> al_aparecer_modal(std::function<void(T*)> accion, int intentos = 500,
                                        std::shared_ptr<bool> vigente = nullptr) {
    if (!vigente) {
        vigente = std::make_shared<bool>(true);
    }
    QTimer::singleShot(10, [accion, intentos, vigente] {
        if (!*vigente) {
            return;
        }
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            *vigente = false;
            accion(modal);
        } else if (intentos > 0) {
            al_aparecer_modal<T>(accion, intentos - 1, vigente);
        }
    });
    return vigente;
}
