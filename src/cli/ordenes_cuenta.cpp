/*
 * Signs in to Google, signs out and reports the account state for one data directory. Each command
 * builds a ServicioGoogleDrive on that directory's credential and token files and works through
 * it. Login may first install a client file, then sets up how the sign-in address reaches the
 * user, runs the sign-in and prints the profile. Logout works under the directory's lock, while
 * status takes no lock and limits the time spent on the profile. The browser opener is set for the
 * whole process, so login installs it just before the sign-in and clears it afterwards.
 */
#include "cli/ordenes_cuenta.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cli/comun.h"
#include "cli/informe_estado.h"
#include "cli/sistema_cli.h"
#include "core/archivos_datos.h"
#include "core/bloqueo_datos.h"
#include "core/configuracion.h"
#include "services/cliente_google.h"
#include "services/consulta_perfil.h"
#include "services/drive_service.h"
#include "services/flujo_oauth.h"
#include "utils/rutas.h"
#include "utils/texto.h"
#include "utils/windows.h"

namespace {

namespace fs = std::filesystem;

// Long enough for Google from anywhere, short enough that a script reading
// the status of a machine without a network is not held up.
constexpr std::chrono::seconds LIMITE_PERFIL(3);

// Takes both paths from ArchivosDatos, so the commands here agree on where the credential and the
// token are kept. The service is built straight into the caller's variable, without a copy or a
// move.
ServicioGoogleDrive servicio_del_directorio(const std::string& directorio) {
    const ArchivosDatos archivos{directorio};
    return ServicioGoogleDrive(archivos.credenciales(), archivos.token());
}

// Missing fields fall back to empty text or zero, so a partial profile can still be printed.
void imprimir_perfil(const nlohmann::json& perfil) {
    std::cout << tr("cuenta_linea", {{"nombre", texto_visible(perfil.value("nombre", ""))},
                                     {"correo", texto_visible(perfil.value("correo", ""))}})
              << "\n";
    std::optional<double> limite;
    // An absent limit means unlimited storage and is shown that way, not as zero bytes. The key is
    // tested first because operator[] on a const document needs it to exist.
    if (perfil.contains("limite_bytes")) {
        limite = perfil["limite_bytes"].get<double>();
    }
    std::cout << tr("cuenta_almacenamiento",
                    {{"usado", formatear_bytes(perfil.value("uso_bytes", 0.0))},
                     {"limite", limite ? formatear_bytes(limite) : tr("cuenta_ilimitado")}})
              << "\n";
}

// An empty credenciales means that no client file was given, and puerto 0 that no port was chosen.
struct OpcionesLogin {
    std::string directorio;
    std::string credenciales;
    bool sin_navegador = false;
    int puerto = 0;
};

// Takes options only: a bare word is refused like an unknown option. The data directory is
// resolved after the loop, so the default is looked up only when none was given. A repeated option
// keeps its last value.
std::optional<OpcionesLogin> interpretar_login(int argc, char** argv, std::string& error) {
    OpcionesLogin opciones;
    std::string directorio;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        // Worked out for each argument, but used only by the options that take a value.
        const bool con_valor = i + 1 < argc && argv[i + 1][0] != '\0';
        if (argumento == "--data-dir" || argumento == "--credentials" || argumento == "--port") {
            if (!con_valor) {
                error = tr("cli_opcion_sin_valor", {{"opcion", argumento}});
                return std::nullopt;
            }
            const std::string valor = argv[++i];
            if (argumento == "--data-dir") {
                directorio = valor;
            } else if (argumento == "--credentials") {
                opciones.credenciales = ruta_absoluta_normalizada(valor);
            } else if (valor.size() > 5 ||
                       valor.find_first_not_of("0123456789") != std::string::npos ||
                       std::stoi(valor) < 1024 || std::stoi(valor) > 65535) {
                // Below 1024 a user may not listen; Google takes any loopback port.
                error = tr("login_puerto_no_valido");
                return std::nullopt;
            } else {
                // The checks above run in an order that keeps stoi from throwing: at most five
                // characters, digits only, and then the range. "8080" passes, "80" and "65536"
                // fail on the range, and "100000" fails on its length before it is converted.
                opciones.puerto = std::stoi(valor);
            }
        } else if (argumento == "--no-browser") {
            opciones.sin_navegador = true;
        } else {
            error = tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        }
    }
    opciones.directorio =
        ruta_absoluta_normalizada(directorio.empty() ? directorio_datos_por_defecto() : directorio);
    return opciones;
}

}  // namespace

