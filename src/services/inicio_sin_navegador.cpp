#include "services/inicio_sin_navegador.h"

#include <QUrl>

#include <openssl/rand.h>

#include "services/flujo_oauth.h"
#include "services/proveedores/navegador_sistema.h"
#include "utils/i18n.h"

namespace {

std::string sin_envoltorio(const std::string& texto) {
    const char* blancos = " \t\r\n\"'<>";
    const std::size_t inicio = texto.find_first_not_of(blancos);
    if (inicio == std::string::npos) {
        return std::string();
    }
    const std::size_t fin = texto.find_last_not_of(blancos);
    return texto.substr(inicio, fin - inicio + 1);
}

// A high port nothing of this program listens on; the browser's machine
// will most likely have nothing there either, so the address just fails to
// load and stays in the address bar.
int puerto_al_azar() {
    unsigned char bytes[2] = {0, 0};
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        return 53682;
    }
    return 49152 + ((bytes[0] << 8) | bytes[1]) % (65535 - 49152);
}

ErrorOAuth error(const char* clave) {
    return ErrorOAuth(_t(clave).toStdString());
}

}  // namespace

RechazoDireccionDevuelta comprobar_direccion_devuelta(const FlujoOAuth& flujo,
                                                      const std::string& pegada) {
    const std::string limpia = sin_envoltorio(pegada);
    const QUrl url(QString::fromStdString(limpia), QUrl::StrictMode);
    if (limpia.empty() || !url.isValid() || !url.hasQuery() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return RechazoDireccionDevuelta::NoEsDireccion;
    }
    // The address must be the one sent, or the code may belong to a sign-in
    // someone else started (a link planted in a chat, another program's
    // redirect).
    const QUrl enviada(QString::fromStdString(flujo.redirect_uri));
    if (url.scheme() != enviada.scheme() || url.host() != enviada.host() ||
        url.port(80) != enviada.port(80) || url.path() != enviada.path() ||
        !url.userInfo().isEmpty()) {
        return RechazoDireccionDevuelta::OtroDestino;
    }
    if (!flujo.es_de_esta_solicitud(limpia)) {
        return RechazoDireccionDevuelta::OtraSolicitud;
    }
    return RechazoDireccionDevuelta::Ninguno;
}

DatosCredencial ejecutar_inicio_sin_navegador(FlujoOAuth& flujo, int puerto,
                                              const LectorDireccionDevuelta& leer,
                                              std::chrono::milliseconds limite) {
    if (puerto < 0 || puerto > 65535) {
        throw error("inicio_puerto_no_valido");
    }
    // 127.0.0.1 rather than "localhost": a browser never sends it to a
    // search engine, and the address bar shows exactly what to copy.
    flujo.redirect_uri =
        "http://127.0.0.1:" + std::to_string(puerto == 0 ? puerto_al_azar() : puerto) + "/";
    const std::string url =
        flujo.url_autorizacion({{"prompt", "select_account"}, {"access_type", "offline"}});
    if (!es_direccion_web(url)) {
        throw ErrorOAuth(traducir("error_autorizacion_no_web"));
    }
    abrir_direccion_en_navegador(url);
    const std::optional<std::string> pegada = leer(limite);
    if (!pegada) {
        throw error("inicio_sin_direccion");
    }
    switch (comprobar_direccion_devuelta(flujo, *pegada)) {
        case RechazoDireccionDevuelta::Ninguno:
            break;
        case RechazoDireccionDevuelta::NoEsDireccion:
            throw error("inicio_no_es_direccion");
        case RechazoDireccionDevuelta::OtroDestino:
            throw error("inicio_otro_destino");
        case RechazoDireccionDevuelta::OtraSolicitud:
            throw error("inicio_otra_solicitud");
    }
    return flujo.intercambiar(sin_envoltorio(*pegada));
}
