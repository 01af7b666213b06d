/*
 * Builds a throwaway setting for window benchmarks. The constructor makes a temporary tree, points
 * the program at it through environment variables, starts the Drive emulator and stores a
 * credential issued by it; listo_ records whether that last step worked. The destructor stops the
 * emulator and then removes the tree. The free functions run the Qt event loop for a benchmark and
 * condense its timings.
 */
#include "entorno_ventana_bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "services/credenciales.h"
#include "utils/rutas.h"
#include "utils/seguridad_local.h"

namespace fs = std::filesystem;

emulador::OpcionesEmulador EntornoVentanaBench::opciones() {
    emulador::OpcionesEmulador opciones;
    opciones.conservar_contenido = false;
    return opciones;
}

// The process id in the directory name keeps simultaneous runs apart. The last argument of setenv
// decides who wins: 0 keeps a value the caller already exported, 1 replaces it.
EntornoVentanaBench::EntornoVentanaBench(const std::string& nombre)
    : base_(normalizar_ruta((fs::temp_directory_path() /
                             ("velmolark_bench_" + nombre + "_" + std::to_string(::getpid())))
                                .string())),
      drive_(opciones()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VELMOLARK_ALMACEN_CLAVE", "archivo", 0);
    const std::string datos = unir_ruta(base_, "datos");
    fs::create_directories(datos);
    ::setenv("VELMOLARK_DATA_DIR", datos.c_str(), 1);
    ::setenv("LOCALAPPDATA", unir_ruta(base_, "usuario").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", unir_ruta(base_, "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", unir_ruta(base_, "compartido").c_str(), 1);
    ::setenv("VELMOLARK_UPDATE_URL", "http://127.0.0.1:9/version.json", 1);

    drive_.iniciar();
    ::setenv("VELMOLARK_GOOGLE_API_URL", drive_.url_base().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_AUTH_URL", drive_.url_autorizacion().c_str(), 1);
    ::setenv("VELMOLARK_GOOGLE_TOKEN_URL", drive_.url_token().c_str(), 1);
    DatosCredencial credencial;
    credencial.token = drive_.emitir_token_acceso(24 * 3600);
    credencial.refresh_token = drive_.oauth().agregar_token_refresco();
    credencial.token_uri = drive_.url_token();
    credencial.client_id = "cliente-bench";
    credencial.client_secret = "secreto-bench";
    credencial.scopes = {emulador::ALCANCE_DRIVE};
    // Same 24 hours as the emulator was asked for, so both sides agree on when the token lapses.
    credencial.expiry = reloj_real() + 24 * 3600;
    listo_ = guardar_archivo_protegido(unir_ruta(datos, "token.pickle"),
                                       Credenciales(credencial).instantanea().a_json().dump());
    if (!listo_) {
        std::cerr << "no se pudo guardar la credencial\n";
    }
}

EntornoVentanaBench::~EntornoVentanaBench() {
    drive_.detener();
    std::error_code ec;
    // The error_code overload leaves files behind on failure instead of throwing out of a
    // destructor, which would end the process.
    fs::remove_all(base_, ec);
}

bool procesar_hasta(const std::function<bool()>& condicion, int limite_ms) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        // The clock is read between rounds, so a slow event handler can overrun the limit. A
        // condition that already holds succeeds even with a limit of 0.
        if (reloj.elapsed() > limite_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void procesar_durante(int ms) {
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

Cifras cifras(std::vector<double> valores) {
    Cifras c;
    if (valores.empty()) {
        return c;
    }
    std::sort(valores.begin(), valores.end());
    auto percentil = [&valores](std::size_t p) {
        // With 200 values, p95 is index 190 and p99 index 198; with 10 values both land on index
        // 9, the maximum.
        return valores[std::min(valores.size() - 1, valores.size() * p / 100)];
    };
    c.mediana = valores[valores.size() / 2];
    c.p95 = percentil(95);
    c.p99 = percentil(99);
    c.maximo = valores.back();
    return c;
}
