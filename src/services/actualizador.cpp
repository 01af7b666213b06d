/*
 * Finds out whether a newer version of the program has been published and reports the outcome
 * through signals. The address of the version document comes from an environment variable or from
 * the build, and an empty one turns the check off. A thread object fixes that address when it is
 * constructed, downloads the document in run() and hands status and body to
 * interpretar_respuesta_version, which does no network work itself. The result then leaves as a
 * single signal, or as none if the check was cancelled.
 */
#include "services/actualizador.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <exception>

#include "services/http.h"
#include "services/proveedores/navegador_sistema.h"
#include "utils/archivos_sistema.h"
#include "utils/i18n.h"
#include "velmolark_config.h"

const char* const VERSION_ACTUAL = VELMOLARK_VERSION;

QString mensaje_actualizaciones_desactivadas() {
    return _t("actualizador_desactivado");
}

namespace {

constexpr const char* RUTA_DOCUMENTO = "/api/version.json";
constexpr long SEGUNDOS_CONEXION = 5;
constexpr long SEGUNDOS_RESPUESTA = 5;

// Empty text is refused too, so the missing number in "1..3" counts as 0.
bool solo_digitos(const QString& texto) {
    if (texto.isEmpty()) {
        return false;
    }
    for (QChar c : texto) {
        // ASCII digits only: "²" or Arabic-Indic digits are not version numbers.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Keeps the scheme, host and port of an address and drops the rest, including any user name and
// password. Without a host the result is empty.
QString origen_de(const QString& url) {
    const QUrl q(url);
    if (!q.isValid() || q.host().isEmpty()) {
        return QString();
    }
    return q
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
}

}  // namespace

// Reads up to three numbers and leaves 0 for a part that is missing or not purely digits.
// "v1.4.2-beta" splits into "1", "4" and "2-beta" and gives 1, 4, 0; a fourth part is ignored.
TripleVersion parsear_version(const QString& texto) {
    const QStringList partes = version_para_mostrar(texto).split(QLatin1Char('.'));
    TripleVersion triple{0, 0, 0};
    for (int i = 0; i < 3 && i < partes.size(); ++i) {
        if (!solo_digitos(partes[i])) {
            continue;
        }
        bool ok = false;
        const int numero = partes[i].toInt(&ok, 10);
        // A run of digits too large for an int makes toInt fail, and that part also becomes 0.
        triple[static_cast<std::size_t>(i)] = ok ? numero : 0;
    }
    return triple;
}

// Trims the spaces first, so that a "v" after them is found, then drops every leading lowercase
// "v". A capital "V" stays.
QString version_para_mostrar(const QString& version) {
    QString texto = version.trimmed();
    int inicio = 0;
    while (inicio < texto.size() && texto.at(inicio) == QLatin1Char('v')) {
        ++inicio;
    }
    return texto.mid(inicio);
}

QString url_documento_version() {
    // A variable that is set wins even when empty: that is how a user or a
    // demo turns the check off without rebuilding.
    const std::optional<std::string> entorno = variable_entorno("VELMOLARK_UPDATE_URL");
    QString url =
        QString::fromStdString(entorno ? *entorno : VELMOLARK_UPDATE_URL_DEFAULT).trimmed();
    // Removing the final slashes makes a bare host with a slash look like one without a path, so
    // both get the document path below. A value made of slashes alone ends up empty and disables
    // the check.
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    if (url.isEmpty()) {
        return QString();
    }
    const QUrl q(url);
    // An address that already has a path is taken as the document itself and is not extended.
    if (q.path().isEmpty()) {
        url += QLatin1String(RUTA_DOCUMENTO);
    }
    return url;
}

bool verificacion_actualizaciones_configurada() {
    return !url_documento_version().isEmpty();
}

QString host_servidor_actualizaciones() {
    return QUrl(url_documento_version()).host();
}

// The home page set at build time wins; otherwise the origin of the document address is used,
// which is empty when the check is off.
QString url_sitio_actualizaciones() {
    const QString configurada = QString::fromUtf8(VELMOLARK_UPDATE_HOME_URL).trimmed();
    if (!configurada.isEmpty()) {
        return configurada;
    }
    return origen_de(url_documento_version());
}

QString host_sitio_actualizaciones() {
    const QString host = QUrl(url_sitio_actualizaciones()).host();
    // A home page written without a scheme parses with no host, and then the update server's host
    // is shown.
    return host.isEmpty() ? host_servidor_actualizaciones() : host;
}

QString agente_usuario_actualizador() {
    return QStringLiteral("VelmoLark-Enterprise-Client/") + QString::fromLatin1(VERSION_ACTUAL);
}

// Turns a status and a body into a result. The failure returns fill in the error and leave tipo at
// its default, which is what run() later uses to choose the signal.
ResultadoVerificacion interpretar_respuesta_version(long estado, const QByteArray& cuerpo,
                                                    const QString& version_instalada) {
    ResultadoVerificacion resultado;
    if (estado != 200) {
        resultado.error = _t("actualizador_codigo", {{"codigo", estado}});
        return resultado;
    }
    QJsonParseError fallo{};
    const QJsonDocument documento = QJsonDocument::fromJson(cuerpo, &fallo);
    if (fallo.error != QJsonParseError::NoError) {
        resultado.error = _t("actualizador_json_invalido",
                             {{"detalle", fallo.errorString()}, {"posicion", fallo.offset}});
        return resultado;
    }
    if (!documento.isObject()) {
        resultado.error = _t("actualizador_no_objeto");
        return resultado;
    }
    QVariantMap datos = documento.object().toVariantMap();
    // A document without a version field counts as the installed version, so it ends as up to date
    // and not as an error.
    QString version = version_instalada;
    const auto campo_version = datos.constFind(QStringLiteral("version"));
    if (campo_version != datos.constEnd()) {
        if (campo_version->type() != QVariant::String) {
            resultado.error = QStringLiteral("El campo \"version\" del documento no es texto");
            return resultado;
        }
        version = campo_version->toString();
    }
    // The address is handed to the desktop's opener: only a web page may go
    // there, never a local file or another program's scheme.
    const auto descarga = datos.constFind(QStringLiteral("download_url"));
    if (descarga != datos.constEnd() && (descarga->type() != QVariant::String ||
                                         (!descarga->toString().isEmpty() &&
                                          !es_direccion_web(descarga->toString().toStdString())))) {
        // Only the address is dropped; the update is still announced with the other fields. An
        // empty address is kept as it is.
        datos.remove(QStringLiteral("download_url"));
    }
    // The comparison is between numbers, so 1.10.0 is newer than 1.9.3, which a text comparison
    // would get backwards. An equal or older version counts as up to date.
    if (parsear_version(version) > parsear_version(version_instalada)) {
        resultado.tipo = ResultadoVerificacion::Tipo::Disponible;
        resultado.documento = datos;
    } else {
        resultado.tipo = ResultadoVerificacion::Tipo::AlDia;
        resultado.version = version;
    }
    return resultado;
}

HiloVerificadorActualizaciones::HiloVerificadorActualizaciones(const QString& url_api,
                                                               QObject* parent)
    : QThread(parent), url_api_(url_api.isEmpty() ? url_documento_version() : url_api) {}

void HiloVerificadorActualizaciones::run() {
    const ResultadoVerificacion resultado = consultar();
    // Checked after the request, because cancelling makes the transfer fail and that failure must
    // not reach the user as an error.
    if (cancelado()) {
        return;
    }
    switch (resultado.tipo) {
        case ResultadoVerificacion::Tipo::Disponible:
            Q_EMIT actualizacion_disponible(resultado.documento);
            break;
        case ResultadoVerificacion::Tipo::AlDia:
            Q_EMIT sin_actualizaciones(resultado.version);
            break;
        case ResultadoVerificacion::Tipo::Error:
            Q_EMIT error_verificacion(resultado.error);
            break;
    }
}

// Runs on the worker thread. The disabled and non-web cases return before any request is made, and
// standard exceptions become error text, since one that escaped from run() would end the program.
ResultadoVerificacion HiloVerificadorActualizaciones::consultar() {
    ResultadoVerificacion resultado;
    if (url_api_.isEmpty()) {
        resultado.error = mensaje_actualizaciones_desactivadas();
        return resultado;
    }
    if (!es_direccion_web(url_api_.toStdString())) {
        resultado.error = _t("actualizador_no_web", {{"url", url_api_}});
        return resultado;
    }
    try {
        // The client is created and destroyed within this call, so it is not shared with other
        // threads.
        ClienteHttp cliente;
        cliente.establecer_tiempos_espera(SEGUNDOS_CONEXION, SEGUNDOS_RESPUESTA);
        PeticionHttp peticion;
        peticion.url = url_api_.toStdString();
        peticion.cabeceras.emplace_back("User-Agent", agente_usuario_actualizador().toStdString());
        peticion.cabeceras.emplace_back("Accept", "application/json");
        peticion.seguir_redirecciones = true;
        // curl asks this every second or so while it waits: the way a
        // cancelled check lets go of a server that does not answer.
        peticion.progreso = [this](std::int64_t, std::int64_t) { return !cancelado(); };
        const RespuestaHttp respuesta = cliente.enviar(peticion);
        return interpretar_respuesta_version(
            respuesta.estado,
            QByteArray(respuesta.cuerpo.data(), static_cast<int>(respuesta.cuerpo.size())));
    } catch (const std::exception& e) {
        resultado.error = QString::fromUtf8(e.what());
    }
    return resultado;
}
