/*
 * Turns a search text into a tree of conditions, tests items against that tree, and parses orderBy
 * lists. analizar cuts the text into tokens with separar, and Analizador builds the Nodo tree by
 * recursive descent, with "or" binding loosest, then "and", then "not" and parentheses. cumple
 * walks the tree for one item, while padre_requerido, padres_posibles and nombre_requerido read
 * only its top levels, to narrow a search beforehand. resolver_alias rewrites parent ids inside
 * the tree, so it has to run before the parent ids are read or compared. A blank query has no tree
 * and matches every item; malformed text ends in ErrorConsulta.
 */
#include "consulta_drive.h"

#include <cctype>

#include "utilidades_emulador.h"

namespace emulador {

namespace {

enum class TipoToken { Cadena, Palabra, Operador, ParenAbre, ParenCierra, Fin };

struct Token {
    TipoToken tipo;
    std::string texto;
};

// The cast matters: std::isalnum is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool es_palabra(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Scans left to right, with each branch consuming at least one character or throwing, so the loop
// ends. The text of a Cadena token is already unquoted and unescaped, and its type is what keeps a
// quoted 'or' from being read as a keyword.
std::vector<Token> separar(const std::string& texto) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < texto.size()) {
        char c = texto[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '\'') {
            std::string valor;
            ++i;
            bool cerrada = false;
            while (i < texto.size()) {
                char d = texto[i];
                // Both characters of an escape are consumed together, so an escaped quote cannot
                // close the string: 'it\'s' yields it's. Any other character after the backslash
                // is refused.
                if (d == '\\') {
                    if (i + 1 >= texto.size()) {
                        throw ErrorConsulta("escape sin terminar");
                    }
                    char siguiente = texto[i + 1];
                    if (siguiente != '\'' && siguiente != '\\') {
                        throw ErrorConsulta("escape no válido");
                    }
                    valor += siguiente;
                    i += 2;
                } else if (d == '\'') {
                    cerrada = true;
                    ++i;
                    break;
                } else {
                    valor += d;
                    ++i;
                }
            }
            // The inner loop also stops when the text runs out, and only this flag tells that
            // apart from a closing quote.
            if (!cerrada) {
                throw ErrorConsulta("cadena sin cerrar");
            }
            tokens.push_back({TipoToken::Cadena, valor});
        } else if (c == '(') {
            tokens.push_back({TipoToken::ParenAbre, "("});
            ++i;
        } else if (c == ')') {
            tokens.push_back({TipoToken::ParenCierra, ")"});
            ++i;
        } else if (c == '=') {
            tokens.push_back({TipoToken::Operador, "="});
            ++i;
        } else if (c == '!' || c == '<' || c == '>') {
            std::string op(1, c);
            // Looks one character ahead so that "<=" becomes one token instead of "<" and "=". The
            // index then advances by the operator's length, 1 or 2.
            if (i + 1 < texto.size() && texto[i + 1] == '=') {
                op += '=';
            }
            if (op == "!") {
                throw ErrorConsulta("operador no válido");
            }
            tokens.push_back({TipoToken::Operador, op});
            i += op.size();
        } else if (es_palabra(c) || c == '-' || c == '+') {
            std::size_t inicio = i;
            ++i;
            while (i < texto.size() && (es_palabra(texto[i]) || texto[i] == ':')) {
                ++i;
            }
            tokens.push_back({TipoToken::Palabra, texto.substr(inicio, i - inicio)});
        } else {
            throw ErrorConsulta(std::string("carácter inesperado: ") + c);
        }
    }
    // The closing Fin token lets the parser look at the current token without a bounds check. It
    // never steps past Fin, because it advances only after matching a token of another type.
    tokens.push_back({TipoToken::Fin, ""});
    return tokens;
}

enum class Campo { Nombre, Mime, Papelera, Destacado, Padres, TextoCompleto, Modificado, Creado };
enum class Operador { Igual, Distinto, Contiene, Menor, MenorIgual, Mayor, MayorIgual, En };

