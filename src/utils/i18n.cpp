/*
 * Turns a text key into the Spanish or English text and fills its {name} markers. The rows of four
 * catalogues are merged on first use into one hash table per language, which is only read from
 * then on. A single GestorI18n holds the current language as an index into IDIOMAS, and the same
 * index picks the table. A lookup goes from the free functions through GestorI18n::t to buscar and
 * ends in sustituir_marcadores. A missing key or a broken template still yields something to show,
 * while texto_catalogo reports a missing text as nullopt.
 */
#include "utils/i18n.h"

#include <unordered_map>

#include "utils/i18n_linea_ordenes.h"
#include "utils/i18n_registro.h"
#include "utils/i18n_ventana.h"

namespace {

using Entrada = EntradaCatalogo;

// One row per key keeps both languages on the same keys by construction.
// Texts are UTF-8; "\n" is a line break the labels show.
// clang-format off
const Entrada CATALOGO[] = {
    {"app_nombre", "VelmoLark Enterprise", "VelmoLark Enterprise"},
    {"btn_aceptar", "Aceptar", "OK"},
    {"btn_cancelar", "Cancelar", "Cancel"},
    {"btn_cerrar", "Cerrar", "Close"},
    {"btn_guardar", "Guardar", "Save"},
    {"btn_conectar", "Conectar", "Connect"},
    {"btn_cerrar_sesion", "Cerrar Sesión Google", "Sign Out Google"},
    {"btn_iniciar_sesion", "Iniciar Sesión Google", "Sign In Google"},
    {"sin_cuenta", "Sin cuenta Google", "No Google account"},
    {"cuenta_no_vinculada", "Cuenta Google: No vinculada", "Google Account: Not linked"},
    {"almacenamiento_desconocido", "Almacenamiento: Desconocido", "Storage: Unknown"},
    {"almacenamiento_usado", "Almacenamiento: {usado} de {limite} usados ({porcentaje}%)", "Storage: {usado} of {limite} used ({porcentaje}%)"},
    {"almacenamiento_iniciar", "Inicia sesión para consultar la cuota de almacenamiento.", "Sign in to check storage quota."},
    {"tab_inicio", "Panel Principal", "Main Dashboard"},
    {"tab_explorador", "Explorador Drive", "Drive Explorer"},
    {"tab_programacion", "Automatización", "Automation"},
    {"tab_automatizacion", "Automatización", "Automation"},
    {"tab_progreso", "Actividad", "Activity"},
    {"tab_actividad", "Actividad", "Activity"},
    {"tab_consola", "Consola", "Console"},
    {"tab_ajustes", "Ajustes", "Settings"},
    {"inicio_titulo", "Carpetas Sincronizadas", "Synchronized Folders"},
    {"inicio_ver_drive", "Ver en Drive", "Open Drive"},
    {"inicio_add_carpeta", "Añadir Carpeta", "Add Folder"},
    {"inicio_sincronizar", "Sincronizar Ahora", "Sync Now"},
    {"inicio_pausar", "Pausar", "Pause"},
    {"inicio_detener", "Detener", "Stop"},
    {"inicio_conectar_banner", "Conectar Cuenta", "Connect Account"},
    {"inicio_banner_desc", "Conecta tu cuenta de Google Drive para activar la sincronización automática y en tiempo real.", "Connect your Google Drive account to enable automatic and real-time synchronization."},
    {"inicio_carpeta_vacia", "Aún no has agregado carpetas. Haz clic en 'Añadir Carpeta' para comenzar.", "No folders added yet. Click 'Add Folder' or drag and drop a folder here directly."},
    {"explorador_titulo", "Explorador de Google Drive", "Google Drive Explorer"},
    {"explorador_buscar", "Filtrar esta carpeta por nombre...", "Filter this folder by name..."},
    {"explorador_nueva_carpeta", "Nueva Carpeta", "New Folder"},
    {"explorador_abrir_web", "Abrir en Navegador", "Open in Browser"},
    {"explorador_recargar", "Recargar", "Reload"},
    {"explorador_subir_nivel", "Subir Nivel", "Up One Level"},
    {"explorador_bloqueado", "Acceso bloqueado: Conecta tu cuenta de Google Drive para explorar y administrar tus archivos.", "Access locked: Connect your Google Drive account to explore and manage your files."},
    {"explorador_cargando", "Cargando archivos desde Google Drive...", "Loading files from Google Drive..."},
    {"explorador_col_nombre", "Nombre", "Name"},
    {"explorador_col_tipo", "Tipo", "Type"},
    {"explorador_col_tamano", "Tamaño", "Size"},
    {"explorador_col_modificado", "Última Modificación", "Last Modified"},
    {"prog_titulo", "Programación y Automatización", "Scheduling & Automation"},
    {"prog_check_auto", "Activar sincronización periódica en segundo plano", "Enable automated background periodic synchronization"},
    {"prog_frecuencia", "Frecuencia de sincronización:", "Synchronization frequency:"},
    {"prog_proxima", "Próximo escaneo programado en: {tiempo}", "Next scheduled scan in: {tiempo}"},
    {"progreso_titulo", "Estado y Rendimiento", "Status & Performance"},
    {"progreso_velocidad", "Velocidad Instantánea", "Current Transfer Speed"},
    {"progreso_eta", "Tiempo Restante Estimado", "Estimated Time Remaining"},
    {"progreso_elementos", "Archivos Procesados", "Processed Files"},
    {"progreso_estado_espera", "Escudo en tiempo real activado. Esperando eventos...", "Real-time shield active. Waiting for events..."},
    {"progreso_bloqueado", "Acceso bloqueado: Conecta tu cuenta de Google Drive para sincronizar.", "Access locked: Connect your Google Drive account to synchronize."},
    {"consola_titulo", "Consola de Operaciones", "Operations Console"},
    {"consola_copiar", "Copiar Registro", "Copy Log"},
    {"consola_limpiar", "Limpiar Consola", "Clear Console"},
    {"ajustes_titulo", "Ajustes y Cuenta", "Settings and Account"},
    {"ajustes_cuenta_card", "Cuenta Google y Cuota", "Google Account & Storage Quota"},
    {"ajustes_actualizar_cuota", "Actualizar Cuota", "Refresh Quota"},
    {"ajustes_exclusiones_card", "Exclusiones de Archivos y Carpetas", "File and Folder Exclusions"},
    {"ajustes_pick_carpeta", "Carpeta", "Folder"},
    {"ajustes_pick_archivo", "Archivo", "File"},
    {"ajustes_rendimiento_card", "Rendimiento y Opciones de Sistema", "Performance & System Options"},
    {"ajustes_hilos", "Hilos paralelos de transferencia:", "Parallel transfer threads:"},
    {"ajustes_limite_papelera", "Máximo a la papelera por carpeta y ejecución", "Most items to the trash per folder and run"},
    {"opcion_papelera_sin_limite", "Sin límite", "No limit"},
    {"ajustes_espejo_confirmar_titulo", "Modo espejo", "Mirror mode"},
    {"ajustes_espejo_confirmar", "En modo espejo, lo que borres de tus carpetas locales se moverá también a la papelera de Google Drive, donde Drive lo guarda 30 días. ¿Activarlo?", "In mirror mode, what you delete from your local folders is also moved to the Google Drive trash, where Drive keeps it for 30 days. Turn it on?"},
    {"ajustes_espejo", "Activar Modo Espejo (mueve a la papelera de Drive lo que borres en local)", "Enable Mirror Mode (moves to the Drive trash what you delete locally)"},
#ifdef _WIN32
    {"ajustes_inicio", "Iniciar VelmoLark automáticamente con Windows (en la bandeja del sistema)", "Launch VelmoLark automatically with Windows (in system tray)"},
    {"ajustes_notificaciones", "Mostrar notificaciones emergentes de Windows", "Display Windows notification popups"},
#else
    // Start at login is an XDG autostart entry here, and the popups are the
    // program's own.
    {"ajustes_inicio", "Iniciar VelmoLark automáticamente al iniciar sesión (en la bandeja del sistema)", "Launch VelmoLark automatically at login (in system tray)"},
    {"ajustes_notificaciones", "Mostrar notificaciones emergentes", "Display notification popups"},
#endif
    {"ajustes_idioma_card", "Idioma de la Interfaz (Language)", "Interface Language"},
    {"ajustes_idioma_label", "Selecciona el idioma de la aplicación:", "Select application language:"},
    {"ajustes_tema_card", "Apariencia y Tema Visual", "Appearance & Visual Theme"},
    {"ajustes_tema_label", "Tema de la aplicación:", "Application theme:"},
    {"tema_sistema", "Automático (Adaptar al Sistema)", "Automatic (Match System)"},
    {"tema_claro", "Modo Claro (Slate Light)", "Light Mode (Slate Light)"},
    {"tema_oscuro", "Modo Oscuro (Zinc Neutral)", "Dark Mode (Zinc Neutral)"},
    {"ajustes_ancho_banda_label", "Límite de velocidad de subida:", "Upload speed limit:"},
    {"ajustes_sin_limite", "Sin límite (Máxima velocidad)", "No limit (Maximum speed)"},
    {"ajustes_mantenimiento_card", "Herramientas de Mantenimiento y Diagnóstico", "Maintenance & Diagnostic Tools"},
    {"ajustes_btn_purgar_cache", "Purgar Caché Local", "Purge Local Cache"},
    {"ajustes_btn_abrir_logs", "Abrir Registro de Diagnóstico", "Open Diagnostic Log"},
    {"ajustes_acerca_card", "Acerca de VelmoLark Enterprise", "About VelmoLark Enterprise"},
    // The build's version fills {version}: About and the update dialog show one number.
    {"ajustes_version_texto", "VelmoLark Enterprise v{version} · Canal Estable",
     "VelmoLark Enterprise v{version} · Stable Channel"},
    {"toast_idioma_cambiado", "Idioma cambiado a Español.", "Language switched to English."},
    {"toast_cache_limpia", "Caché de sincronización purgada correctamente.", "Local synchronization cache purged successfully."},
    {"tab_inicio_titulo", "Carpetas Sincronizadas", "Synchronized Folders"},
    {"tab_inicio_desc", "Las carpetas a continuación están monitoreadas en tiempo real. Puedes arrastrar y soltar carpetas aquí.", "The folders below are monitored in real time. You can drag and drop folders here."},
    {"btn_ver_en_drive", "Ver en Google Drive", "View in Google Drive"},
    {"btn_add_carpeta", "Añadir carpeta", "Add folder"},
    {"btn_sincronizar_ahora", "Sincronizar Ahora (Forzar)", "Sync Now (Force)"},
    {"btn_pausar", "Pausar", "Pause"},
    {"btn_detener", "Detener", "Stop"},
    {"banner_conexion_desc", "Para sincronizar tus carpetas con la nube, necesitas conectar tu cuenta de Google Drive.", "To sync your folders with the cloud, you need to connect your Google Drive account."},
    {"banner_conexion_btn", "Iniciar Sesión con Google", "Sign In with Google"},
    {"msg_no_carpetas", "No hay carpetas conectadas todavía.\nHaz clic en 'Añadir carpeta' o arrastra una carpeta aquí directamente.", "No folders connected yet.\nClick 'Add folder' or drag and drop a folder here directly."},
    {"card_local", "Local", "Local"},
    {"card_ultima_ejecucion", "Última sincronización", "Last sync"},
    {"card_destino_drive", "Destino en Drive", "Drive Destination"},
    {"btn_elegir_drive", "Elegir carpeta en Drive...", "Choose folder in Drive..."},
    {"btn_quitar", "Quitar", "Remove"},
    {"dialogo_seleccionar_carpeta_local", "Seleccionar Carpeta para Sincronizar", "Select Folder to Synchronize"},
    {"error_sin_cuenta", "Conecta tu cuenta de Google Drive para continuar.", "Connect your Google Drive account to proceed."},
    {"tab_automatizacion_titulo", "Automatización y Respaldo", "Automation & Backup"},
    {"tab_automatizacion_desc", "El monitoreo en tiempo real sincroniza cambios al instante. La automatización periódica fuerza una reconciliación completa para mayor seguridad.", "Real-time monitoring synchronizes changes instantly. Periodic automation forces a full reconciliation for maximum safety."},
    {"check_activar_auto", "Activar revisiones periódicas completas", "Enable complete periodic checks"},
    {"lbl_frecuencia_escaneo", "Frecuencia del escaneo:", "Scan frequency:"},
    {"lbl_estado_programacion", "Estado", "Status"},
    {"lbl_prog_pausa", "Programación en pausa", "Schedule paused"},
    {"lbl_prog_bloqueado", "Bloqueado (Requiere cuenta de Google conectada)", "Locked (Requires linked Google account)"},
    {"badge_vigilancia_activa", "Vigilancia Activa", "Active Shield"},
    {"badge_en_pausa", "En Pausa (Sin cuenta)", "Paused (No account)"},
#ifdef _WIN32
    {"card_watchdog_titulo", "Escudo en Tiempo Real (Motor WinAPI Watchdog)", "Real-Time Shield (Native WinAPI Watchdog Engine)"},
#else
    // Names the facility that really watches the folders here.
    {"card_watchdog_titulo", "Escudo en Tiempo Real (Motor inotify de Linux)", "Real-Time Shield (Native Linux inotify Engine)"},
#endif
    {"card_estrategia_titulo", "Estrategia Híbrida de Sincronización", "Hybrid Synchronization Strategy"},
    {"card_estrategia_desc", "La combinación entre el Monitor en Tiempo Real y la Reconciliación Periódica asegura que ningún archivo quede desactualizado, recuperando automáticamente modificaciones que hayan ocurrido mientras el equipo estaba apagado o sin conexión a Internet.", "The combination of Real-Time Monitoring and Periodic Reconciliation ensures no file is left outdated, automatically catching up changes that occurred while the computer was off or offline."},
    {"msg_idioma_cambiado", "Idioma de la interfaz actualizado.", "Interface language updated."},
    {"toast_cache_purgada", "Caché de sincronización local purgada con éxito.", "Local synchronization cache purged successfully."},
};
// clang-format on

const char* const IDIOMAS[] = {"es", "en"};
// Position of "es" in IDIOMAS and of the Spanish table in tablas; reordering either one means
// changing this value with them.
constexpr int ESPANOL = 0;

// Index of a language code, or -1 for an unknown one. The comparison is exact: "en" gives 1, while
// "EN" and "en_US" give -1. Callers have to test for -1 before using the result as an index.
int indice_idioma(const std::string& idioma) {
    // The bound is the length of IDIOMAS. A third language also needs another table in tabla(),
    // another emplace in agregar and another text in each row.
    for (int i = 0; i < 2; ++i) {
        if (idioma == IDIOMAS[i]) {
            return i;
        }
    }
    return -1;
}

using Tabla = std::unordered_map<std::string, QString>;

// Built on first use; a function-local static is initialised exactly once even
// if two threads race to it.
const Tabla& tabla(int idioma) {
    // The lambda runs once, on the first lookup, and its result is const. Later lookups can
    // therefore read the tables from several threads without a lock.
    static const std::vector<Tabla> tablas = [] {
        std::vector<Tabla> t(2);
        // emplace leaves an existing key alone, so the first row with a key wins. CATALOGO is
        // added first, and a row of a later catalogue with the same key would be ignored in both
        // languages.
        auto agregar = [&t](const Entrada& e) {
            // Positions 0 and 1 must follow the order of IDIOMAS, or "es" would show the English
            // texts. Both tables get the key from the same row, so they hold the same set of keys.
            t[0].emplace(e.clave, QString::fromUtf8(e.es));
            t[1].emplace(e.clave, QString::fromUtf8(e.en));
        };
        for (const Entrada& e : CATALOGO) {
            agregar(e);
        }
        for (const Entrada& e : catalogo_linea_ordenes()) {
            agregar(e);
        }
        for (const Entrada& e : catalogo_ventana()) {
            agregar(e);
        }
        for (const Entrada& e : catalogo_registro()) {
            agregar(e);
        }
        return t;
    }();
    // The index is not checked here. It comes from indice_idioma after a test for -1, from
    // ESPANOL, or from idioma_actual_, which holds only 0 or 1.
    return tablas[idioma];
}

// Gives a pointer into the static table, or nullptr for an unknown key. The pointer stays valid
// after the call because the tables do not change once built, so the text is copied only when a
// caller needs its own.
const QString* buscar(int idioma, const std::string& clave) {
    const Tabla& t = tabla(idioma);
    auto it = t.find(clave);
    return it == t.end() ? nullptr : &it->second;
}

// The interface starts in Spanish: the manager exists from load time, before
// any caller could create it with another language.
[[maybe_unused]] GestorI18n& gestor_al_cargar = GestorI18n::obtener_instancia();

}  // namespace

