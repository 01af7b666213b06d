/*
 * Picks the folder for the program's state and, when that is the per-user folder, first copies in
 * older data. The choice goes from the environment override to the tests on the program folder,
 * and only a folder that passes them all is used itself. Migration works entry by entry: the copy
 * helpers throw on failure, and migrar_entrada catches this, so one bad entry does not stop the
 * others.
 */
#include "utils/directorio_datos.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "utils/archivos_sistema.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

std::string entorno_o_vacio(const char* nombre) {
    return variable_entorno(nombre).value_or("");
}

std::string en_minusculas(std::string texto) {
    std::transform(texto.begin(), texto.end(), texto.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return texto;
}

long id_proceso() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// One entry with its whole tree. Files keep their modification time; links
// are copied as links, so nothing outside the old folder is ever followed.
void copiar_entrada(const fs::path& origen, const fs::path& destino) {
    // symlink_status looks at the link itself; status would report its target, and a linked folder
    // would then be copied with its contents.
    const fs::file_status estado = fs::symlink_status(origen);
    if (fs::is_symlink(estado)) {
        fs::copy_symlink(origen, destino);
    } else if (fs::is_directory(estado)) {
        fs::create_directory(destino);
        for (const fs::directory_entry& hijo : fs::directory_iterator(origen)) {
            copiar_entrada(hijo.path(), destino / hijo.path().filename());
        }
    } else if (fs::is_regular_file(estado)) {
        fs::copy_file(origen, destino);
        // Set after the copy, since writing the new file gives it the current time.
        fs::last_write_time(destino, fs::last_write_time(origen));
    }
    // Sockets, pipes and devices are not state of ours: left behind.
}

bool existe_entrada(const fs::path& ruta) {
    std::error_code ec;
    // A link whose target is gone still counts as existing, so its name is treated as taken.
    return fs::exists(fs::symlink_status(ruta, ec));
}

// Copies under ".<name>.migrando" and renames once whole: a copy cut short by
// a crash or a full disk stays under the temporary name, is never taken for
// the real entry and is replaced at the next start.
bool migrar_entrada(const fs::path& origen, const fs::path& destino,
                    const RegistroLinea& registrar) {
    // The temporary sits beside the destination, so the rename stays within one folder and moves
    // no data. For "config_sync.json" it is ".config_sync.json.migrando".
    const fs::path temporal =
        destino.parent_path() / fs::u8path("." + destino.filename().u8string() + ".migrando");
    std::error_code ec;
    // A remnant of an earlier attempt must go first, because copy_file fails when its target
    // exists.
    fs::remove_all(temporal, ec);
    try {
        copiar_entrada(origen, temporal);
        fs::rename(temporal, destino);
        return true;
    } catch (const std::exception& error) {
        fs::remove_all(temporal, ec);
        // An empty std::function throws when called, and the default argument is empty.
        if (registrar) {
            registrar("[Directorio] No se pudo migrar " + origen.u8string() + ": " + error.what());
        }
        return false;
    }
}

}  // namespace

bool es_carpeta_instalacion(const std::string& carpeta_programa) {
    const std::string carpeta = en_minusculas(carpeta_programa);
#ifdef _WIN32
    std::vector<std::string> raices;
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const std::string valor = entorno_o_vacio(variable);
        if (!valor.empty()) {
            raices.push_back(en_minusculas(valor));
        }
    }
    // Added even when the variables are set, so the test still works if the environment lacks
    // them.
    raices.push_back("c:\\program files");
    raices.push_back("c:\\program files (x86)");
    for (const std::string& raiz : raices) {
        if (ruta_dentro_de(carpeta, raiz)) {
            return true;
        }
    }
    return false;
#else
    // Letter case counts here, so the path is used as given and not in its lowered form.
    const std::string normal = normalizar_ruta(carpeta_programa);
    for (const char* raiz : {"/usr", "/opt", "/snap"}) {
        if (ruta_dentro_de(normal, raiz)) {
            return true;
        }
    }
    return false;
