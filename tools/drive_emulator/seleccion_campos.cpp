/*
 * Turns the text of a `fields` parameter into a tree of selected keys and answers queries on it.
 * analizar starts a recursive descent in which lista reads comma-separated paths through one
 * shared Lector, and agregar hangs them on the tree. Syntax errors surface while parsing; unknown
 * names surface when a caller hands its permitted keys to validar.
 */
#include "seleccion_campos.h"

#include <cctype>

namespace emulador {

namespace {

// Holds a reference to the text, so the string must outlive the reader.
class Lector {
  public:
    explicit Lector(const std::string& texto) : t_(texto) {}

    void espacios() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_])))
            ++i_;
    }
    bool fin() {
        espacios();
        return i_ >= t_.size();
    }
    char mirar() {
        espacios();
        return i_ < t_.size() ? t_[i_] : '\0';
    }
    void tomar(char c) {
        if (mirar() != c) {
            throw ErrorCampos(std::string("se esperaba '") + c + "'");
        }
        ++i_;
    }
    std::string ruta() {
        espacios();
        std::size_t inicio = i_;
        while (i_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i_])) ||
                                  t_[i_] == '_' || t_[i_] == '/' || t_[i_] == '*')) {
            ++i_;
        }
        std::string r = t_.substr(inicio, i_ - inicio);
        // An empty path is an error, which is also how a trailing comma as in "id," gets rejected.
        if (r.empty() || r.front() == '/' || r.back() == '/' || r.find("//") != std::string::npos) {
            throw ErrorCampos("Invalid field selection " + r);
        }
        return r;
    }

  private:
    const std::string& t_;
    std::size_t i_ = 0;
};

}  // namespace

// Splits off the first segment and recurses on the rest: "files/owners(id)" creates files, then
// owners below it, and copies id from the parenthesised selection into owners.
void SeleccionCampos::agregar(const std::string& ruta, const SeleccionCampos* interior) {
    std::size_t barra = ruta.find('/');
    std::string primero = ruta.substr(0, barra);
    if (primero == "*") {
        todo_ = true;
        return;
    }
    SeleccionCampos& hijo = hijos_[primero];
    if (barra != std::string::npos) {
        hijo.agregar(ruta.substr(barra + 1), interior);
    } else if (interior) {
        for (const auto& [clave, sub] : interior->hijos_) {
            hijo.hijos_[clave] = sub;
        }
        hijo.todo_ = hijo.todo_ || interior->todo_;
    } else {
        // A bare key selects everything below it.
        hijo.todo_ = true;
    }
}

namespace {

void lista(Lector& lector, SeleccionCampos& destino) {
    for (;;) {
        std::string ruta = lector.ruta();
        if (lector.mirar() == '(') {
            lector.tomar('(');
            SeleccionCampos interior;
            lista(lector, interior);
            lector.tomar(')');
            destino.agregar(ruta, &interior);
        } else {
            destino.agregar(ruta, nullptr);
        }
        // Whatever is not a comma stays unread: a nested call leaves ')' to its caller, and
        // analizar reports a leftover at the top level.
        if (lector.mirar() != ',') {
            return;
        }
        lector.tomar(',');
    }
}

}  // namespace

SeleccionCampos SeleccionCampos::analizar(const std::string& texto) {
    SeleccionCampos seleccion;
    Lector lector(texto);
    if (lector.fin()) {
        return seleccion;
    }
    lista(lector, seleccion);
    if (!lector.fin()) {
        throw ErrorCampos("Invalid field selection " + texto);
    }
    return seleccion;
}

bool SeleccionCampos::incluye(const std::string& clave) const {
    return todo_ || hijos_.count(clave) > 0;
}

// A key that was not selected gives nullptr too, so ask incluye first to tell the cases apart.
const SeleccionCampos* SeleccionCampos::debajo(const std::string& clave) const {
    auto it = hijos_.find(clave);
    if (it == hijos_.end() || it->second.todo_) {
        return nullptr;
    }
    return &it->second;
}

void SeleccionCampos::validar(const std::set<std::string>& permitidas) const {
    // Checks this level alone, in the map's sorted order rather than the order of the text.
    for (const auto& [clave, sub] : hijos_) {
        if (permitidas.count(clave) == 0) {
            throw ErrorCampos("Invalid field selection " + clave);
        }
    }
}

}  // namespace emulador
