/*
 * Sends Google Drive v3 requests and builds the folder operations on top of them.
 * preparar_peticion makes a request, ClienteDrive adds the bearer token at each sending and
 * reports the answer to the shared write rate when one is set, and ejecutar_con_reintentos or
 * crear_sin_duplicar repeats it for as long as PresupuestoReintentos grants a wait. Listings go
 * through listar_paginas, which joins the pages, while creations may look for an earlier result
 * before sending again. Operations take their client from the caller, and a prepared request
 * points to that client, so it must not outlive it.
 */
#include "services/drive_service.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <random>
#include <set>
#include <thread>

#include "services/flujo_oauth.h"
#include "utils/i18n.h"
#include "utils/texto.h"

// A const at namespace scope is normally private to its source file; the extern declaration in the
// header is what lets other files link to this one.
const char* const MIME_CARPETA = "application/vnd.google-apps.folder";

namespace {

// Checked only after a whole page has been added, so a listing can end above it: 450 items
// followed by a page of 100 gives 550.
constexpr std::size_t TOPE_LISTADO_EXPLORADOR = 500;

// Full Unicode lower case ("Ñandú" sorts with "ñandú"); the UTF-8 bytes then
// compare in code point order.
std::string nombre_minusculas(const nlohmann::json& item) {
    auto it = item.find("name");
    // An item without a usable name gets the empty key and so sorts before every named one.
    if (it == item.end() || !it->is_string()) {
        return "";
    }
    return QString::fromStdString(it->get<std::string>()).toLower().toStdString();
}

bool es_carpeta(const nlohmann::json& item) {
    auto it = item.find("mimeType");
    // The match is exact, so a Drive shortcut to a folder, which has a MIME type of its own,
    // counts as a file.
    return it != item.end() && it->is_string() && it->get<std::string>() == MIME_CARPETA;
}

// Computes each lower-case key once instead of at every comparison. The records are moved out and
// then back by position, and the stable sort keeps the service's order between names that differ
// only in case.
void ordenar_por_nombre(std::vector<nlohmann::json>& items) {
    std::vector<std::pair<std::string, nlohmann::json>> con_clave;
    con_clave.reserve(items.size());
    for (auto& item : items) {
        std::string clave = nombre_minusculas(item);
        con_clave.emplace_back(std::move(clave), std::move(item));
    }
    std::stable_sort(con_clave.begin(), con_clave.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i] = std::move(con_clave[i].second);
    }
}

// Follows nextPageToken until the last page, a failing page (what was gathered
// is kept and nothing is raised) or the optional item cap.
std::vector<nlohmann::json> listar_paginas(
    ClienteDrive& servicio, std::vector<std::pair<std::string, std::string>> parametros,
    std::size_t tope = 0) {
    std::vector<nlohmann::json> items;
    std::string token;
    for (;;) {
        // Starts again from the caller's parameters for each page, so the query never carries more
        // than one pageToken.
        auto con_token = parametros;
        if (!token.empty()) {
            con_token.emplace_back("pageToken", token);
        }
        nlohmann::json pagina;
        try {
            pagina =
                ejecutar_con_reintentos(preparar_peticion(servicio, "GET", "/files", con_token));
        } catch (const std::exception&) {
            break;
        }
        auto archivos = pagina.find("files");
        if (archivos != pagina.end() && archivos->is_array()) {
            for (auto& item : *archivos) {
                items.push_back(std::move(item));
            }
        }
        auto siguiente = pagina.find("nextPageToken");
        // A missing, non-string or empty token marks the last page. An answer that is not a JSON
        // object ends here too, since find gives end() on it.
        if (siguiente == pagina.end() || !siguiente->is_string() ||
            siguiente->get<std::string>().empty()) {
            break;
        }
        // A cap of 0 means no limit.
        if (tope > 0 && items.size() >= tope) {
            break;
        }
        token = siguiente->get<std::string>();
    }
    return items;
}

}  // namespace

