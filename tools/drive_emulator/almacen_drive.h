#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "consulta_drive.h"
#include "elemento_drive.h"

namespace emulador {

struct DatosNuevoElemento {
    std::string id;  // optional: an identifier chosen by the caller
    std::string nombre = "Untitled";
    std::string mime;
    std::string descripcion;
    std::vector<std::string> padres;  // none: the root
    std::optional<std::int64_t> modificado_ms;
    std::optional<std::int64_t> creado_ms;
    bool papelera = false;
    bool destacado = false;
};

// Content whose digest was computed while it arrived; `datos` stays empty
// when the store does not keep content.
struct ContenidoSubido {
    std::string datos;
    std::string md5;
    std::int64_t tamano = 0;
};

struct CambiosElemento {
    std::optional<std::string> nombre;
    std::optional<std::string> mime;
    std::optional<std::string> descripcion;
    std::optional<std::int64_t> modificado_ms;
    std::optional<bool> papelera;
    std::optional<bool> destacado;
    std::vector<std::string> agregar_padres;
    std::vector<std::string> quitar_padres;
};

// The in-memory Drive: items by id, children by parent and items by exact
// name, so that a listing of one folder or a look-up by name never walks the
// whole store. Every operation takes the one lock; results are copies.
class AlmacenDrive {
  public:
    explicit AlmacenDrive(bool conservar_contenido = true);

    // The real identifier of the My Drive root, which "root" stands for.
    const std::string& id_raiz() const { return id_raiz_; }
    std::string resolver(const std::string& id) const;

    // Raise ErrorDrive with Drive's answer for a missing parent, an item that
    // is not a folder used as a parent, a taken identifier, a cycle...
    ElementoDrive crear(const DatosNuevoElemento& datos,
                        const ContenidoSubido* contenido = nullptr);
    ElementoDrive actualizar(const std::string& id, const CambiosElemento& cambios,
                             const ContenidoSubido* contenido = nullptr);
    // files.copy: a new file with the content of `id`. What `datos` leaves
    // empty (the name included) comes from the original ("Copy of" its name, its parent, its
    // type). Folders cannot be copied.
    ElementoDrive copiar(const std::string& id, DatosNuevoElemento datos);
    // Deletes the item and everything below it.
    void borrar(const std::string& id);

    // Copies without content. Unreadable items are returned too (the routes
    // decide how to answer for them).
    std::optional<ElementoDrive> obtener(const std::string& id) const;
    std::optional<std::string> contenido(const std::string& id) const;

    // Identifiers of the readable items that match, in the requested order
    // (creation order when none is given).
    std::vector<std::string> buscar(const ConsultaDrive& consulta,
                                    const std::vector<ClaveOrden>& orden) const;
    // Calls `visitante` for each identifier that still exists, in order.
    void visitar(const std::vector<std::string>& ids,
                 const std::function<void(const ElementoDrive&)>& visitante) const;

    std::vector<ElementoDrive> hijos(const std::string& id) const;
    std::vector<ElementoDrive> buscar_por_nombre(const std::string& nombre) const;
    std::size_t cantidad() const;
    std::int64_t uso_bytes() const;
    bool conserva_contenido() const { return conservar_contenido_; }

    // Shortcuts for tests and seeding.
    std::string crear_carpeta(const std::string& nombre, const std::string& padre = "root");
    std::string crear_archivo(const std::string& nombre, const std::string& padre,
                              const std::string& datos,
                              const std::string& mime = "application/octet-stream",
                              std::optional<std::int64_t> modificado_ms = std::nullopt);
    // Mirrors a local folder (the folder itself included) below `padre` and
    // returns the identifier of the folder created for it.
    std::string precargar_arbol(const std::string& directorio, const std::string& padre = "root");

    // Test hooks for states the interface itself refuses to create.
    void forzar_padres(const std::string& id, const std::vector<std::string>& padres);
    void marcar_ilegible(const std::string& id, bool ilegible = true);

  private:
    ElementoDrive& buscar_o_fallar(const std::string& id);
    void validar_padre(const std::string& id_padre) const;
    void enlazar(const ElementoDrive& e);
    void desenlazar(const ElementoDrive& e);
    void quitar_de(std::unordered_map<std::string, std::vector<std::string>>& indice,
                   const std::string& clave, const std::string& id);
    void aplicar_papelera(ElementoDrive& e, bool papelera);
    bool es_descendiente(const std::string& posible, const std::string& ancestro) const;
    std::string nuevo_id();
    static ElementoDrive sin_contenido(const ElementoDrive& e);

    const bool conservar_contenido_;
    std::string id_raiz_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, ElementoDrive> elementos_;
    std::unordered_map<std::string, std::vector<std::string>> hijos_;
    std::unordered_map<std::string, std::vector<std::string>> por_nombre_;
    std::uint64_t secuencia_ = 0;
    std::int64_t uso_bytes_ = 0;
    std::uint64_t semilla_ids_;
};

}  // namespace emulador