// Refuses anything but `--data-dir`, bare words included, and reports them with the same message.
// If the option is repeated, the last directory is used.
std::optional<std::string> interpretar_directorio_datos(int argc, char** argv, std::string& error) {
    std::string directorio;
    for (int i = 0; i < argc; ++i) {
        const std::string argumento = argv[i];
        if (argumento == "--data-dir") {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                error = tr("cli_opcion_sin_valor", {{"opcion", argumento}});
                return std::nullopt;
            }
            directorio = argv[++i];
        } else {
            error = tr("cli_opcion_desconocida", {{"opcion", argumento}});
            return std::nullopt;
        }
    }
    return ruta_absoluta_normalizada(directorio.empty() ? directorio_datos_por_defecto()
                                                        : directorio);
}

void mostrar_ayuda_cuenta(const std::string& orden) {
    // The command's name is part of the text key, so "login" shows "ayuda_login"; a new command
    // needs a text under its own key.
    std::cout << tr("ayuda_" + orden);
}

int orden_login(int argc, char** argv) {
    std::string error;
    const std::optional<OpcionesLogin> opciones = interpretar_login(argc, argv, error);
    if (!opciones) {
        imprimir_error("login", error);
        mostrar_ayuda_cuenta("login");
        return SALIDA_USO;
    }
    const ArchivosDatos archivos{opciones->directorio};
    // Done before the sign-in, so that the service built below works with the new client file. It
    // also happens when a credential is already stored, and a rejected file ends the command.
    if (!opciones->credenciales.empty()) {
        const ClienteGoogle instalado =
            ClienteGoogle::instalar(opciones->credenciales, archivos.credenciales());
        if (!instalado.usable()) {
            imprimir_error("login", tr("login_cliente_rechazado",
                                       {{"ruta", texto_visible(opciones->credenciales)},
                                        {"motivo", instalado.motivo}}));
            return SALIDA_FALLO;
        }
        std::cout << tr("login_cliente_guardado",
                        {{"ruta", texto_visible(archivos.credenciales())},
                         {"proyecto", texto_visible(instalado.configuracion->project_id)}})
                  << std::endl;
    }

    ServicioGoogleDrive servicio = servicio_del_directorio(opciones->directorio);
    // The client is checked only when no usable credential is stored, so someone already signed in
    // is not stopped here for lack of one.
    if (!servicio.esta_autenticado()) {
        const ClienteGoogle cliente = ClienteGoogle::en_uso(archivos.credenciales());
        if (!cliente.usable()) {
            imprimir_error("login", cliente.motivo);
            std::cerr << tr("login_ver_documentacion") << std::endl;
            return SALIDA_FALLO;
        }
    }
    // The port, the reader and the opener have to be in place before autenticar() is called.
    servicio.puerto_navegador = opciones->puerto;
    if (opciones->sin_navegador) {
        servicio.leer_direccion_devuelta = leer_linea_con_limite;
        // Without a browser the address is only printed, and leer_linea_con_limite is set as the
        // way to read back the address the user is sent to.
        establecer_abridor_navegador([](const std::string& url) {
            std::cout << tr("login_sin_navegador", {{"url", url}}) << std::endl;
            return true;
        });
    } else {
        const int puerto = opciones->puerto;
        // The port is captured by value, since the opener is kept outside this block. The address
        // is printed before the desktop is asked to open it, so the user has it even if no browser
        // appears; the tunnel hint is added only for a chosen port.
        establecer_abridor_navegador([puerto](const std::string& url) {
            std::cout << tr("login_abrir_direccion", {{"url", url}}) << std::endl;
            if (puerto != 0) {
                std::cout << tr("login_tunel", {{"puerto", puerto}}) << std::endl;
            }
            abrir_con_manejador_del_escritorio(url);
            return true;
        });
    }
    std::shared_ptr<Credenciales> credenciales = servicio.autenticar();
    // Cleared before the result is looked at, so the opener is removed whether or not the sign-in
    // succeeded.
    establecer_abridor_navegador({});
    if (!credenciales) {
        std::cout << tr("login_no_completado") << std::endl;
        return SALIDA_FALLO;
    }
    std::cout << tr("login_hecho", {{"ruta", texto_visible(servicio.ruta_token_actual())}})
              << std::endl;
    const nlohmann::json perfil = servicio.obtener_perfil_y_almacenamiento(nullptr, credenciales);
    // The credential is already in place by now, so an empty profile leaves out the account lines
    // but does not turn the login into a failure.
    if (!perfil.empty()) {
        imprimir_perfil(perfil);
    }
    return SALIDA_HECHO;
}

