/*
 * Carries an OAuth authorization-code sign-in with PKCE from the browser address to token data.
 * ejecutar_inicio_loopback binds a ServidorLoopback, hands its address to FlujoOAuth, opens the
 * browser, waits in a nested Qt event loop for the redirect and exchanges the code. The order is
 * fixed: the port must be bound before redirect_uri is known, and url_autorizacion creates the
 * state and verifier that intercambiar checks and uses up. A Cancelacion, given in the options or
 * found through the thread's AmbitoCancelacion, can end the wait from another thread. Failures of
 * the flow are thrown as ErrorOAuth.
 */
#include "services/flujo_oauth.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <iostream>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "services/http.h"
#include "services/proveedores/navegador_sistema.h"
#include "utils/i18n.h"

namespace {

// Bounds what a connection may pile up while the blank line that ends its headers has not arrived.
constexpr int TOPE_CABECERAS = 16 * 1024;
// Applies when the system picks the port; a fixed port gets a single try.
constexpr int INTENTOS_PUERTO = 10;

// One slot per thread, so a sign-in sees only the cancellation installed on the thread it runs on.
thread_local std::shared_ptr<Cancelacion> cancelacion_del_hilo;

// Guards the opener behind the reference from abridor_instalado; hold it for as long as that
// reference is used.
std::mutex mutex_abridor;
AbridorNavegador& abridor_instalado() {
    static AbridorNavegador abridor;
    return abridor;
}

// The URL-safe alphabet without "=" is what PKCE requires, and it lets the values travel in a
// query without escaping.
std::string base64_url_sin_relleno(const unsigned char* datos, std::size_t n) {
    return QByteArray(reinterpret_cast<const char*>(datos), static_cast<int>(n))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string unir_con_espacios(const std::vector<std::string>& partes) {
    std::string salida;
    for (const auto& p : partes) {
        if (!salida.empty()) {
            salida += ' ';
        }
        salida += p;
    }
    return salida;
}

// Runs of spaces give no empty entries. For "a  b", i=0 finds the space at 1 and adds "a"; i=2
// finds the space at 2, so fin equals i and nothing is added; i=3 finds none, fin becomes 4 and
// "b" is added.
std::vector<std::string> separar_por_espacios(const std::string& texto) {
    std::vector<std::string> partes;
    std::size_t i = 0;
    while (i < texto.size()) {
        std::size_t fin = texto.find(' ', i);
        if (fin == std::string::npos) {
            fin = texto.size();
        }
        if (fin > i) {
            partes.push_back(texto.substr(i, fin - i));
        }
        i = fin + 1;
    }
    return partes;
}

// Absent and non-text members both read as an empty string, so callers test for emptiness alone.
std::string texto_json(const nlohmann::json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    return (it != objeto.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// Content-Length is the size in bytes, not characters, which matters for UTF-8 pages. The writes
// are only queued: disconnectFromHost closes once they have gone out, which needs the event loop
// or a waitForDisconnected.
void responder(QTcpSocket* socket, const char* estado, const std::string& tipo,
               const std::string& cuerpo) {
    std::string cabecera = std::string("HTTP/1.1 ") + estado + "\r\nContent-type: " + tipo +
                           "\r\nContent-Length: " + std::to_string(cuerpo.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(cabecera.data(), static_cast<qint64>(cabecera.size()));
    socket->write(cuerpo.data(), static_cast<qint64>(cuerpo.size()));
    socket->disconnectFromHost();
}

}  // namespace

// ---- client registration ---------------------------------------------------------

std::optional<ConfiguracionClienteOAuth> ConfiguracionClienteOAuth::desde_json(
    const nlohmann::json& secretos) {
    if (!secretos.is_object()) {
        return std::nullopt;
    }
    // Only the layout for desktop clients is accepted; a client file with another top-level key
    // gives nullopt.
    auto instalada = secretos.find("installed");
    if (instalada == secretos.end() || !instalada->is_object()) {
        return std::nullopt;
    }
    ConfiguracionClienteOAuth c;
    c.client_id = texto_json(*instalada, "client_id");
    c.project_id = texto_json(*instalada, "project_id");
    c.auth_uri = texto_json(*instalada, "auth_uri");
    c.token_uri = texto_json(*instalada, "token_uri");
    c.client_secret = texto_json(*instalada, "client_secret");
    auto redirecciones = instalada->find("redirect_uris");
    if (redirecciones != instalada->end() && redirecciones->is_array()) {
        for (const auto& r : *redirecciones) {
            if (r.is_string()) {
                c.redirect_uris.push_back(r.get<std::string>());
            }
        }
    }
    // Without these three no sign-in can be started or finished. The project, secret and redirect
    // list may stay empty.
    if (c.client_id.empty() || c.auth_uri.empty() || c.token_uri.empty()) {
        return std::nullopt;
    }
    return c;
}

// Writes the layout desde_json reads. The certificate address is a constant that desde_json does
// not read back.
nlohmann::json ConfiguracionClienteOAuth::a_json() const {
    return {{"installed",
             {{"client_id", client_id},
              {"project_id", project_id},
              {"auth_uri", auth_uri},
              {"token_uri", token_uri},
              {"auth_provider_x509_cert_url", "https://www.googleapis.com/oauth2/v1/certs"},
              {"client_secret", client_secret},
              {"redirect_uris", redirect_uris}}}};
}

// ---- cancellation ----------------------------------------------------------------

void Cancelacion::cancelar() {
    // The wakers run with the lock held, which is what lets quitar promise that none is still
    // running. So a waker must be brief and must not call back into this object, or it would
    // deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    cancelada_ = true;
    for (auto& [id, despertar] : despertadores_) {
        despertar();
    }
}

int Cancelacion::al_cancelar(std::function<void()> despertar) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A waker registered after the cancellation is called at once; otherwise its wait would miss
    // the signal.
    if (cancelada_) {
        despertar();
    }
    const int id = siguiente_++;
    // Stored even after a cancellation, and cancelar may be called more than once, so a waker must
    // tolerate repeated calls.
    despertadores_[id] = std::move(despertar);
    return id;
}

void Cancelacion::quitar(int id) {
    // Under the lock: once this returns, no waker of `id` is running.
    std::lock_guard<std::mutex> lock(mutex_);
    despertadores_.erase(id);
}

// Installs a cancellation for the current thread and keeps the previous one for the destructor to
// put back. Nested scopes must therefore end in reverse order, on the thread that created them.
AmbitoCancelacion::AmbitoCancelacion(std::shared_ptr<Cancelacion> cancelacion)
    : anterior_(std::move(cancelacion_del_hilo)) {
    cancelacion_del_hilo = std::move(cancelacion);
}

AmbitoCancelacion::~AmbitoCancelacion() {
    cancelacion_del_hilo = std::move(anterior_);
}

// Null when no scope is active on this thread, so callers test it before use.
std::shared_ptr<Cancelacion> AmbitoCancelacion::actual() {
    return cancelacion_del_hilo;
}

// ---- browser -----------------------------------------------------------------------

void establecer_abridor_navegador(AbridorNavegador abridor) {
    std::lock_guard<std::mutex> lock(mutex_abridor);
    // An empty function brings back the desktop's own handler, since abrir_direccion_en_navegador
    // falls back to it.
    abridor_instalado() = std::move(abridor);
}

bool abrir_direccion_en_navegador(const std::string& url) {
    if (!es_direccion_web(url)) {
        return false;
    }
    AbridorNavegador abridor;
    {
        // Copied under the lock and called outside it: an opener may be slow or may install
        // another opener, which would deadlock if the lock were still held.
        std::lock_guard<std::mutex> lock(mutex_abridor);
        abridor = abridor_instalado();
    }
    return abridor ? abridor(url) : abrir_con_manejador_del_escritorio(url);
}

bool abrir_en_navegador(const std::string& url) {
    // Checked here as well because the call below returns false both for a refused address and for
    // a failed opening. Only the second may print the address for the user to open.
    if (!es_direccion_web(url)) {
        return false;
    }
    const bool abierto = abrir_direccion_en_navegador(url);
    if (!abierto) {
        // A machine without a desktop: the user opens the address elsewhere;
        // the listener keeps waiting for it.
        std::cout << traducir("auth_abre_direccion", {{"url", url}}) << std::endl;
    }
    return abierto;
}

// ---- loopback listener -------------------------------------------------------------

struct ServidorLoopback::Estado {
    QTcpServer v4;
    QTcpServer v6;
};

ServidorLoopback::ServidorLoopback(OpcionesLoopback opciones)
    : opciones_(std::move(opciones)), estado_(std::make_unique<Estado>()) {
    if (!opciones_.cancelacion) {
        // A cancellation given in the options wins over the one of the thread.
        opciones_.cancelacion = AmbitoCancelacion::actual();
    }
    // Checked before the cast to 16 bits, where 65536 would wrap to 0 and silently mean any free
    // port.
    if (opciones_.puerto < 0 || opciones_.puerto > 65535) {
        throw ErrorOAuth(traducir("error_puerto_invalido"));
    }
    // Both loopback families on one port, so that "localhost" reaches this
    // listener whichever address the browser tries first. A port whose IPv6
    // twin belongs to someone else is given up: that process would receive
    // the redirect.
    for (int intento = 0; intento < INTENTOS_PUERTO; ++intento) {
        if (!estado_->v4.listen(QHostAddress::LocalHost, static_cast<quint16>(opciones_.puerto))) {
            throw ErrorOAuth("no se pudo abrir el servidor local: " +
                             estado_->v4.errorString().toStdString());
        }
        // Read back from the socket because a requested port of 0 lets the system choose, and the
        // IPv6 listener and the redirect address need the real number.
        puerto_ = estado_->v4.serverPort();
        if (estado_->v6.listen(QHostAddress::LocalHostIPv6, static_cast<quint16>(puerto_))) {
            return;
        }
        if (estado_->v6.serverError() != QAbstractSocket::AddressInUseError) {
            return;  // no IPv6 loopback on this system
        }
        // Closed so that the next round can listen again, on a port the system picks anew. A fixed
        // port would meet the same clash, so it fails at once.
        estado_->v4.close();
        if (opciones_.puerto != 0) {
            throw ErrorOAuth(traducir("error_puerto_ocupado"));
        }
    }
    throw ErrorOAuth(traducir("error_sin_puerto"));
}

// Defined here because the unique_ptr needs the complete Estado to delete it.
ServidorLoopback::~ServidorLoopback() = default;

// Uses the port actually bound, so it is valid only after construction. The path is "/", the only
// one esperar_redireccion accepts as the redirect.
std::string ServidorLoopback::uri_redireccion() const {
    return "http://" + opciones_.host + ":" + std::to_string(puerto_) + "/";
}

// Blocks its caller in a nested event loop until the redirect, the time limit or a cancellation,
// and runs the socket handlers on this same thread. It closes both listeners before it returns or
// reports why no redirect came, so one object serves one wait.
std::string ServidorLoopback::esperar_redireccion(const ManejadorRedireccion& manejador) {
    QEventLoop bucle;
    QObject conexiones;  // owns the accepted sockets; they go with it
    std::string uri;
    bool recibida = false;
    bool vencida = false;
    const std::string base = "http://" + opciones_.host + ":" + std::to_string(puerto_);

    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &bucle, [&] {
        vencida = true;
        bucle.quit();
    });

    auto atender = [&](QTcpSocket* socket) {
        // Headers may arrive in several pieces, so each connection has its own buffer; the
        // captured shared_ptr keeps it alive as long as the handler.
        auto recibido = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, &conexiones, [&, socket, recibido] {
            // Once the redirect is in, or this socket is closing after a reply, further data must
            // not produce a second answer.
            if (recibida || socket->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            recibido->append(socket->readAll());
            const int fin_cabeceras = recibido->indexOf("\r\n\r\n");
            if (fin_cabeceras < 0) {
                if (recibido->size() > TOPE_CABECERAS) {
                    responder(socket, "431 Request Header Fields Too Large", "text/plain", "");
                }
                return;
            }
            // "GET /?code=x HTTP/1.1" splits into three parts with the target in the middle; any
            // other number of parts is a malformed request line.
            const QList<QByteArray> linea = recibido->left(recibido->indexOf("\r\n")).split(' ');
            if (linea.size() != 3 || !linea[1].startsWith('/') || !linea[2].startsWith("HTTP/")) {
                responder(socket, "400 Bad Request", "text/plain", "");
                return;
            }
            const std::string destino = linea[1].toStdString();
            // "/?code=x&state=y" gives "/". Without a "?", find returns npos and substr keeps the
            // whole target, such as "/favicon.ico".
            const std::string ruta = destino.substr(0, destino.find('?'));
            if (ruta != "/") {
                // A favicon or any other probe: answered, and the wait goes on.
                responder(socket, "404 Not Found", "text/plain; charset=utf-8", "");
                return;
            }
            if (linea[0] != "GET") {
                responder(socket, "405 Method Not Allowed", "text/plain; charset=utf-8", "");
                return;
            }
            uri = base + destino;
            // Set before the page is written and waited for, so data handled during that wait
            // returns at the top of the handler.
            recibida = true;
            RespuestaLocal respuesta = manejador(uri);
            responder(socket, "200 OK", respuesta.tipo_contenido, respuesta.cuerpo);
            // The page must reach the browser before the listener goes away.
            if (socket->state() != QAbstractSocket::UnconnectedState) {
                // Bounded at two seconds, so a browser slow to close its connection cannot hold up
                // the sign-in.
                socket->waitForDisconnected(2000);
            }
            bucle.quit();
        });
    };
    for (QTcpServer* servidor : {&estado_->v4, &estado_->v6}) {
        QObject::connect(servidor, &QTcpServer::newConnection, &conexiones, [&, servidor] {
            // One newConnection signal can stand for several queued connections, so the queue is
            // drained.
            while (QTcpSocket* socket = servidor->nextPendingConnection()) {
                // Moved from the server to conexiones, so the sockets end with this call and not
                // with the listener.
                socket->setParent(&conexiones);
                atender(socket);
            }
        });
    }

    int id_cancelacion = -1;
    if (opciones_.cancelacion) {
        // cancelar may run on another thread, so the quit is posted to the loop's own thread.
        // Being queued also makes it survive when it arrives just before exec, where a direct quit
        // would be lost.
        id_cancelacion = opciones_.cancelacion->al_cancelar([&bucle] {
            QMetaObject::invokeMethod(
                &bucle, [&bucle] { bucle.quit(); }, Qt::QueuedConnection);
        });
    }
    // Declared after bucle and so destroyed before it. quitar waits for a running waker, so none
    // can touch the loop once it is gone, even if an exception leaves this method.
    struct Quitar {
        std::shared_ptr<Cancelacion> c;
        int id;
        ~Quitar() {
            if (c) {
                c->quitar(id);
            }
        }
    } quitar{opciones_.cancelacion, id_cancelacion};

    // A negative limit becomes zero, which expires as soon as the loop runs.
    limite.start(static_cast<int>(std::max<std::int64_t>(0, opciones_.limite.count())));
    // The waker is registered before this test, so a cancellation is either seen here or ends the
    // loop; there is no gap between the two.
    if (!(opciones_.cancelacion && opciones_.cancelacion->cancelada())) {
        bucle.exec();
    }
    estado_->v4.close();
    estado_->v6.close();

    // Tested first: a redirect that did arrive wins over a cancellation or timeout that came at
    // nearly the same moment.
    if (recibida) {
        return uri;
    }
    if (opciones_.cancelacion && opciones_.cancelacion->cancelada()) {
        throw ErrorOAuth(traducir("error_inicio_cancelado"));
    }
    if (vencida) {
        throw ErrorOAuth(traducir("error_navegador_tarde"));
    }
    // The loop ended without a redirect, a cancellation or the time limit.
    throw ErrorOAuth(traducir("error_navegador_sin_respuesta"));
}

// ---- flow --------------------------------------------------------------------------

std::string texto_aleatorio_seguro(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    // Without random bytes the sign-in stops here; going on would leave a predictable state and
    // verifier. The argument counts raw bytes, not the longer encoded text.
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw ErrorOAuth("no hay aleatoriedad disponible");
    }
    return base64_url_sin_relleno(buffer.data(), buffer.size());
}

// Hashes the verifier's text as it is sent, not the bytes it encodes, because the token server
// repeats this same calculation. The 32-byte digest gives 43 characters.
std::string desafio_pkce_s256(const std::string& verificador) {
    unsigned char resumen[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), resumen);
    return base64_url_sin_relleno(resumen, sizeof(resumen));
}