// Waits for the given time, or less when the cancellation in force on this thread fires. It
// returns normally in both cases and does not tell the caller which one happened.
void dormir_real(double segundos) {
    const std::chrono::duration<double> duracion(segundos);
    const std::shared_ptr<Cancelacion> cancelacion = AmbitoCancelacion::actual();
    if (!cancelacion) {
        std::this_thread::sleep_for(duracion);
        return;
    }
    // A cancelled sign-in must not sit out a polling interval or a
    // Retry-After wait before it can end.
    struct Espera {
        std::mutex mutex;
        std::condition_variable aviso;
    };
    // Shared with the callback, so the mutex and the condition variable stay alive for as long as
    // the callback can still run, even if this function has already returned.
    auto espera = std::make_shared<Espera>();
    const int id = cancelacion->al_cancelar([espera] {
        // Taking the mutex keeps the notification from falling between the waiter's check of the
        // predicate and its going to sleep, where it would be lost.
        std::lock_guard<std::mutex> bloqueo(espera->mutex);
        espera->aviso.notify_all();
    });
    {
        std::unique_lock<std::mutex> bloqueo(espera->mutex);
        // The predicate is checked before the first wait, so a cancellation already made returns
        // at once, and a spurious wake-up goes back to waiting.
        espera->aviso.wait_for(bloqueo, duracion, [&] { return cancelacion->cancelada(); });
    }
    // The inner scope has released the mutex by now, so a callback running at this moment can
    // still take it and finish.
    cancelacion->quitar(id);
}

std::string url_api_google() {
    return url_servicio("VELMOLARK_GOOGLE_API_URL", "https://www.googleapis.com");
}

// The base address is read once here; a client keeps it for its whole life.
ClienteDrive::ClienteDrive(std::shared_ptr<Credenciales> credenciales, FuncionDormir dormir)
    : credenciales_(std::move(credenciales)), dormir_(std::move(dormir)), base_(url_api_google()) {}

std::string ClienteDrive::url_drive() const {
    return base_ + "/drive/v3";
}
std::string ClienteDrive::url_subida() const {
    return base_ + "/upload/drive/v3";
}

RespuestaHttp ClienteDrive::enviar_crudo(const PeticionHttp& peticion) {
    // Works on a copy so that the prepared request stays without a token: each retry then gets
    // exactly one Authorization header, holding the token current at that moment.
    PeticionHttp con_token = peticion;
    // A client built with null credentials sends its requests without the header.
    if (credenciales_) {
        con_token.cabeceras.emplace_back("Authorization",
                                         "Bearer " + credenciales_->token_acceso(http_));
    }
    // PUT is left out on purpose of the turn-taking: the chunks of an upload already started do
    // not wait.
    const bool escritura =
        peticion.metodo == "POST" || peticion.metodo == "PATCH" || peticion.metodo == "DELETE";
    if (!ritmo_) {
        return http_.enviar(con_token);
    }
    // A write blocks here until its turn, after the token is ready; a read only notes the time.
    // That moment of sending, not the moment of the answer, is what tras_limite receives.
    const double enviada = escritura ? ritmo_->antes_de_escribir() : ritmo_->ahora();
    RespuestaHttp respuesta = http_.enviar(con_token);
    // A limit answer counts whether it came to a read or a write, but only a successful write is
    // reported as a success. Other failures leave the rate alone.
    if (RitmoEscrituras::es_respuesta_de_limite(respuesta.estado, respuesta.cuerpo)) {
        ritmo_->tras_limite(enviada);
    } else if (escritura && respuesta.exitosa()) {
        ritmo_->tras_exito();
    }
    return respuesta;
}

nlohmann::json ClienteDrive::enviar(const PeticionHttp& peticion) {
    RespuestaHttp respuesta = enviar_crudo(peticion);
    // The status is checked before the body is parsed, so a server error with an HTML page still
    // surfaces as ErrorHttp with its status, which the retry policy depends on.
    if (!respuesta.exitosa()) {
        throw ErrorHttp(respuesta.estado, respuesta.cuerpo, respuesta.cabeceras);
    }
    if (recortar(respuesta.cuerpo).empty()) {
        return nlohmann::json::object();
    }
    // With exceptions turned off, parse marks bad input as discarded, and the failure is raised
    // below as an ErrorRed like other transport problems.
    nlohmann::json cuerpo = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
    if (cuerpo.is_discarded()) {
        throw ErrorRed(traducir("error_respuesta_drive"));
    }
    return cuerpo;
}