// The starting language counts only on the call that creates the instance; later calls return the
// same object and ignore the argument. To change the language afterwards, use establecer_idioma.
GestorI18n& GestorI18n::obtener_instancia(const std::string& idioma_inicial) {
    static GestorI18n instancia(idioma_inicial);
    return instancia;
}

// An unknown code falls back to Spanish here instead of being reported: "fr" gives -1 and so index
// 0. This also runs while the program loads, so it may rely only on data that needs no run-time
// initialisation, as IDIOMAS does.
GestorI18n::GestorI18n(const std::string& idioma_inicial)
    : idioma_actual_(indice_idioma(idioma_inicial) < 0 ? ESPANOL : indice_idioma(idioma_inicial)) {}

bool GestorI18n::establecer_idioma(const std::string& idioma) {
    const int indice = indice_idioma(idioma);
    // An unknown code leaves the current language as it was, and the index stored below is always
    // one that IDIOMAS and the tables have.
    if (indice < 0) {
        return false;
    }
    // Atomic, so one thread can switch the language while others translate. Texts handed out
    // earlier are separate QString values and keep the old language until they are asked for
    // again.
    idioma_actual_.store(indice);
    return true;
}

std::string GestorI18n::idioma_actual() const {
    return IDIOMAS[idioma_actual_.load()];
}

