/*
 * Supplies the command-line program's texts in Spanish and English and picks between the two
 * languages from the process environment. The texts live in one table, built the first time it is
 * asked for and handed out read-only; the lookup functions in `utils/i18n.h` search it by key and
 * fill the placeholders. The language choice is independent of the table: it reads environment
 * variables on each call, keeps no state and only returns a code, so it changes nothing until a
 * caller passes that code to `GestorI18n::obtener_instancia` or `establecer_idioma`. Neither
 * function needs the other to have run first.
 */
#include "utils/i18n_linea_ordenes.h"

#include <cstdlib>
#include <string>

#include "utils/i18n.h"

// clang-format off
const std::vector<EntradaCatalogo>& catalogo_linea_ordenes() {
    // Each entry is a key, its Spanish text and its English text, in that order. Adjacent literals
    // join with nothing between them, so help lines carry their own "\n", and the comma after the
    // last Spanish line is what keeps the two languages apart. Placeholder names stay
    // untranslated: a caller passes one argument list for both languages, so "Full scan every
    // {minutos} min." must keep `{minutos}`, or the English text comes back unfilled. A literal
    // brace in a text used with arguments has to be doubled. Limits quoted in the texts, such as 1
    // to 10 workers, are prose; nothing here enforces them.
    static const std::vector<EntradaCatalogo> catalogo = {
    {"ayuda_general",
     "Uso: velmolark-cli <orden> [opciones]\n"
     "\n"
     "Órdenes:\n"
     "  sync                      una sincronización sin ventana\n"
     "  watch                     sincroniza en tiempo real sin ventana hasta SIGINT o SIGTERM\n"
     "  folders list              las carpetas sincronizadas\n"
     "  folders add CARPETA       añade una carpeta [--drive \"A/B/C\"]\n"
     "  folders remove CARPETA    quita una carpeta y olvida su caché\n"
     "  settings                  muestra los ajustes\n"
     "  settings set CLAVE VALOR  cambia un ajuste\n"
     "  settings reset CLAVE|all  vuelve a los valores iniciales\n"
     "  login                     inicia sesión en Google [--credentials ARCHIVO]\n"
     "                            [--no-browser] [--port N]\n"
     "  logout                    olvida la credencial de Google\n"
     "  status [--json]           estado de la cuenta y de las carpetas\n"
     "  history [--json]          las últimas ejecuciones y su resultado\n"
     "  explain RUTA              por qué un archivo se subiría o no\n"
     "\n"
     "Opciones de cada orden (también delante de la orden):\n"
     "  --data-dir DIR  directorio de datos (por defecto VELMOLARK_DATA_DIR o la\n"
     "                  carpeta del usuario)\n"
     "  --help          muestra la ayuda de la orden\n"
     "\n"
     "Registro de sync y watch: -q/--quiet (solo errores y resumen), -v/--verbose\n"
     "(una línea por elemento escrito en Drive), --log-file ARCHIVO.\n"
     "\n"
     "Antes del primer login hace falta un cliente OAuth de Google propio (tipo\n"
     "\"App de escritorio\"): man velmolark-cli, sección GOOGLE CLIENT.\n"
     "\n"
     "Opciones generales:\n"
     "  --help     muestra esta ayuda\n"
     "  --version  muestra la versión\n"
     "\n"
     "Estado de salida:\n"
     "  0   hecho\n"
     "  1   falló o no pudo empezar (también cuando otro proceso usa el directorio de datos)\n"
     "  2   terminó, pero algunos elementos fallaron\n"
     "  64  la línea de órdenes no es válida\n"
     "\n"
     "Idioma: el configurado (settings set language es|en); si no, el del sistema\n"
     "(LC_ALL, LC_MESSAGES, LANG).\n",
     "Usage: velmolark-cli <command> [options]\n"
     "\n"
     "Commands:\n"
     "  sync                      one sync run without a window\n"
     "  watch                     real-time sync without a window until SIGINT or SIGTERM\n"
     "  folders list              the sync folders\n"
     "  folders add FOLDER        adds a folder [--drive \"A/B/C\"]\n"
     "  folders remove FOLDER     removes a folder and forgets its cache\n"
     "  settings                  shows the settings\n"
     "  settings set KEY VALUE    changes a setting\n"
     "  settings reset KEY|all    puts settings back to their initial values\n"
     "  login                     signs in to Google [--credentials FILE]\n"
     "                            [--no-browser] [--port N]\n"
     "  logout                    forgets the Google credential\n"
     "  status [--json]           account and folder state\n"
     "  history [--json]          the latest runs and their outcome\n"
     "  explain PATH              why a file would or would not be uploaded\n"
     "\n"
     "Options of every command (also before the command):\n"
     "  --data-dir DIR  data directory (default: VELMOLARK_DATA_DIR or the\n"
     "                  per-user folder)\n"
     "  --help          shows the command's help\n"
     "\n"
     "Logs of sync and watch: -q/--quiet (errors and summary only), -v/--verbose\n"
     "(one line per item written to Drive), --log-file FILE.\n"
     "\n"
     "Before the first login you need your own Google OAuth client (type\n"
     "\"Desktop app\"): man velmolark-cli, section GOOGLE CLIENT.\n"
     "\n"
     "General options:\n"
     "  --help     shows this help\n"
     "  --version  shows the version\n"
     "\n"
     "Exit status:\n"
     "  0   done\n"
     "  1   failed or could not start (also when another process uses the data directory)\n"
     "  2   finished, but some items failed\n"
     "  64  the command line is not valid\n"
     "\n"
     "Language: the configured one (settings set language es|en), else the system's\n"
     "(LC_ALL, LC_MESSAGES, LANG).\n"},
    {"ayuda_folders",
     "Uso: velmolark-cli folders list [--data-dir DIR]\n"
     "     velmolark-cli folders add CARPETA [--drive \"A/B/C\"] [--data-dir DIR]\n"
     "     velmolark-cli folders remove CARPETA [--data-dir DIR]\n"
     "\n"
     "  --drive RUTA  carpeta de destino en \"Mi unidad\", con sus niveles separados por \"/\";\n"
     "                las que falten se crean. Por defecto, una carpeta con el nombre de la\n"
     "                local en la raíz de \"Mi unidad\".\n"
     "\n"
     "No se admiten la raíz del sistema, la carpeta personal completa ni carpetas dentro\n"
     "de otra sincronizada o que la contengan. Quitar una carpeta olvida su caché.\n",
     "Usage: velmolark-cli folders list [--data-dir DIR]\n"
     "       velmolark-cli folders add FOLDER [--drive \"A/B/C\"] [--data-dir DIR]\n"
     "       velmolark-cli folders remove FOLDER [--data-dir DIR]\n"
     "\n"
     "  --drive PATH  destination folder in \"My Drive\", its levels separated by \"/\";\n"
     "                missing ones are created. Default: a folder named like the local one\n"
     "                at the root of \"My Drive\".\n"
     "\n"
     "The file-system root, the whole home folder and folders inside or around a synced\n"
     "one are refused. Removing a folder forgets its cache.\n"},
    {"ayuda_settings",
     "Uso: velmolark-cli settings [--data-dir DIR]\n"
     "     velmolark-cli settings set CLAVE VALOR [--data-dir DIR]\n"
     "     velmolark-cli settings reset CLAVE|all [--data-dir DIR]\n"
     "\n"
     "reset vuelve a poner el valor de una instalación nueva (language: el idioma del\n"
     "sistema); all, todos los ajustes de esta lista. Las carpetas no cambian.\n"
     "\n"
     "Claves:\n"
     "  exclusions     patrones excluidos, separados por comas\n"
     "  mirror         modo espejo: on | off\n"
     "  workers        transferencias en paralelo: 1 a 10\n"
     "  language       idioma: es | en\n"
     "  notifications  avisos de la ventana: on | off\n"
     "  schedule       escaneo completo periódico: on | off\n"
     "  interval       minutos entre escaneos: 5, 15, 30, 60, 120, 360, 720, 1440\n"
     "  upload-limit   bytes por segundo de cada ejecución: 512K, 4M, 800000 u off\n"
     "  trash-limit    elementos que una ejecución en modo espejo puede mover a la papelera\n"
     "                 en cada carpeta antes de retenerlos: un número u off (100 por defecto)\n",
     "Usage: velmolark-cli settings [--data-dir DIR]\n"
     "       velmolark-cli settings set KEY VALUE [--data-dir DIR]\n"
     "       velmolark-cli settings reset KEY|all [--data-dir DIR]\n"
     "\n"
     "reset puts back the value of a new installation (language: the system's\n"
     "language); all, every setting of this list. The folders do not change.\n"
     "\n"
     "Keys:\n"
     "  exclusions     excluded patterns, separated by commas\n"
     "  mirror         mirror mode: on | off\n"
     "  workers        parallel transfers: 1 to 10\n"
     "  language       language: es | en\n"
     "  notifications  the window's notices: on | off\n"
     "  schedule       periodic full scan: on | off\n"
     "  interval       minutes between scans: 5, 15, 30, 60, 120, 360, 720, 1440\n"
     "  upload-limit   bytes per second of each run: 512K, 4M, 800000 or off\n"
     "  trash-limit    items one mirror-mode run may move to the trash in each folder\n"
     "                 before it keeps them back: a number or off (100 by default)\n"},
    {"ayuda_watch",
     "Uso: velmolark-cli watch [--data-dir DIR] [--interval MIN] [--debounce-ms MS]\n"
     "                         [-q | -v] [--log-file ARCHIVO]\n"
     "\n"
     "Sincroniza en tiempo real sin ventana: vigila las carpetas, sube los cambios tras\n"
     "un momento de calma, hace un escaneo completo al empezar y repite el escaneo completo\n"
     "según la programación. Recoge los cambios de la configuración sin reiniciar.\n"
     "Termina con SIGINT o SIGTERM, guardando la caché.\n"
     "\n"
     "  --interval MIN     minutos entre escaneos completos (0: ninguno); por defecto los de\n"
     "                     la configuración (settings set schedule on, settings set interval)\n"
     "  --debounce-ms MS   calma que espera antes de sincronizar los cambios (1500)\n"
     "  -q, --quiet        solo errores y el final de cada ejecución\n"
     "  -v, --verbose      también las líneas del motor por elemento\n"
     "  --log-file ARCHIVO añade cada línea, con fecha y zona, a ARCHIVO\n"
     "\n"
     "Cada elemento escrito en Drive deja una línea: created, uploaded, updated o\n"
     "trashed, y su ruta.\n"
     "\n"
     "Como servicio del usuario: systemctl --user enable --now velmolark-watch\n",
     "Usage: velmolark-cli watch [--data-dir DIR] [--interval MIN] [--debounce-ms MS]\n"
     "                           [-q | -v] [--log-file FILE]\n"
     "\n"
     "Real-time sync without a window: watches the folders, uploads changes once they\n"
     "have been quiet for a moment, runs a full scan at start and repeats it on the\n"
     "schedule. Picks up configuration changes without a restart. Ends on SIGINT or\n"
     "SIGTERM, saving the cache.\n"
     "\n"
     "  --interval MIN     minutes between full scans (0: none); default from the\n"
     "                     configuration (settings set schedule on, settings set interval)\n"
     "  --debounce-ms MS   quiet time before changes are synced (1500)\n"
     "  -q, --quiet        only errors and the end of each run\n"
     "  -v, --verbose      also the engine's per-item lines\n"
     "  --log-file FILE    appends every line, with date and zone, to FILE\n"
     "\n"
     "Every item written to Drive leaves one line: created, uploaded, updated or\n"
     "trashed, and its path.\n"
     "\n"
     "As a user service: systemctl --user enable --now velmolark-watch\n"},
    {"watch_inicio", "[Watch] Vigilando el directorio de datos {directorio}.", "[Watch] Watching the data directory {directorio}."},
    {"watch_escaneo_programado", "[Programación] Ejecutando escaneo periódico programado...", "[Schedule] Running the scheduled periodic scan..."},
    {"watch_programado", "[Programación] Escaneo completo cada {minutos} min.", "[Schedule] Full scan every {minutos} min."},
    {"watch_config_ilegible", "[Config] No se puede leer {ruta}; se mantiene la configuración anterior.", "[Config] Cannot read {ruta}; the previous configuration stays in force."},
    {"watch_config_recargada", "[Config] Configuración recargada.", "[Config] Configuration reloaded."},
    {"watch_sin_carpetas", "[Watchdog] No hay carpetas que vigilar; añade una con: velmolark-cli folders add CARPETA", "[Watchdog] No folders to watch; add one with: velmolark-cli folders add FOLDER"},
    {"watch_vigilando", "[Watchdog] Monitoreo en tiempo real activado ({cantidad} carpetas).", "[Watchdog] Real-time monitoring active ({cantidad} folders)."},
    {"watch_ejecucion_terminada", "[Sync] Ejecución terminada: {procesados} elementos procesados, {fallos} con error.", "[Sync] Run finished: {procesados} items processed, {fallos} failed."},
    {"watch_deteniendo", "[Watch] Señal recibida: deteniendo...", "[Watch] Signal received: stopping..."},
    {"watch_salida_forzada", "[Watch] La ejecución no se detuvo a tiempo; se guarda la caché y se sale.", "[Watch] The run did not stop in time; saving the cache and leaving."},
    {"watch_fin", "[Watch] Fin.", "[Watch] Done."},
    {"watch_intervalo_no_valido", "--interval necesita un número de minutos (0 o más)", "--interval needs a number of minutes (0 or more)"},
    {"watch_espera_no_valida", "--debounce-ms necesita un número de milisegundos", "--debounce-ms needs a number of milliseconds"},
    {"ayuda_status",
     "Uso: velmolark-cli status [--json] [--data-dir DIR]\n"
     "\n"
     "  --json          la cuenta, las carpetas con su último resultado, los ajustes y el\n"
     "                  proceso que usa el directorio de datos, como un objeto JSON con\n"
     "                  claves y valores en inglés (esquema: man velmolark-cli)\n"
     "  --data-dir DIR  directorio de datos (por defecto VELMOLARK_DATA_DIR o la\n"
     "                  carpeta del usuario)\n"
     "\n"
     "Estado de salida: 0 con una cuenta conectada, 1 sin ella, 64 uso no válido.\n",
     "Usage: velmolark-cli status [--json] [--data-dir DIR]\n"
     "\n"
     "  --json          the account, the folders with their last result, the settings and\n"
     "                  the process using the data directory, as one JSON object with\n"
     "                  English keys and values (schema: man velmolark-cli)\n"
     "  --data-dir DIR  data directory (default: VELMOLARK_DATA_DIR or the\n"
     "                  per-user folder)\n"
     "\n"
     "Exit status: 0 with a connected account, 1 without one, 64 invalid usage.\n"},
    {"ayuda_login",
     "Uso: velmolark-cli login [--credentials ARCHIVO] [--no-browser] [--port N]\n"
     "                         [--data-dir DIR]\n"
     "\n"
     "  --credentials ARCHIVO  el cliente OAuth propio, un JSON descargado de la consola\n"
     "                         de Google (tipo \"App de escritorio\"); se comprueba y se\n"
     "                         guarda protegido en el directorio de datos\n"
     "  --no-browser           sin servidor local: abre la dirección en cualquier equipo y\n"
     "                         pega aquí la dirección http://127.0.0.1:... a la que vuelve\n"
     "                         el navegador (no cargará)\n"
     "  --port N               escucha la vuelta del navegador en el puerto N (para un\n"
     "                         túnel: ssh -L N:localhost:N este-equipo)\n"
     "  --data-dir DIR         directorio de datos (por defecto VELMOLARK_DATA_DIR o la\n"
     "                         carpeta del usuario)\n"
     "\n"
     "La espera del navegador dura como mucho 5 minutos.\n",
     "Usage: velmolark-cli login [--credentials FILE] [--no-browser] [--port N]\n"
     "                           [--data-dir DIR]\n"
     "\n"
     "  --credentials FILE  your own OAuth client, the JSON downloaded from Google's\n"
     "                      console (type \"Desktop app\"); it is checked and stored\n"
     "                      protected in the data directory\n"
     "  --no-browser        no local listener: open the address on any machine and\n"
     "                      paste here the http://127.0.0.1:... address the browser is\n"
     "                      sent back to (it will not load)\n"
     "  --port N            listens for the browser's return on port N (for a tunnel:\n"
     "                      ssh -L N:localhost:N this-machine)\n"
     "  --data-dir DIR      data directory (default: VELMOLARK_DATA_DIR or the\n"
     "                      per-user folder)\n"
     "\n"
     "The wait for the browser lasts at most 5 minutes.\n"},
    {"ayuda_logout",
     "Uso: velmolark-cli logout [--data-dir DIR]\n"
     "\n"
     "Olvida la credencial de Google de este directorio de datos. Las carpetas, los\n"
     "ajustes, las cachés y el cliente OAuth propio se conservan.\n",
     "Usage: velmolark-cli logout [--data-dir DIR]\n"
     "\n"
     "Forgets this data directory's Google credential. Folders, settings, caches and\n"
     "your own OAuth client are kept.\n"},
    {"login_abrir_direccion", "[Auth] Abre esta dirección en un navegador para autorizar la cuenta: {url}", "[Auth] Open this address in a browser to authorize the account: {url}"},
    {"login_no_completado", "No se completó la autorización de la cuenta de Google.", "The Google account authorization was not completed."},
    {"login_hecho", "[Auth] Sesión iniciada; credencial guardada en {ruta}", "[Auth] Signed in; credential stored in {ruta}"},
    {"cuenta_linea", "Cuenta: {nombre} <{correo}>", "Account: {nombre} <{correo}>"},
    {"cuenta_almacenamiento", "Almacenamiento: {usado} de {limite}", "Storage: {usado} of {limite}"},
    {"cuenta_ilimitado", "ilimitado", "unlimited"},
    {"status_sin_sesion", "Google Drive: sin sesión en {directorio} (velmolark-cli login --data-dir \"{directorio}\" para iniciarla)", "Google Drive: no account signed in for {directorio} (sign in with: velmolark-cli login --data-dir \"{directorio}\")"},
    {"status_credencial", "Google Drive: credencial guardada en {ruta}", "Google Drive: credential stored in {ruta}"},
    {"status_perfil_no_disponible", "Perfil: no disponible", "Profile: not available"},
    {"ayuda_sync",
     "Uso: velmolark-cli sync [--data-dir DIR] [--mirror] [--workers N] [--paths RUTA...]\n"
     "                        [-q | -v] [--log-file ARCHIVO]\n"
     "\n"
     "  --data-dir DIR  directorio de datos (por defecto VELMOLARK_DATA_DIR o la\n"
     "                  carpeta del usuario)\n"
     "  --mirror        modo espejo: mueve a la papelera lo que ya no existe\n"
     "  --workers N     transferencias en paralelo (1 a 10)\n"
     "  --paths RUTA... sincroniza solo esas rutas (una carpeta, con todo su contenido)\n"
     "  --bwlimit VEL   límite de velocidad de subida para toda la ejecución (512K, 4M,\n"
     "                  off); por defecto el de la configuración\n"
     "  --max-delete N  en modo espejo, mueve a la papelera como mucho N elementos por\n"
     "                  carpeta sincronizada (100 por defecto; all: sin límite); por\n"
     "                  encima, o si la carpeta local está vacía, no mueve ninguno\n"
     "  -q, --quiet     solo errores y el resumen final\n"
     "  -v, --verbose   una línea por elemento escrito en Drive (created, uploaded,\n"
     "                  updated, trashed) con su ruta\n"
     "  --log-file ARCHIVO  añade las líneas, con fecha y zona, a ARCHIVO\n"
     "  --dry-run       planifica como una sincronización (con los listados de Drive) e\n"
     "                  imprime lo que haría y por qué, sin escribir nada en Drive ni en\n"
     "                  la caché\n"
     "\n"
     "Estado de salida:\n"
     "  0  todo quedó sincronizado\n"
     "  2  la sincronización terminó, pero algunos elementos fallaron (se listan\n"
     "     al final) o se conservaron en Drive por el límite de --max-delete\n"
     "  1  la sincronización falló, se detuvo o no pudo empezar (también cuando otro\n"
     "     proceso usa el directorio de datos)\n"
     "  64 la línea de órdenes no es válida\n",
     "Usage: velmolark-cli sync [--data-dir DIR] [--mirror] [--workers N] [--paths PATH...]\n"
     "                          [-q | -v] [--log-file FILE]\n"
     "\n"
     "  --data-dir DIR  data directory (default: VELMOLARK_DATA_DIR or the\n"
     "                  per-user folder)\n"
     "  --mirror        mirror mode: moves to the trash what no longer exists\n"
     "  --workers N     parallel transfers (1 to 10)\n"
     "  --paths PATH... syncs only those paths (a folder with all its contents)\n"
     "  --bwlimit SPEED upload speed limit for the whole run (512K, 4M, off); by\n"
     "                  default the configuration's\n"
     "  --max-delete N  in mirror mode, moves at most N items per sync folder to the\n"
     "                  trash (100 by default; all: no limit); above that, or when the\n"
     "                  local folder is empty, it moves none\n"
     "  -q, --quiet     only errors and the closing summary\n"
     "  -v, --verbose   one line per item written to Drive (created, uploaded,\n"
     "                  updated, trashed) with its path\n"
     "  --log-file FILE appends the lines, with date and zone, to FILE\n"
     "  --dry-run       plans as a sync does (Drive's listings included) and prints what\n"
     "                  it would do and why, writing nothing to Drive or to the cache\n"
     "\n"
     "Exit status:\n"
     "  0  everything was synced\n"
     "  2  the sync finished, but some items failed (listed at the end) or were\n"
     "     kept in Drive by the --max-delete limit\n"
     "  1  the sync failed, was stopped or could not start (also when another\n"
     "     process uses the data directory)\n"
     "  64 the command line is not valid\n"},
    {"sync_config_es_directorio", "es un directorio, no un archivo", "it is a directory, not a file"},
    {"sync_config_error_lectura", "error de lectura", "read error"},
    {"sync_config_no_json", "no es JSON válido ({detalle})", "it is not valid JSON ({detalle})"},
    {"sync_config_ilegible", "No se puede leer la configuración {ruta}: {error}", "Cannot read the configuration {ruta}: {error}"},
    {"sync_resumen", "Resumen: {procesados} elementos procesados, {fallos} elementos con error.", "Summary: {procesados} items processed, {fallos} failed items."},
    {"sync_workers_no_valido", "--workers necesita un número de 1 a 10", "--workers needs a number from 1 to 10"},
    {"sync_paths_vacio", "--paths necesita al menos una ruta", "--paths needs at least one path"},
    {"cli_resultados_no_guardados", "No se pudo guardar el resultado de la ejecución en {directorio} (¿disco lleno?); «folders list» mostrará el anterior.", "The run's result could not be saved in {directorio} (disk full?); \"folders list\" will show the previous one."},
    {"sync_no_renovada", "No se pudo renovar la sesión de Google (sin conexión o error del servidor); la credencial guardada se conserva. Vuelve a intentarlo más tarde.", "The Google session could not be renewed (offline or a server error); the stored credential is kept. Try again later."},
    {"cli_orden_desconocida", "Orden desconocida: {orden}", "Unknown command: {orden}"},
    {"cli_opcion_sin_valor", "{opcion} necesita un valor", "{opcion} needs a value"},
    {"cli_opcion_desconocida", "opción desconocida: {opcion}", "unknown option: {opcion}"},
    {"cli_argumento_sobrante", "argumento de más: {argumento}", "unexpected argument: {argumento}"},
    {"cli_sin_cuenta", "No hay una cuenta de Google conectada en {directorio}. Inicia sesión con: velmolark-cli login --data-dir \"{directorio}\"", "No Google account is connected in {directorio}. Sign in with: velmolark-cli login --data-dir \"{directorio}\""},
    {"cli_config_ilegible", "No se puede usar la configuración {ruta}: {error}. No se escribe encima.", "Cannot use the configuration {ruta}: {error}. Nothing is written over it."},
    {"cli_config_no_guardada", "No se pudo guardar {ruta}; queda como estaba.", "Could not save {ruta}; it is left as it was."},
    {"config_no_legible", "no se puede leer", "it cannot be read"},
    {"config_no_objeto", "no contiene un objeto JSON", "it does not hold a JSON object"},
    {"config_carpetas_no_lista", "'carpetas' no es una lista de carpetas", "'carpetas' is not a list of folders"},
    {"bloqueo_ocupado", "Otro proceso de VelmoLark (pid {pid}) está usando el directorio de datos {directorio}. Espera a que termine o detenlo (por ejemplo: systemctl --user stop velmolark-watch) y vuelve a intentarlo.", "Another VelmoLark process (pid {pid}) is using the data directory {directorio}. Wait for it to finish or stop it (for example: systemctl --user stop velmolark-watch) and try again."},
    {"bloqueo_ocupado_sin_pid", "Otro proceso de VelmoLark está usando el directorio de datos {directorio}. Espera a que termine y vuelve a intentarlo.", "Another VelmoLark process is using the data directory {directorio}. Wait for it to finish and try again."},
    {"bloqueo_error", "No se puede bloquear {ruta}: {error}", "Cannot lock {ruta}: {error}"},
    {"ajuste_clave_desconocida", "Clave desconocida: {clave}. Claves válidas: {validas}", "Unknown key: {clave}. Valid keys: {validas}"},
    {"ajuste_valor_no_valido", "Valor no válido para {clave}: \"{valor}\". Valores válidos: {validos}", "Invalid value for {clave}: \"{valor}\". Valid values: {validos}"},
    {"ajuste_una_linea", "una sola línea de patrones separados por comas", "a single line of patterns separated by commas"},
    {"settings_uso_set", "uso: settings set CLAVE VALOR", "usage: settings set KEY VALUE"},
    {"settings_guardado", "{clave} = {valor} (guardado)", "{clave} = {valor} (saved)"},
    {"folders_falta_accion", "falta la acción: list, add o remove", "missing action: list, add or remove"},
    {"folders_accion_desconocida", "acción desconocida: {accion} (list, add o remove)", "unknown action: {accion} (list, add or remove)"},
    {"folders_falta_carpeta", "indica una carpeta local", "give one local folder"},
    {"folders_no_es_carpeta", "{ruta} no es una carpeta existente.", "{ruta} is not an existing folder."},
    {"folders_no_listada", "{ruta} no es una carpeta sincronizada.", "{ruta} is not a sync folder."},
    {"folders_drive_vacia", "--drive necesita al menos un nombre de carpeta", "--drive needs at least one folder name"},
    {"folders_drive_sin_id", "Google Drive no devolvió la carpeta {nombre}", "Google Drive did not return the folder {nombre}"},
    {"folders_drive_fallo", "No se pudo buscar o crear la carpeta en Google Drive: {error}", "Could not look up or create the folder in Google Drive: {error}"},
    {"folders_cache_no_guardada", "No se pudo guardar la caché; la lista de carpetas no se ha cambiado.", "Could not save the cache; the folder list was not changed."},
    {"folders_lista_vacia", "No hay carpetas sincronizadas.", "No sync folders."},
    {"folders_col_drive", "Drive", "Drive"},
    {"folders_col_proveedor", "Proveedor", "Provider"},
    {"folders_col_resultado", "Último resultado", "Last result"},
    {"folders_agregada", "Carpeta conectada: {local} → {drive}", "Folder connected: {local} → {drive}"},
    {"folders_actualizada", "Destino actualizado: {local} → {drive}", "Destination updated: {local} → {drive}"},
    {"folders_sin_cambios", "La carpeta ya estaba conectada; conserva su destino: {ruta}", "The folder was already connected; it keeps its destination: {ruta}"},
    {"folders_quitada", "Carpeta quitada: {local}", "Folder removed: {local}"},
    {"resultado_ninguno", "sin ejecuciones todavía", "no run yet"},
    {"resultado_ok", "correcto", "ok"},
    {"resultado_con_fallos", "{fallos} elementos con error", "{fallos} failed items"},
    {"resultado_fallida", "falló", "failed"},
    {"resultado_detenida", "detenida", "stopped"},
    {"carpeta_raiz_sistema", "No se puede sincronizar la raíz del sistema de archivos ({ruta}). Elige una carpeta concreta.", "The file-system root ({ruta}) cannot be synchronized. Choose a specific folder."},
    {"carpeta_personal_completa", "No se puede sincronizar la carpeta personal completa ({ruta}). Elige una carpeta dentro de ella.", "The whole home folder ({ruta}) cannot be synchronized. Choose a folder inside it."},
    {"carpeta_dentro_de_otra", "La carpeta {ruta} ya está dentro de la carpeta sincronizada {otra}.", "The folder {ruta} is already inside the sync folder {otra}."},
    {"causa_drive_lleno", "Google Drive está lleno: libera espacio o amplía el almacenamiento", "Google Drive is full: free some space or get more storage"},
    {"causa_limite_diario", "Se alcanzó el límite diario de subida de Google: se reintentará mañana", "Google's daily upload limit was reached: it will be retried tomorrow"},
    {"causa_ritmo", "Google limitó la velocidad de las peticiones: se reintentará en la próxima ejecución", "Google rate-limited the requests: it will be retried on the next run"},
    {"causa_permiso", "Google Drive deniega el permiso a esta cuenta", "Google Drive denies this account permission"},
    {"causa_archivo", "No se pudo leer el archivo local (borrado, en uso o sin permiso)", "The local file could not be read (deleted, in use or no permission)"},
    {"causa_red", "Sin conexión con Google", "No connection to Google"},
    {"causa_servidor", "Error de los servidores de Google: se reintentará en la próxima ejecución", "Google's servers failed: it will be retried on the next run"},
    {"causa_disco_lleno", "El disco de este equipo está lleno: libera espacio", "This computer's disk is full: free some space"},
    {"causa_guardado_local", "No se pudo escribir en el disco de este equipo", "Could not write to this computer's disk"},
    {"causa_otra", "Google Drive rechazó la petición", "Google Drive refused the request"},
    {"motor_cambio_durante_subida", "[Cambio] {ruta} cambió mientras se subía; se sincronizará de nuevo en la próxima ejecución.", "[Changed] {ruta} changed while it was uploaded; it will be synchronised again on the next run."},
    {"motor_cache_no_guardada", "[Error] No se pudo guardar la caché de sincronización en {carpeta} ({causa}); la próxima sincronización repetirá las comprobaciones.", "[Error] Could not save the sync cache in {carpeta} ({causa}); the next sync will repeat the checks."},
    {"guardado_sin_espacio", "no queda espacio en el disco", "no space left on the disk"},
    {"motor_movido_en_drive", "[Movido en Drive] {ruta}", "[Moved in Drive] {ruta}"},
    {"motor_copiado_en_drive", "[Copiado en Drive] {ruta}", "[Copied in Drive] {ruta}"},
    {"motor_carpeta_movida", "[Directorio] Carpeta movida en Drive: {origen} → {destino}", "[Folder] Folder moved in Drive: {origen} → {destino}"},
    {"sync_max_delete_no_valido", "--max-delete necesita un número de elementos o all", "--max-delete needs a number of items or all"},
    {"sync_papelera_carpeta_vacia", "[Papelera] {carpeta} está vacía pero su copia en Drive no: no se movió nada a la papelera ({cantidad} elementos). Si es lo que quieres, repite con --max-delete all.", "[Trash] {carpeta} is empty but its Drive copy is not: nothing was moved to the trash ({cantidad} items). If that is what you want, run again with --max-delete all."},
    {"sync_papelera_sobre_limite", "[Papelera] {cantidad} elementos de {carpeta} irían a la papelera, más que el límite: no se movió ninguno. Para permitirlo: --max-delete {cantidad} (o all).", "[Trash] {cantidad} items of {carpeta} would go to the trash, more than the limit: none was moved. To allow it: --max-delete {cantidad} (or all)."},
    {"papelera_retenida_titulo", "Elementos que irían a la papelera", "Items that would go to the trash"},
    {"papelera_retenida_intro", "La sincronización en modo espejo no movió nada a la papelera de Google Drive en estas carpetas:", "The mirror-mode sync moved nothing to the Google Drive trash in these folders:"},
    {"papelera_retenida_vacia", "{carpeta} está vacía, pero su copia en Drive tiene {cantidad} elementos ({ejemplos}…). Si el disco no está conectado o la carpeta se vació por error, elige Conservar.", "{carpeta} is empty, but its Drive copy has {cantidad} items ({ejemplos}…). If the disk is not connected or the folder was emptied by mistake, choose Keep."},
    {"papelera_retenida_limite", "{carpeta}: {cantidad} elementos irían a la papelera ({ejemplos}…), más de los permitidos en una ejecución.", "{carpeta}: {cantidad} items would go to the trash ({ejemplos}…), more than one run may move."},
    {"papelera_retenida_mover", "Mover a la papelera", "Move to the trash"},
    {"papelera_retenida_conservar", "Conservar", "Keep"},
    {"sync_bwlimit_no_valido", "--bwlimit necesita una velocidad (por ejemplo 512K, 4M) u off", "--bwlimit needs a speed (for example 512K, 4M) or off"},
    {"ejecucion_sin_cuenta", "No hay una cuenta de Google conectada. Inicia sesión primero.", "No Google account is connected. Sign in first."},
    {"ejecucion_sin_carpetas", "[Configuración] No hay carpetas configuradas para sincronizar.", "[Configuration] No folders are set up to synchronise."},
    {"ejecucion_en_curso", "Ya hay una sincronización en curso.", "A sync is already running."},
    {"ejecucion_reintento_programado", "[Sync] El escaneo completo no terminó; se vuelve a intentar en {minutos} min.", "[Sync] The full scan did not finish; trying again in {minutos} min."},
    {"explain_carpeta_sincronizada", "Carpeta sincronizada: {carpeta} → Drive: {destino}", "Sync folder: {carpeta} → Drive: {destino}"},
    {"explain_fuera", "{ruta} no está dentro de ninguna carpeta sincronizada: no se sube.", "{ruta} is not inside any sync folder: it is not uploaded."},
    {"explain_no_encontrado", "{ruta} no existe o no se puede leer.", "{ruta} does not exist or cannot be read."},
    {"explain_es_carpeta", "{ruta} es una carpeta: se crea en Drive y se sube lo que contiene; pregunta por un archivo para saber más.", "{ruta} is a folder: it is created in Drive and what it holds is uploaded; ask about a file to know more."},
    {"explain_excluido_patron", "No se sube: {excluida} coincide con la exclusión «{patron}».", "Not uploaded: {excluida} matches the exclusion \"{patron}\"."},
    {"explain_excluido_siempre", "No se sube: {excluida} es un archivo temporal, de bloqueo o del propio programa, que nunca se sincroniza.", "Not uploaded: {excluida} is a temporary, lock or program file, which is never synchronised."},
    {"explain_al_dia", "No se sube: está al día (mismo tamaño, {tamano} bytes, y misma fecha de modificación que cuando se subió).", "Not uploaded: it is up to date (same size, {tamano} bytes, and same modification time as when it was uploaded)."},
    {"explain_mismo_contenido", "No se sube: su fecha cambió, pero su contenido es el mismo que se subió (MD5 {suma}).", "Not uploaded: its time changed, but its content is what was uploaded (MD5 {suma})."},
    {"explain_nuevo", "Se sube: aún no se ha subido desde aquí; la próxima ejecución lo busca en Drive y lo sube si Drive no tiene el mismo contenido.", "Uploaded: it has not been uploaded from here yet; the next run looks for it in Drive and uploads it unless Drive has the same content."},
    {"explain_cambio_tamano", "Se sube: su tamaño cambió desde que se subió ({antes} → {ahora} bytes).", "Uploaded: its size changed since it was uploaded ({antes} → {ahora} bytes)."},
    {"explain_cambio_contenido", "Se sube: su contenido cambió aunque su tamaño es el mismo (otro MD5).", "Uploaded: its content changed although its size is the same (another MD5)."},
    {"explain_sin_ruta", "falta la ruta del archivo", "the file's path is missing"},
    {"ayuda_explain",
     "Uso: velmolark-cli explain RUTA [--data-dir DIR]\n"
     "\n"
     "Dice por qué la próxima sincronización subiría o no un archivo: fuera de las carpetas\n"
     "sincronizadas, excluido (y por qué patrón), al día por tamaño y fecha, mismo contenido\n"
     "por MD5, nuevo o cambiado. No consulta Drive ni cambia nada.\n"
     "\n"
     "Estado de salida: 0 explicado, 1 fuera de las carpetas o no encontrado, 64 uso no válido.\n",
     "Usage: velmolark-cli explain PATH [--data-dir DIR]\n"
     "\n"
     "Says why the next sync would or would not upload a file: outside the sync folders,\n"
     "excluded (and by which pattern), up to date by size and time, same content by MD5,\n"
     "new or changed. It asks nothing of Drive and changes nothing.\n"
     "\n"
     "Exit status: 0 explained, 1 outside the folders or not found, 64 invalid usage.\n"},
    {"plan_titulo", "[Simulación] Esto haría la sincronización; no se ha escrito nada en Drive ni en la caché.", "[Dry run] What the sync would do; nothing was written to Drive or to the cache."},
    {"plan_carpeta", "{carpeta} → Drive: {destino}", "{carpeta} → Drive: {destino}"},
    {"plan_nada", "  nada que hacer: está al día", "  nothing to do: up to date"},
    {"plan_crear_carpeta", "  crear carpeta en Drive: {ruta}", "  create Drive folder: {ruta}"},
    {"plan_mover_carpeta", "  mover carpeta en Drive, sin subir: {origen} → {ruta}", "  move Drive folder, no upload: {origen} → {ruta}"},
    {"plan_subir", "  subir (nuevo): {ruta}", "  upload (new): {ruta}"},
    {"plan_actualizar_size", "  actualizar (cambió el tamaño): {ruta}", "  update (size changed): {ruta}"},
    {"plan_actualizar_content", "  actualizar (cambió el contenido, mismo tamaño): {ruta}", "  update (content changed, same size): {ruta}"},
    {"plan_trasladar_move", "  mover en Drive, sin subir: {ruta}", "  move in Drive, no upload: {ruta}"},
    {"plan_trasladar_copy", "  copiar en Drive, sin subir: {ruta}", "  copy in Drive, no upload: {ruta}"},
    {"plan_papelera_titulo", "A la papelera de Drive:", "To the Drive trash:"},
    {"plan_resumen", "Simulación: {carpetas} carpetas por crear, {subidas} subidas, {actualizaciones} actualizaciones, {traslados} movidos o copiados en Drive, {papelera} a la papelera.", "Dry run: {carpetas} folders to create, {subidas} uploads, {actualizaciones} updates, {traslados} moved or copied in Drive, {papelera} to the trash."},
    {"sync_dry_run_con_paths", "--dry-run planifica un escaneo completo; no se combina con --paths", "--dry-run plans a full scan; it does not combine with --paths"},
    {"historial_no_guardado", "No se pudo guardar la ejecución en el historial de {directorio} (¿disco lleno?).", "The run could not be added to the history in {directorio} (disk full?)."},
    {"historial_apartado", "[Historial] El historial de ejecuciones no se podía leer; se guardó aparte como {ruta} y empieza de nuevo.", "[History] The run history could not be read; it was kept aside as {ruta} and starts again."},
    {"historial_vacio", "Aún no hay ejecuciones en el historial.", "No runs in the history yet."},
    {"historial_linea", "{inicio}  {disparo}, {alcance}: {resultado}. {subidos} nuevos, {actualizados} actualizados, {trasladados} movidos o copiados en Drive, {papelera} a la papelera, {fallidos} con error, {bytes}", "{inicio}  {disparo}, {alcance}: {resultado}. {subidos} new, {actualizados} updated, {trasladados} moved or copied in Drive, {papelera} to the trash, {fallidos} failed, {bytes}"},
    {"historial_mas_fallos", "… y {cantidad} más", "… and {cantidad} more"},
    {"historial_disparo_manual", "manual", "manual"},
    {"historial_disparo_realtime", "tiempo real", "real time"},
    {"historial_disparo_scheduled", "programada", "scheduled"},
    {"historial_disparo_retry", "reintento", "retry"},
    {"historial_completa", "escaneo completo", "full scan"},
    {"historial_parcial", "cambios detectados", "detected changes"},
    {"historial_resultado_ok", "correcta", "succeeded"},
    {"historial_resultado_with_failures", "terminó con errores", "finished with failures"},
    {"historial_resultado_failed", "falló", "failed"},
    {"historial_resultado_stopped", "detenida", "stopped"},
    {"history_limite_no_valido", "--limit necesita un número de ejecuciones (1 o más)", "--limit needs a number of runs (1 or more)"},
    {"ayuda_history",
     "Uso: velmolark-cli history [--json] [--limit N] [--data-dir DIR]\n"
     "\n"
     "Las ejecuciones que recuerda el directorio de datos (las 200 últimas), de la más\n"
     "antigua a la más reciente: inicio, qué la disparó, resultado, elementos nuevos,\n"
     "actualizados, movidos a la papelera y con error, bytes subidos y los primeros fallos\n"
     "con su causa.\n"
     "\n"
     "  --json          todas (o las N últimas) como una lista JSON con claves en inglés\n"
     "  --limit N       solo las N últimas (por defecto 20 sin --json)\n"
     "  --data-dir DIR  directorio de datos (por defecto VELMOLARK_DATA_DIR o la\n"
     "                  carpeta del usuario)\n",
     "Usage: velmolark-cli history [--json] [--limit N] [--data-dir DIR]\n"
     "\n"
     "The runs the data directory remembers (the latest 200), oldest first: start, what\n"
     "triggered it, outcome, new, updated, trashed and failed items, bytes uploaded and\n"
     "the first failures with their cause.\n"
     "\n"
     "  --json          all of them (or the latest N) as a JSON list\n"
     "  --limit N       only the latest N (20 by default without --json)\n"
     "  --data-dir DIR  data directory (default: VELMOLARK_DATA_DIR or the\n"
     "                  per-user folder)\n"},
    {"carpeta_contiene_otra", "La carpeta {ruta} contiene la carpeta sincronizada {otra}. Quítala antes para no subir los mismos archivos dos veces.", "The folder {ruta} contains the sync folder {otra}. Remove that one first so the same files are not uploaded twice."},
    {"registro_q_y_v", "-q y -v no van juntas", "-q and -v cannot be combined"},
    {"registro_archivo_no_abre", "No se puede abrir el archivo de registro {ruta}: {error}", "Cannot open the log file {ruta}: {error}"},
    {"registro_elemento", "[Drive] {accion}: {ruta}", "[Drive] {accion}: {ruta}"},
    {"cli_sin_carpetas", "[Configuración] No hay carpetas configuradas para sincronizar. Añade una con: velmolark-cli folders add CARPETA --data-dir \"{directorio}\"", "[Configuration] No folders are set up to synchronise. Add one with: velmolark-cli folders add FOLDER --data-dir \"{directorio}\""},
    {"login_puerto_no_valido", "--port necesita un puerto de 1024 a 65535", "--port needs a port from 1024 to 65535"},
    {"login_cliente_rechazado", "{ruta} no sirve como cliente de Google: {motivo}", "{ruta} cannot be used as the Google client: {motivo}"},
    {"login_cliente_guardado", "[Auth] Cliente de Google guardado (protegido) en {ruta} (proyecto {proyecto}); los inicios de sesión lo usan desde ahora.", "[Auth] Google client stored (protected) in {ruta} (project {proyecto}); sign-ins use it from now on."},
    {"login_ver_documentacion", "Cómo crear el cliente y usarlo: man velmolark-cli (sección GOOGLE CLIENT) o el README, «Your own Google client». Luego: velmolark-cli login --credentials client_secret.json", "How to create the client and use it: man velmolark-cli (section GOOGLE CLIENT) or the README, \"Your own Google client\". Then: velmolark-cli login --credentials client_secret.json"},
    {"login_sin_navegador", "[Auth] 1. Abre esta dirección en un navegador de cualquier equipo y autoriza la cuenta:\n{url}\n[Auth] 2. El navegador vuelve a una dirección http://127.0.0.1:... que no carga. Copia esa dirección completa de la barra de direcciones, pégala aquí y pulsa Intro:", "[Auth] 1. Open this address in a browser on any machine and authorize the account:\n{url}\n[Auth] 2. The browser is sent back to an http://127.0.0.1:... address that does not load. Copy that whole address from the address bar, paste it here and press Enter:"},
    {"login_tunel", "[Auth] Esperando la vuelta del navegador en el puerto {puerto}. Desde otro equipo: ssh -L {puerto}:localhost:{puerto} este-equipo, y abre allí la dirección.", "[Auth] Waiting for the browser on port {puerto}. From another machine: ssh -L {puerto}:localhost:{puerto} this-machine, then open the address there."},
    {"logout_no_borrado", "No se pudo borrar la credencial {ruta}; sigue guardada.", "Could not delete the credential {ruta}; it is still stored."},
    {"logout_hecho", "Sesión cerrada: la credencial de Google de {directorio} se ha borrado.", "Signed out: the Google credential of {directorio} was deleted."},
    {"logout_sin_sesion", "No había ninguna credencial de Google guardada en {directorio}.", "No Google credential was stored in {directorio}."},
    {"logout_conservado", "Se conservan las carpetas, los ajustes, las cachés y el cliente OAuth propio. El acceso sigue concedido en Google hasta que lo retires en https://myaccount.google.com/permissions.", "Folders, settings, caches and your own OAuth client are kept. Google keeps the access granted until you remove it at https://myaccount.google.com/permissions."},
    {"settings_uso_reset", "uso: settings reset CLAVE|all", "usage: settings reset KEY|all"},
    {"settings_restablecido", "{clave} = {valor} (valor inicial)", "{clave} = {valor} (initial value)"},
    {"settings_idioma_del_sistema", "el del sistema ({idioma})", "the system's ({idioma})"},
    {"cliente_google_no_json", "no es un archivo JSON de credenciales de cliente", "it is not a client-secrets JSON file"},
    {"cliente_google_web", "es un cliente de tipo \"Aplicación web\"; crea uno de tipo \"App de escritorio\"", "it is a \"Web application\" client; create one of type \"Desktop app\""},
    {"cliente_google_sin_installed", "no contiene un cliente \"installed\" (tipo \"App de escritorio\")", "it holds no \"installed\" client (type \"Desktop app\")"},
    {"cliente_google_sin_id", "le falta el client_id o el client_secret", "it lacks the client_id or the client_secret"},
    {"cliente_google_direccion", "sus direcciones auth_uri y token_uri deben ser https", "its auth_uri and token_uri addresses must be https"},
    {"cliente_google_archivo_malo", "El cliente de Google guardado en {ruta} no sirve: {motivo}. Vuelve a darlo con --credentials.", "The Google client stored in {ruta} cannot be used: {motivo}. Give it again with --credentials."},
    {"cliente_google_ninguno", "No hay un cliente OAuth de Google configurado: esta compilación no trae uno registrado en Google, y Google rechazaría el inicio de sesión (Error 401: invalid_client).", "No Google OAuth client is configured: this build carries none registered with Google, and Google would refuse the sign-in (Error 401: invalid_client)."},
    {"cliente_google_no_legible", "no se puede leer {ruta}", "cannot read {ruta}"},
    {"cliente_google_no_guardado", "no se pudo guardar en {ruta}", "could not store it in {ruta}"},
    {"inicio_puerto_no_valido", "puerto no válido", "invalid port"},
    {"inicio_sin_direccion", "no llegó ninguna dirección a tiempo", "no address came in time"},
    {"inicio_no_es_direccion", "lo pegado no es la dirección completa a la que volvió el navegador", "what was pasted is not the whole address the browser was sent back to"},
    {"inicio_otro_destino", "la dirección pegada no es la dirección de vuelta de este inicio de sesión (otro equipo, puerto o ruta); no se usa", "the pasted address is not this sign-in's return address (another host, port or path); it is not used"},
    {"inicio_otra_solicitud", "la dirección pegada pertenece a otra solicitud de autorización (state distinto); no se usa", "the pasted address belongs to another authorization request (a different state); it is not used"},
    };
    // Returns a reference to the function's static table, so a call copies no text and a caller
    // may hold on to the reference, or to pointers into the entries, until static objects are
    // destroyed at exit. That holds because the vector is const and never grows after its
    // initialisation. Since C++11 that initialisation runs once even when several threads make the
    // first call together, and later reads need no lock. Keys are plain strings matched at run
    // time: a misspelt one compiles, and `t` then shows the key itself on screen, so renaming a
    // key means changing its callers too.
    return catalogo;
}
// clang-format on

