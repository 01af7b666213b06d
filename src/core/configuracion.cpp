/*
 * Reads the JSON configuration document into typed values, turns settings into the parameters of a
 * run, and writes the document back. Two readers share leer_texto: leer_configuracion keeps what
 * it can and notes each wrongly typed member in avisos, while leer_documento_configuracion gives
 * the whole document or refuses it. When the first one sets apartar_antes_de_guardar, the old file
 * has to be renamed with apartar_archivo_configuracion before guardar_archivo_configuracion writes
 * over it. No state is kept between calls, so each call reads the file afresh.
 */
#include "core/configuracion.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/engine.h"
#include "services/limite_subida.h"
#include "utils/guardado_atomico.h"
#include "utils/i18n.h"
#include "utils/texto.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

enum class Tipo { Booleano, Texto };

// Pairs a member of "ajustes" with its JSON type. leer_configuracion walks the table and not the
// file, so a member absent from the table is dropped without a line in avisos.
struct MiembroAjustes {
    const char* clave;
    Tipo tipo;
};

// Every member the window reads, with the type it must have.
const MiembroAjustes MIEMBROS_AJUSTES[] = {
    {"auto_sync", Tipo::Booleano},      {"frecuencia", Tipo::Texto},
    {"notificaciones", Tipo::Booleano}, {"exclusiones", Tipo::Texto},
    {"modo_espejo", Tipo::Booleano},    {"hilos_velocidad", Tipo::Texto},
    {"inicio_windows", Tipo::Booleano}, {"ancho_banda", Tipo::Texto},
    {"limite_papelera", Tipo::Texto},   {"tema", Tipo::Texto},
};

bool tiene_tipo(const json& valor, Tipo tipo) {
    return tipo == Tipo::Booleano ? valor.is_boolean() : valor.is_string();
}

std::string aviso_tipo(const std::string& clave) {
    return traducir("config_tipo_inesperado", {{"clave", clave}});
}