FlujoOAuth::FlujoOAuth(ConfiguracionClienteOAuth cliente, std::vector<std::string> alcances)
    : cliente_(std::move(cliente)), alcances_(std::move(alcances)) {}

std::string FlujoOAuth::url_autorizacion(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    // 32 random bytes give 43 characters: the shortest verifier RFC 7636
    // allows, with 256 bits behind it.
    state_ = texto_aleatorio_seguro(32);
    // Both values stay in the object until intercambiar. Calling this method again replaces them,
    // so a redirect from an earlier address no longer matches. redirect_uri must be set
    // beforehand, since it goes into the query below.
    verificador_ = texto_aleatorio_seguro(32);
    std::vector<std::pair<std::string, std::string>> parametros = {
        {"response_type", "code"},
        {"client_id", cliente_.client_id},
        {"redirect_uri", redirect_uri},
        {"scope", unir_con_espacios(alcances_)},
        {"state", state_},
        {"code_challenge", desafio_pkce_s256(verificador_)},
        {"code_challenge_method", "S256"},
    };
    parametros.insert(parametros.end(), extra.begin(), extra.end());
    // An auth_uri that already carries a query, as in "/auth?x=1", is continued with "&"; a second
    // "?" would spoil its last value.
    const char separador = cliente_.auth_uri.find('?') == std::string::npos ? '?' : '&';
    return cliente_.auth_uri + separador + construir_consulta(parametros);
}

