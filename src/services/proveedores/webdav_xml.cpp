/*
 * Writes PROPFIND bodies with a stream writer and reads the answers in a single forward pass,
 * without building a tree. Both readers loop until the end or the first XML error, then return
 * what they have gathered. The profile reader takes matching elements wherever they appear, while
 * the multistatus reader tracks nesting depth to know which response a value belongs to.
 */
#include "services/proveedores/webdav_xml.h"

#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>

namespace {

const QString NS_DAV = QStringLiteral("DAV:");

// Accepts 1 to 18 digits after trimming. The largest int64 has 19 digits, so the 18-digit cap
// keeps stoll from overflowing; "-3" is refused for its sign.
std::optional<std::int64_t> leer_digitos(const QString& texto) {
    const std::string valor = texto.trimmed().toStdString();
    if (valor.empty() || valor.size() > 18 ||
        !std::all_of(valor.begin(), valor.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return std::stoll(valor);
}

}  // namespace

std::string cuerpo_propfind(const std::vector<std::string>& propiedades) {
    QString salida;
    QXmlStreamWriter escritor(&salida);
    escritor.writeStartDocument(QStringLiteral("1.0"));
    // Declared before the root element so that it lands there and the elements share the prefix
    // "d".
    escritor.writeNamespace(NS_DAV, QStringLiteral("d"));
    escritor.writeStartElement(NS_DAV, QStringLiteral("propfind"));
    escritor.writeStartElement(NS_DAV, QStringLiteral("prop"));
    for (const auto& propiedad : propiedades) {
        escritor.writeEmptyElement(NS_DAV, QString::fromStdString(propiedad));
    }
    escritor.writeEndElement();
    escritor.writeEndElement();
    escritor.writeEndDocument();
    // QXmlStreamWriter writes into a QString without an encoding name; the
    // bytes we send are UTF-8, so the declaration says so.
    std::string xml = salida.toStdString();
    const std::string sin_codificacion = "<?xml version=\"1.0\"?>";
    // rfind at position 0 tests only the start of the text; a declaration written any other way is
    // left untouched.
    if (xml.rfind(sin_codificacion, 0) == 0) {
        xml.replace(0, sin_codificacion.size(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    }
    return xml;
}

PropiedadesPerfilDav leer_propiedades_perfil(const std::string& xml) {
    PropiedadesPerfilDav perfil;
    QXmlStreamReader lector(QByteArray::fromStdString(xml));
    while (!lector.atEnd()) {
        if (lector.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringRef nombre = lector.name();
        if (nombre == QLatin1String("quota-used-bytes")) {
            // readElementText raises a reader error if the element has children, which ends the
            // loop with the values read so far. An unusable number leaves an earlier good one in
            // place.
            if (auto valor = leer_digitos(lector.readElementText())) {
                perfil.usados = valor;
            }
        } else if (nombre == QLatin1String("quota-available-bytes")) {
            if (auto valor = leer_digitos(lector.readElementText())) {
                perfil.disponibles = valor;
            }
        } else if (nombre == QLatin1String("displayname")) {
            QString texto = lector.readElementText(QXmlStreamReader::IncludeChildElements);
            // A blank name does not replace one already found, but an accepted name is stored
            // untrimmed.
            if (!texto.trimmed().isEmpty()) {
                perfil.nombre_visible = texto.toStdString();
            }
        }
    }
    return perfil;
}

std::vector<RecursoDav> leer_multistatus(const std::string& xml) {
    std::vector<RecursoDav> recursos;
    QXmlStreamReader lector(QByteArray::fromStdString(xml));
    std::optional<RecursoDav> actual;
    int profundidad = 0;
    // Depth of the open response element, or -1 outside one. For multistatus > response > href the
    // depths are 1, 2 and 3, so this holds 2.
    int profundidad_respuesta = -1;
    while (!lector.atEnd()) {
        auto token = lector.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++profundidad;
            // Comparing the namespace URI makes the server's choice of prefix irrelevant.
            const bool es_dav = lector.namespaceUri() == NS_DAV;
            const QStringRef nombre = lector.name();
            if (!actual) {
                if (es_dav && nombre == QLatin1String("response")) {
                    actual = RecursoDav{};
                    profundidad_respuesta = profundidad;
                }
                continue;
            }
            if (!es_dav) {
                continue;
            }
            // The first non-empty href wins; a later one in the same response matches no branch
            // and is skipped.
            if (nombre == QLatin1String("href") && actual->href.empty()) {
                actual->href = lector.readElementText().trimmed().toStdString();
                // readElementText has already consumed the end tag, so the loop will not see it.
                // Without this step the depth would stay at 3, and the closing response tag would
                // no longer match 2.
                --profundidad;
            } else if (nombre == QLatin1String("collection")) {
                actual->es_coleccion = true;
            } else if (nombre == QLatin1String("displayname")) {
                actual->nombre_visible =
                    lector.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
                --profundidad;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Compared before the decrement, since an end tag has the same depth as its start tag.
            // A response is stored only here, so one cut off by malformed XML is dropped.
            if (actual && profundidad == profundidad_respuesta) {
                recursos.push_back(std::move(*actual));
                actual.reset();
                profundidad_respuesta = -1;
            }
            --profundidad;
        }
    }
    return recursos;
}
