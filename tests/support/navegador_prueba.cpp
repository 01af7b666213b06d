#include "support/navegador_prueba.h"

#include <QUrl>
#include <QUrlQuery>

#include "services/flujo_oauth.h"
#include "services/http.h"

NavegadorPrueba::NavegadorPrueba() {
    guion_ = [](NavegadorPrueba& n, const std::string& url) { n.autorizar_y_volver(url); };
    establecer_abridor_navegador([this](const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        abiertas_.push_back(url);
        Guion guion = guion_;
        hilos_.emplace_back([this, guion, url] { guion(*this, url); });
        return true;
    });
}

NavegadorPrueba::~NavegadorPrueba() {
    establecer_abridor_navegador(nullptr);
    esperar();
}

void NavegadorPrueba::al_abrir(Guion guion) {
    std::lock_guard<std::mutex> lock(mutex_);
    guion_ = std::move(guion);
}

NavegadorPrueba::Visita NavegadorPrueba::visitar(const std::string& url,
                                                 const std::string& metodo) {
    Visita visita;
    visita.url = url;
    try {
        ClienteHttp http;
        http.establecer_tiempos_espera(10, 30);
        PeticionHttp peticion;
        peticion.metodo = metodo;
        peticion.url = url;
        RespuestaHttp respuesta = http.enviar(peticion);
        visita.estado = respuesta.estado;
        visita.tipo_contenido = respuesta.cabecera("content-type");
        visita.ubicacion = respuesta.cabecera("location");
        visita.cuerpo = respuesta.cuerpo;
    } catch (const std::exception&) {
        visita.estado = 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    visitas_.push_back(visita);
    return visita;
}

void NavegadorPrueba::autorizar_y_volver(const std::string& url_autorizacion) {
    Visita consentimiento = visitar(url_autorizacion);
    if (consentimiento.estado >= 300 && consentimiento.estado < 400 &&
        !consentimiento.ubicacion.empty()) {
        visitar(consentimiento.ubicacion);
    }
}

void NavegadorPrueba::esperar() {
    for (;;) {
        std::vector<std::thread> pendientes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pendientes.swap(hilos_);
        }
        if (pendientes.empty()) {
            return;
        }
        for (auto& h : pendientes) {
            h.join();
        }
    }
}

std::vector<std::string> NavegadorPrueba::direcciones_abiertas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abiertas_;
}

std::vector<NavegadorPrueba::Visita> NavegadorPrueba::visitas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return visitas_;
}

std::string NavegadorPrueba::parametro(const std::string& url, const std::string& clave) {
    QUrlQuery consulta(QUrl(QString::fromStdString(url)));
    return consulta.queryItemValue(QString::fromStdString(clave), QUrl::FullyDecoded).toStdString();
}

std::string NavegadorPrueba::con_parametro(const std::string& url, const std::string& clave,
                                           const std::string* valor) {
    QUrl q(QString::fromStdString(url));
    QUrlQuery consulta(q);
    consulta.removeAllQueryItems(QString::fromStdString(clave));
    if (valor) {
        consulta.addQueryItem(QString::fromStdString(clave),
                              QString::fromStdString(*valor).toUtf8().toPercentEncoding());
    }
    q.setQuery(consulta);
    return q.toString(QUrl::FullyEncoded).toStdString();
}
