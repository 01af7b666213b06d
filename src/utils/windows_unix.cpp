// Linux side of the shell integration: the freedesktop equivalents of the
// Windows registry entries and folder mark.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "utils/desktop_ini.h"
#include "utils/rutas.h"
#include "utils/windows.h"

namespace fs = std::filesystem;

namespace {

const char* const NOMBRE_ENTRADA = "velmolark-enterprise";
// Identifies our Nautilus script, whose file name is the menu text and may
// change between versions or languages.
const char* const MARCA_SCRIPT = "# velmolark-enterprise-menu";
const char* const ICONO_CARPETA = ".sync_icon.ico";

std::string variable(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor ? std::string(valor) : std::string();
}

// XDG base folders; a relative value is invalid by the XDG rules and ignored.
std::string carpeta_xdg(const char* variable_xdg, const char* por_defecto) {
    std::string valor = variable(variable_xdg);
    if (!valor.empty() && valor.front() == '/') {
        return valor;
    }
    return unir_ruta(variable("HOME"), por_defecto);
}

std::string carpeta_config() {
    return carpeta_xdg("XDG_CONFIG_HOME", ".config");
}
std::string carpeta_datos() {
    return carpeta_xdg("XDG_DATA_HOME", ".local/share");
}

// A desktop entry string value: backslash and control characters escaped.
std::string escapar_valor_desktop(const std::string& texto) {
    std::string r;
    for (char c : texto) {
        switch (c) {
            case '\\':
                r += "\\\\";
                break;
            case '\n':
                r += "\\n";
                break;
            case '\t':
                r += "\\t";
                break;
            case '\r':
                r += "\\r";
                break;
            default:
                r += c;
        }
    }
    return r;
}

// One Exec argument: double-quoted with ", `, $ and \ escaped and % doubled,
// then escaped again as a string value, as the desktop entry rules require.
std::string argumento_exec(const std::string& argumento) {
    std::string citado = "\"";
    for (char c : argumento) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            citado += '\\';
        }
        citado += c;
        if (c == '%') {
            citado += '%';
        }
    }
    citado += '"';
    return escapar_valor_desktop(citado);
}

// A shell word that stays one literal argument whatever it holds.
std::string citar_sh(const std::string& texto) {
    std::string r = "'";
    for (char c : texto) {
        if (c == '\'') {
            r += "'\\''";
        } else {
            r += c;
        }
    }
    return r + "'";
}

bool crear_carpeta(const std::string& carpeta) {
    std::error_code ec;
    fs::create_directories(fs::u8path(carpeta), ec);
    return fs::is_directory(fs::u8path(carpeta), ec);
}

bool escribir_en(const std::string& carpeta, const std::string& nombre,
                 const std::string& contenido, bool ejecutable = false) {
    return crear_carpeta(carpeta) &&
           escribir_archivo_atomico(unir_ruta(carpeta, nombre), contenido, ejecutable);
}

bool borrar(const std::string& ruta) {
    std::error_code ec;
    fs::remove(fs::u8path(ruta), ec);
    return !ec;
}

std::string ruta_autostart() {
    return unir_ruta(unir_ruta(carpeta_config(), "autostart"),
                     std::string(NOMBRE_ENTRADA) + ".desktop");
}
std::string carpeta_aplicaciones() {
    return unir_ruta(carpeta_datos(), "applications");
}
std::string carpeta_menus_kde() {
    return unir_ruta(carpeta_datos(), "kio/servicemenus");
}
std::string carpeta_scripts_nautilus() {
    return unir_ruta(carpeta_datos(), "nautilus/scripts");
}

// Removes every Nautilus script of ours, whatever its name.
bool borrar_scripts_nautilus() {
    bool ok = true;
    std::error_code ec;
    for (const auto& entrada : fs::directory_iterator(fs::u8path(carpeta_scripts_nautilus()), ec)) {
        std::error_code ec_tipo;
        if (!entrada.is_regular_file(ec_tipo)) {
            continue;
        }
        std::ifstream archivo(entrada.path(), std::ios::binary);
        std::string cabecera(256, '\0');
        archivo.read(cabecera.data(), static_cast<std::streamsize>(cabecera.size()));
        cabecera.resize(static_cast<std::size_t>(archivo.gcount()));
        if (cabecera.find(MARCA_SCRIPT) != std::string::npos) {
            ok = borrar(entrada.path().u8string()) && ok;
        }
    }
    return ok;
}

