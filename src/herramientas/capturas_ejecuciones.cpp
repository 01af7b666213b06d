// The screens of a run: the Progress tab in the middle of a run, paused,
// finished clean and finished with failed items, and the Schedule tab
// counting down. The figures are fed through the same operations the engine's
// signals reach, with the engine's own status lines. A run needs an account:
// these are the signed-in set's only.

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

// The tab as the window leaves it, once shown.
void restaurar(VentanaPrincipal& ventana, TabProgreso& progreso) {
    progreso.mostrar_inicio();
    progreso.mostrar_final(TabProgreso::Final::Detenida, {});
    anillo_en(progreso, 0);
    ventana.pestanas()->setCurrentIndex(0);
}

Captura progreso_en_curso(VentanaPrincipal& ventana) {
    TabProgreso& progreso = *ventana.pestana_progreso();
    progreso.mostrar_inicio();
    progreso.mostrar_estado(
        _t("motor_plan_en_curso", {{"subidas", 1284}, {"limpiezas", 3}, {"hilos", 5}}));
    progreso.actualizar_estadisticas(823, 1287, 412 * 1024 * 1024);
    progreso.actualizar_velocidad_y_eta(6.4 * 1024 * 1024, 142);
    anillo_en(progreso, 64);
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRESO);
    restaurar(ventana, progreso);
    return captura;
}

Captura progreso_en_pausa(VentanaPrincipal& ventana) {
    TabProgreso& progreso = *ventana.pestana_progreso();
    progreso.mostrar_inicio();
    progreso.mostrar_estado(
        _t("motor_plan_en_curso", {{"subidas", 1284}, {"limpiezas", 3}, {"hilos", 5}}));
    progreso.actualizar_estadisticas(512, 1287, 260 * 1024 * 1024);
    // What the engine sends while paused: nothing moves, no time left.
    progreso.actualizar_velocidad_y_eta(0, -1);
    progreso.mostrar_pausa(true);
    anillo_en(progreso, 39);
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRESO);
    progreso.mostrar_pausa(false);
    restaurar(ventana, progreso);
    return captura;
}

Captura progreso_terminada(VentanaPrincipal& ventana) {
    TabProgreso& progreso = *ventana.pestana_progreso();
    progreso.mostrar_inicio();
    progreso.actualizar_estadisticas(1287, 1287, 652 * 1024 * 1024);
    progreso.actualizar_velocidad_y_eta(0, -1);
    progreso.mostrar_estado(_t("motor_al_dia"));
    anillo_en(progreso, 100);
    progreso.mostrar_final(TabProgreso::Final::Completa, {});
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRESO);
    restaurar(ventana, progreso);
    return captura;
}

Captura progreso_con_fallos(VentanaPrincipal& ventana) {
    TabProgreso& progreso = *ventana.pestana_progreso();
    progreso.mostrar_inicio();
    progreso.mostrar_estado(_t("motor_estado_con_errores", {{"errores", 3}}));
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
    restaurar(ventana, progreso);
    return captura;
}

Captura programacion_activa(VentanaPrincipal& ventana) {
    TabProgramacion& programacion = *ventana.pestana_programacion();
    seleccionar_valor_guardado(programacion.combo_minutos, QStringLiteral("6 horas"));
    programacion.check_activar->setChecked(true);
    for (int i = 0; i < 754; ++i) {
        ventana.actualizar_ui_timer();
    }
    Captura captura = capturar_pestana(ventana, PESTANA_PROGRAMACION);
    programacion.check_activar->setChecked(false);
    seleccionar_valor_guardado(programacion.combo_minutos, QStringLiteral("1 hora"));
    ventana.pestanas()->setCurrentIndex(0);
    return captura;
}

}  // namespace

void pantallas_ejecuciones(std::vector<Pantalla>& pantallas) {
    pantallas.push_back({QStringLiteral("pestana_progreso_en_curso"), progreso_en_curso, true});
    pantallas.push_back({QStringLiteral("pestana_progreso_en_pausa"), progreso_en_pausa, true});
    pantallas.push_back({QStringLiteral("pestana_progreso_terminada"), progreso_terminada, true});
    pantallas.push_back(
        {QStringLiteral("pestana_progreso_con_errores"), progreso_con_fallos, true});
    pantallas.push_back({QStringLiteral("pestana_programacion_activa"), programacion_activa, true});
}
