/*
 * Converts settings between the text a user types, the value the configuration document stores and
 * the value shown to a person or a script. One table ties each key to its member in the document,
 * and the other functions work from its entries. For a change, interpretar_ajuste() checks the
 * text and aplicar_ajuste() puts the result into the document. Reading goes the other way through
 * valor_ajuste_visible(), on which the JSON form is built for all keys but the language. The
 * document belongs to the caller and is changed in memory.
 */
#include "core/ajustes_clave.h"

#include "core/configuracion.h"
#include "core/engine.h"
#include "services/limite_subida.h"
#include "utils/i18n.h"
#include "utils/texto.h"

using json = nlohmann::ordered_json;

namespace {

// The position is the worker count minus one, and the texts are stored exactly as written here.
const char* const TEXTOS_HILOS[] = {
    "x1 (Conservador)",      "x2", "x3", "x4", "x5 (Equilibrado)", "x6", "x7", "x8", "x9",
    "x10 (Turbo Enterprise)"};

// Exactly the documented values: a switch that moves Drive items to the
// trash must not be turned on by a word that only looks like yes.
std::optional<bool> interpretar_booleano(const std::string& texto) {
    const std::string valor = a_minusculas_ascii(recortar(texto));
    if (valor == "on") {
        return true;
    }
    if (valor == "off") {
        return false;
    }
    return std::nullopt;
}

// The keys stored as JSON booleans. A new switch in the table must be added here as well, or
// interpretar_ajuste() would let it fall through to its last branch and store any text.
bool es_booleano(const std::string& clave) {
    return clave == "mirror" || clave == "notifications" || clave == "schedule";
}

std::string lista_claves() {
    std::string lista;
    for (const AjusteConClave& ajuste : ajustes_con_clave()) {
        lista += (lista.empty() ? "" : ", ") + std::string(ajuste.clave);
    }
    return lista;
}

// Lists the minutes, not the stored texts: "5, 15, 30, 60" and so on.
std::string lista_frecuencias() {
    std::string lista;
    for (const auto& [texto, minutos] : opciones_frecuencia()) {
        (void)texto;
        lista += (lista.empty() ? "" : ", ") + std::to_string(minutos);
    }
    return lista;
}

std::string error_valor(const std::string& clave, const std::string& texto,
                        const std::string& validos) {
    return _t("ajuste_valor_no_valido", {{"clave", clave}, {"valor", texto}, {"validos", validos}})
        .toStdString();
}

}  // namespace

// The table is static because buscar_ajuste() hands out pointers to its entries and ValorAjuste
// keeps them; they stay valid until the program ends. Only the language lives outside "ajustes".
const std::vector<AjusteConClave>& ajustes_con_clave() {
    static const std::vector<AjusteConClave> ajustes = {
        {"exclusions", "exclusiones", true},       {"mirror", "modo_espejo", true},
        {"workers", "hilos_velocidad", true},      {"language", "idioma", false},
        {"notifications", "notificaciones", true}, {"schedule", "auto_sync", true},
        {"interval", "frecuencia", true},          {"upload-limit", "ancho_banda", true},
        {"trash-limit", "limite_papelera", true},
    };
    return ajustes;
}

// Picks the largest unit that divides the number exactly, so nothing is rounded: 4194304 gives "4
// MB/s", 1572864 gives "1536 KB/s" and 800 gives "800 B/s".
std::string texto_limite_subida(std::int64_t bytes_por_segundo) {
    constexpr std::int64_t KIB = 1024;
    if (bytes_por_segundo % (KIB * KIB) == 0) {
        return std::to_string(bytes_por_segundo / (KIB * KIB)) + " MB/s";
    }
    if (bytes_por_segundo % KIB == 0) {
        return std::to_string(bytes_por_segundo / KIB) + " KB/s";
    }
    return std::to_string(bytes_por_segundo) + " B/s";
}

std::string texto_hilos(int hilos) {
    // A count outside the table becomes 5, which also keeps the index below within bounds.
    if (hilos < 1 || hilos > 10) {
        hilos = 5;
    }
    return TEXTOS_HILOS[hilos - 1];
}

const std::vector<std::pair<std::string, int>>& opciones_frecuencia() {
    static const std::vector<std::pair<std::string, int>> opciones = {
        {"5 minutos", 5}, {"15 minutos", 15}, {"30 minutos", 30}, {"1 hora", 60},
        {"2 horas", 120}, {"6 horas", 360},   {"12 horas", 720},  {"24 horas", 1440},
    };
    return opciones;
}