PeticionDrive preparar_peticion(ClienteDrive& cliente, const std::string& metodo,
                                const std::string& ruta,
                                const std::vector<std::pair<std::string, std::string>>& parametros,
                                const std::optional<nlohmann::json>& cuerpo) {
    PeticionDrive peticion;
    peticion.cliente = &cliente;
    peticion.http.metodo = metodo;
    peticion.http.url = cliente.url_drive() + ruta;
    if (!parametros.empty()) {
        peticion.http.url += "?" + construir_consulta(parametros);
    }
    if (cuerpo) {
        peticion.http.cabeceras.emplace_back("Content-Type", "application/json; charset=UTF-8");
        peticion.http.poner_cuerpo(cuerpo->dump());
    }
    return peticion;
}

// Matches the reason exactly, case included. A reason not listed here, an empty one too, counts as
// temporary, so its 403 is retried.
bool es_negativa_duradera(const std::string& razon) {
    static const char* const DURADERAS[] = {
        "storageQuotaExceeded",
        "dailyLimitExceeded",
        "insufficientFilePermissions",
        "domainPolicy",
        "appNotAuthorizedToFile",
        "teamDriveFileLimitExceeded",
        "numChildrenInNonRootLimitExceeded",
        "uploadLimitExceeded",
    };
    for (const char* duradera : DURADERAS) {
        if (razon == duradera) {
            return true;
        }
    }
    return false;
}

AccionReintento clasificar_fallo(const std::exception& fallo) {
    // These two must be caught first: the last line retries whatever is not an HTTP status, and
    // would otherwise repeat a cancelled operation or a failure of the local file.
    if (dynamic_cast<const ErrorCancelado*>(&fallo) != nullptr ||
        dynamic_cast<const ErrorArchivoLocal*>(&fallo) != nullptr) {
        return AccionReintento::Lanzar;
    }
    if (const auto* http = dynamic_cast<const ErrorHttp*>(&fallo)) {
        switch (http->estado()) {
            case 403:
                // A full Drive, a spent daily limit or a missing permission
                // stays so for hours: retrying only spends the run's time.
                return es_negativa_duradera(http->razon()) ? AccionReintento::Lanzar
                                                           : AccionReintento::ReintentarConExtra;
            case 429:
            case 500:
            case 502:
            case 503:
            case 504:
                return AccionReintento::ReintentarConExtra;
            // Statuses such as 400, 401 or 404 end the request on the first answer.
            default:
                return AccionReintento::Lanzar;
        }
    }
    return AccionReintento::ReintentarSinExtra;
}

double base_espera_reintento(int fallos_previos) {
    constexpr double ESPERA_REINTENTO_INICIAL = 0.25;
    // Doubles per failure: 0 gives 0.25 s, 1 gives 0.5 s, 3 gives 2 s. The clamp keeps the shift
    // within int and treats a negative count as 0.
    return ESPERA_REINTENTO_INICIAL * static_cast<double>(1 << std::clamp(fallos_previos, 0, 20));
}

// Each thread has its own randomly seeded generator, so no lock is needed to draw from it.
double pausa_reintento(int fallos_previos) {
    // Half the base plus a random part of the other half: workers that failed
    // together do not come back together, and the first retry costs a
    // fraction of a second instead of holding a worker for seconds.
    thread_local std::mt19937 generador{std::random_device{}()};
    const double base = base_espera_reintento(fallos_previos);
    std::uniform_real_distribution<double> distribucion(base / 2, base);
    return distribucion(generador);
}

std::optional<double> PresupuestoReintentos::tras_fallo(const std::exception& fallo) {
    // A failure that must be raised leaves before either counter moves.
    if (clasificar_fallo(fallo) == AccionReintento::Lanzar) {
        return std::nullopt;
    }
    const auto* http = dynamic_cast<const ErrorHttp*>(&fallo);
    const bool limite =
        http != nullptr && RitmoEscrituras::es_respuesta_de_limite(http->estado(), http->cuerpo());
    // Exactly one counter goes up per failure. With max_intentos 5, ordinary failures 1 to 4 earn
    // a wait and the fifth ends the request; limit answers earn nine waits and end it at the
    // tenth. Neither kind uses up the other's budget.
    if (limite ? ++limites_ >= MAX_LIMITES : ++fallos_ >= max_intentos_) {
        return std::nullopt;
    }
    // 0.25 s × 2^5 = 8 s is the longest base: past it, waiting longer only
    // holds the worker.
    constexpr int MAYOR_ESCALON = 5;
    // Both kinds lengthen the wait. The sum is at least 1 here, so a first failure uses step 0
    // (0.125 to 0.25 s); one ordinary failure and two limit answers use step 2 (0.5 to 1 s).
    return pausa_reintento(std::min(fallos_ + limites_ - 1, MAYOR_ESCALON));
}

