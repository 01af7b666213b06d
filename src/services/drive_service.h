#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/credenciales.h"
#include "services/http.h"
#include "services/ritmo_escrituras.h"

using FuncionDormir = std::function<void(double segundos)>;
void dormir_real(double segundos);

// Drive v3 root addresses, from VELMOLARK_GOOGLE_API_URL (default Google's).
std::string url_api_google();

// A Drive v3 client bound to credentials. Used by one thread only; several
// clients may share one Credenciales. It renews an expired access token before
// sending a request. `dormir` is the wait used between retries, replaceable so
// tests never sit through a real back-off.
class ClienteDrive {
  public:
    explicit ClienteDrive(std::shared_ptr<Credenciales> credenciales,
                          FuncionDormir dormir = dormir_real);

    // One attempt. Adds the bearer token; raises ErrorHttp for an error status
    // and ErrorRed for everything else (a body that is not JSON included).
    // An empty successful body decodes as an empty object.
    nlohmann::json enviar(const PeticionHttp& peticion);
    // One attempt that hands back whatever status came (resumable uploads need
    // the 308 answers). Raises ErrorRed only.
    RespuestaHttp enviar_crudo(const PeticionHttp& peticion);

    std::string url_drive() const;   // .../drive/v3
    std::string url_subida() const;  // .../upload/drive/v3
    ClienteHttp& http() { return http_; }
    const FuncionDormir& dormir() const { return dormir_; }
    const std::shared_ptr<Credenciales>& credenciales() const { return credenciales_; }

    // The run's shared write rate: every write this client sends (POST,
    // PATCH, DELETE; not the chunks of an upload already started) waits for
    // its turn, and every answer tells the rate how the server took it.
    void establecer_ritmo(std::shared_ptr<RitmoEscrituras> ritmo) { ritmo_ = std::move(ritmo); }

  private:
    std::shared_ptr<Credenciales> credenciales_;
    FuncionDormir dormir_;
    std::shared_ptr<RitmoEscrituras> ritmo_;
    ClienteHttp http_;
    std::string base_;
};

// A prepared request: everything needed to send it, so that sending it again
// sends the same bytes (file segments are re-read from disk each time).
struct PeticionDrive {
    ClienteDrive* cliente = nullptr;
    PeticionHttp http;

    nlohmann::json enviar() const { return cliente->enviar(http); }
};

// GET/POST/PATCH on a path below .../drive/v3 with query parameters and an
// optional JSON body.
PeticionDrive preparar_peticion(ClienteDrive& cliente, const std::string& metodo,
                                const std::string& ruta,
                                const std::vector<std::pair<std::string, std::string>>& parametros,
                                const std::optional<nlohmann::json>& cuerpo = std::nullopt);

// What the retry wrapper does with one failure.
enum class AccionReintento {
    ReintentarConExtra,  // HTTP 403 (but lasting refusals), 429, 500, 502, 503, 504
    ReintentarSinExtra,  // any failure that is not an HTTP status
    Lanzar,              // any other HTTP status
};
AccionReintento clasificar_fallo(const std::exception& fallo);
// Drive's 403 reasons that no retry within a run can change (a full Drive, a
// spent daily limit, a missing permission).
bool es_negativa_duradera(const std::string& razon);

// The retry policy's waits: after the n-th failure (from 0) of a request, a
// random wait between half of and the whole of 0.25 s × 2^n (0.125-0.25 s,
// then 0.25-0.5, 0.5-1, 1-2 s). Short at first, because most failures Drive
// gives are lone ones; the shared write rate, not these waits, deals with a
// quota.
double base_espera_reintento(int fallos_previos);
double pausa_reintento(int fallos_previos);

// How many more times one request may be tried, and the wait before each. A
// rate-limit answer (429, or 403 "rateLimitExceeded") is Drive asking the run
// to slow down, which the shared write rate does; the request itself did not
// fail. Those answers have a budget of their own (MAX_LIMITES attempts, waits
// growing to at most 8 s), so a request that is unlucky several times at the
// quota is not given up while the rate brings the run under it. Every other
// retriable failure counts against `max_intentos` as before.
class PresupuestoReintentos {
  public:
    static constexpr int MAX_LIMITES = 10;

    explicit PresupuestoReintentos(int max_intentos) : max_intentos_(max_intentos) {}