int minutos_frecuencia(const std::string& texto) {
    for (const auto& [opcion, minutos] : opciones_frecuencia()) {
        if (opcion == texto) {
            return minutos;
        }
    }
    return 60;
}

// Each branch checks the text for its key and leaves in `resultado` the form the document stores.
// `error` is written only on failure, so the caller must look at the returned optional and not at
// the text.
std::optional<ValorAjuste> interpretar_ajuste(const std::string& clave, const std::string& texto,
                                              std::string& error) {
    const AjusteConClave* ajuste = buscar_ajuste(clave);
    if (ajuste == nullptr) {
        error = _t("ajuste_clave_desconocida", {{"clave", clave}, {"validas", lista_claves()}})
                    .toStdString();
        return std::nullopt;
    }
    ValorAjuste resultado;
    resultado.ajuste = ajuste;
    if (es_booleano(clave)) {
        const std::optional<bool> valor = interpretar_booleano(texto);
        if (!valor) {
            error = error_valor(clave, texto, "on, off");
            return std::nullopt;
        }
        resultado.valor = *valor;
    } else if (clave == "workers") {
        int hilos = 0;
        const std::string limpio = recortar(texto);
        // At most two digits reach std::stoi, so it can neither throw nor overflow. Other input
        // leaves 0, which the range check refuses: "07" becomes 7, while "100" and "-3" are
        // rejected.
        if (!limpio.empty() && limpio.size() <= 2 &&
            limpio.find_first_not_of("0123456789") == std::string::npos) {
            hilos = std::stoi(limpio);
        }
        if (hilos < 1 || hilos > 10) {
            error = error_valor(clave, texto, "1 … 10");
            return std::nullopt;
        }
        resultado.valor = texto_hilos(hilos);
    } else if (clave == "language") {
        const std::string idioma = a_minusculas_ascii(recortar(texto));
        bool valido = false;
        std::string lista;
        // The same pass collects the codes for the error message, so it does not stop at a match.
        for (const std::string& codigo : idiomas_catalogo()) {
            valido = valido || codigo == idioma;
            lista += (lista.empty() ? "" : ", ") + codigo;
        }
        if (!valido) {
            error = error_valor(clave, texto, lista);
            return std::nullopt;
        }
        resultado.valor = idioma;
    } else if (clave == "upload-limit") {
        bool valido = false;
        const std::optional<std::int64_t> limite = interpretar_limite_subida(texto, &valido);
        // An empty `limite` with `valido` set means no limit, so a bad text has to be told apart
        // by `valido`. Zero and negative limits are refused.
        if (!valido || (limite && *limite <= 0)) {
            error = error_valor(clave, texto, "512K, 4M, off");
            return std::nullopt;
        }
        resultado.valor = limite ? texto_limite_subida(*limite) : SIN_LIMITE_SUBIDA;
    } else if (clave == "trash-limit") {
        const std::string limpio = a_minusculas_ascii(recortar(texto));
        std::optional<int> limite;
        // Both words skip the parser and leave `limite` empty, which is stored as
        // SIN_LIMITE_PAPELERA.
        const bool sin_limite = limpio == "off" || limpio == "all";
        if (!sin_limite && !interpretar_limite_papelera(limpio, limite)) {
            error = error_valor(clave, texto, "0 … 1000000, off");
            return std::nullopt;
        }
        resultado.valor = limite ? std::to_string(*limite) : std::string(SIN_LIMITE_PAPELERA);
    } else if (clave == "interval") {
        const std::string limpio = recortar(texto);
        for (const auto& [opcion, minutos] : opciones_frecuencia()) {
            // Takes the minutes or the stored text, and stores the text either way: "60" and "1
            // hora" both give "1 hora". The match is exact, so "060" is refused.
            if (limpio == std::to_string(minutos) || limpio == opcion) {
                resultado.valor = opcion;
            }
        }
        // Still null means that no frequency matched.
        if (resultado.valor.is_null()) {
            error = error_valor(clave, texto, lista_frecuencias());
            return std::nullopt;
        }
    } else {
        // Exclusions: the window's text box takes any single line; a line
        // break would not survive its editor and never names a pattern.
        if (texto.find_first_of("\r\n") != std::string::npos) {
            // The line break is made visible first, so that the message itself stays on one line.
            error = error_valor(clave, texto_visible(texto), _t("ajuste_una_linea").toStdString());
            return std::nullopt;
        }
        resultado.valor = texto;
    }
    return resultado;
}