// Splits on every ASCII character that is not a letter or digit and lowercases the rest: "Informe
// T1.pdf" gives informe, t1 and pdf. A text made only of punctuation gives an empty list, which
// callers have to handle.
std::vector<std::string> palabras(const std::string& texto) {
    std::vector<std::string> salida;
    std::string actual;
    for (unsigned char c : texto) {
        // Bytes of multi-byte UTF-8 characters count as letters.
        if (std::isalnum(c) || c >= 0x80) {
            actual += static_cast<char>(std::tolower(c));
        } else if (!actual.empty()) {
            salida.push_back(std::move(actual));
            // A moved-from string has unspecified contents, so it is cleared before the next word
            // is collected.
            actual.clear();
        }
    }
    if (!actual.empty()) {
        salida.push_back(std::move(actual));
    }
    return salida;
}

// compare clips the range to the text's length, so a text shorter than the prefix is simply
// unequal.
bool empieza_por(const std::string& texto, const std::string& prefijo) {
    return texto.compare(0, prefijo.size(), prefijo) == 0;
}

}  // namespace

// tipo decides which fields mean something. Y and O hold two or more children, No holds exactly
// one, and Termino has none and uses campo and operador plus one value: texto for strings and
// parent ids, booleano for the flags, instante_ms for the dates.
struct ConsultaDrive::Nodo {
    enum class Tipo { Y, O, No, Termino };
    Tipo tipo = Tipo::Termino;
    std::vector<std::shared_ptr<Nodo>> hijos;
    Campo campo = Campo::Nombre;
    Operador operador = Operador::Igual;
    std::string texto;
    bool booleano = false;
    std::int64_t instante_ms = 0;
};