    // The wait before trying again after `fallo`, or nothing when it must be
    // raised (not retriable, or its budget is spent).
    std::optional<double> tras_fallo(const std::exception& fallo);
    // The server took more of an upload: its failures start a fresh count.
    void reiniciar();

  private:
    int max_intentos_;
    int fallos_ = 0;
    int limites_ = 0;
};

// Sends the request, waiting `pausa_reintento` between attempts. The last
// failure is raised unchanged. Waits go through the client's `dormir`.
nlohmann::json ejecutar_con_reintentos(const PeticionDrive& peticion, int max_intentos = 5);

// Sends a create (a folder, a file with its content) by the same policy as
// `ejecutar_con_reintentos`, without ever making the item twice. An attempt
// that got no answer, or a server error, may still have been carried out; the
// next attempt first calls `buscar_creado`, which looks for the item that
// attempt would have made, and takes it when found instead of creating a
// second one. The look-up is a read and retries on its own; when it still
// fails, that counts as the attempt's failure and nothing is created.
nlohmann::json crear_sin_duplicar(
    const PeticionDrive& creacion,
    const std::function<std::optional<nlohmann::json>()>& buscar_creado, int max_intentos = 5);

// The escaping of the Drive query language for a value put between single
// quotes: backslashes doubled first, then single quotes preceded by one.
std::string escapar_consulta(const std::string& valor);

extern const char* const MIME_CARPETA;

using MigaPan = std::pair<std::string, std::string>;  // (id, display name)

// The scopes every Google sign-in asks for: full Drive access. Stored
// credentials without them are discarded.
extern const std::vector<std::string> ALCANCES_GOOGLE;

// The built-in client registration in the client-secrets format (build
// settings), with the endpoints of VELMOLARK_GOOGLE_AUTH_URL and
// VELMOLARK_GOOGLE_TOKEN_URL when set.
nlohmann::json configuracion_oauth_predeterminada();

// The Google profile record built from an about.get answer: `nombre`,
// `correo`, `foto_url`, `limite_bytes` (absent when the account has no limit
// or the figure is not a valid byte count) and `uso_bytes` (0 likewise).
nlohmann::json perfil_desde_respuesta_about(const nlohmann::json& respuesta);

// "token.pickle" in the folder "Brookvale Enterprise" of the per-user local
// data folder: where credentials go when the data directory refuses them.
std::string ruta_token_alternativa();

// The Drive operations of the program. Keeps no client and no per-request
// state, so one instance is shared by every thread without a lock.
class ServicioGoogleDrive {
  public:
    ServicioGoogleDrive(std::string ruta_credenciales, std::string ruta_token);

    std::string ruta_credenciales;
    // Moves to the fallback location, for the rest of the run, when a save to
    // the data directory fails and the fallback save succeeds. Read it with
    // `ruta_token_actual` once threads may be signing in.
    std::string ruta_token;
    std::string ruta_token_actual() const;

    // How long an interactive sign-in waits for the browser's redirect.
    std::chrono::milliseconds limite_navegador = std::chrono::minutes(5);
    // The loopback listener's port (0: a free one), fixed so that an SSH
    // tunnel can carry the redirect from another machine.
    int puerto_navegador = 0;
    // When set, sign-ins open no listener: the returned address is read
    // through it (see services/inicio_sin_navegador), with no second try.
    std::function<std::optional<std::string>(std::chrono::milliseconds)> leer_direccion_devuelta;
    // The clock the credentials read (tests move it).
    Reloj reloj = reloj_real;

    // A new client bound to the credentials; without credentials, the stored
    // ones (`autenticar` without the browser), and nothing when none are
    // usable. Only an explicit sign-in opens the browser.
    std::unique_ptr<ClienteDrive> construir_cliente(
        std::shared_ptr<Credenciales> credenciales = nullptr);