#endif
}

bool carpeta_escribible(const std::string& carpeta) {
    const fs::path prueba =
        fs::u8path(carpeta) / fs::u8path(".write_test_" + std::to_string(id_proceso()));
    {
        std::ofstream archivo(prueba, std::ios::binary | std::ios::trunc);
        if (!archivo) {
            return false;
        }
        archivo << "ok";
        archivo.close();
        // Buffered bytes may reach the disk only on close, so a full disk can show up here and not
        // at the write above.
        if (!archivo) {
            std::error_code ec;
            fs::remove(prueba, ec);
            return false;
        }
    }
    std::error_code ec;
    return fs::remove(prueba, ec) && !ec;
}

bool dentro_de_arbol_compilacion(const std::string& carpeta_programa) {
    std::error_code ec;
    fs::path carpeta = fs::u8path(carpeta_programa);
    // Four levels at most: for /p/build/src/app the folders checked are app, src, build and p.
    for (int nivel = 0; nivel < 4 && !carpeta.empty(); ++nivel) {
        if (fs::exists(carpeta / "CMakeCache.txt", ec)) {
            return true;
        }
        const fs::path padre = carpeta.parent_path();
        // The parent of a root is the root itself, which would otherwise be checked again.
        if (padre == carpeta) {
            break;
        }
        carpeta = padre;
    }
    return false;
}

void migrar_datos_anteriores(const std::string& destino, const std::string& carpeta_anterior,
                             const std::string& carpeta_programa, const RegistroLinea& registrar) {
    const fs::path dir_destino = fs::u8path(destino);
    std::error_code ec;
    const fs::path anterior = fs::u8path(carpeta_anterior);
    if (!carpeta_anterior.empty() && fs::is_directory(anterior, ec)) {
        // The listing is completed before any copying starts, so new files cannot affect the
        // iteration.
        std::vector<fs::path> entradas;
        for (fs::directory_iterator it(anterior, ec), fin; !ec && it != fin; it.increment(ec)) {
            entradas.push_back(it->path());
        }
        for (const fs::path& entrada : entradas) {
            const fs::path objetivo = dir_destino / entrada.filename();
            // Checked before copying because a rename can replace an existing file, and data
            // already in the destination must win.
            if (!existe_entrada(objetivo)) {
                migrar_entrada(entrada, objetivo, registrar);
            }
        }
    }
    if (carpeta_programa.empty()) {
        return;
    }
    // Handled after the earlier folder, so a file brought from there takes precedence over the one
    // beside the program.
    for (const char* nombre : {"credentials.json", "config_sync.json"}) {
        const fs::path origen = fs::u8path(carpeta_programa) / nombre;
        const fs::path objetivo = dir_destino / nombre;
        if (fs::is_regular_file(origen, ec) && !existe_entrada(objetivo)) {
            migrar_entrada(origen, objetivo, registrar);
        }
    }
}

std::string elegir_directorio_datos(const std::string& carpeta_programa,
                                    const RegistroLinea& registrar) {
    const std::string forzado = entorno_o_vacio("VELMOLARK_DATA_DIR");
    if (!forzado.empty()) {
        std::error_code ec;
        // A failure is ignored and the forced path is still returned; it does not fall back to
        // another folder.
        fs::create_directories(fs::u8path(forzado), ec);
        return forzado;
    }
    // The write test comes last, so no test file is created in an installation folder or a build
    // tree.
    if (es_carpeta_instalacion(carpeta_programa) || dentro_de_arbol_compilacion(carpeta_programa) ||
        !carpeta_escribible(carpeta_programa)) {
        const std::string carpeta = carpeta_usuario();
        migrar_datos_anteriores(carpeta,
                                unir_ruta(carpeta_datos_locales(), NOMBRE_CARPETA_ANTERIOR),
                                carpeta_programa, registrar);
        return carpeta;
    }
    return carpeta_programa;
}