void PresupuestoReintentos::reiniciar() {
    fallos_ = 0;
    limites_ = 0;
}

nlohmann::json ejecutar_con_reintentos(const PeticionDrive& peticion, int max_intentos) {
    PresupuestoReintentos presupuesto(max_intentos);
    for (;;) {
        try {
            return peticion.enviar();
        } catch (const std::exception& fallo) {
            const std::optional<double> espera = presupuesto.tras_fallo(fallo);
            if (!espera) {
                // A bare throw keeps the exception's real type, so a caller can still recognise an
                // ErrorHttp and read its status.
                throw;
            }
            peticion.cliente->dormir()(*espera);
        }
    }
}

namespace {

// Whether a failed request may have been carried out all the same: the answer
// was lost on the way, or the server failed after (or while) doing the work.
// Refusals (4xx) and throttling say it was not done.
bool pudo_aplicarse(const std::exception& fallo) {
    if (const auto* http = dynamic_cast<const ErrorHttp*>(&fallo)) {
        return http->estado() >= 500;
    }
    // This includes a successful status whose body could not be parsed: the work may be done
    // although the caller got no record of it.
    return true;
}

// The first item of a files.list answer, as the service ordered them.
std::optional<nlohmann::json> primera_carpeta(const nlohmann::json& respuesta) {
    auto archivos = respuesta.find("files");
    if (archivos != respuesta.end() && archivos->is_array() && !archivos->empty() &&
        (*archivos)[0].is_object()) {
        return (*archivos)[0];
    }
    return std::nullopt;
}

}  // namespace

nlohmann::json crear_sin_duplicar(
    const PeticionDrive& creacion,
    const std::function<std::optional<nlohmann::json>()>& buscar_creado, int max_intentos) {
    // The first attempt goes out without a look-up, as nothing can have been created by it yet.
    bool buscar_antes = false;
    PresupuestoReintentos presupuesto(max_intentos);
    for (;;) {
        try {
            if (buscar_antes) {
                // Runs inside the try, so a look-up that throws skips the creation below and is
                // charged to the same budget as a failed send.
                if (std::optional<nlohmann::json> existente = buscar_creado()) {
                    return *existente;
                }
            }
            return creacion.enviar();
        } catch (const std::exception& fallo) {
            const std::optional<double> espera = presupuesto.tras_fallo(fallo);
            if (!espera) {
                throw;
            }
            // Once set it stays set. After a 503 and then a 429, the third attempt still looks
            // first, because the 503 may have created the item; a 429 alone leaves it off.
            buscar_antes = buscar_antes || pudo_aplicarse(fallo);
            creacion.cliente->dormir()(*espera);
        }
    }
}

// Escapes in one pass over the bytes, so the backslash added before a quote is not doubled in
// turn: O'Neil becomes O\'Neil. Multi-byte UTF-8 characters pass unchanged, as none of their bytes
// equals a quote or a backslash.
std::string escapar_consulta(const std::string& valor) {
    std::string salida;
    salida.reserve(valor.size() + 8);
    for (char c : valor) {
        if (c == '\\') {
            salida += "\\\\";
        } else if (c == '\'') {
            salida += "\\'";
        } else {
            salida += c;
        }
    }
    return salida;
}

ServicioGoogleDrive::ServicioGoogleDrive(std::string ruta_credenciales_, std::string ruta_token_)
    : ruta_credenciales(std::move(ruta_credenciales_)), ruta_token(std::move(ruta_token_)) {}

