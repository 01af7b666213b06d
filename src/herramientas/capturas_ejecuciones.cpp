// The screens of a run: the Progress tab in the middle of a run and after one
// with failed items, and the Schedule tab counting down. The figures are fed
// through the same operations the engine's signals reach.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

#include "core/engine.h"
#include "herramientas/capturas.h"
#include "ui/components/circular_progress.h"
#include "ui/main_window.h"
#include "ui/opciones_traducidas.h"
#include "ui/tabs/tab_programacion.h"
#include "ui/tabs/tab_progreso.h"
#include "utils/i18n.h"

namespace {

constexpr int PESTANA_PROGRAMACION = 2;
constexpr int PESTANA_PROGRESO = 3;

// The ring drawn at its value at once, as it is once the animation has run.
void anillo_en(TabProgreso& progreso, int valor) {
    progreso.progress_ring->set_value(valor);
    progreso.progress_ring->animacion()->setCurrentTime(
        progreso.progress_ring->animacion()->duration());
}

// The tab as the window leaves it (locked without an account), once shown.
void restaurar(VentanaPrincipal& ventana, TabProgreso& progreso, bool bloqueado) {
    progreso.mostrar_inicio();
    progreso.mostrar_final(TabProgreso::Final::Detenida, {});
    anillo_en(progreso, 0);
    progreso.establecer_bloqueado(!bloqueado);
    progreso.establecer_bloqueado(bloqueado);
    ventana.pestanas()->setCurrentIndex(0);
}

Captura progreso_en_curso(VentanaPrincipal& ventana) {
    TabProgreso& progreso = *ventana.pestana_progreso();
    const bool bloqueado = progreso.bloqueado();
    progreso.establecer_bloqueado(false);
    progreso.mostrar_inicio();
    // The engine's own status lines, in the language of the capture.
    progreso.mostrar_estado(
        obtener_idioma_global() == "en"
            ? QStringLiteral("Syncing: 1284 uploads and 3 cleanups (Workers: x5)")
            : QStringLiteral("Sincronizando: 1284 subidas y 3 limpiezas (Hilos: x5)"));
    progreso.actualizar_estadisticas(823, 1287, 412 * 1024 * 1024);
    progreso.actualizar_velocidad_y_eta(6.4 * 1024 * 1024, 142);
    anillo_en(progreso, 64);
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRESO);
    restaurar(ventana, progreso, bloqueado);
    return captura;
}

Captura progreso_con_fallos(VentanaPrincipal& ventana) {
    TabProgreso& progreso = *ventana.pestana_progreso();
    const bool bloqueado = progreso.bloqueado();
    progreso.establecer_bloqueado(false);
    progreso.mostrar_inicio();
    progreso.mostrar_estado(
        obtener_idioma_global() == "en"
            ? QStringLiteral("Synchronization finished with 3 failed items.")
            : QStringLiteral("Sincronización finalizada con 3 elementos con error."));
    progreso.actualizar_estadisticas(1284, 1287, 650 * 1024 * 1024);
    anillo_en(progreso, 99);
    progreso.mostrar_final(
        TabProgreso::Final::Completa,
        {{"/home/ana/Fotos/2024/IMG_4410.HEIC", "HTTP 403 storageQuotaExceeded",
          CausaFallo::DriveLleno},
         {"/home/ana/Documentos/Presupuesto.xlsx", "Permission denied",
          CausaFallo::ArchivoIlegible},
         {"/home/ana/Documentos/Notas/semana 12.md", "Timeout", CausaFallo::Red}});
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRESO);
    restaurar(ventana, progreso, bloqueado);
    return captura;
}

Captura programacion_activa(VentanaPrincipal& ventana) {
    TabProgramacion& programacion = *ventana.pestana_programacion();
    const bool bloqueado = programacion.bloqueado();
    programacion.establecer_bloqueado(false);
    seleccionar_valor_guardado(programacion.combo_minutos, QStringLiteral("6 horas"));
    programacion.check_activar->setChecked(true);
    for (int i = 0; i < 754; ++i) {
        ventana.actualizar_ui_timer();
    }
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRAMACION);
    programacion.check_activar->setChecked(false);
    seleccionar_valor_guardado(programacion.combo_minutos, QStringLiteral("1 hora"));
    programacion.establecer_bloqueado(bloqueado);
    ventana.pestanas()->setCurrentIndex(0);
    return captura;
}

}  // namespace

void pantallas_ejecuciones(std::vector<Pantalla>& pantallas) {
    pantallas.push_back({QStringLiteral("pestana_progreso_en_curso"), progreso_en_curso});
    pantallas.push_back({QStringLiteral("pestana_progreso_con_errores"), progreso_con_fallos});
    pantallas.push_back({QStringLiteral("pestana_programacion_activa"), programacion_activa});
}
