/*
 * Loads the saved settings into the window's fields and controls, and writes them back as one JSON
 * document. While loading, cargando_configuracion_ makes every save asked for by a control's
 * handler return at once, and one save at the end writes the lot. A file that had to be set aside
 * first but could not be raises guardado_bloqueado_: from then on saves update ajustes_config in
 * memory and leave the disk alone.
 */
#include "ui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "core/configuracion.h"
#include "services/drive_service.h"
#include "ui/json_variant.h"
#include "ui/opciones_traducidas.h"
#include "ui/tabs/tab_ajustes.h"
#include "ui/tabs/tab_inicio.h"
#include "ui/tabs/tab_programacion.h"
#include "utils/directorio_datos.h"
#include "utils/i18n.h"

using json = nlohmann::ordered_json;

namespace {

// The profile in the order the Drive service hands it over, then any other
// member (QVariantMap sorts its keys).
json cuenta_ordenada(const QVariantMap& perfil) {
    json cuenta = json::object();
    // ordered_json keeps the order of insertion, so what is put in first is written first.
    static const char* const ORDEN[] = {"nombre", "correo", "foto_url", "limite_bytes",
                                        "uso_bytes"};
    for (const char* clave : ORDEN) {
        const QString nombre = QString::fromLatin1(clave);
        if (perfil.contains(nombre)) {
            cuenta[clave] = variant_a_json(perfil.value(nombre));
        }
    }
    for (auto it = perfil.begin(); it != perfil.end(); ++it) {
        const std::string clave = it.key().toStdString();
        // Skips what the first loop placed. A profile with correo, nombre and zeta arrives in that
        // sorted order and comes out as nombre, correo, zeta.
        if (!cuenta.contains(clave)) {
            cuenta[clave] = variant_a_json(it.value());
        }
    }
    return cuenta;
}

}  // namespace

QString VentanaPrincipal::_obtener_ruta_datos() {
    const std::string carpeta_programa = QCoreApplication::applicationDirPath().toStdString();
    return QString::fromStdString(elegir_directorio_datos(
        carpeta_programa,
        [this](const std::string& linea) { log(QString::fromStdString(linea)); }));
}

void VentanaPrincipal::cargar_configuracion() {
    // Every value reaches its control before anything is written: the
    // controls' own handlers run, but their saves and toasts wait for the
    // single save at the end.
    cargando_configuracion_ = true;
    const ConfiguracionLeida leida = leer_configuracion(archivo_config.toStdString());
    for (const std::string& aviso : leida.avisos) {
        log(QString::fromStdString(aviso));
    }
    // This has to come before the save at the end, which would otherwise write over the file that
    // was to be kept. An empty name back counts as a failure to set it aside.
    if (leida.apartar_antes_de_guardar) {
        const std::string aparte = apartar_archivo_configuracion(archivo_config.toStdString());
        if (aparte.empty()) {
            guardado_bloqueado_ = true;
            log(_t("consola_config_bloqueada",
                   {{"archivo", QFileInfo(archivo_config).fileName()}}));
        } else {
            log(_t("consola_config_apartada",
                   {{"archivo", QFileInfo(archivo_config).fileName()},
                    {"aparte", QFileInfo(QString::fromStdString(aparte)).fileName()}}));
        }
    }

    carpetas_config = leida.carpetas;
    // Defaults go in first and stored values over them, so a key the file lacks keeps its default.
    ajustes_config = ajustes_por_defecto();
    for (auto it = leida.ajustes.begin(); it != leida.ajustes.end(); ++it) {
        ajustes_config[it.key()] = it.value();
    }
    perfil_cuenta = json_a_variant(leida.cuenta).toMap();
    // Any text other than claro or oscuro, a missing one included, ends up as sistema.
    const QString tema = texto_ajuste(ajustes_config, "tema", QStringLiteral("sistema"));
    preferencia_tema = (tema == QLatin1String("claro") || tema == QLatin1String("oscuro"))
                           ? tema
                           : QStringLiteral("sistema");

    // A stored language that is refused gives way to Spanish, before the texts are refreshed
    // further down.
    if (!establecer_idioma_global(leida.idioma)) {
        establecer_idioma_global("es");
    }

    _refrescar_lista_carpetas();

    tab_ajustes->mostrar_ajustes(ajustes_config);
    tab_programacion->mostrar_programacion(ajustes_config);
    if (booleano_ajuste(ajustes_config, "inicio_windows", false)) {
        configurar_inicio_windows(true);
    }
    // The tab is asked, not the settings, so mostrar_programacion has to have run by now.
    if (tab_programacion->activa()) {
        activar_auto_sync(tab_programacion->minutos());
    }

    refrescar_textos_idioma();
    cambiar_tema(preferencia_tema, false);
    configurar_monitoreo_tiempo_real();
    actualizar_interfaz_estado_cuenta();
    // The refresh starts 1.5 seconds later from the event loop, so loading does not wait for it.
    // The timer fires once and then deletes itself.
    if (servicio_drive->esta_autenticado()) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("timer_perfil_google"));
        timer->setSingleShot(true);
        timer->setInterval(1500);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            actualizar_perfil_google();
        });
        timer->start();
    }

    // The flag has to fall before the call, or guardar_configuracion would return without saving.
    cargando_configuracion_ = false;
    guardar_configuracion();
}

void VentanaPrincipal::guardar_configuracion() {
    if (cargando_configuracion_ || tab_ajustes == nullptr || tab_programacion == nullptr) {
        return;
    }
    // Every change of a control comes here: the settings runs are made with
    // follow it even while the file cannot be written.
    ajustes_config = tab_programacion->programacion_editada();
    // update overwrites equal keys, so the Settings tab wins where both tabs supply one. The theme
    // goes in last, from the window's own field.
    ajustes_config.update(tab_ajustes->ajustes_editados());
    ajustes_config["tema"] =
        preferencia_tema.isEmpty() ? std::string("sistema") : preferencia_tema.toStdString();
    if (guardado_bloqueado_) {
        return;
    }
    json documento = json::object();
    json carpetas = json::array();
    for (const CarpetaSincronizada& carpeta : carpetas_config) {
        carpetas.push_back(carpeta.a_json());
    }
    documento["carpetas"] = std::move(carpetas);
    documento["ajustes"] = ajustes_config;
    documento["cuenta"] = cuenta_ordenada(perfil_cuenta);
    documento["idioma"] = obtener_idioma_global();

    const bool guardado = guardar_archivo_configuracion(archivo_config.toStdString(), documento);
    if (!guardado && !ultimo_guardado_fallido_) {
        // The settings stay in force in the controls; said once, not at
        // every change while the folder refuses writes.
        log(_t("consola_config_no_guardada", {{"archivo", QFileInfo(archivo_config).fileName()}}));
    }
    // Remembering the outcome limits the log to the first failure of a row: with fail, fail,
    // success, fail, the first and the fourth are logged.
    ultimo_guardado_fallido_ = !guardado;
}