bool FlujoOAuth::es_de_esta_solicitud(const std::string& uri_respuesta) const {
    const QUrlQuery consulta(QUrl(QString::fromStdString(uri_respuesta)));
    // An empty state_ means no attempt is open. Without this test a redirect with an empty state
    // would match it.
    return !state_.empty() && consulta.hasQueryItem("state") &&
           consulta.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString() ==
               state_;
}

DatosCredencial FlujoOAuth::intercambiar(const std::string& uri_respuesta, Reloj reloj) {
    // Fails when url_autorizacion has not run or when an earlier exchange has used up its values.
    if (state_.empty() || verificador_.empty()) {
        throw ErrorOAuth(traducir("error_sin_autorizacion_pedida"));
    }
    const QUrlQuery consulta(QUrl(QString::fromStdString(uri_respuesta)));
    auto valor = [&](const char* clave) {
        return consulta.queryItemValue(QString::fromLatin1(clave), QUrl::FullyDecoded)
            .toStdString();
    };
    // The state ties the redirect to this attempt; anything else may have been
    // planted by another page or process.
    if (!es_de_esta_solicitud(uri_respuesta)) {
        throw ErrorOAuth(traducir("error_state"));
    }
    // Looked at only after the state has matched, so the refusal reported is that of this attempt.
    // It leaves the state and verifier in place.
    if (consulta.hasQueryItem("error")) {
        throw ErrorOAuth(traducir("error_autorizacion_rechazada", {{"motivo", valor("error")}}));
    }
    const std::string codigo = valor("code");
    if (codigo.empty()) {
        throw ErrorOAuth(traducir("error_sin_codigo"));
    }
    // One attempt, one exchange.
    const std::string verificador = std::move(verificador_);
    state_.clear();
    // A moved-from string has no guaranteed content, so it is cleared explicitly. This happens
    // before the request, so even a failed exchange leaves the flow spent and a retry needs a new
    // authorization address.
    verificador_.clear();

    PeticionHttp peticion;
    peticion.metodo = "POST";
    peticion.url = cliente_.token_uri;
    peticion.cabeceras.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    peticion.cabeceras.emplace_back("Accept", "application/json");
    // redirect_uri must equal the one in the authorization address, or the server refuses the
    // code. The verifier is sent in plain here, so the server can compare its hash with the
    // challenge it received earlier.
    peticion.poner_cuerpo(construir_formulario({{"grant_type", "authorization_code"},
                                                {"code", codigo},
                                                {"redirect_uri", redirect_uri},
                                                {"client_id", cliente_.client_id},
                                                {"client_secret", cliente_.client_secret},
                                                {"code_verifier", verificador}}));
    RespuestaHttp respuesta;
    try {
        ClienteHttp http;
        http.establecer_tiempos_espera(30, 60);
        respuesta = http.enviar(peticion);
    } catch (const std::exception& e) {
        throw ErrorOAuth(traducir("error_canje", {{"detalle", e.what()}}));
    }
    // Empty both for an error status and for a successful answer without a readable token, so the
    // block below reports the two alike.
    const std::optional<RespuestaToken> leida =
        respuesta.exitosa() ? leer_respuesta_token(respuesta.cuerpo) : std::nullopt;
    if (!leida) {
        // Parsed without exceptions, because an error body may be an HTML page or empty; the
        // message then carries the status alone.
        const nlohmann::json cuerpo = nlohmann::json::parse(respuesta.cuerpo, nullptr, false);
        std::string motivo = traducir("error_canje_rechazado", {{"estado", respuesta.estado}});
        if (cuerpo.is_object() && !texto_json(cuerpo, "error").empty()) {
            motivo += ": " + texto_json(cuerpo, "error");
        }
        throw ErrorOAuth(motivo);
    }

    DatosCredencial datos;
    datos.token = leida->access_token;
    datos.refresh_token = leida->refresh_token;
    datos.token_uri = cliente_.token_uri;
    datos.client_id = cliente_.client_id;
    datos.client_secret = cliente_.client_secret;
    const std::string alcance = leida->scope.value_or("");
    // A server may leave out the scope when it granted what was asked, so the requested list
    // stands in. Otherwise the granted list is kept, and it may be shorter: tiene_alcances tests
    // it when the stored credential is read.
    datos.scopes = alcance.empty() ? alcances_ : separar_por_espacios(alcance);
    // The relative lifetime becomes a moment on the given clock; without one, expiry keeps its
    // default.
    if (leida->expires_in) {
        datos.expiry = reloj() + *leida->expires_in;
    }
    return datos;
}

