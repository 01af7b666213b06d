#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/cache.h"
#include "ui/main_window.h"
#include "ui/registro_hilos.h"
#include "utils/i18n.h"

// The two settings actions that concern the sync core: purging the file
// cache and recording the upload-speed choice.

void VentanaPrincipal::purgar_cache_local() {
    // The cache is shared with a running engine, which holds its lock while it
    // saves a large map: the purge waits for it on a thread of its own so the
    // window never freezes.
    GestorCache* cache = gestor_cache.get();
    auto fallo = std::make_shared<std::string>();
    QThread* hilo = QThread::create([cache, fallo] {
        try {
            if (!cache->purgar_cache_archivos()) {
                *fallo = "no se pudo borrar " + cache->ruta_cache_archivos() + " (" +
                         std::strerror(errno) + ")";
            }
        } catch (const std::exception& e) {
            *fallo = e.what();
        }
    });
    connect(hilo, &QThread::finished, this, [this, fallo] {
        if (!fallo->empty()) {
            const QString texto = QString::fromStdString(*fallo);
            mostrar_toast(_t("toast_error_purgar") + texto, true);
            log(_t("consola_purga_fallida", {{"detalle", texto}}));
            return;
        }
        mostrar_toast(_t("toast_cache_purgada"));
        log(_t("consola_purga_hecha"));
    });
    hilos_ventana->adoptar(hilo);
    hilo->start();
}

void VentanaPrincipal::aplicar_limite_ancho_banda(const QString& texto) {
    // The next run takes it from the saved settings.
    guardar_configuracion();
    log(_t("consola_limite_ancho", {{"limite", texto}}));
}