std::string idioma_del_entorno() {
    // The order is the POSIX precedence for message locales: the override for all categories, then
    // the messages category, then the general default. The body returns on the first variable with
    // a value, whatever that value is, so a later one cannot correct it: with LC_ALL=C and
    // LANG=es_ES.UTF-8 the result is "en", and LANG is not even read. The general help text and
    // the help of `settings` describe this fallback to users, the former naming the three
    // variables in this same order, so a change to the list has to be carried into the catalogue
    // in both languages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // `getenv` gives null for an unset variable, otherwise a pointer into storage owned by the
        // environment. It must not be freed or written through, and a later `setenv` or `putenv`
        // may invalidate it, which is why the value is used at once and not kept beyond this pass.
        // Changing the environment from another thread during this call would be a data race, so
        // the language is best determined before threads that might do so are started.
        const char* valor = std::getenv(variable);
        // An empty value counts as unset, as POSIX prescribes for locale variables: with LC_ALL=""
        // and LANG=es_MX.UTF-8 the answer is "es", while testing for null alone would let the
        // empty LC_ALL decide and give "en". The null test has to stand first, because `||` stops
        // there and so keeps `*valor` from dereferencing a null pointer.
        if (valor == nullptr || *valor == '\0') {
            // Moves on to the next variable instead of settling on a default here. With LC_ALL
            // unset, LC_MESSAGES empty and LANG=es_AR.UTF-8, the first two passes end on this line
            // and the third decides "es". When LANG has no value either, the loop runs out and the
            // default after it applies.
            continue;
        }
        // The copy makes the length available for the checks that follow and detaches them from
        // the environment's storage. It holds at least one character, since null and empty values
        // were skipped above.
        const std::string texto = valor;
        // `rfind` with position 0 can match only at the start, so it serves as a prefix test
        // without searching the rest. The prefix alone is not enough: "estonian" begins with "es"
        // too, but its third character is 't', so it yields "en". What may follow is nothing, or
        // the mark that opens a territory, a codeset or a modifier: "es", "es_ES.UTF-8",
        // "es.UTF-8" and "es@euro" all give "es". The size test must precede `texto[2]`: once the
        // prefix matches and the size is not 2, a third character exists. The comparison is
        // case-sensitive, and names such as "C", "POSIX" or "spanish" give "en".
        return texto.rfind("es", 0) == 0 &&
                       (texto.size() == 2 || texto[2] == '_' || texto[2] == '.' || texto[2] == '@')
                   ? "es"
                   : "en";
    }
    // Reached only when all three variables are unset or empty, as can happen for a service
    // started with a bare environment. The default here is English, unlike `GestorI18n`, which
    // starts in Spanish when given no language: a program that wants the environment's choice has
    // to pass this result on explicitly, and early, because `obtener_instancia` ignores its
    // argument after the first call and a later change needs `establecer_idioma`. Every path of
    // this function returns "es" or "en", both languages of the catalogue, so the caller has no
    // empty or unknown code to handle.
    return "en";
}