// Gives nothing when the file cannot be opened or read, but an empty string for an empty file,
// which then fails as JSON in the callers. Binary mode keeps the bytes as stored, without newline
// translation on Windows.
std::optional<std::string> leer_texto(const std::string& ruta) {
    std::ifstream archivo(fs::u8path(ruta), std::ios::binary);
    if (!archivo) {
        return std::nullopt;
    }
    // A folder opens like a file here, and reading it throws from inside the
    // stream whatever its exception mask says.
    try {
        std::string texto((std::istreambuf_iterator<char>(archivo)),
                          std::istreambuf_iterator<char>());
        if (archivo.bad()) {
            return std::nullopt;
        }
        return texto;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Holds no colon, which Windows forbids in file names, and sorts by time as plain text.
std::string sello_tiempo() {
    return hora_local_actual("%Y%m%d-%H%M%S");
}

}  // namespace

// Every inner pair begins with a string, which is what makes the initializer list an object and
// not an array. ordered_json keeps insertion order, so this order is also the one a new document
// is written in.
json ajustes_por_defecto() {
    return json{
        {"auto_sync", false},
        {"frecuencia", "1 hora"},
        {"notificaciones", true},
        {"exclusiones", EXCLUSIONES_POR_DEFECTO},
        {"modo_espejo", false},
        {"hilos_velocidad", "x5 (Equilibrado)"},
        {"inicio_windows", false},
        {"tema", "sistema"},
        {"ancho_banda", SIN_LIMITE_SUBIDA},
        {"limite_papelera", "100"},
    };
}

bool interpretar_limite_papelera(const std::string& texto, std::optional<int>& limite) {
    const std::string limpio = recortar(texto);
    if (limpio == SIN_LIMITE_PAPELERA) {
        limite.reset();
        return true;
    }
    // Seven digits at most keep the value at 9999999 or below, well within an int, so std::stoi
    // cannot throw. "0" is accepted as a limit of zero, "0250" gives 250, and "-5" or "1.5" fail
    // the digit check.
    if (limpio.empty() || limpio.size() > 7 ||
        limpio.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    limite = std::stoi(limpio);
    return true;
}

AjustesEjecucion ajustes_de_ejecucion(const nlohmann::ordered_json& ajustes) {
    json completos = ajustes_por_defecto();
    if (ajustes.is_object()) {
        for (auto it = ajustes.begin(); it != ajustes.end(); ++it) {
            // A stored null or wrongly typed value replaces the default here too. The type checks
            // below then skip it, and the initializer in AjustesEjecucion stays: "modo_espejo":
            // null leaves espejo false.
            completos[it.key()] = it.value();
        }
    }
    AjustesEjecucion ejecucion;
    if (completos["exclusiones"].is_string()) {
        ejecucion.exclusiones = completos["exclusiones"].get<std::string>();
    }
    if (completos["modo_espejo"].is_boolean()) {
        ejecucion.espejo = completos["modo_espejo"].get<bool>();
    }
    if (completos["hilos_velocidad"].is_string()) {
        ejecucion.hilos = hilos_desde_texto(completos["hilos_velocidad"].get<std::string>());
    }
    if (completos.contains("ancho_banda") && completos["ancho_banda"].is_string()) {
        ejecucion.limite_subida =
            interpretar_limite_subida(completos["ancho_banda"].get<std::string>(), nullptr);
    }
    // A value no front end writes keeps the guard at its default rather than
    // lifting it.
    if (completos["limite_papelera"].is_string()) {
        interpretar_limite_papelera(completos["limite_papelera"].get<std::string>(),
                                    ejecucion.limite_papelera);
    }
    return ejecucion;
}

ConfiguracionLeida leer_configuracion(const std::string& ruta) {
    ConfiguracionLeida leida;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone counts as present
    // and ends as Ilegible. Taken for a missing file, it would not be marked to be set aside.
    if (!fs::exists(fs::symlink_status(fs::u8path(ruta), ec))) {
        return leida;
    }
    // The failure state is set ahead of the checks, so each early return below only has to add its
    // reason. It is lifted once the text has parsed as an object.
    leida.estado = ConfiguracionLeida::Estado::Ilegible;
    leida.apartar_antes_de_guardar = true;
    if (fs::is_directory(fs::u8path(ruta), ec)) {
        leida.motivo = _t("sync_config_es_directorio").toStdString();
        return leida;
    }
    const std::optional<std::string> texto = leer_texto(ruta);
    if (!texto) {
        leida.motivo = _t("sync_config_error_lectura").toStdString();
        return leida;
    }
    json documento;
    try {
        documento = json::parse(*texto);
    } catch (const json::exception& fallo) {
        leida.motivo = _t("sync_config_no_json", {{"detalle", fallo.what()}}).toStdString();
        return leida;
    }
    if (!documento.is_object()) {
        leida.motivo = _t("config_no_objeto").toStdString();
        return leida;
    }
    leida.estado = ConfiguracionLeida::Estado::Valida;
    leida.apartar_antes_de_guardar = false;

    // A null member counts as absent here and in the blocks below: no line in avisos and no need
    // to set the file aside.
    if (documento.contains("carpetas") && !documento["carpetas"].is_null()) {
        const json& carpetas = documento["carpetas"];
        if (!carpetas.is_array()) {
            leida.avisos.push_back(traducir("config_aviso_carpetas_no_lista"));
            leida.apartar_antes_de_guardar = true;
        } else {
            for (const json& entrada : carpetas) {
                if (entrada.is_object()) {
                    // Good entries are kept next to bad ones. A list of one object and the number
                    // 7 gives one folder, one line in avisos and a file to set aside, while estado
                    // remains Valida; a caller about to save must therefore look at the flag, not
                    // at estado.
                    leida.carpetas.push_back(CarpetaSincronizada::desde_json(entrada));
                } else {
                    leida.avisos.push_back(traducir("config_aviso_carpeta_no_objeto"));
                    leida.apartar_antes_de_guardar = true;
                }
            }
        }
    }

    if (documento.contains("ajustes") && !documento["ajustes"].is_null()) {
        const json& ajustes = documento["ajustes"];
        if (!ajustes.is_object()) {
            // Unlike a damaged folder list, a wrong type in "ajustes", "cuenta" or "idioma" leaves
            // apartar_antes_de_guardar as it was, so the next save may replace the value.
            leida.avisos.push_back(aviso_tipo("ajustes"));
        } else {
            for (const MiembroAjustes& miembro : MIEMBROS_AJUSTES) {
                if (!ajustes.contains(miembro.clave) || ajustes[miembro.clave].is_null()) {
                    continue;
                }
                if (tiene_tipo(ajustes[miembro.clave], miembro.tipo)) {
                    leida.ajustes[miembro.clave] = ajustes[miembro.clave];
                } else {
                    leida.avisos.push_back(aviso_tipo(std::string("ajustes.") + miembro.clave));
                }
            }
        }
    }

    if (documento.contains("cuenta") && !documento["cuenta"].is_null()) {
        if (documento["cuenta"].is_object()) {
            leida.cuenta = documento["cuenta"];
        } else {
            leida.avisos.push_back(aviso_tipo("cuenta"));
        }
    }

    if (documento.contains("idioma") && !documento["idioma"].is_null()) {
        if (documento["idioma"].is_string()) {
            // Any string is taken as it is, without a check against the known languages.
            leida.idioma = documento["idioma"].get<std::string>();
        } else {
            leida.avisos.push_back(aviso_tipo("idioma"));
        }
    }
    return leida;
}

std::string leer_tema_guardado(const std::string& ruta) {
    const ConfiguracionLeida leida = leer_configuracion(ruta);
    // The contains test has to come first, because operator[] on a const JSON object requires the
    // key to exist. get<std::string>() cannot throw, as leer_configuracion copies "tema" only when
    // it is a string.
    if (leida.estado == ConfiguracionLeida::Estado::Valida && leida.ajustes.contains("tema")) {
        const std::string tema = leida.ajustes["tema"].get<std::string>();
        if (tema == "claro" || tema == "oscuro" || tema == "sistema") {
            return tema;
        }
    }
    return "sistema";
}

std::string serializar_configuracion(const json& documento) {
    // Text that is not valid UTF-8 (a path from an odd file system) is written
    // with replacement characters rather than failing the whole save.
    return documento.dump(4, ' ', false, json::error_handler_t::replace);
}

bool guardar_archivo_configuracion(const std::string& ruta, const json& documento) {
    return guardar_archivo_atomico(ruta, serializar_configuracion(documento));
}

std::string apartar_archivo_configuracion(const std::string& ruta) {
    const std::string base = ruta + ".ilegible-" + sello_tiempo();
    std::string destino = base;
    std::error_code ec;
    // On POSIX a rename silently replaces an existing target, so a free name is searched for
    // first: base, then base.1, base.2 and so on. A dangling link counts as taken as well.
    for (int n = 1; fs::exists(fs::symlink_status(fs::u8path(destino), ec)); ++n) {
        destino = base + "." + std::to_string(n);
    }
    fs::rename(fs::u8path(ruta), fs::u8path(destino), ec);
    return ec ? std::string() : destino;
}

std::optional<json> leer_documento_configuracion(const std::string& ruta, std::string& error) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(fs::u8path(ruta), ec))) {
        return json{{"carpetas", json::array()},
                    {"ajustes", ajustes_por_defecto()},
                    {"cuenta", json::object()}};
    }
    const std::optional<std::string> texto = leer_texto(ruta);
    if (!texto) {
        error = _t("config_no_legible").toStdString();
        return std::nullopt;
    }
    // With exceptions turned off, text that does not parse comes back as a discarded value. The
    // next test catches it together with valid JSON that is not an object, and both get the same
    // message.
    json documento = json::parse(*texto, nullptr, false);
    if (documento.is_discarded() || !documento.is_object()) {
        error = _t("config_no_objeto").toStdString();
        return std::nullopt;
    }
    if (documento.contains("carpetas") && !documento["carpetas"].is_null()) {
        const json& carpetas = documento["carpetas"];
        bool valida = carpetas.is_array();
        // The range is chosen once, before the loop. Anything but an array is replaced by an empty
        // one, since iterating a JSON object would walk its member values. One entry that is not
        // an object turns valida false for good; an empty list is valid.
        for (const json& entrada : valida ? carpetas : json::array()) {
            valida = valida && entrada.is_object();
        }
        if (!valida) {
            error = _t("config_carpetas_no_lista").toStdString();
            return std::nullopt;
        }
    }
    return documento;
}
