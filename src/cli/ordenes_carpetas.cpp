/*
 * Keeps the list of synced folders from the command line: shows it, adds a folder or changes its
 * Drive destination, and takes a folder off. orden_folders parses the arguments, takes the lock
 * for the two changing actions, reads the configuration and hands the document to listar, agregar
 * or quitar. The changing ones turn it into a vector, let the shared list functions decide and
 * edit, forget the cache entries under the root that the change names, and then save. That order
 * matters: a failure while forgetting returns before the configuration is written.
 */
#include "cli/ordenes_carpetas.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/comun.h"
#include "cli/ordenes_cuenta.h"
#include "core/bloqueo_datos.h"
#include "core/cache.h"
#include "core/configuracion.h"
#include "core/lista_carpetas.h"
#include "core/resultados_carpetas.h"
#include "services/drive_service.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// drive is optional so that an absent `--drive` can be told from a given one: agregar looks a
// given path up on Drive and otherwise uses a default or the stored destination. directorio stays
// empty without `--data-dir`, and carpeta stays empty for `list`.
struct Argumentos {
    std::string accion;
    std::string carpeta;
    std::optional<std::string> drive;
    std::string directorio;
};

// Options are collected wherever they stand and the action is judged afterwards, so `add DIR
// --drive X` and `--drive X add DIR` mean the same. When nothing is returned, error holds the
// message to show.
std::optional<Argumentos> interpretar(int argc, char** argv, std::string& error) {
    Argumentos argumentos;
    std::vector<std::string> posicionales;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--data-dir" || argumento == "--drive") {
            // An empty value is refused like a missing one, so a drive that is present is not an
            // empty string. A repeated option keeps its last value.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = tr("cli_opcion_sin_valor", {{"opcion", argumento}});
                return std::nullopt;
            }
            (argumento == "--drive" ? argumentos.drive.emplace() : argumentos.directorio) =
                argv[++i];
        } else if (argumento.rfind("--", 0) == 0) {
            error = tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        } else {
            posicionales.push_back(argumento);
        }
    }
    if (posicionales.empty()) {
        error = tr("folders_falta_accion");
        return std::nullopt;
    }
    argumentos.accion = posicionales[0];
    const bool con_carpeta = argumentos.accion == "add" || argumentos.accion == "remove";
    if (!con_carpeta && argumentos.accion != "list") {
        error = tr("folders_accion_desconocida", {{"accion", argumentos.accion}});
        return std::nullopt;
    }
    // The action itself is counted: `add DIR` makes two words and `list` one. `list x y` is
    // refused naming y, the last word.
    if (posicionales.size() != (con_carpeta ? 2u : 1u)) {
        error = con_carpeta ? tr("folders_falta_carpeta")
                            : tr("cli_argumento_sobrante", {{"argumento", posicionales.back()}});
        return std::nullopt;
    }
    // Only agregar reads the Drive path, so the option is refused for the other actions instead of
    // being ignored.
    if (argumentos.drive && argumentos.accion != "add") {
        error = tr("cli_opcion_desconocida", {{"opcion", "--drive"}});
        return std::nullopt;
    }
    if (con_carpeta) {
        argumentos.carpeta = posicionales[1];
    }
    return argumentos;
}

// The Drive path as the user wrote it ("A/B/C"), split into its names; empty
// parts (doubled or outer slashes) are left out.
std::vector<std::string> partes_ruta_drive(const std::string& ruta) {
    std::vector<std::string> partes;
    std::string actual;
    // The slash added at the end closes the last name, so nothing is left to flush after the loop:
    // "/A//B" gives A and B, and its outer and doubled slashes give empty parts that are dropped.
    for (char c : ruta + "/") {
        if (c != '/') {
            actual += c;
            continue;
        }
        actual = recortar(actual);
        if (!actual.empty()) {
            partes.push_back(actual);
        }
        actual.clear();
    }
    return partes;
}