// The menu text as a file name: no separators, never "." or "..".
std::string nombre_script(const std::string& texto_menu) {
    std::string nombre;
    for (char c : texto_menu) {
        nombre += (c == '/' || c == '\0' || c == '\n') ? '-' : c;
    }
    if (nombre.empty() || nombre == "." || nombre == "..") {
        nombre = "VelmoLark Enterprise";
    }
    return nombre;
}

const char* const CLAVE_ICONO = "metadata::custom-icon";
// The custom icon the folder had before we marked it, put back on removal.
const char* const CLAVE_ICONO_PREVIO = "metadata::velmolark-icono-previo";

// GIO metadata through the gio tool: missing tool or metadata service means
// no custom icon, never an error. The folder goes as a file URI so that no
// name is taken for an option.
QString uri_de(const std::string& ruta) {
    return QUrl::fromLocalFile(QString::fromStdString(ruta)).toString(QUrl::FullyEncoded);
}

bool ejecutar_gio(const QStringList& argumentos, QByteArray* salida = nullptr) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) {
        return false;
    }
    QProcess proceso;
    proceso.setStandardErrorFile(QProcess::nullDevice());
    if (salida == nullptr) {
        proceso.setStandardOutputFile(QProcess::nullDevice());
    }
    proceso.start(gio, argumentos);
    if (!proceso.waitForFinished(5000)) {
        proceso.kill();
        proceso.waitForFinished(1000);
        return false;
    }
    if (salida != nullptr) {
        *salida = proceso.readAllStandardOutput();
    }
    return proceso.exitStatus() == QProcess::NormalExit && proceso.exitCode() == 0;
}

// `valor` is {"-t", "string", text} or {"-t", "unset"}.
void fijar_metadato(const std::string& carpeta, const char* clave, const QStringList& valor) {
    QStringList argumentos{QStringLiteral("set")};
    argumentos << valor.mid(0, 2) << uri_de(carpeta) << QString::fromLatin1(clave) << valor.mid(2);
    ejecutar_gio(argumentos);
}

// The attribute's value as "gio info" prints it; empty when unset or unknown.
QString leer_metadato(const std::string& carpeta, const char* clave) {
    QByteArray salida;
    if (!ejecutar_gio({QStringLiteral("info"), QStringLiteral("-a"), QString::fromLatin1(clave),
                       uri_de(carpeta)},
                      &salida)) {
        return QString();
    }
    const QString prefijo = QString::fromLatin1(clave) + QStringLiteral(": ");
    for (const QString& linea : QString::fromUtf8(salida).split(QLatin1Char('\n'))) {
        const QString limpia = linea.trimmed();
        if (limpia.startsWith(prefijo)) {
            return limpia.mid(prefijo.size());
        }
    }
    return QString();
}

void marcar_con_icono(const std::string& carpeta, const std::string& icono) {
    const QString nuestro = uri_de(icono);
    const QString actual = leer_metadato(carpeta, CLAVE_ICONO);
    if (!actual.isEmpty() && actual != nuestro) {
        fijar_metadato(carpeta, CLAVE_ICONO_PREVIO,
                       {QStringLiteral("-t"), QStringLiteral("string"), actual});
    }
    if (actual != nuestro) {
        fijar_metadato(carpeta, CLAVE_ICONO,
                       {QStringLiteral("-t"), QStringLiteral("string"), nuestro});
    }
}

void desmarcar_icono(const std::string& carpeta, const std::string& icono) {
    const QString nuestro = uri_de(icono);
    const QString actual = leer_metadato(carpeta, CLAVE_ICONO);
    const QString previo = leer_metadato(carpeta, CLAVE_ICONO_PREVIO);
    // An icon the user chose after we marked the folder is theirs: it stays.
    if (actual.isEmpty() || actual == nuestro) {
        if (!previo.isEmpty()) {
            fijar_metadato(carpeta, CLAVE_ICONO,
                           {QStringLiteral("-t"), QStringLiteral("string"), previo});
        } else if (!actual.isEmpty()) {
            fijar_metadato(carpeta, CLAVE_ICONO, {QStringLiteral("-t"), QStringLiteral("unset")});
        }
    }
    if (!previo.isEmpty()) {
        fijar_metadato(carpeta, CLAVE_ICONO_PREVIO,
                       {QStringLiteral("-t"), QStringLiteral("unset")});
    }
}

}  // namespace