// Tries the current language, then Spanish, then shows the key itself, so a mistyped key such as
// "btn_acептar" appears on screen as written instead of as an empty label.
QString GestorI18n::t(const std::string& clave, const ArgumentosI18n& argumentos) const {
    const QString* texto = buscar(idioma_actual_.load(), clave);
    if (texto == nullptr) {
        texto = buscar(ESPANOL, clave);
    }
    const QString base = texto != nullptr ? *texto : QString::fromStdString(clave);
    // Without arguments the text is returned untouched, so its braces are not processed:
    // "prog_proxima" keeps its visible {tiempo}, and a doubled brace stays doubled.
    if (argumentos.empty()) {
        return base;
    }
    // A template with unbalanced braces or a marker without a value is shown whole and unfilled,
    // since a half-filled text could mislead more than one with its markers in sight.
    return sustituir_marcadores(base, argumentos).value_or(base);
}

// Replaces each {name} with the argument of that name and turns doubled braces into single ones,
// in one pass from left to right. With x = 5, "{{{x}}}" becomes "{5}": the first pair gives "{",
// the marker gives "5" and the last pair gives "}". An error drops what was built so far and
// returns nullopt. Arguments that no marker names are ignored.
std::optional<QString> sustituir_marcadores(const QString& plantilla,
                                            const ArgumentosI18n& argumentos) {
    QString salida;
    // Only a first guess at the size; the string still grows when the values are longer than their
    // markers.
    salida.reserve(plantilla.size());
    const int n = plantilla.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = plantilla[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < n && plantilla[i + 1] == QLatin1Char('}')) {
                salida += c;
                // Skips the second brace of the pair, which would otherwise be read as a lone one
                // on the next turn.
                ++i;
                continue;
            }
            return std::nullopt;  // a lone closing brace
        }
        if (c != QLatin1Char('{')) {
            salida += c;
            continue;
        }
        // Has to be tested before looking for a closing brace: "{{x}}" would otherwise be taken as
        // a marker named "{x" and rejected.
        if (i + 1 < n && plantilla[i + 1] == QLatin1Char('{')) {
            salida += c;
            ++i;
            continue;
        }
        // The nearest closing brace ends the name, so a marker cannot hold an escaped brace. A
        // negative result means the marker is never closed, as in "{usado".
        const int cierre = plantilla.indexOf(QLatin1Char('}'), i + 1);
        if (cierre < 0) {
            return std::nullopt;
        }
        // For "Storage: {usado} of" the braces are at 9 and 15, so this takes 5 characters from
        // position 10: "usado".
        const QString nombre = plantilla.mid(i + 1, cierre - i - 1);
        // An opening brace inside the name means an earlier marker was left open: "{a {b}" would
        // give the name "a {b".
        if (nombre.contains(QLatin1Char('{'))) {
            return std::nullopt;
        }
        // Argument names are std::string, so the marker's name is converted once, before the loop,
        // and compared as UTF-8 bytes. Case and spaces count: "{ usado }" does not match "usado".
        const std::string nombre_utf8 = nombre.toStdString();
        const ArgumentoI18n* valor = nullptr;
        // With two arguments of the same name the first one is used. A linear search is enough for
        // the few values a text takes.
        for (const ArgumentoI18n& a : argumentos) {
            if (a.nombre == nombre_utf8) {
                valor = &a;
                break;
            }
        }
        if (valor == nullptr) {
            return std::nullopt;  // "{}" lands here too: there are no positional values
        }
        // The value goes straight to the output and is not scanned again, so a file name
        // containing "{" or "}" is inserted as it is and cannot break the template.
        salida += valor->valor;
        // Lands on the closing brace; the loop's own increment then moves past it.
        i = cierre;
    }
    return salida;
}