// Looks the path up from the root of "Mi unidad", creating what is missing,
// as picking it in the window would. Throws what the Drive layer throws.
DestinoCarpeta resolver_ruta_drive(ServicioGoogleDrive& servicio, ClienteDrive& cliente,
                                   const std::vector<std::string>& partes) {
    // partes must hold at least one name, because back() is called on it below; agregar checks
    // that before calling.
    DestinoCarpeta destino;
    std::string padre = "root";
    std::string visual = "Mi unidad";
    // Each folder found becomes the parent of the next lookup. For "A/B", A is looked up under
    // root and B under A's id, so destino ends with B's id, A's id as its parent and "Mi unidad /
    // A / B" as the path to show.
    for (const std::string& nombre : partes) {
        const std::string id = servicio.obtener_o_crear_carpeta(cliente, nombre, padre);
        // An empty id cannot serve as the parent of the next name, so the walk stops here. Folders
        // already created on the way are not removed.
        if (id.empty()) {
            throw std::runtime_error(tr("folders_drive_sin_id", {{"nombre", nombre}}));
        }
        destino.id_padre_drive = padre;
        destino.id_drive = id;
        padre = id;
        visual += " / " + nombre;
    }
    destino.nombre_drive = partes.back();
    destino.ruta_drive_visual = visual;
    destino.proveedor = "google_drive";
    return destino;
}

// Does nothing for an empty root, which is how a change with no entries to forget passes through.
// Throws when the cache cannot be saved, so that the callers stop before they write the
// configuration.
void olvidar_en_cache(const std::string& directorio, const std::string& raiz) {
    if (raiz.empty()) {
        return;
    }
    GestorCache cache(unir_ruta(directorio, "sync_cache.json"),
                      unir_ruta(directorio, "sync_folders.json"));
    // The cache files are written only when entries were really dropped; a root without entries
    // costs no save.
    if (cache.olvidar_bajo_ruta(raiz) > 0 && !cache.guardar_todo()) {
        throw std::runtime_error(tr("folders_cache_no_guardada"));
    }
}

std::vector<CarpetaSincronizada> carpetas_de(const json& documento) {
    std::vector<CarpetaSincronizada> carpetas;
    // A missing or mistyped "carpetas" gives an empty list. The test has to come first, because
    // operator[] on a const document must not be used with an absent key.
    if (documento.contains("carpetas") && documento["carpetas"].is_array()) {
        for (const json& entrada : documento["carpetas"]) {
            carpetas.push_back(CarpetaSincronizada::desde_json(entrada));
        }
    }
    return carpetas;
}

// documento is taken by value, so the change is made on a copy and the caller's document stays as
// it was read.
bool guardar_carpetas(const std::string& ruta, json documento,
                      const std::vector<CarpetaSincronizada>& carpetas) {
    json lista = json::array();
    for (const CarpetaSincronizada& carpeta : carpetas) {
        lista.push_back(carpeta.a_json());
    }
    // Only this key is replaced; the other settings in the document are written back as they were
    // read.
    documento["carpetas"] = std::move(lista);
    return guardar_archivo_configuracion(ruta, documento);
}

// In the language of the output: the stored root "Mi unidad" reads "My Drive".
std::string ruta_visual(const CarpetaSincronizada& carpeta) {
    // An entry with no stored visual path is shown as a folder at the root: drive "Fotos" becomes
    // "Mi unidad / Fotos" before translation.
    return ruta_drive_para_mostrar(QString::fromStdString(carpeta.ruta_drive_visual.empty()
                                                              ? "Mi unidad / " + carpeta.drive
                                                              : carpeta.ruta_drive_visual))
        .toStdString();
}