int orden_logout(const std::string& directorio) {
    // A run in progress keeps its credential in memory; waiting for the
    // directory means no run is left holding one that was just forgotten.
    std::unique_ptr<BloqueoDirectorioDatos> bloqueo = tomar_directorio_datos(directorio);
    if (!bloqueo) {
        return SALIDA_FALLO;
    }
    ServicioGoogleDrive servicio = servicio_del_directorio(directorio);
    // Worked out before cerrar_sesion() removes what it looks at. A token file that exists but
    // gives no credential still counts as a session, so the message says that something was
    // removed.
    const bool habia = servicio.leer_credenciales_guardadas().has_value() ||
                       fs::exists(fs::u8path(servicio.ruta_token_actual()));
    if (!servicio.cerrar_sesion()) {
        imprimir_error("logout", tr("logout_no_borrado",
                                    {{"ruta", texto_visible(servicio.ruta_token_actual())}}));
        return SALIDA_FALLO;
    }
    // A save the data directory once refused went to the per-user folder
    // for that run only; nothing reads it again, so it goes too.
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing, and the result is ignored: this
    // removal does not decide whether the logout succeeded.
    fs::remove(fs::u8path(ruta_token_alternativa()), ec);
    std::cout << tr(habia ? "logout_hecho" : "logout_sin_sesion",
                    {{"directorio", texto_visible(directorio)}})
              << "\n";
    std::cout << tr("logout_conservado", {{"directorio", texto_visible(directorio)}}) << std::endl;
    return SALIDA_HECHO;
}

// The exit status answers one question, whether a credential is stored. A profile that could not
// be fetched changes the output but not the status.
int orden_status(const std::string& directorio, bool como_json) {
    ServicioGoogleDrive servicio = servicio_del_directorio(directorio);
    const bool autenticado = servicio.esta_autenticado();
    std::optional<ConsultaPerfil> perfil;
    // Without a credential there is no profile to ask for, so the answer comes without waiting on
    // the network.
    if (autenticado) {
        perfil = ConsultaPerfil::consultar(servicio, LIMITE_PERFIL);
    }
    // The JSON document is printed in both states, so a script can parse it even when the exit
    // status says that nobody is signed in.
    if (como_json) {
        const ClienteGoogle cliente =
            ClienteGoogle::en_uso(ArchivosDatos{directorio}.credenciales());
        InformeEstado::Datos datos;
        datos.directorio = directorio;
        datos.autenticado = autenticado;
        datos.ruta_credencial = servicio.ruta_token_actual();
        datos.origen_cliente = cliente.nombre_origen();
        datos.cliente_usable = cliente.usable();
        // Points into the local perfil, which lives until after construir has run; it is null when
        // no query was made, unlike a query that was made and failed.
        datos.perfil = perfil ? &*perfil : nullptr;
        std::cout << InformeEstado::construir(datos).dump(2) << std::endl;
        return autenticado ? SALIDA_HECHO : SALIDA_FALLO;
    }
    if (!autenticado) {
        std::cout << tr("status_sin_sesion", {{"directorio", texto_visible(directorio)}})
                  << std::endl;
        return SALIDA_FALLO;
    }
    std::cout << tr("status_credencial", {{"ruta", texto_visible(servicio.ruta_token_actual())}})
              << std::endl;
    // Only a finished query has a profile to print. Any other result falls through to the notice
    // below, still with SALIDA_HECHO.
    if (perfil && perfil->resultado == ConsultaPerfil::Resultado::Hecho) {
        imprimir_perfil(perfil->perfil);
        return SALIDA_HECHO;
    }
    std::cout << tr("status_perfil_no_disponible") << std::endl;
    return SALIDA_HECHO;
}
