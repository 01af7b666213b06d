/*
 * Shapes provider results and reads loosely typed JSON and local files without letting bad data
 * raise errors. The JSON readers check for an object, then the key, then the type, and fall back
 * at the first mismatch. The helpers that touch the disk use the error_code overloads, so a file
 * system error does not surface as an exception. A download uses them in order: prepare the
 * folder, write to the side path, then complete or discard it.
 */
#include "services/proveedores/utilidades_proveedor.h"

#include <QString>

#include <filesystem>

#include "services/proveedores/base_proveedor.h"
#include "utils/numeros_json.h"

nlohmann::json perfil_predeterminado(const std::string& nombre, bool autenticado) {
    return {{"nombre", nombre},
            {"correo", ""},
            {"uso_bytes", 0},
            {"limite_bytes", 0},
            {"autenticado", autenticado}};
}

nlohmann::json entrada_carpeta(const std::string& id, const std::string& nombre,
                               const std::string& fecha_modificacion) {
    return {{"id", id},
            {"name", nombre},
            {"mimeType", MIME_CARPETA_PROVEEDOR},
            {"modifiedTime", fecha_modificacion}};
}

nlohmann::json fallo_subida(const std::string& error) {
    return {{"exito", false}, {"error", error}};
}

bool coincide_filtro(const std::string& nombre, const std::string& filtro) {
    if (filtro.empty()) {
        return true;
    }
    // Decoding the UTF-8 first lets accented letters fold too: "ÁLBUM" matches the filter "álb",
    // which byte-wise lowering would miss.
    QString n = QString::fromStdString(nombre).toLower();
    QString f = QString::fromStdString(filtro).toLower();
    return n.contains(f);
}

std::string texto_json(const nlohmann::json& objeto, const char* clave,
                       const std::string& predeterminado) {
    if (!objeto.is_object()) {
        return predeterminado;
    }
    auto it = objeto.find(clave);
    return (it != objeto.end() && it->is_string()) ? it->get<std::string>() : predeterminado;
}

std::int64_t entero_json(const nlohmann::json& objeto, const char* clave,
                         std::int64_t predeterminado, std::int64_t minimo, std::int64_t maximo) {
    if (!objeto.is_object()) {
        return predeterminado;
    }
    auto it = objeto.find(clave);
    if (it == objeto.end()) {
        return predeterminado;
    }
    return entero_en_rango(*it, minimo, maximo).value_or(predeterminado);
}

// The second 0 is the minimum, so a stored -3 reads as 0, the same as a missing key.
std::int64_t bytes_json(const nlohmann::json& objeto, const char* clave) {
    return entero_json(objeto, clave, 0, 0);
}

double real_json(const nlohmann::json& objeto, const char* clave, double predeterminado) {
    if (!objeto.is_object()) {
        return predeterminado;
    }
    auto it = objeto.find(clave);
    return (it != objeto.end() && it->is_number()) ? it->get<double>() : predeterminado;
}

// The result refers either into `objeto` or to the shared empty object, so `objeto` must outlive
// it. Returning an empty object rather than null lets calls be nested: a reader applied to it
// simply gives its fallback.
const nlohmann::json& objeto_json(const nlohmann::json& objeto, const char* clave) {
    static const nlohmann::json vacio = nlohmann::json::object();
    if (!objeto.is_object()) {
        return vacio;
    }
    auto it = objeto.find(clave);
    return (it != objeto.end() && it->is_object()) ? *it : vacio;
}

std::int64_t tamano_archivo_local(const std::string& ruta) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::u8path(ruta);
    if (ruta.empty() || !std::filesystem::is_regular_file(p, ec)) {
        return -1;
    }
    // The file can vanish after the check above, hence the second look at `ec`. An empty file
    // gives 0, distinct from -1.
    auto tamano = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<std::int64_t>(tamano);
}

bool preparar_carpeta_destino(const std::string& ruta_archivo) {
    std::error_code ec;
    std::filesystem::path padre = std::filesystem::u8path(ruta_archivo).parent_path();
    // A bare name such as "a.txt" has no parent, so there is nothing to create.
    if (padre.empty()) {
        return true;
    }
    std::filesystem::create_directories(padre, ec);
    // The answer comes from the folder's presence because create_directories also returns false
    // when it already existed.
    return std::filesystem::is_directory(padre, ec);
}

std::string ruta_descarga_parcial(const std::string& ruta_destino) {
    return ruta_destino + ".descarga";
}

bool completar_descarga(const std::string& ruta_parcial, const std::string& ruta_destino) {
    std::error_code ec;
    // The side file sits in the destination's own folder, so this is a rename in place that
    // replaces an existing file. If it fails, the side file is deleted and the transfer has to be
    // repeated.
    std::filesystem::rename(std::filesystem::u8path(ruta_parcial),
                            std::filesystem::u8path(ruta_destino), ec);
    if (ec) {
        descartar_descarga(ruta_parcial);
        return false;
    }
    return true;
}

void descartar_descarga(const std::string& ruta_parcial) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(ruta_parcial), ec);
}