// Uses the language in force at the moment of the call, so two calls around a language switch can
// return different languages.
QString _t(const std::string& clave, const ArgumentosI18n& argumentos) {
    return GestorI18n::obtener_instancia().t(clave, argumentos);
}

// The same lookup for code that works with std::string; toStdString gives UTF-8, so accented
// letters take more than one byte and size() is not the number of characters.
std::string traducir(const std::string& clave, const ArgumentosI18n& argumentos) {
    return _t(clave, argumentos).toStdString();
}

// Returns false and keeps the current language when the code is not in IDIOMAS. It changes only
// what later lookups return; labels already on screen have to be filled again by their owners.
bool establecer_idioma_global(const std::string& idioma) {
    return GestorI18n::obtener_instancia().establecer_idioma(idioma);
}

std::string obtener_idioma_global() {
    return GestorI18n::obtener_instancia().idioma_actual();
}

// The codes in index order, "es" then "en", each of them accepted by establecer_idioma.
std::vector<std::string> idiomas_catalogo() {
    return {std::begin(IDIOMAS), std::end(IDIOMAS)};
}

// The keys of CATALOGO in the order of its rows. The language decides only between this list and
// an empty one, since a row holds both texts and the keys are the same for "es" and "en".
std::vector<std::string> claves_catalogo(const std::string& idioma) {
    std::vector<std::string> claves;
    if (indice_idioma(idioma) < 0) {
        return claves;
    }
    for (const Entrada& e : CATALOGO) {
        claves.emplace_back(e.clave);
    }
    return claves;
}

// Looks the key up in the language asked for, whatever the current one is. Unlike GestorI18n::t it
// does not fall back to Spanish or to the key, and it leaves the markers in place, so a caller can
// tell a missing text from a present one. An unknown language and an unknown key both give
// nullopt.
std::optional<QString> texto_catalogo(const std::string& idioma, const std::string& clave) {
    const int indice = indice_idioma(idioma);
    if (indice < 0) {
        return std::nullopt;
    }
    const QString* texto = buscar(indice, clave);
    return texto != nullptr ? std::optional<QString>(*texto) : std::nullopt;
}