std::unique_ptr<ClienteDrive> ServicioGoogleDrive::construir_cliente(
    std::shared_ptr<Credenciales> credenciales) {
    if (!credenciales) {
        credenciales = autenticar(/*permitir_navegador=*/false);
        if (!credenciales) {
            return nullptr;
        }
    }
    return std::make_unique<ClienteDrive>(std::move(credenciales));
}

// Failures are raised once the retries are spent, so an empty result means that Drive answered and
// had no match.
std::optional<nlohmann::json> ServicioGoogleDrive::buscar_primera_carpeta(
    ClienteDrive& servicio, const std::string& nombre_carpeta, const std::string& id_padre) {
    std::string consulta = "name='" + escapar_consulta(nombre_carpeta) + "' and mimeType='" +
                           MIME_CARPETA + "' and trashed=false";
    // With an empty parent the search is not tied to any folder and can match a folder of that
    // name at any depth.
    if (!id_padre.empty()) {
        consulta += " and '" + escapar_consulta(id_padre) + "' in parents";
    }
    return primera_carpeta(ejecutar_con_reintentos(
        preparar_peticion(servicio, "GET", "/files",
                          {{"q", consulta}, {"spaces", "drive"}, {"fields", "files(id, name)"}})));
}

std::string ServicioGoogleDrive::buscar_carpeta(ClienteDrive& servicio,
                                                const std::string& nombre_carpeta,
                                                const std::string& id_padre) {
    const std::optional<nlohmann::json> existente =
        buscar_primera_carpeta(servicio, nombre_carpeta, id_padre);
    return existente ? existente->value("id", "") : std::string();
}

std::string ServicioGoogleDrive::obtener_o_crear_carpeta(ClienteDrive& servicio,
                                                         const std::string& nombre_carpeta,
                                                         const std::string& id_padre,
                                                         bool* creada) {
    // Set before the first request, so both an early return and an exception leave it false.
    if (creada) {
        *creada = false;
    }
    auto buscar = [&]() { return buscar_primera_carpeta(servicio, nombre_carpeta, id_padre); };
    if (std::optional<nlohmann::json> existente = buscar()) {
        return existente->value("id", "");
    }

    nlohmann::json metadatos = {{"name", nombre_carpeta}, {"mimeType", MIME_CARPETA}};
    // Without parents Drive puts the new folder in the root of My Drive.
    if (!id_padre.empty()) {
        metadatos["parents"] = nlohmann::json::array({id_padre});
    }
    // The same look-up, once more, finds a folder a lost answer hid. Such a
    // folder is not reported as made here: it may hold what another client
    // put in it meanwhile, so it still gets listed.
    bool recuperada = false;
    // The look-up runs only after a failure that may have been carried out, and records through
    // recuperada whether the returned record came from it and not from the creation. Both answers
    // carry the id.
    nlohmann::json respuesta_creacion = crear_sin_duplicar(
        preparar_peticion(servicio, "POST", "/files", {{"fields", "id"}}, metadatos), [&]() {
            std::optional<nlohmann::json> hallada = buscar();
            recuperada = recuperada || hallada.has_value();
            return hallada;
        });
    if (creada) {
        *creada = !recuperada;
    }
    return respuesta_creacion.value("id", "");
}

std::vector<nlohmann::json> ServicioGoogleDrive::listar_elementos_directorio(
    ClienteDrive& servicio, const std::string& id_directorio) {
    // nextPageToken has to be named in fields; otherwise Drive leaves it out and the listing would
    // stop after the first page.
    return listar_paginas(
        servicio,
        {{"q", "'" + escapar_consulta(id_directorio) + "' in parents and trashed=false"},
         {"spaces", "drive"},
         {"fields", "nextPageToken, files(id, name, mimeType, md5Checksum, size, modifiedTime)"},
         {"pageSize", "1000"}});
}

