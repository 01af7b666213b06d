// Windows side of the shell integration: per-user registry entries, the
// folder mark through desktop.ini, file attributes and Explorer refresh.
#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <system_error>

#include "utils/desktop_ini.h"
#include "utils/rutas.h"
#include "utils/texto.h"
#include "utils/windows.h"

namespace fs = std::filesystem;

namespace {

// Writes per-user registry entries for start-up and for a folder's context menu, and marks a
// folder with its own icon. Paths arrive as UTF-8 and are widened before each Win32 call. The
// registry functions report success as a bool, while the two icon functions return nothing.
// Applying an icon clears the old attributes, writes the icon file, then the desktop.ini mark,
// then sets attributes and notifies Explorer; without a usable icon it falls back to the function
// that removes the mark.
const wchar_t* const CLAVE_RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const CLAVE_MENU = L"Software\\Classes\\Directory\\shell\\BrookvaleEnterprise";
const wchar_t* const CLAVE_MENU_ANTIGUA = L"Software\\Classes\\Directory\\shell\\Brookvale";
const char* const ICONO_CARPETA = ".sync_icon.ico";
const char* const DESKTOP_INI = "desktop.ini";

constexpr unsigned ATRIBUTO_SOLO_LECTURA = FILE_ATTRIBUTE_READONLY;
constexpr unsigned ATRIBUTO_OCULTO = FILE_ATTRIBUTE_HIDDEN;
constexpr unsigned ATRIBUTO_SISTEMA = FILE_ATTRIBUTE_SYSTEM;

bool escribir_cadena(HKEY clave, const wchar_t* nombre, const std::wstring& valor) {
    // REG_SZ sizes are in bytes and include the terminating null: "ab" gives (2 + 1) * 2 = 6.
    const DWORD bytes = static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(clave, nombre, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool borrar_clave(const wchar_t* ruta) {
    LONG r = RegDeleteKeyW(HKEY_CURRENT_USER, ruta);
    // A key that is already gone counts as deleted, so switching off twice still succeeds.
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

// The older entry goes as one attempt: its command subkey, then the key.
void borrar_menu_antiguo() {
    const std::wstring comando = std::wstring(CLAVE_MENU_ANTIGUA) + L"\\command";
    if (RegDeleteKeyW(HKEY_CURRENT_USER, comando.c_str()) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, CLAVE_MENU_ANTIGUA);
}

void limpiar_atributos(const std::string& ruta) {
    std::error_code ec;
    // A missing file is left alone, and a failure to change attributes is not reported; the write
    // or delete that follows shows its own result.
    if (fs::exists(fs::u8path(ruta), ec)) {
        _establecer_atributos_win32(ruta, 0,
                                    ATRIBUTO_OCULTO | ATRIBUTO_SISTEMA | ATRIBUTO_SOLO_LECTURA);
    }
}

}  // namespace

std::string ruta_ejecutable() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return std::string();
        }
        // A path that fits returns its length without the null, so n is below the buffer size; a
        // truncated one returns the full size. A 300-character path fills the first 260, the
        // buffer doubles to 520, and the second call returns 300.
        if (n < buffer.size()) {
            buffer.resize(n);
            return ancho_a_utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool configurar_inicio_windows(bool activar, const std::string& nombre_app,
                               const std::string& ejecutable) {
    HKEY clave = nullptr;
    // Opens the key without creating it, so a missing Run key makes both switching on and
    // switching off return false.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CLAVE_RUN, 0, KEY_ALL_ACCESS, &clave) != ERROR_SUCCESS) {
        return false;
    }
    bool ok;
    const std::wstring nombre = utf8_a_ancho(nombre_app);
    if (activar) {
        // An empty path fails before anything is written. The quotes keep a path with spaces as
        // one argument, with --hidden outside them as a separate one.
        ok = !ejecutable.empty() &&
             escribir_cadena(clave, nombre.c_str(),
                             L"\"" + utf8_a_ancho(ejecutable) + L"\" --hidden");
    } else {
        LONG r = RegDeleteValueW(clave, nombre.c_str());
        ok = r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(clave);
    return ok;
}

bool registrar_menu_contextual(bool activar, const std::string& texto_menu,
                               const std::string& ejecutable) {
    // Runs for both values of activar, so the older entry does not remain beside the current one.
    borrar_menu_antiguo();
    const std::wstring comando = std::wstring(CLAVE_MENU) + L"\\command";
    if (!activar) {
        // The subkey goes first because RegDeleteKeyW refuses a key that still has subkeys.
        // Calling borrar_clave before testing ok means the second deletion is tried even when the
        // first failed.
        bool ok = borrar_clave(comando.c_str());
        return borrar_clave(CLAVE_MENU) && ok;
    }
    if (ejecutable.empty()) {
        return false;
    }
    const std::wstring exe = utf8_a_ancho(ejecutable);
    HKEY clave = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CLAVE_MENU, 0, nullptr, 0, KEY_WRITE, nullptr, &clave,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // A null name writes the key's default value, which Explorer shows as the menu text.
    bool ok = escribir_cadena(clave, nullptr, utf8_a_ancho(texto_menu));
    escribir_cadena(clave, L"Icon", exe);  // without an icon the entry still works
    RegCloseKey(clave);

    HKEY clave_comando = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, comando.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &clave_comando, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // Explorer puts the chosen folder's path in place of %1; the quotes around it keep "C:\My
    // Files" a single argument. The write comes before && ok, so it happens even if the menu text
    // failed.
    ok = escribir_cadena(clave_comando, nullptr, L"\"" + exe + L"\" \"%1\"") && ok;
    RegCloseKey(clave_comando);
    return ok;
}

bool _establecer_atributos_win32(const std::string& ruta, unsigned agregar, unsigned quitar) {
    const std::wstring ancha = utf8_a_ancho(ruta);
    DWORD actuales = GetFileAttributesW(ancha.c_str());
    if (actuales == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    // Removal is applied last, so a bit present in both masks ends up cleared. Attributes outside
    // the two masks are kept.
    DWORD nuevos = (actuales | agregar) & ~static_cast<DWORD>(quitar);
    // With read-only and hidden set (0x3), adding 0 and removing 0x7 leaves 0;
    // FILE_ATTRIBUTE_NORMAL is the value that stands for no other attribute.
    if (nuevos == 0) {
        nuevos = FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileAttributesW(ancha.c_str(), nuevos) != 0;
}

void _notificar_explorador_windows(const std::string& ruta) {
    const std::wstring ancha = utf8_a_ancho(ruta);
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, ancha.c_str(), nullptr);
}

void aplicar_icono_carpeta(const std::string& carpeta, const std::string& datos_ico) {
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(carpeta), ec)) {
        return;
    }
    const std::string ini = unir_ruta(carpeta, DESKTOP_INI);
    const std::string icono = unir_ruta(carpeta, ICONO_CARPETA);
    // Hidden, system or read-only attributes left by an earlier run can make Windows deny
    // overwriting these files, so they are cleared before writing.
    limpiar_atributos(ini);
    limpiar_atributos(icono);

    // The tests run in order: no data, a failed write, an empty file, then a size that could not
    // be read. On error file_size returns a huge value rather than 0, hence the separate look at
    // ec.
    if (datos_ico.empty() || !escribir_archivo_atomico(icono, datos_ico) ||
        fs::file_size(fs::u8path(icono), ec) == 0 || ec) {
        reparar_icono_carpeta(carpeta);
        return;
    }
    if (!escribir_marca_desktop_ini(carpeta)) {
        return;
    }
    _establecer_atributos_win32(icono, ATRIBUTO_OCULTO | ATRIBUTO_SISTEMA);
    _establecer_atributos_win32(ini, ATRIBUTO_OCULTO | ATRIBUTO_SISTEMA);
    // Explorer reads a folder's desktop.ini only when the folder is read-only.
    _establecer_atributos_win32(carpeta, ATRIBUTO_SOLO_LECTURA);
    _notificar_explorador_windows(carpeta);
}

void reparar_icono_carpeta(const std::string& carpeta) {
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(carpeta), ec)) {
        return;
    }
    // Undoes the folder's read-only mark first; it is put back below only if a desktop.ini
    // remains.
    _establecer_atributos_win32(carpeta, 0, ATRIBUTO_SOLO_LECTURA | ATRIBUTO_SISTEMA);
    const std::string ini = unir_ruta(carpeta, DESKTOP_INI);
    const std::string icono = unir_ruta(carpeta, ICONO_CARPETA);
    if (fs::exists(fs::u8path(ini), ec)) {
        limpiar_atributos(ini);
        quitar_marca_desktop_ini(carpeta);
        // A desktop.ini of the user's own stays, and keeps its attributes.
        if (fs::exists(fs::u8path(ini), ec)) {
            _establecer_atributos_win32(ini, ATRIBUTO_OCULTO | ATRIBUTO_SISTEMA);
            _establecer_atributos_win32(carpeta, ATRIBUTO_SOLO_LECTURA);
        }
    }
    if (fs::exists(fs::u8path(icono), ec)) {
        // Windows can refuse to delete a read-only file, so the attributes go before the removal,
        // whose error is ignored.
        limpiar_atributos(icono);
        fs::remove(fs::u8path(icono), ec);
    }
    _notificar_explorador_windows(carpeta);
}