int listar(const std::string& directorio, const json& documento) {
    const std::vector<CarpetaSincronizada> carpetas = carpetas_de(documento);
    // An empty list is a normal answer and not a failure, so a script still gets SALIDA_HECHO.
    if (carpetas.empty()) {
        std::cout << tr("folders_lista_vacia") << std::endl;
        return SALIDA_HECHO;
    }
    // Read once for the whole listing; each folder's last result is then looked up by its local
    // path.
    const ResultadosCarpetas resultados = leer_resultados_carpetas(directorio);
    for (const CarpetaSincronizada& carpeta : carpetas) {
        std::cout << texto_visible(carpeta.local) << "\n"
                  << "    " << tr("folders_col_drive") << ": "
                  << texto_visible(ruta_visual(carpeta)) << "\n"
                  << "    " << tr("folders_col_proveedor") << ": "
                  << texto_visible(carpeta.proveedor) << "\n"
                  << "    " << tr("folders_col_resultado") << ": "
                  << texto_visible(describir_resultado(resultados, carpeta.local)) << "\n";
    }
    std::cout.flush();
    return SALIDA_HECHO;
}

int agregar(const std::string& directorio, const std::string& ruta_config, const json& documento,
            const Argumentos& argumentos) {
    // The normalised form is the one tested, searched for and stored, so a relative path and its
    // absolute form lead to the same entry.
    const std::string local = ruta_absoluta_normalizada(argumentos.carpeta);
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as not being a folder
    // instead of throwing.
    if (!fs::is_directory(fs::u8path(local), ec)) {
        imprimir_error("folders add", tr("folders_no_es_carpeta", {{"ruta", local}}));
        return SALIDA_FALLO;
    }
    std::vector<CarpetaSincronizada> carpetas = carpetas_de(documento);
    // Refused before Drive is asked, so a refusal creates nothing there.
    if (std::optional<std::string> motivo = motivo_rechazo_carpeta(carpetas, local)) {
        imprimir_error("folders add", *motivo);
        return SALIDA_FALLO;
    }

    DestinoCarpeta destino;
    if (argumentos.drive) {
        const std::vector<std::string> partes = partes_ruta_drive(*argumentos.drive);
        // A path such as "/" or "//" is not empty as an argument but holds no names, and
        // resolver_ruta_drive needs at least one.
        if (partes.empty()) {
            imprimir_error("folders add", tr("folders_drive_vacia"));
            return SALIDA_USO;
        }
        ServicioGoogleDrive servicio(unir_ruta(directorio, "credentials.json"),
                                     unir_ruta(directorio, "token.pickle"));
        std::unique_ptr<ClienteDrive> cliente = servicio.construir_cliente();
        if (!cliente) {
            imprimir_error("folders add", tr("cli_sin_cuenta", {{"directorio", directorio}}));
            return SALIDA_FALLO;
        }
        // Drive is asked while the list is still unchanged, so a failure here leaves the cache and
        // the configuration untouched.
        try {
            destino = resolver_ruta_drive(servicio, *cliente, partes);
        } catch (const std::exception& fallo) {
            imprimir_error("folders add", tr("folders_drive_fallo", {{"error", fallo.what()}}));
            return SALIDA_FALLO;
        }
    } else if (buscar_carpeta(carpetas, local) < 0) {
        // A folder of the same name at the root of "Mi unidad", found or
        // created by the first run. A listed folder given no destination
        // keeps its own, as in the window.
        destino.nombre_drive = nombre_base(local);
        destino.id_padre_drive = "root";
        destino.ruta_drive_visual = "Mi unidad / " + destino.nombre_drive;
        destino.proveedor = "google_drive";
    }

    // Edits carpetas in place and reports what it did. When the folder is already listed and no
    // `--drive` was given, destino arrives here with nothing filled in.
    const CambioLista cambio = agregar_carpeta(carpetas, local, destino);
    if (cambio.tipo == TipoCambioLista::Rechazada) {
        imprimir_error("folders add", cambio.mensaje);
        return SALIDA_FALLO;
    }
    // Leaves before the cache and the configuration are touched, as there is nothing to store.
    if (cambio.tipo == TipoCambioLista::SinCambios) {
        std::cout << tr("folders_sin_cambios", {{"ruta", texto_visible(local)}}) << std::endl;
        return SALIDA_HECHO;
    }
    try {
        olvidar_en_cache(directorio, cambio.raiz_a_olvidar);
    } catch (const std::exception& fallo) {
        imprimir_error("folders add", fallo.what());
        return SALIDA_FALLO;
    }
    if (!guardar_carpetas(ruta_config, documento, carpetas)) {
        imprimir_error("folders add", tr("cli_config_no_guardada", {{"ruta", ruta_config}}));
        return SALIDA_FALLO;
    }
    // The destination comes from cambio.carpeta, the entry as the list now holds it, and not from
    // destino, which may be blank for a folder that was already listed.
    std::cout << tr(cambio.tipo == TipoCambioLista::Agregada ? "folders_agregada"
                                                             : "folders_actualizada",
                    {{"local", texto_visible(local)},
                     {"drive", texto_visible(ruta_visual(cambio.carpeta))}})
              << std::endl;
    return SALIDA_HECHO;
}