std::map<std::string, std::vector<nlohmann::json>>
ServicioGoogleDrive::listar_elementos_directorios(ClienteDrive& servicio,
                                                  const std::vector<std::string>& ids_directorios) {
    std::map<std::string, std::vector<nlohmann::json>> por_carpeta;
    std::string padres;
    for (const auto& id : ids_directorios) {
        // Gives each id an entry even if its folder turns out empty, and keeps a repeated id from
        // adding a second term to the query.
        if (!por_carpeta.emplace(id, std::vector<nlohmann::json>{}).second) {
            continue;
        }
        padres += (padres.empty() ? "" : " or ") + ("'" + escapar_consulta(id) + "' in parents");
    }
    // With no ids there is nothing to ask, and the query would hold an empty pair of parentheses.
    if (padres.empty()) {
        return por_carpeta;
    }
    // The parentheses make the trashed condition apply to every folder in the list. parents is
    // requested because the split below relies on it.
    std::vector<nlohmann::json> items = listar_paginas(
        servicio,
        {{"q", "(" + padres + ") and trashed=false"},
         {"spaces", "drive"},
         {"fields",
          "nextPageToken, files(id, name, mimeType, md5Checksum, size, modifiedTime, parents)"},
         {"pageSize", "1000"}});
    for (auto& item : items) {
        auto lista = item.find("parents");
        if (lista == item.end() || !lista->is_array()) {
            continue;
        }
        // An item in two of the folders belongs to both listings.
        std::vector<std::vector<nlohmann::json>*> destinos;
        for (const auto& padre : *lista) {
            if (!padre.is_string()) {
                continue;
            }
            auto carpeta = por_carpeta.find(padre.get<std::string>());
            if (carpeta != por_carpeta.end()) {
                // The pointers stay good because no entry is added to the map during this loop.
                destinos.push_back(&carpeta->second);
            }
        }
        // Copies the record to every listing but the last and moves it into that one; moving
        // earlier would leave an emptied record for the rest. With no matching folder the item is
        // dropped.
        for (std::size_t i = 0; i < destinos.size(); ++i) {
            if (i + 1 == destinos.size()) {
                destinos[i]->push_back(std::move(item));
            } else {
                destinos[i]->push_back(item);
            }
        }
    }
    return por_carpeta;
}