std::string ruta_ejecutable() {
    std::error_code ec;
    fs::path ruta = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : ruta.u8string();
}

bool configurar_inicio_windows(bool activar, const std::string& nombre_app,
                               const std::string& ejecutable) {
    if (!activar) {
        return borrar(ruta_autostart());
    }
    if (ejecutable.empty()) {
        return false;
    }
    const std::string contenido =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        escapar_valor_desktop(nombre_app) +
        "\n"
        "Exec=" +
        argumento_exec(ejecutable) +
        " --hidden\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return escribir_en(directorio_padre(ruta_autostart()), nombre_base(ruta_autostart()),
                       contenido);
}

bool registrar_menu_contextual(bool activar, const std::string& texto_menu,
                               const std::string& ejecutable) {
    const std::string archivo = std::string(NOMBRE_ENTRADA) + ".desktop";
    const std::string archivo_carpeta = std::string(NOMBRE_ENTRADA) + "-carpeta.desktop";
    bool ok = borrar_scripts_nautilus();
    if (!activar) {
        ok = borrar(unir_ruta(carpeta_aplicaciones(), archivo_carpeta)) && ok;
        return borrar(unir_ruta(carpeta_menus_kde(), archivo)) && ok;
    }
    if (ejecutable.empty()) {
        return false;
    }
    const std::string nombre = escapar_valor_desktop(texto_menu);
    const std::string exec = argumento_exec(ejecutable) + " %f";

    // "Open with" for folders in any file manager that follows the MIME rules.
    const std::string entrada =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        nombre +
        "\n"
        "Exec=" +
        exec +
        "\n"
        "MimeType=inode/directory;\n"
        "NoDisplay=true\n"
        "Terminal=false\n";
    ok = escribir_en(carpeta_aplicaciones(), archivo_carpeta, entrada) && ok;

    // Dolphin only loads local service menus that are executable.
    const std::string menu_kde =
        "[Desktop Entry]\n"
        "Type=Service\n"
        "MimeType=inode/directory;\n"
        "Actions=sincronizarVelmoLark;\n"
        "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
        "X-KDE-Priority=TopLevel\n"
        "\n"
        "[Desktop Action sincronizarVelmoLark]\n"
        "Name=" +
        nombre +
        "\n"
        "Exec=" +
        exec + "\n";
    ok = escribir_en(carpeta_menus_kde(), archivo, menu_kde, true) && ok;

    // Nautilus lists the scripts folder under "Scripts"; the selection comes
    // as absolute paths in the environment. A relative argument is made
    // absolute so that a folder named like an option stays a path.
    const std::string script = std::string("#!/bin/sh\n") + MARCA_SCRIPT +
                               "\n"
                               "ruta=$(printf '%s\\n' \"$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\" | "
                               "head -n 1)\n"
                               "[ -n \"$ruta\" ] || ruta=$1\n"
                               "case $ruta in\n"
                               "    /*) ;;\n"
                               "    *) ruta=$PWD/$ruta ;;\n"
                               "esac\n"
                               "[ -d \"$ruta\" ] || exit 0\n"
                               "exec " +
                               citar_sh(ejecutable) + " \"$ruta\"\n";
    ok = escribir_en(carpeta_scripts_nautilus(), nombre_script(texto_menu), script, true) && ok;
    return ok;
}

void aplicar_icono_carpeta(const std::string& carpeta, const std::string& datos_ico) {
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(carpeta), ec)) {
        return;
    }
    const std::string icono = unir_ruta(carpeta, ICONO_CARPETA);
    if (datos_ico.empty() || !escribir_archivo_atomico(icono, datos_ico) ||
        fs::file_size(fs::u8path(icono), ec) == 0 || ec) {
        reparar_icono_carpeta(carpeta);
        return;
    }
    marcar_con_icono(carpeta, icono);
}

void reparar_icono_carpeta(const std::string& carpeta) {
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(carpeta), ec)) {
        return;
    }
    desmarcar_icono(carpeta, unir_ruta(carpeta, ICONO_CARPETA));
    borrar(unir_ruta(carpeta, ICONO_CARPETA));
    // A mark written by the Windows build (a folder shared between systems).
    quitar_marca_desktop_ini(carpeta);
}

bool _establecer_atributos_win32(const std::string&, unsigned, unsigned) {
    return false;
}

void _notificar_explorador_windows(const std::string&) {}
