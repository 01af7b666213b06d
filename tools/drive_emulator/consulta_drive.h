#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "elemento_drive.h"

namespace emulador {

// A query text that Drive would refuse ("Invalid Value" on the q parameter).
class ErrorConsulta : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The files.list query language: terms such as name = 'x', name contains 'x',
// mimeType != 'x', trashed = false, modifiedTime > '...', 'id' in parents,
// joined by and / or / not and parentheses. Values are single-quoted with
// \' and \\ as the only escapes.
class ConsultaDrive {
  public:
    struct Nodo;

    ConsultaDrive();
    // Raises ErrorConsulta for a malformed or unsupported query. An empty or
    // blank text matches everything.
    static ConsultaDrive analizar(const std::string& texto);

    // Replaces aliases (such as "root") in the parent terms.
    void resolver_alias(const std::function<std::string(const std::string&)>& resolver);

    bool cumple(const ElementoDrive& elemento) const;
    bool vacia() const { return !raiz_; }

    // A parent or an exact name that every match must have, when the query
    // requires one (a term of the top-level "and" chain): the store answers
    // from its index instead of scanning every item.
    std::optional<std::string> padre_requerido() const;
    std::optional<std::string> nombre_requerido() const;
    // The parents of a query that asks for the children of several folders
    // ("'a' in parents or 'b' in parents ...", alone or in the top-level
    // "and" chain): every match is in one of them.
    std::optional<std::vector<std::string>> padres_posibles() const;

  private:
    std::shared_ptr<Nodo> raiz_;
};

// One key of orderBy.
struct ClaveOrden {
    enum class Campo { Carpeta, Nombre, Modificado, Creado, Tamano };
    Campo campo = Campo::Nombre;
    bool descendente = false;
};

// "folder,name", "modifiedTime desc"... Raises ErrorConsulta for an unknown key.
std::vector<ClaveOrden> analizar_orden(const std::string& texto);

// The name matching of "name contains": the name and the value are split into
// alphanumeric words, case ignored; every word of the value must begin some
// word of the name. A value in double quotes must match a run of whole words.
bool nombre_contiene(const std::string& nombre, const std::string& valor);

}  // namespace emulador
