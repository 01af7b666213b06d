/*
 * Serves emulated Drive and OAuth requests on a loopback port from a background thread, with
 * failures, delays and lost answers mixed in on demand. iniciar registers the routes, binds the
 * port and starts the accept thread; detener frees held requests, stops the server and joins that
 * thread. The routes are built by envolver, which takes a request through hold, latency, injected
 * failure, token check, write quota, handler and possible cut, and then logs it. A stage that
 * answers sets res.status, and a value other than -1 keeps the later stages from running. Handlers
 * run on several server threads at once, so the latency counters are atomic.
 */
#include "emulador_drive.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "utilidades_emulador.h"

namespace emulador {

namespace {

const char* const TIPO_JSON = "application/json; charset=UTF-8";
const char* const REINO = "Bearer realm=\"https://accounts.google.com/\"";

// The lower-case names double as keys in the log entry. Header lookup ignores case, so a client's
// Content-Range is found and stored as content-range.
const char* const CABECERAS_REGISTRADAS[] = {"authorization",         "content-type",
                                             "content-range",         "content-length",
                                             "x-upload-content-type", "x-upload-content-length"};

// Chooses the error domain of an injected Drive failure: storageQuotaExceeded is reported under
// usageLimits, insufficientFilePermissions under global.
bool es_razon_de_cuota(const std::string& razon) {
    return razon == "userRateLimitExceeded" || razon == "rateLimitExceeded" ||
           razon == "dailyLimitExceeded" || razon == "quotaExceeded" ||
           razon == "storageQuotaExceeded";
}

// One status feeds both the HTTP status line and the JSON body, so the two agree. Setting it also
// marks the request as answered for envolver.
void responder_error(httplib::Response& res, int estado, const std::string& razon,
                     const std::string& mensaje, const std::string& dominio = "global",
                     const std::string& ubicacion = "", const std::string& tipo_ubicacion = "") {
    res.status = estado;
    res.set_content(cuerpo_error(estado, razon, mensaje, dominio, ubicacion, tipo_ubicacion).dump(),
                    TIPO_JSON);
}

// Sends the first part that is present: redirect, HTML text, then JSON. A redirect therefore goes
// out without a body even if the others are filled, and a reply with none of them is just a
// status.
void responder_oauth(httplib::Response& res, const RespuestaOAuth& r) {
    res.status = r.estado;
    if (!r.ubicacion.empty()) {
        res.set_header("Location", r.ubicacion);
    } else if (!r.texto.empty()) {
        res.set_content(r.texto, "text/html; charset=utf-8");
    } else if (!r.cuerpo.is_null()) {
        res.set_content(r.cuerpo.dump(), TIPO_JSON);
    }
}

// Replaces the answer with one that promises a body and closes the
// connection after the headers: the client sees a broken transfer although
// the server has already done the work.
void cortar_conexion(httplib::Response& res) {
    // One byte more than the real body, so the promise cannot be met: a 120-byte answer announces
    // 121, and an empty one still announces 1.
    std::size_t longitud = res.body.size() + 1;
    std::string tipo = res.get_header_value("Content-Type");
    res.body.clear();
    // The content provider sets its own Content-Type. The old value is read first and then
    // removed, or the header could be sent twice.
    res.headers.erase("Content-Type");
    // The provider fails on its first call, so none of the promised bytes is written.
    res.set_content_provider(longitud, tipo.empty() ? TIPO_JSON : tipo,
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

// cpp-httplib keeps a request's socket from its handler; the connection is
// found by its two ends, which the request does carry. In a test the client's
// end lives in the same process, with the two ports the other way round.
int socket_de_conexion(int puerto_servidor, int puerto_cliente) {
    std::error_code error;
    // With the error_code form a missing /proc gives an empty loop, and so -1, instead of an
    // exception.
    for (const auto& entrada : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string nombre = entrada.path().filename().string();
        if (nombre.empty() || nombre.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int descriptor = std::stoi(nombre);
        sockaddr_in local{};
        sockaddr_in remoto{};
        socklen_t largo_local = sizeof(local);
        socklen_t largo_remoto = sizeof(remoto);
        // Both ports have to match, since the local one alone is shared by the listening socket
        // and all the other clients' connections. With the server on 8080 and the client on 50000,
        // the wanted socket is local 8080, remote 50000; the client's own is the reverse and fails
        // the first port test. Descriptors that are not sockets fail getsockname and are passed
        // over.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &largo_local) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == puerto_servidor &&
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remoto), &largo_remoto) == 0 &&
            ntohs(remoto.sin_port) == puerto_cliente) {
            return descriptor;
        }
    }
    return -1;
}

// Each byte becomes two hex digits, so 16 bytes give 32 characters; par has room for the pair and
// its terminator.
std::string aleatorio_hex(std::size_t bytes) {
    std::vector<unsigned char> datos(bytes);
    RAND_bytes(datos.data(), static_cast<int>(datos.size()));
    std::string salida;
    char par[3];
    for (unsigned char b : datos) {
        std::snprintf(par, sizeof(par), "%02x", b);
        salida += par;
    }
    return salida;
}

}  // namespace

// opciones_ is declared before the members built from it, so it is ready when they read it. The
// base address is handed over as a function because the port is not known until iniciar has bound
// it.
EmuladorDrive::EmuladorDrive(OpcionesEmulador opciones)
    : opciones_(std::move(opciones)),
      almacen_(opciones_.conservar_contenido),
      subidas_(opciones_.conservar_contenido),
      registro_(opciones_.limite_registro),
      oauth_(opciones_.oauth),
      rutas_(almacen_, subidas_, [this] { return url_base(); }) {
    rutas_.establecer_perfil(opciones_.perfil);
}

// The server thread uses the members, so it has to end before they are destroyed; destroying a
// thread that is still joinable would also terminate the program.
EmuladorDrive::~EmuladorDrive() {
    detener();
}

// Meaningful only after iniciar, as puerto_ is 0 until then. After detener it keeps the last port.
std::string EmuladorDrive::url_base() const {
    return "http://127.0.0.1:" + std::to_string(puerto_);
}

std::string EmuladorDrive::url_autorizacion() const {
    return url_base() + "/o/oauth2/auth";
}

std::string EmuladorDrive::url_token() const {
    return url_base() + "/token";
}

void EmuladorDrive::establecer_perfil(PerfilCuenta perfil) {
    rutas_.establecer_perfil(std::move(perfil));
}

std::string EmuladorDrive::emitir_token_acceso(std::int64_t segundos) {
    std::string token = "ya29.emu-" + aleatorio_hex(16);
    // Registered before it is returned, so the caller can use the token at once.
    oauth_.agregar_token_acceso(token, segundos);
    return token;
}

void EmuladorDrive::iniciar() {
    // A call while the server runs changes nothing. After detener a new Server is built, so the
    // emulator can be started again; with opciones_.puerto at 0 it may then get another port.
    if (servidor_) {
        return;
    }
    servidor_ = std::make_unique<httplib::Server>();
    std::size_t hilos = opciones_.hilos;
    // The library calls this when it starts listening and owns the pool it gets. The count is
    // captured by value because the local is gone by then.
    servidor_->new_task_queue = [hilos] { return new httplib::ThreadPool(hilos); };
    // Connections are reused like Google's front ends allow; an idle one is
    // let go soon so that stopping the server never waits long.
    // Headers and body leave in separate writes: without this every answer
    // would wait for the client's delayed acknowledgement.
    servidor_->set_tcp_nodelay(true);
    servidor_->set_keep_alive_max_count(100000);
    servidor_->set_keep_alive_timeout(2);
    servidor_->set_read_timeout(30);
    servidor_->set_write_timeout(30);
    // An answer goes out in more than one write; with Nagle's algorithm the
    // second waits for the client's delayed acknowledgement, 40 ms per request.
    servidor_->set_tcp_nodelay(true);
    // The routes go in before the port is bound, so that the first client already finds them.
    registrar_rutas();

    // Stays -1 when a fixed port cannot be bound; bind_to_any_port also reports failure with a
    // negative number, so one test below covers both ways.
    int puerto = -1;
    if (opciones_.puerto == 0) {
        puerto = servidor_->bind_to_any_port("127.0.0.1");
    } else if (servidor_->bind_to_port("127.0.0.1", opciones_.puerto)) {
        puerto = opciones_.puerto;
    }
    if (puerto <= 0) {
        // Without this reset the check at the top would take the failed start for a running
        // server, and a later iniciar would do nothing.
        servidor_.reset();
        throw std::runtime_error("el emulador de Drive no pudo abrir el puerto " +
                                 std::to_string(opciones_.puerto));
    }
    // Stored before the thread starts, because handlers read puerto_ without a lock.
    puerto_ = puerto;
    hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
    // The socket already listens; this only waits for the accept loop.
    for (int i = 0; i < 5000 && !servidor_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EmuladorDrive::detener() {
    if (!servidor_) {
        return;
    }
    // A held request would keep its server thread, and so the stop, waiting.
    fallos_.soltar_retenidas();
    servidor_->stop();
    if (hilo_.joinable()) {
        // The thread is inside the Server object until listen_after_bind returns, so the join has
        // to come before the reset.
        hilo_.join();
    }
    servidor_.reset();
}

// Builds the function registered for a route. clasificar yields the kinds that faults are matched
// against, and con_token turns on the bearer check; the write quota depends on the kinds alone.
// The arguments are captured by copy because the result outlives the call.
std::function<void(const httplib::Request&, httplib::Response&)> EmuladorDrive::envolver(
    Clasificador clasificar, bool con_token, Manejador manejador) {
    return [this, clasificar, con_token, manejador](const httplib::Request& req,
                                                    httplib::Response& res) {
        // The handler receives tipos by reference and may change it. Hold, failure and quota go by
        // the value set here, the cut and the log by the one the handler leaves.
        unsigned tipos = clasificar(req);
        PeticionRegistrada entrada;
        entrada.metodo = req.method;
        entrada.ruta = req.path;
        entrada.parametros = req.params;
        entrada.puerto_cliente = req.remote_port;
        for (const char* cabecera : CABECERAS_REGISTRADAS) {
            if (req.has_header(cabecera)) {
                entrada.cabeceras[cabecera] = req.get_header_value(cabecera);
            }
        }
        entrada.tamano_cuerpo = req.body.size();
        std::string tipo_cuerpo = a_minusculas(req.get_header_value("Content-Type"));
        // Only JSON, form and multipart bodies are logged, up to 4096 bytes; other content shows
        // up just by its size. A multipart body of 10000 bytes is logged with tamano_cuerpo 10000
        // and its first 4096 bytes.
        if (tipo_cuerpo.find("json") != std::string::npos ||
            tipo_cuerpo.find("x-www-form-urlencoded") != std::string::npos ||
            tipo_cuerpo.rfind("multipart/", 0) == 0) {
            entrada.cuerpo = req.body.substr(0, 4096);
        }

        // The hold comes first, so a delay or failure armed while the request waits still applies
        // to it.
        fallos_.esperar_si_retenida(tipos);
        auto retardo = fallos_.retardo();
        if (retardo.count() > 0) {
            // Counted while asleep: requests that overlap here were delayed
            // together, not one after another.
            const int simultaneas = ++en_latencia_;
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // maximo, and the loop tests again: with 3 stored and 5 here, another thread storing 4
            // first leads to a retry that stores 5, while one storing 6 ends the loop.
            for (int maximo = max_simultaneas_.load();
                 simultaneas > maximo &&
                 !max_simultaneas_.compare_exchange_weak(maximo, simultaneas);) {
            }
            std::this_thread::sleep_for(retardo);
            --en_latencia_;
        }

        // An injected failure takes the place of the token check, the quota and the handler, so
        // the request has no effect on the store.
        if (auto fallo = fallos_.decidir_fallo(tipos)) {
            entrada.inyectada = true;
            if (tipos & (TOKEN | AUTORIZAR)) {
                std::string error = fallo->razon;
                if (error.empty()) {
                    // OAuth clients read a plain error code, not Drive's error object. A 400
                    // without a reason becomes invalid_grant, and a status not listed, such as
                    // 500, becomes server_error.
                    error = fallo->estado == 400   ? "invalid_grant"
                            : fallo->estado == 401 ? "invalid_client"
                            : fallo->estado == 503 ? "temporarily_unavailable"
                                                   : "server_error";
                }
                res.status = fallo->estado;
                res.set_content(
                    nlohmann::json{{"error", error}, {"error_description", "Injected failure"}}
                        .dump(),
                    TIPO_JSON);
            } else {
                // A reason armed with the fault replaces only the default reason; the message
                // remains the usual one for the status.
                auto [razon, mensaje] = razon_predeterminada(fallo->estado);
                if (!fallo->razon.empty()) {
                    razon = fallo->razon;
                }
                responder_error(res, fallo->estado, razon, mensaje,
                                es_razon_de_cuota(razon) ? "usageLimits" : "global");
            }
        } else if (con_token && opciones_.exigir_token) {
            // A valid token leaves res.status at -1 and the request goes on. The other outcomes
            // answer here, with a WWW-Authenticate header that tells a missing token from a
            // rejected one or one without the scope.
            switch (oauth_.validar_acceso(req.get_header_value("Authorization"))) {
                case EmuladorOAuth::Validez::Valido:
                    break;
                case EmuladorOAuth::Validez::Ausente:
                    responder_error(res, 401, "required",
                                    "Request is missing required authentication credential. "
                                    "Expected OAuth 2 access token, login cookie or other valid "
                                    "authentication credential.",
                                    "global", "Authorization", "header");
                    res.set_header("WWW-Authenticate", REINO);
                    break;
                case EmuladorOAuth::Validez::Invalido:
                    responder_error(res, 401, "authError", "Invalid Credentials", "global",
                                    "Authorization", "header");
                    res.set_header("WWW-Authenticate",
                                   std::string(REINO) + ", error=\"invalid_token\"");
                    break;
                case EmuladorOAuth::Validez::SinAlcance:
                    responder_error(res, 403, "insufficientPermissions",
                                    "Request had insufficient authentication scopes.");
                    res.set_header("WWW-Authenticate",
                                   std::string(REINO) + ", error=\"insufficient_scope\"");
                    break;
            }
        }

        // admitir is asked last, so a request already answered takes nothing from the quota. An
        // upload's start carries CREAR or ACTUALIZAR and counts as a write; its chunks are plain
        // SUBIDA and do not.
        if (!entrada.inyectada && res.status == -1 &&
            (tipos & (CREAR | ACTUALIZAR | BORRAR | COPIAR)) &&
            !cuota_.admitir(req.get_header_value("Authorization"))) {
            responder_error(res, 403, "userRateLimitExceeded", "User Rate Limit Exceeded",
                            "usageLimits");
        }

        // Closed only once logged: whoever sees the connection end may
        // already look in the log for this request.
        int cerrar = -1;
        // Tested again because the quota may just have answered.
        if (!entrada.inyectada && res.status == -1) {
            try {
                manejador(req, res, tipos);
            } catch (const ErrorDrive& e) {
                // Handlers report Drive errors by throwing. Catching them here turns them into
                // answers and keeps the request on its way to the log.
                responder_error(res, e.estado, e.razon, e.what(), e.dominio, e.ubicacion);
            } catch (const std::exception& e) {
                responder_error(res, 500, "backendError", e.what());
            }
            // A handler that sets no status means success. It is settled here because the test for
            // a cut and the log both read it.
            if (res.status == -1) {
                res.status = 200;
            }
            if (res.status >= 200 && res.status < 300) {
                // Asked only for a successful answer, so a failed request does not use up an armed
                // cut.
                if (auto forma = fallos_.decidir_corte(tipos)) {
                    if (*forma == FormaCorte::SIN_RESPUESTA) {
                        cerrar = socket_de_conexion(puerto_, req.remote_port);
                    }
                    // Where the socket cannot be found (no /proc) the answer
                    // is at least broken.
                    if (cerrar < 0) {
                        cortar_conexion(res);
                    }
                    entrada.cortada = true;
                }
            }
        }
        // Filled in last, when both values are final. A cut request keeps the status of the work
        // done, and cortada tells it apart.
        entrada.tipos = tipos;
        entrada.estado = res.status;
        registro_.agregar(std::move(entrada));
        if (cerrar >= 0) {
            // The client has sent everything and reads an end of stream
            // before a byte of the answer. The server's own write of the
            // answer then fails (cpp-httplib ignores SIGPIPE) and it closes
            // its side.
            ::shutdown(cerrar, SHUT_RDWR);
        }
    };
}

void EmuladorDrive::registrar_rutas() {
    // fijo makes a classifier with constant kinds, and ruta turns a RutasDrive method into a
    // Manejador. Both capture by value, since the routes outlive this function.
    auto fijo = [](unsigned tipos) { return [tipos](const httplib::Request&) { return tipos; }; };
    auto ruta =
        [this](void (RutasDrive::*metodo)(const httplib::Request&, httplib::Response&, unsigned&)) {
            return [this, metodo](const httplib::Request& q, httplib::Response& r, unsigned& t) {
                (rutas_.*metodo)(q, r, t);
            };
        };
    // The id is a single path segment, so a path ending in /copy does not match the plain file
    // route.
    const std::string archivo = "/drive/v3/files/([^/]+)";
    const std::string subida = "/upload/drive/v3/files";
    const std::string subida_archivo = "/upload/drive/v3/files/([^/]+)";
    auto& s = *servidor_;

    s.Get("/drive/v3/files", envolver(fijo(LISTAR), true, ruta(&RutasDrive::listar)));
    s.Post("/drive/v3/files", envolver(fijo(CREAR), true, ruta(&RutasDrive::crear)));
    s.Get(archivo, envolver(fijo(OBTENER), true, ruta(&RutasDrive::obtener)));
    s.Post(archivo + "/copy", envolver(fijo(COPIAR), true, ruta(&RutasDrive::copiar)));
    s.Patch(archivo, envolver(fijo(ACTUALIZAR), true, ruta(&RutasDrive::actualizar)));
    s.Delete(archivo, envolver(fijo(BORRAR), true, ruta(&RutasDrive::borrar)));
    s.Get("/drive/v3/about", envolver(fijo(ACERCA), true, ruta(&RutasDrive::acerca)));

    // A session address takes chunks by PUT (and by POST, as Google's front end does).
    auto es_fragmento = [](const httplib::Request& q) { return q.has_param("upload_id"); };
    s.Post(subida,
           envolver(
               [es_fragmento](const httplib::Request& q) {
                   // A POST that starts an upload is hit by faults for create and for upload. One
                   // that carries a chunk is hit only by those for upload, so an armed create
                   // fault waits for a real creation.
                   return es_fragmento(q) ? unsigned{SUBIDA} : unsigned{CREAR | SUBIDA};
               },
               true,
               [this, es_fragmento](const httplib::Request& q, httplib::Response& r, unsigned& t) {
                   if (es_fragmento(q)) {
                       rutas_.fragmento(q, r, t);
                   } else {
                       rutas_.subir(q, r, t);
                   }
               }));
    // A PATCH here starts an update upload; the chunks that follow arrive by PUT.
    s.Patch(subida_archivo, envolver(fijo(ACTUALIZAR | SUBIDA), true, ruta(&RutasDrive::subir)));
    s.Put(subida, envolver(fijo(SUBIDA), true, ruta(&RutasDrive::fragmento)));
    s.Put(subida_archivo, envolver(fijo(SUBIDA), true, ruta(&RutasDrive::fragmento)));

    // Built once and registered under two paths, so both share faults and logging. No bearer token
    // is asked for, as this is where a client begins to get one.
    auto autorizar = envolver(fijo(AUTORIZAR), false,
                              [this](const httplib::Request& q, httplib::Response& r, unsigned&) {
                                  responder_oauth(r, oauth_.autorizar(q.params));
                              });
    s.Get("/o/oauth2/auth", autorizar);
    s.Get("/o/oauth2/v2/auth", autorizar);

    auto token = envolver(
        fijo(TOKEN), false, [this](const httplib::Request& q, httplib::Response& r, unsigned&) {
            // Answers that carry tokens must not be kept by caches.
            r.set_header("Cache-Control", "no-store");
            r.set_header("Pragma", "no-cache");
            responder_oauth(
                r, oauth_.token(leer_formulario(q.body), q.get_header_value("Authorization")));
        });
    s.Post("/token", token);
    s.Post("/o/oauth2/token", token);

    // Revocation is classed as TOKEN, so a fault armed for the token endpoint also hits it and is
    // used up by it.
    auto revocar = envolver(fijo(TOKEN), false,
                            [this](const httplib::Request& q, httplib::Response& r, unsigned&) {
                                Parametros campos = leer_formulario(q.body);
                                // The token may come in the form body or in the query string, so
                                // the two are joined before the lookup.
                                campos.insert(q.params.begin(), q.params.end());
                                responder_oauth(r, oauth_.revocar(campos));
                            });
    s.Post("/revoke", revocar);
    s.Post("/o/oauth2/revoke", revocar);

    // Addresses no route serves: Google's shape of a 404, logged like the rest.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            // The library also calls this for errors the routes themselves have answered. Those
            // have a body and are already logged, so they pass unchanged and are not logged twice.
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            auto [razon, mensaje] = razon_predeterminada(res.status);
            responder_error(res, res.status, razon, mensaje);
            // tipos keeps its default here, as no classifier ran for the address.
            PeticionRegistrada entrada;
            entrada.metodo = req.method;
            entrada.ruta = req.path;
            entrada.parametros = req.params;
            entrada.tamano_cuerpo = req.body.size();
            entrada.estado = res.status;
            registro_.agregar(std::move(entrada));
            return httplib::Server::HandlerResponse::Handled;
        }));
}

}  // namespace emulador
