/*
 * Renders a run's plan as translated lines, one section per synced folder. The plan is walked once
 * to tally its step types, once for each folder to print the steps whose path lies inside it, and
 * again for trash moves, which have a section of their own. Trash moves that were held back and a
 * line of totals close the text. The result is only read, so the order of lines inside a section
 * is the order of the plan.
 */
#include "core/descripcion_plan.h"

#include <map>
#include <sstream>

#include "core/controlador_ejecucion.h"
#include "utils/i18n.h"
#include "utils/rutas.h"
#include "utils/texto.h"

std::string describir_plan(const ResultadoEjecucion& resultado) {
    std::ostringstream salida;
    using Tipo = PasoPlan::Tipo;
    salida << traducir("plan_titulo") << "\n";
    std::map<Tipo, int> cuentas;
    for (const PasoPlan& paso : resultado.plan) {
        ++cuentas[paso.tipo];
    }
    for (const CarpetaSincronizada& carpeta : resultado.carpetas) {
        const std::string raiz = normalizar_ruta(carpeta.local);
        salida << traducir("plan_carpeta", {{"carpeta", texto_visible(raiz)},
                                            {"destino", texto_visible(carpeta.drive)}})
               << "\n";
        // Stays false for a folder whose only changes are trash moves, so it still gets the
        // "nothing" line.
        bool alguno = false;
        for (const PasoPlan& paso : resultado.plan) {
            // The planner stores a Drive item's name, not a local path, as the `ruta` of a trash
            // step, so it cannot be matched to a folder here.
            if (paso.tipo == Tipo::Papelera || !ruta_dentro_de(paso.ruta, raiz)) {
                continue;
            }
            alguno = true;
            const std::string ruta = texto_visible(paso.ruta);
            switch (paso.tipo) {
                case Tipo::CrearCarpeta:
                    salida << traducir("plan_crear_carpeta", {{"ruta", ruta}});
                    break;
                case Tipo::MoverCarpeta:
                    // For a moved folder `detalle` holds the old path; for updates and transfers
                    // it is a key suffix.
                    salida << traducir("plan_mover_carpeta",
                                       {{"origen", texto_visible(paso.detalle)}, {"ruta", ruta}});
                    break;
                case Tipo::Subir:
                    salida << traducir("plan_subir", {{"ruta", ruta}});
                    break;
                case Tipo::Actualizar:
                    // `detalle` completes the translation key: "size" gives
                    // `plan_actualizar_size`. A new value needs its own text.
                    salida << traducir("plan_actualizar_" + paso.detalle, {{"ruta", ruta}});
                    break;
                case Tipo::Trasladar:
                    salida << traducir("plan_trasladar_" + paso.detalle, {{"ruta", ruta}});
                    break;
                case Tipo::Papelera:
                    break;
            }
            salida << "\n";
        }
        if (!alguno) {
            salida << traducir("plan_nada") << "\n";
        }
    }
    // Indexing a type the plan lacks inserts a zero, so absent types read as 0 here and in the
    // totals.
    if (cuentas[Tipo::Papelera] > 0) {
        // Trash moves name the Drive item: the local side no longer has it.
        salida << traducir("plan_papelera_titulo") << "\n";
        for (const PasoPlan& paso : resultado.plan) {
            if (paso.tipo == Tipo::Papelera) {
                salida << "  " << texto_visible(paso.ruta) << "\n";
            }
        }
    }
    for (const PapeleraRetenida& retenida : resultado.papelera_retenida) {
        salida << traducir(retenida.carpeta_vacia ? "sync_papelera_carpeta_vacia"
                                                  : "sync_papelera_sobre_limite",
                           {{"cantidad", retenida.cantidad}, {"carpeta", retenida.carpeta}})
               << "\n";
    }
    // Folder moves are added to file transfers: 3 `Trasladar` and 1 `MoverCarpeta` show as 4.
    salida << traducir("plan_resumen",
                       {{"carpetas", cuentas[Tipo::CrearCarpeta]},
                        {"subidas", cuentas[Tipo::Subir]},
                        {"actualizaciones", cuentas[Tipo::Actualizar]},
                        {"traslados", cuentas[Tipo::Trasladar] + cuentas[Tipo::MoverCarpeta]},
                        {"papelera", cuentas[Tipo::Papelera]}})
           << "\n";
    return salida.str();
}