namespace {

using Nodo = ConsultaDrive::Nodo;

// One method per precedence level, all sharing the cursor pos_. Each leaves pos_ on the first
// token it did not consume, which is where its caller goes on. For example, "a or b and not c",
// with terms for the letters, becomes O(a, Y(b, No(c))).
class Analizador {
  public:
    explicit Analizador(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::shared_ptr<Nodo> todo() {
        auto raiz = disyuncion();
        // Without this check, a query with a valid beginning would be accepted and its tail
        // silently ignored.
        if (actual().tipo != TipoToken::Fin) {
            throw ErrorConsulta("texto sobrante: " + actual().texto);
        }
        return raiz;
    }

  private:
    const Token& actual() const { return tokens_[pos_]; }
    // Keywords match in any letter case but only as unquoted words. The argument has to be given
    // in lower case, since only the token is converted.
    bool es_clave(const char* palabra) const {
        return actual().tipo == TipoToken::Palabra && a_minusculas(actual().texto) == palabra;
    }

    std::shared_ptr<Nodo> disyuncion() {
        auto izquierda = conjuncion();
        // A lone operand is returned without a wrapping node. The functions that look for a
        // required value rely on this, as a one-term query then has the term itself as its root.
        if (!es_clave("or")) {
            return izquierda;
        }
        auto nodo = std::make_shared<Nodo>();
        nodo->tipo = Nodo::Tipo::O;
        nodo->hijos.push_back(izquierda);
        while (es_clave("or")) {
            ++pos_;
            nodo->hijos.push_back(conjuncion());
        }
        return nodo;
    }

    // Gathers a whole chain into one flat Y node, so "a and b and c" has three direct children.
    // buscar_requerido and padres_posibles look just one level below the root and depend on that
    // flatness.
    std::shared_ptr<Nodo> conjuncion() {
        auto izquierda = negacion();
        if (!es_clave("and")) {
            return izquierda;
        }
        auto nodo = std::make_shared<Nodo>();
        nodo->tipo = Nodo::Tipo::Y;
        nodo->hijos.push_back(izquierda);
        while (es_clave("and")) {
            ++pos_;
            nodo->hijos.push_back(negacion());
        }
        return nodo;
    }

    // "not" applies to the next negation, group or term only, so "not a and b" means (not a) and
    // b. The recursion also accepts repeated "not".
    std::shared_ptr<Nodo> negacion() {
        if (es_clave("not")) {
            ++pos_;
            auto nodo = std::make_shared<Nodo>();
            nodo->tipo = Nodo::Tipo::No;
            nodo->hijos.push_back(negacion());
            return nodo;
        }
        // A group restarts at the lowest precedence and leaves no node of its own, so "(a)" and
        // "a" build the same tree.
        if (actual().tipo == TipoToken::ParenAbre) {
            ++pos_;
            auto interior = disyuncion();
            if (actual().tipo != TipoToken::ParenCierra) {
                throw ErrorConsulta("falta ')'");
            }
            ++pos_;
            return interior;
        }
        return termino();
    }

    std::string cadena() {
        if (actual().tipo != TipoToken::Cadena) {
            throw ErrorConsulta("se esperaba un valor entre comillas simples");
        }
        return tokens_[pos_++].texto;
    }

    // Reads the operator and accepts it only if the field allows it; the cursor moves only on
    // acceptance. "contains" arrives as a word token, unlike the symbols. The last arm of the
    // chain can assume ">=", because separar produces just six symbolic operators.
    Operador operador(std::initializer_list<Operador> validos) {
        Operador op;
        if (actual().tipo == TipoToken::Operador) {
            const std::string& t = actual().texto;
            op = t == "="    ? Operador::Igual
                 : t == "!=" ? Operador::Distinto
                 : t == "<"  ? Operador::Menor
                 : t == "<=" ? Operador::MenorIgual
                 : t == ">"  ? Operador::Mayor
                             : Operador::MayorIgual;
        } else if (es_clave("contains")) {
            op = Operador::Contiene;
        } else {
            throw ErrorConsulta("se esperaba un operador");
        }
        for (Operador v : validos) {
            if (v == op) {
                ++pos_;
                return op;
            }
        }
        throw ErrorConsulta("operador no admitido para este campo");
    }

    // Parses a single condition in one of two shapes: a quoted value followed by "in parents", or
    // a field name followed by an operator and a value. Field names and "parents" are
    // case-sensitive, unlike the keywords.
    std::shared_ptr<Nodo> termino() {
        auto nodo = std::make_shared<Nodo>();
        if (actual().tipo == TipoToken::Cadena) {
            // 'value' in parents
            nodo->texto = cadena();
            if (!es_clave("in")) {
                throw ErrorConsulta("se esperaba 'in'");
            }
            ++pos_;
            if (actual().tipo != TipoToken::Palabra || actual().texto != "parents") {
                throw ErrorConsulta("colección no admitida");
            }
            ++pos_;
            nodo->campo = Campo::Padres;
            nodo->operador = Operador::En;
            return nodo;
        }
        if (actual().tipo != TipoToken::Palabra) {
            throw ErrorConsulta("se esperaba un término");
        }
        // The name is copied out as the cursor advances, because it selects the branch below and
        // appears in the final error message.
        std::string nombre = tokens_[pos_++].texto;
        if (nombre == "name" || nombre == "mimeType") {
            nodo->campo = nombre == "name" ? Campo::Nombre : Campo::Mime;
            nodo->operador = operador({Operador::Igual, Operador::Distinto, Operador::Contiene});
            nodo->texto = cadena();
        } else if (nombre == "fullText") {
            nodo->campo = Campo::TextoCompleto;
            nodo->operador = operador({Operador::Contiene});
            nodo->texto = cadena();
        } else if (nombre == "trashed" || nombre == "starred") {
            nodo->campo = nombre == "trashed" ? Campo::Papelera : Campo::Destacado;
            nodo->operador = operador({Operador::Igual, Operador::Distinto});
            // The value has to be a bare word; a quoted 'true' is a Cadena token and is refused.
            if (es_clave("true") || es_clave("false")) {
                nodo->booleano = es_clave("true");
                ++pos_;
            } else {
                throw ErrorConsulta("se esperaba true o false");
            }
        } else if (nombre == "modifiedTime" || nombre == "createdTime") {
            nodo->campo = nombre == "modifiedTime" ? Campo::Modificado : Campo::Creado;
            nodo->operador =
                operador({Operador::Igual, Operador::Distinto, Operador::Menor,
                          Operador::MenorIgual, Operador::Mayor, Operador::MayorIgual});
            // Dates are written as quoted strings and converted once here, so evaluating each item
            // only compares integers.
            auto instante = leer_rfc3339_ms(cadena());
            if (!instante) {
                throw ErrorConsulta("fecha no válida");
            }
            nodo->instante_ms = *instante;
        } else {
            throw ErrorConsulta("término no admitido: " + nombre);
        }
        return nodo;
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

// Treats everything except Igual as "not equal", so callers have to deal with Contiene first. The
// parser lets no other operator through for the name and MIME fields.
bool comparar_cadena(Operador op, const std::string& a, const std::string& b) {
    return op == Operador::Igual ? a == b : a != b;
}

bool comparar_instante(Operador op, std::int64_t a, std::int64_t b) {
    switch (op) {
        case Operador::Igual:
            return a == b;
        case Operador::Distinto:
            return a != b;
        case Operador::Menor:
            return a < b;
        case Operador::MenorIgual:
            return a <= b;
        case Operador::Mayor:
            return a > b;
        case Operador::MayorIgual:
            return a >= b;
        default:
            return false;
    }
}

// Y stops at the first child that fails and O at the first that holds. A Termino leaves the first
// switch and is decided by its field in the second.
bool evaluar(const Nodo& nodo, const ElementoDrive& e) {
    switch (nodo.tipo) {
        case Nodo::Tipo::Y:
            for (const auto& h : nodo.hijos) {
                if (!evaluar(*h, e))
                    return false;
            }
            return true;
        case Nodo::Tipo::O:
            for (const auto& h : nodo.hijos) {
                if (evaluar(*h, e))
                    return true;
            }
            return false;
        case Nodo::Tipo::No:
            return !evaluar(*nodo.hijos[0], e);
        case Nodo::Tipo::Termino:
            break;
    }
    switch (nodo.campo) {
        case Campo::Nombre:
            if (nodo.operador == Operador::Contiene) {
                return nombre_contiene(e.nombre, nodo.texto);
            }
            return comparar_cadena(nodo.operador, e.nombre, nodo.texto);
        case Campo::Mime:
            if (nodo.operador == Operador::Contiene) {
                // A plain, case-sensitive substring test, unlike the word matching used for names:
                // "image/" matches "image/png".
                return e.mime.find(nodo.texto) != std::string::npos;
            }
            return comparar_cadena(nodo.operador, e.mime, nodo.texto);
        case Campo::TextoCompleto: {
            // Whole words only, over the name and the description.
            auto buscadas = palabras(nodo.texto);
            // The space keeps the last word of the name from merging with the first word of the
            // description.
            auto propias = palabras(e.nombre + " " + e.descripcion);
            for (const auto& b : buscadas) {
                bool hallada = false;
                for (const auto& p : propias) {
                    hallada = hallada || p == b;
                }
                if (!hallada)
                    return false;
            }
            // A value with no words would pass the loop above untested, so it is made to match
            // nothing.
            return !buscadas.empty();
        }
        case Campo::Papelera:
            // The outer comparison inverts the result for "!=". With trashed != true and an item
            // outside the trash, the inner test is false and the operator is not Igual, so false
            // == false gives a match.
            return (e.papelera == nodo.booleano) == (nodo.operador == Operador::Igual);
        case Campo::Destacado:
            return (e.destacado == nodo.booleano) == (nodo.operador == Operador::Igual);
        case Campo::Padres:
            for (const auto& p : e.padres) {
                if (p == nodo.texto)
                    return true;
            }
            return false;
        case Campo::Modificado:
            return comparar_instante(nodo.operador, e.modificado_ms, nodo.instante_ms);
        case Campo::Creado:
            return comparar_instante(nodo.operador, e.creado_ms, nodo.instante_ms);
    }
    return false;
}

// Rewrites the tree in place and visits all branches, so parent terms under "or" and "not" are
// resolved too.
void resolver_en(Nodo& nodo, const std::function<std::string(const std::string&)>& resolver) {
    if (nodo.tipo == Nodo::Tipo::Termino) {
        if (nodo.campo == Campo::Padres) {
            nodo.texto = resolver(nodo.texto);
        }
        return;
    }
    for (auto& h : nodo.hijos) {
        resolver_en(*h, resolver);
    }
}

// Returns a value only when no item can match without it: the term has to be the root or a direct
// child of a top-level Y. Under "or" or "not" it would not be mandatory, and "!=" or "contains"
// does not fix one value. If several terms qualify, the first wins. The result only narrows the
// candidates; cumple still has to check the remaining conditions.
std::optional<std::string> buscar_requerido(const std::shared_ptr<Nodo>& raiz, Campo campo) {
    if (!raiz) {
        return std::nullopt;
    }
    auto coincide = [campo](const Nodo& n) {
        return n.tipo == Nodo::Tipo::Termino && n.campo == campo &&
               (n.operador == Operador::En || n.operador == Operador::Igual);
    };
    if (coincide(*raiz)) {
        return raiz->texto;
    }
    if (raiz->tipo == Nodo::Tipo::Y) {
        for (const auto& h : raiz->hijos) {
            if (coincide(*h))
                return h->texto;
        }
    }
    return std::nullopt;
}

}  // namespace

ConsultaDrive::ConsultaDrive() = default;

ConsultaDrive ConsultaDrive::analizar(const std::string& texto) {
    ConsultaDrive consulta;
    // Blank text has to return here, since the parser would find only the Fin token and throw
    // because it expects a term.
    if (recortar(texto).empty()) {
        return consulta;
    }
    consulta.raiz_ = Analizador(separar(texto)).todo();
    return consulta;
}

// Copies of a ConsultaDrive share one tree through raiz_, so resolving aliases in one copy changes
// the others as well.
void ConsultaDrive::resolver_alias(const std::function<std::string(const std::string&)>& resolver) {
    if (raiz_) {
        resolver_en(*raiz_, resolver);
    }
}

bool ConsultaDrive::cumple(const ElementoDrive& elemento) const {
    return !raiz_ || evaluar(*raiz_, elemento);
}

std::optional<std::string> ConsultaDrive::padre_requerido() const {
    return buscar_requerido(raiz_, Campo::Padres);
}

// Finds an "or" group made entirely of parent terms: 'a' in parents or 'b' in parents gives a and
// b. A single parent term is not an O node, so it yields nothing here and is covered by
// padre_requerido.
std::optional<std::vector<std::string>> ConsultaDrive::padres_posibles() const {
    auto solo_padres = [](const Nodo& n) -> std::optional<std::vector<std::string>> {
        if (n.tipo != Nodo::Tipo::O || n.hijos.empty()) {
            return std::nullopt;
        }
        std::vector<std::string> padres;
        for (const auto& h : n.hijos) {
            // One alternative of another kind could admit items from any folder, so it makes the
            // whole group useless as a limit.
            if (h->tipo != Nodo::Tipo::Termino || h->campo != Campo::Padres ||
                h->operador != Operador::En) {
                return std::nullopt;
            }
            padres.push_back(h->texto);
        }
        return padres;
    };
    if (!raiz_) {
        return std::nullopt;
    }
    if (auto padres = solo_padres(*raiz_)) {
        return padres;
    }
    // All children of an "and" have to hold, so the first group found is already a valid limit by
    // itself.
    if (raiz_->tipo == Nodo::Tipo::Y) {
        for (const auto& h : raiz_->hijos) {
            if (auto padres = solo_padres(*h)) {
                return padres;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> ConsultaDrive::nombre_requerido() const {
    return buscar_requerido(raiz_, Campo::Nombre);
}

// Keys keep their written order. The condition allows i to equal the size, so the piece after a
// final comma is seen as empty and ends the loop: "name," gives one key and blank text gives none,
// while ",name" throws.
std::vector<ClaveOrden> analizar_orden(const std::string& texto) {
    std::vector<ClaveOrden> claves;
    std::size_t i = 0;
    while (i <= texto.size()) {
        std::size_t fin = texto.find(',', i);
        if (fin == std::string::npos) {
            fin = texto.size();
        }
        std::string parte = recortar(texto.substr(i, fin - i));
        i = fin + 1;
        if (parte.empty()) {
            if (fin == texto.size())
                break;
            throw ErrorConsulta("clave de orden vacía");
        }
        ClaveOrden clave;
        std::size_t espacio = parte.find(' ');
        // Without a space, espacio is npos and substr takes the whole piece.
        std::string nombre = parte.substr(0, espacio);
        if (espacio != std::string::npos) {
            // Trimming the remainder allows several spaces between the key and its direction.
            std::string sentido = a_minusculas(recortar(parte.substr(espacio + 1)));
            if (sentido == "desc") {
                clave.descendente = true;
            } else if (sentido != "asc") {
                throw ErrorConsulta("sentido de orden no válido");
            }
        }
        if (nombre == "folder") {
            clave.campo = ClaveOrden::Campo::Carpeta;
        } else if (nombre == "name" || nombre == "name_natural") {
            clave.campo = ClaveOrden::Campo::Nombre;
        } else if (nombre == "modifiedTime") {
            clave.campo = ClaveOrden::Campo::Modificado;
        } else if (nombre == "createdTime") {
            clave.campo = ClaveOrden::Campo::Creado;
        } else if (nombre == "quotaBytesUsed") {
            clave.campo = ClaveOrden::Campo::Tamano;
        } else {
            throw ErrorConsulta("clave de orden no admitida: " + nombre);
        }
        claves.push_back(clave);
    }
    return claves;
}

bool nombre_contiene(const std::string& nombre, const std::string& valor) {
    auto propias = palabras(nombre);
    std::string v = recortar(valor);
    // The length check keeps a lone quote mark from counting as both opening and closing, which
    // would make size() - 2 wrap around.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        auto frase = palabras(v.substr(1, v.size() - 2));
        if (frase.empty())
            return false;
        // The bound is written as a sum because subtracting a longer phrase from a shorter name
        // would wrap in unsigned arithmetic. For "Informe trimestral T2.pdf", the phrase
        // "trimestral T2" matches at i = 1.
        for (std::size_t i = 0; i + frase.size() <= propias.size(); ++i) {
            bool igual = true;
            for (std::size_t j = 0; j < frase.size() && igual; ++j) {
                igual = propias[i + j] == frase[j];
            }
            if (igual)
                return true;
        }
        return false;
    }
    auto buscadas = palabras(v);
    if (buscadas.empty()) {
        // Only punctuation: nothing to split on, so compare the raw text.
        return !v.empty() && a_minusculas(nombre).find(a_minusculas(v)) != std::string::npos;
    }
    // Order is irrelevant and one name word may serve several searched words: "trim inf" matches
    // "Informe trimestral".
    for (const auto& b : buscadas) {
        bool hallada = false;
        for (const auto& p : propias) {
            if (empieza_por(p, b)) {
                hallada = true;
                break;
            }
        }
        if (!hallada)
            return false;
    }
    return true;
}

}  // namespace emulador
