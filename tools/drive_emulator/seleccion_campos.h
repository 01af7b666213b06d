#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace emulador {

class ErrorCampos : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The partial-response `fields` parameter: "nextPageToken, files(id, name)",
// "files/id", "*". A node with no children selects its whole value.
class SeleccionCampos {
  public:
    // Raises ErrorCampos on a syntax error.
    static SeleccionCampos analizar(const std::string& texto);

    bool todo() const { return todo_; }
    bool incluye(const std::string& clave) const;
    // The selection below `clave`, or nullptr when the whole value is selected.
    const SeleccionCampos* debajo(const std::string& clave) const;
    // Raises ErrorCampos naming the first selected key that is not in `permitidas`.
    void validar(const std::set<std::string>& permitidas) const;

    // Adds "a/b/c", optionally with the selection written in parentheses after it.
    void agregar(const std::string& ruta, const SeleccionCampos* interior);

  private:
    bool todo_ = false;
    // An empty child selection means "the whole value".
    std::map<std::string, SeleccionCampos> hijos_;
};

}  // namespace emulador
