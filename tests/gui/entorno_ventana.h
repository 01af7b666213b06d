#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "emulador_drive.h"
#include "services/drive_service.h"
#include "support/entorno_prueba.h"
#include "ui/components/notificacion_flotante.h"
#include "ui/main_window.h"
#include "ui/styles.h"
#include "utils/i18n.h"

// The main window over a throw-away data directory, with every Google address
// pointed at a Drive emulator of its own. Every folder the program could write
// to (per-user data, autostart, desktop entries) is a temporary one, so no test
// touches the real user's files.
class EntornoVentana {
  public:
    EntornoVentana() {
        raiz = tmp_.path().toStdString();
        datos = raiz + "/datos";
        std::filesystem::create_directories(datos);
        entorno.poner("VELMOLARK_DATA_DIR", datos);
        entorno.poner("LOCALAPPDATA", raiz + "/local");
        entorno.poner("XDG_CONFIG_HOME", raiz + "/config");
        entorno.poner("XDG_DATA_HOME", raiz + "/share");
        entorno.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");
        entorno.poner("VELMOLARK_UPDATE_URL", "");
        emu.iniciar();
        entorno.poner("VELMOLARK_GOOGLE_AUTH_URL", emu.url_autorizacion());
        entorno.poner("VELMOLARK_GOOGLE_TOKEN_URL", emu.url_token());
        entorno.poner("VELMOLARK_GOOGLE_API_URL", emu.url_base());
        // The desktop's own theme must not decide what a test sees.
        VentanaPrincipal::establecer_sonda_tema_sistema([] { return std::string("claro"); });
    }

    ~EntornoVentana() {
        cerrar_ventana();
        if (NotificacionFlotante* activa = NotificacionFlotante::instancia_activa()) {
            activa->animar_cierre();
        }
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        establecer_tema(QStringLiteral("claro"));
        establecer_idioma_global("es");
        VentanaPrincipal::establecer_sonda_tema_sistema({});
    }

    EntornoVentana(const EntornoVentana&) = delete;
    EntornoVentana& operator=(const EntornoVentana&) = delete;

    VentanaPrincipal& ventana() {
        if (!ventana_) {
            ventana_ = std::make_unique<VentanaPrincipal>();
            // Bounded, so a broken flow fails the test instead of hanging it.
            ventana_->drive()->limite_navegador = std::chrono::seconds(20);
        }
        return *ventana_;
    }
    bool hay_ventana() const { return ventana_ != nullptr; }
    // Destroys the window the way the program ends: its threads are stopped.
    void cerrar_ventana() {
        ventana_.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::string ruta_token() const { return datos + "/token.pickle"; }
    std::string ruta_autostart() const {
        return raiz + "/config/autostart/velmolark-enterprise.desktop";
    }
    std::string ruta_config() const { return datos + "/config_sync.json"; }

    // Answers the next message box with `boton` as soon as it is on screen.
    static void responder_caja(QMessageBox::StandardButton boton) {
        auto* sondeo = new QTimer();
        sondeo->setInterval(5);
        QObject::connect(sondeo, &QTimer::timeout, sondeo, [sondeo, boton] {
            if (auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                sondeo->stop();
                sondeo->deleteLater();
                caja->button(boton)->click();
            }
        });
        sondeo->start();
    }

    QTemporaryDir tmp_;
    std::string raiz;
    std::string datos;
    EntornoPrueba entorno;
    emulador::EmuladorDrive emu;

  private:
    std::unique_ptr<VentanaPrincipal> ventana_;
};