// Runs one whole sign-in. manejador produces the browser's page during the wait, before the
// exchange, so that page cannot yet tell whether a token was obtained.
DatosCredencial ejecutar_inicio_loopback(FlujoOAuth& flujo, const OpcionesLoopback& opciones,
                                         const ManejadorRedireccion& manejador,
                                         const std::function<void()>& tras_redireccion) {
    ServidorLoopback servidor(opciones);
    flujo.redirect_uri = servidor.uri_redireccion();
    const std::string url =
        flujo.url_autorizacion({{"prompt", "select_account"}, {"access_type", "offline"}});
    if (!es_direccion_web(url)) {
        throw ErrorOAuth(traducir("error_autorizacion_no_web"));
    }
    // The result is not needed: if no browser opens, the address is printed and the wait below
    // goes on. The listener is already bound, so even an immediate redirect finds it.
    abrir_en_navegador(url);
    const std::string uri = servidor.esperar_redireccion(manejador);
    // Optional, and run between the redirect and the exchange, while the token request is still to
    // come.
    if (tras_redireccion) {
        tras_redireccion();
    }
    return flujo.intercambiar(uri);
}

// The plain variant, which iniciar_sesion_interactiva uses when the HTML one fails: any redirect
// gets the same text, whatever its query says.
DatosCredencial ejecutar_servidor_local(FlujoOAuth& flujo, const OpcionesLoopback& opciones) {
    return ejecutar_inicio_loopback(flujo, opciones, [](const std::string&) {
        return RespuestaLocal{"text/plain; charset=utf-8", traducir("auth_pagina_recibida") + "\n"};
    });
}