bool ServicioGoogleDrive::mover_a_papelera(ClienteDrive& servicio, const std::string& id_archivo) {
    try {
        // Setting trashed twice gives the same state, so a plain retry is enough even when an
        // earlier answer was lost. The id is encoded because it becomes part of the path.
        ejecutar_con_reintentos(preparar_peticion(servicio, "PATCH",
                                                  "/files/" + codificar_url(id_archivo), {},
                                                  nlohmann::json{{"trashed", true}}));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<nlohmann::json> ServicioGoogleDrive::listar_archivos_y_carpetas(
    ClienteDrive& servicio, const std::string& id_directorio, const std::string& filtro_texto) {
    std::string consulta = "'" + escapar_consulta(id_directorio) + "' in parents and trashed=false";
    std::string filtro = recortar(filtro_texto);
    // A filter of blanks only is treated as no filter.
    if (!filtro.empty()) {
        consulta += " and name contains '" + escapar_consulta(filtro) + "'";
    }
    // The service's order decides which items survive the cap: folders come first, so files are
    // the ones cut off. The sorting below only rearranges what was received.
    std::vector<nlohmann::json> items = listar_paginas(
        servicio,
        {{"q", consulta},
         {"spaces", "drive"},
         {"fields",
          "nextPageToken, files(id, name, mimeType, size, modifiedTime, webViewLink, iconLink, "
          "parents)"},
         {"pageSize", "100"},
         {"orderBy", "folder,name"}},
        TOPE_LISTADO_EXPLORADOR);

    std::vector<nlohmann::json> carpetas;
    std::vector<nlohmann::json> archivos;
    for (auto& item : items) {
        (es_carpeta(item) ? carpetas : archivos).push_back(std::move(item));
    }
    // Each group is sorted on its own and the files are appended afterwards, which keeps all
    // folders ahead of the files.
    ordenar_por_nombre(carpetas);
    ordenar_por_nombre(archivos);
    for (auto& archivo : archivos) {
        carpetas.push_back(std::move(archivo));
    }
    return carpetas;
}

std::vector<nlohmann::json> ServicioGoogleDrive::listar_solo_carpetas(ClienteDrive& servicio,
                                                                      const std::string& id_padre) {
    // No cap is passed, so the pages are followed to the end.
    std::vector<nlohmann::json> carpetas = listar_paginas(
        servicio, {{"q", "'" + escapar_consulta(id_padre) + "' in parents and mimeType='" +
                             MIME_CARPETA + "' and trashed=false"},
                   {"spaces", "drive"},
                   {"fields", "nextPageToken, files(id, name, mimeType, modifiedTime, parents)"},
                   {"pageSize", "100"},
                   {"orderBy", "name"}});
    ordenar_por_nombre(carpetas);
    return carpetas;
}

// Unlike obtener_o_crear_carpeta, this does not look for a folder of the same name before the
// first attempt. Any failure, after the retries, gives an empty result.
std::optional<nlohmann::json> ServicioGoogleDrive::crear_carpeta(ClienteDrive& servicio,
                                                                 const std::string& nombre_carpeta,
                                                                 const std::string& id_padre) {
    nlohmann::json metadatos = {{"name", nombre_carpeta},
                                {"mimeType", MIME_CARPETA},
                                {"parents", nlohmann::json::array({id_padre})}};
    // Used by both the creation and the look-up, so the caller gets the same fields whichever one
    // supplied the record.
    const char* campos = "id, name, mimeType, modifiedTime, webViewLink, parents";
    try {
        return crear_sin_duplicar(
            preparar_peticion(servicio, "POST", "/files", {{"fields", campos}}, metadatos), [&]() {
                return primera_carpeta(ejecutar_con_reintentos(preparar_peticion(
                    servicio, "GET", "/files",
                    {{"q", "name='" + escapar_consulta(nombre_carpeta) + "' and mimeType='" +
                               MIME_CARPETA + "' and '" + escapar_consulta(id_padre) +
                               "' in parents and trashed=false"},
                     {"spaces", "drive"},
                     {"fields", std::string("files(") + campos + ")"}})));
            });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::json ServicioGoogleDrive::obtener_informacion_archivo(ClienteDrive& servicio,
                                                                const std::string& id_archivo) {
    // A failure becomes an empty object, which obtener_ruta_migas_pan recognises by the missing
    // name.
    try {
        return ejecutar_con_reintentos(preparar_peticion(
            servicio, "GET", "/files/" + codificar_url(id_archivo),
            {{"fields", "id, name, mimeType, size, modifiedTime, webViewLink, parents"}}));
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// Walks from the folder up through its parents with one request per level, putting each at the
// front: for C inside B the list grows from C to B, C, and ends as Mi unidad, B, C.
std::vector<MigaPan> ServicioGoogleDrive::obtener_ruta_migas_pan(ClienteDrive& servicio,
                                                                 const std::string& id_directorio) {
    std::vector<MigaPan> migas;
    std::set<std::string> visitados;
    std::string actual = id_directorio;
    // Drive names the root of My Drive in `parents` by its own identifier, not
    // by "root": without knowing it the walk would add the root a second time
    // (as "My Drive") below "Mi unidad". If it cannot be read the walk goes on
    // as before.
    std::string id_raiz;
    // Skips the extra request when the walk below would not run at all.
    if (!actual.empty() && actual != "root") {
        try {
            id_raiz = ejecutar_con_reintentos(
                          preparar_peticion(servicio, "GET", "/files/root", {{"fields", "id"}}))
                          .value("id", "");
        } catch (const std::exception&) {
        }
    }
    // insert fails on an id already seen, which ends the walk if the parents ever form a loop. An
    // unknown id_raiz is empty and cannot match, since actual is not empty here.
    while (!actual.empty() && actual != "root" && actual != id_raiz &&
           visitados.insert(actual).second) {
        nlohmann::json registro = obtener_informacion_archivo(servicio, actual);
        auto nombre = registro.find("name");
        // An ancestor that cannot be read ends the walk, and the levels found so far are kept.
        if (!registro.is_object() || nombre == registro.end() || !nombre->is_string()) {
            break;
        }
        migas.insert(migas.begin(), {actual, nombre->get<std::string>()});
        auto padres = registro.find("parents");
        if (padres == registro.end() || !padres->is_array() || padres->empty() ||
            !(*padres)[0].is_string()) {
            break;
        }
        // Only the first parent is followed, so an item in several folders shows a single path.
        actual = (*padres)[0].get<std::string>();
    }
    // Added on every path, so the result is never empty: for "root" or an empty id it is the only
    // entry.
    migas.insert(migas.begin(), {"root", "Mi unidad"});
    return migas;
}