    // `creada`, when given, tells whether the folder was made by this call
    // (and so is known to be empty).
    std::string obtener_o_crear_carpeta(ClienteDrive& servicio, const std::string& nombre_carpeta,
                                        const std::string& id_padre = "", bool* creada = nullptr);
    // The same look-up without the creation; empty when there is none.
    std::string buscar_carpeta(ClienteDrive& servicio, const std::string& nombre_carpeta,
                               const std::string& id_padre = "");
    std::vector<nlohmann::json> listar_elementos_directorio(ClienteDrive& servicio,
                                                            const std::string& id_directorio);
    // The listings of several folders in one query ("'a' in parents or 'b'
    // in parents ..."), split back by each item's `parents`: each folder gets
    // the records `listar_elementos_directorio` would give it (plus
    // `parents`), in the order the service returned them. Paged like it; a
    // failing page leaves every folder with what was gathered. "root" and
    // empty ids cannot be told apart in `parents` and are not accepted here.
    std::map<std::string, std::vector<nlohmann::json>> listar_elementos_directorios(
        ClienteDrive& servicio, const std::vector<std::string>& ids_directorios);
    bool mover_a_papelera(ClienteDrive& servicio, const std::string& id_archivo);
    std::vector<nlohmann::json> listar_archivos_y_carpetas(
        ClienteDrive& servicio, const std::string& id_directorio = "root",
        const std::string& filtro_texto = "");
    std::vector<nlohmann::json> listar_solo_carpetas(ClienteDrive& servicio,
                                                     const std::string& id_padre = "root");
    std::optional<nlohmann::json> crear_carpeta(ClienteDrive& servicio,
                                                const std::string& nombre_carpeta,
                                                const std::string& id_padre = "root");
    nlohmann::json obtener_informacion_archivo(ClienteDrive& servicio,
                                               const std::string& id_archivo);
    std::vector<MigaPan> obtener_ruta_migas_pan(ClienteDrive& servicio,
                                                const std::string& id_directorio);

    // Sign-in and credential store.

    // Usable credentials: the stored ones when valid, renewed (and saved) when
    // expired with a refresh token, else a new interactive sign-in in the
    // browser (saved). A renewal that fails without a refusal from the token
    // endpoint (no connection, a server error) keeps the file and gives null
    // without a browser: the credential is still good once the network is
    // back. Null when none could be had. Never raises; blocks for as long as
    // the browser sign-in takes.
    //
    // Without `permitir_navegador` the sign-in step is skipped: work the user
    // did not ask for just now (a timed run, a listing, a profile refresh)
    // uses what is stored and never pops a browser up by surprise.
    std::shared_ptr<Credenciales> autenticar(bool permitir_navegador = true);

    enum class EstadoCredencial {
        Usable,
        Ninguna,     // no file, or a record that cannot be used or renewed
        Rechazada,   // the token endpoint refused the renewal; the file is gone
        NoRenovada,  // the renewal failed otherwise; the file is kept
    };
    // The steps of `autenticar` that need no browser: the stored credential,
    // renewed and saved when expired. Headless runs use it alone.
    std::shared_ptr<Credenciales> autenticar_sin_navegador(EstadoCredencial* estado = nullptr);
    // Stores credentials that a run's clients renewed, the way `autenticar`
    // stores its own renewals.
    void guardar_credenciales_renovadas(const Credenciales& credenciales);
    // True when the file holds valid credentials, or expired ones with a
    // refresh token. No network, no browser, no change on disk.
    bool esta_autenticado();
    // True when no credential file is left (the grant at Google stays).
    bool cerrar_sesion();
    // The stored record as it is (no scope check, no renewal, no browser).
    std::optional<DatosCredencial> leer_credenciales_guardadas() const;

    // The Google profile record: `nombre`, `correo`, `foto_url`,
    // `limite_bytes` (absent for unlimited storage) and `uso_bytes`, from
    // about.get through the given client, or one built from `credenciales`
    // (the stored ones when none are given; never the browser). An empty
    // object on any failure.
    nlohmann::json obtener_perfil_y_almacenamiento(
        ClienteDrive* servicio = nullptr, std::shared_ptr<Credenciales> credenciales = nullptr);

  private:
    std::optional<nlohmann::json> buscar_primera_carpeta(ClienteDrive& servicio,
                                                         const std::string& nombre_carpeta,
                                                         const std::string& id_padre);
    std::optional<DatosCredencial> iniciar_sesion_interactiva();
    void guardar_credenciales(const Credenciales& credenciales);

    // Reading, renewing and saving the file happen under this lock: two
    // threads renewing at once would otherwise write the same temporary file.
    // The browser wait is outside it.
    mutable std::mutex mutex_archivo_;
};