std::string valor_ajuste_visible(const AjusteConClave& ajuste, const json& documento) {
    json valor;
    if (!ajuste.en_ajustes) {
        // Without a configured language this shows "es". The checks come before the access because
        // operator[] on a const document must not be given a missing key.
        valor = documento.is_object() && documento.contains(ajuste.miembro) &&
                        documento[ajuste.miembro].is_string()
                    ? documento[ajuste.miembro]
                    : json("es");
    } else {
        const json defecto = ajustes_por_defecto();
        // A stored value counts only when its JSON type is that of the default, which the
        // conversions below rely on. A switch saved as the text "on" is therefore ignored and the
        // default shown.
        const bool leido =
            documento.is_object() && documento.contains("ajustes") &&
            documento["ajustes"].is_object() && documento["ajustes"].contains(ajuste.miembro) &&
            documento["ajustes"][ajuste.miembro].type() == defecto[ajuste.miembro].type();
        valor = leido ? documento["ajustes"][ajuste.miembro] : defecto[ajuste.miembro];
    }
    const std::string clave = ajuste.clave;
    if (valor.is_boolean()) {
        return valor.get<bool>() ? "on" : "off";
    }
    const std::string texto = valor.get<std::string>();
    if (clave == "workers") {
        return std::to_string(hilos_desde_texto(texto));
    }
    if (clave == "interval") {
        return std::to_string(minutos_frecuencia(texto));
    }
    if (clave == "upload-limit" || clave == "trash-limit") {
        // Either marker for "no limit" is shown as "off", a word interpretar_ajuste() accepts for
        // both keys.
        return texto == SIN_LIMITE_SUBIDA || texto == SIN_LIMITE_PAPELERA ? "off" : texto;
    }
    return texto;
}

// Needs a `valor` from a successful interpretar_ajuste(), since its `ajuste` pointer is followed
// unchecked. A document that is not an object is replaced by an empty one, and whatever it held is
// lost.
void aplicar_ajuste(json& documento, const ValorAjuste& valor) {
    if (!documento.is_object()) {
        documento = json::object();
    }
    if (!valor.ajuste->en_ajustes) {
        documento[valor.ajuste->miembro] = valor.valor;
        return;
    }
    if (!documento.contains("ajustes") || !documento["ajustes"].is_object()) {
        documento["ajustes"] = ajustes_por_defecto();
    }
    documento["ajustes"][valor.ajuste->miembro] = valor.valor;
}

// The comparison is exact, so "Workers" is not found.
const AjusteConClave* buscar_ajuste(const std::string& clave) {
    for (const AjusteConClave& candidato : ajustes_con_clave()) {
        if (clave == candidato.clave) {
            return &candidato;
        }
    }
    return nullptr;
}

json valor_ajuste_json(const AjusteConClave& ajuste, const json& documento) {
    const std::string clave = ajuste.clave;
    if (!ajuste.en_ajustes) {
        // The language is read directly and not through valor_ajuste_visible(), whose "es" would
        // hide that none is configured.
        const bool configurado = documento.is_object() && documento.contains(ajuste.miembro) &&
                                 documento[ajuste.miembro].is_string();
        return configurado ? documento[ajuste.miembro] : json();
    }
    const std::string visible = valor_ajuste_visible(ajuste, documento);
    if (es_booleano(clave)) {
        return visible == "on";
    }
    if (clave == "workers" || clave == "interval") {
        // The text was just made from a whole number by std::to_string, so it converts back
        // without failing.
        return std::stoi(visible);
    }
    return visible;
}

void restablecer_ajuste(json& documento, const AjusteConClave& ajuste) {
    if (!documento.is_object()) {
        documento = json::object();
    }
    if (!ajuste.en_ajustes) {
        // Erasing a member that is not there does nothing, so a second reset is harmless.
        documento.erase(ajuste.miembro);
        return;
    }
    if (!documento.contains("ajustes") || !documento["ajustes"].is_object()) {
        // The new object already holds the default for this setting, so nothing is left to write.
        documento["ajustes"] = ajustes_por_defecto();
        return;
    }
    documento["ajustes"][ajuste.miembro] = ajustes_por_defecto()[ajuste.miembro];
}
