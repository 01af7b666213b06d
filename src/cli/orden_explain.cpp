/*
 * Explains what a sync would make of one file. ejecutar separates the path from the options, loads
 * the configuration, builds the exclusion filter and the cache from the same data directory, and
 * asks ExplicacionArchivo for a verdict. imprimir turns that verdict into text and an exit status.
 * It takes its stream as a parameter, so the text can go elsewhere than standard output.
 */
#include "cli/orden_explain.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/comun.h"
#include "cli/ordenes_cuenta.h"
#include "core/archivos_datos.h"
#include "core/configuracion.h"
#include "core/exclusiones.h"
#include "core/explicacion_archivo.h"
#include "utils/texto.h"

void OrdenExplain::mostrar_ayuda() {
    std::cout << tr("ayuda_explain");
}

int OrdenExplain::imprimir(const ExplicacionArchivo& explicacion, std::ostream& salida) {
    using Veredicto = ExplicacionArchivo::Veredicto;
    const std::string ruta = texto_visible(explicacion.ruta);
    // The folder is optional, so this line appears only when the explanation names one.
    if (explicacion.carpeta) {
        salida << tr("explain_carpeta_sincronizada",
                     {{"carpeta", texto_visible(explicacion.carpeta->local)},
                      {"destino", texto_visible(explicacion.carpeta->drive)}})
               << "\n";
    }
    switch (explicacion.veredicto) {
        case Veredicto::FueraDeCarpetas:
            salida << tr("explain_fuera", {{"ruta", ruta}}) << "\n";
            // Only a path outside the folders and one not found count as failures; an excluded
            // file is a proper answer and ends in SALIDA_HECHO.
            return SALIDA_FALLO;
        case Veredicto::NoEncontrado:
            salida << tr("explain_no_encontrado", {{"ruta", ruta}}) << "\n";
            return SALIDA_FALLO;
        case Veredicto::Carpeta:
            salida << tr("explain_es_carpeta", {{"ruta", ruta}}) << "\n";
            break;
        case Veredicto::Excluido:
            // No pattern means that no user rule was behind the exclusion, so the text names just
            // the excluded item.
            salida << (explicacion.patron.empty()
                           ? tr("explain_excluido_siempre",
                                {{"excluida", texto_visible(explicacion.excluida)}})
                           : tr("explain_excluido_patron",
                                {{"excluida", texto_visible(explicacion.excluida)},
                                 {"patron", texto_visible(explicacion.patron)}}))
                   << "\n";
            break;
        case Veredicto::AlDia:
            salida << tr("explain_al_dia", {{"tamano", std::to_string(explicacion.estado.size)}})
                   << "\n";
            break;
        case Veredicto::MismoContenido:
            salida << tr("explain_mismo_contenido", {{"suma", explicacion.md5_local}}) << "\n";
            break;
        case Veredicto::Nuevo:
            salida << tr("explain_nuevo") << "\n";
            break;
        case Veredicto::Cambiado:
            // The sizes are shown only when a cache entry exists and differs, such as 1200 before
            // and 1500 now. With equal sizes or no entry, the message speaks of the content.
            if (explicacion.entrada && explicacion.entrada->size != explicacion.estado.size) {
                salida << tr("explain_cambio_tamano",
                             {{"antes", std::to_string(explicacion.entrada->size)},
                              {"ahora", std::to_string(explicacion.estado.size)}})
                       << "\n";
            } else {
                salida << tr("explain_cambio_contenido") << "\n";
            }
            break;
    }
    return SALIDA_HECHO;
}

int OrdenExplain::ejecutar(int argc, char** argv) {
    std::string ruta;
    std::vector<char*> resto;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        // The value travels with its option; otherwise the directory would be taken for the path
        // to explain.
        if (argumento == "--data-dir") {
            resto.push_back(argv[i]);
            if (i + 1 < argc) {
                resto.push_back(argv[++i]);
            }
        } else if (ruta.empty() && !argumento.empty() && argumento.rfind("--", 0) != 0) {
            ruta = argumento;
        } else {
            resto.push_back(argv[i]);
        }
    }
    std::string error;
    const std::optional<std::string> directorio =
        interpretar_directorio_datos(static_cast<int>(resto.size()), resto.data(), error);
    if (!directorio || ruta.empty()) {
        // If the directory was understood, the missing piece is the path.
        imprimir_error("explain", directorio ? tr("explain_sin_ruta") : error);
        mostrar_ayuda();
        return SALIDA_USO;
    }

    const ArchivosDatos archivos{*directorio};
    const ConfiguracionLeida configuracion = leer_configuracion(archivos.configuracion());
    // A configuration problem is reported but does not stop the command, which goes on with
    // whatever settings and folders were read.
    if (!configuracion.motivo.empty()) {
        imprimir_error("explain", configuracion.motivo);
    }
    // The same exclusions a run of this data directory applies.
    FiltroExclusiones filtro(ajustes_de_ejecucion(configuracion.ajustes).exclusiones);
    std::vector<std::string> raices;
    for (const CarpetaSincronizada& carpeta : configuracion.carpetas) {
        raices.push_back(carpeta.local);
    }
    // Has to happen before the explanation, so that the program's own folders are taken into
    // account in the verdict.
    filtro.excluir_carpetas_propias(carpetas_propias_del_programa({*directorio}), raices);
    const GestorCache cache(archivos.cache(), archivos.carpetas());
    return imprimir(ExplicacionArchivo::explicar(ruta, configuracion.carpetas, filtro, cache),
                    std::cout);
}