// Takes a folder off the list. Unlike agregar, it does not test that the path is a directory, and
// it makes no call to Drive.
int quitar(const std::string& directorio, const std::string& ruta_config, const json& documento,
           const Argumentos& argumentos) {
    const std::string local = ruta_absoluta_normalizada(argumentos.carpeta);
    std::vector<CarpetaSincronizada> carpetas = carpetas_de(documento);
    // The search result is passed on unchecked, even when it is negative for a folder that is not
    // listed; the test of cambio.tipo below turns that into the error.
    const CambioLista cambio = quitar_carpeta(carpetas, buscar_carpeta(carpetas, local));
    if (cambio.tipo != TipoCambioLista::Eliminada) {
        imprimir_error("folders remove", tr("folders_no_listada", {{"ruta", local}}));
        return SALIDA_FALLO;
    }
    try {
        olvidar_en_cache(directorio, cambio.raiz_a_olvidar);
    } catch (const std::exception& fallo) {
        imprimir_error("folders remove", fallo.what());
        return SALIDA_FALLO;
    }
    if (!guardar_carpetas(ruta_config, documento, carpetas)) {
        imprimir_error("folders remove", tr("cli_config_no_guardada", {{"ruta", ruta_config}}));
        return SALIDA_FALLO;
    }
    std::cout << tr("folders_quitada", {{"local", texto_visible(local)}}) << std::endl;
    return SALIDA_HECHO;
}

}  // namespace

void mostrar_ayuda_folders() {
    std::cout << tr("ayuda_folders");
}

int orden_folders(int argc, char** argv) {
    std::string error;
    const std::optional<Argumentos> argumentos = interpretar(argc, argv, error);
    if (!argumentos) {
        imprimir_error("folders", error);
        mostrar_ayuda_folders();
        return SALIDA_USO;
    }
    const std::string directorio = argumentos->directorio.empty()
                                       ? ruta_absoluta_normalizada(directorio_datos_por_defecto())
                                       : ruta_absoluta_normalizada(argumentos->directorio);
    // Listing writes nothing and every save replaces the file whole, so it
    // needs no lock and works while `watch` runs.
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo;
    if (argumentos->accion != "list") {
        // Held from before the configuration is read until the command returns, so the list that
        // is saved comes from a document read under the same lock.
        bloqueo = tomar_directorio_datos(directorio);
        if (!bloqueo) {
            return SALIDA_FALLO;
        }
    }
    const std::string ruta_config = unir_ruta(directorio, NOMBRE_ARCHIVO_CONFIG);
    const std::optional<json> documento = leer_documento_configuracion(ruta_config, error);
    if (!documento) {
        imprimir_error("folders",
                       tr("cli_config_ilegible", {{"ruta", ruta_config}, {"error", error}}));
        return SALIDA_FALLO;
    }
    if (argumentos->accion == "list") {
        return listar(directorio, *documento);
    }
    if (argumentos->accion == "add") {
        return agregar(directorio, ruta_config, *documento, *argumentos);
    }
    // interpretar lets through only list, add and remove, so what is left here is remove. A new
    // action needs its own branch before this line.
    return quitar(directorio, ruta_config, *documento, *argumentos);
}
