/*
 * Prints what a run says on the terminal and, once a log file is open, copies the same lines there
 * with a full time stamp. Ordinary and per-item lines are filtered by level first and then go
 * through escribir(), so a line hidden on the terminal is missing from the file too. Errors and
 * summaries skip the filter and do their own writing. Whoever writes holds mutex_ for the whole
 * message, so lines from several threads never mix, and runs antes_ before touching the terminal.
 */
#include "cli/registro_salida.h"

#include <QTime>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include "cli/comun.h"
#include "cli/sistema_cli.h"
#include "utils/texto.h"

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the line is
// never scanned.
bool empieza(const std::string& texto, const char* prefijo) {
    return texto.rfind(prefijo, 0) == 0;
}

}  // namespace

ClaseLinea clasificar_linea(const std::string& linea) {
    // "[Error" has no closing bracket on purpose of matching: both "[Error] x" and "[Error 5] x"
    // count as errors.
    for (const char* etiqueta : {"[Error", "[Fallo]", "[Advertencia]", "[Papelera]"}) {
        if (empieza(linea, etiqueta)) {
            return ClaseLinea::Error;
        }
    }
    // The window's console names every folder and trash move as it happens;
    // on a server that is one line per item, which only -v asks for.
    for (const char* etiqueta : {"[Directorio]", "[Limpieza]"}) {
        if (empieza(linea, etiqueta)) {
            return ClaseLinea::Elemento;
        }
    }
    return ClaseLinea::Progreso;
}

bool interpretar_opcion_registro(int argc, char** argv, int& i, OpcionesRegistro& opciones,
                                 std::string& error) {
    const std::string argumento = argv[i];
    NivelRegistro nivel = NivelRegistro::Normal;
    if (argumento == "-q" || argumento == "--quiet") {
        nivel = NivelRegistro::Silencioso;
    } else if (argumento == "-v" || argumento == "--verbose") {
        nivel = NivelRegistro::Detallado;
    } else if (argumento == "--log-file") {
        // An empty value counts as missing, and `i` then stays on the option itself.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = tr("cli_opcion_sin_valor", {{"opcion", argumento}});
            return true;
        }
        opciones.archivo = argv[++i];
        return true;
    } else {
        return false;
    }
    // Repeating one option is fine, as in "-v -v"; only "-q" together with "-v" is refused, in
    // either order, and the first level stays set.
    if (opciones.nivel != NivelRegistro::Normal && opciones.nivel != nivel) {
        error = tr("registro_q_y_v");
        return true;
    }
    opciones.nivel = nivel;
    return true;
}

RegistroSalida::RegistroSalida(NivelRegistro nivel, bool demonio)
    : nivel_(nivel), demonio_(demonio) {}

RegistroSalida::~RegistroSalida() {
    if (archivo_ != nullptr) {
        std::fclose(archivo_);
    }
}

bool RegistroSalida::abrir_archivo(const std::string& ruta, std::string& error) {
    // Private: paths and account names are nobody else's business.
    std::FILE* archivo = abrir_para_anadir_privado(ruta);
    if (archivo == nullptr) {
        error = tr("registro_archivo_no_abre",
                   {{"ruta", texto_visible(ruta)}, {"error", std::strerror(errno)}});
        return false;
    }
    // The file is opened before taking the lock, so other threads wait only for the pointer to
    // change.
    std::lock_guard<std::mutex> bloqueo(mutex_);
    archivo_ = archivo;
    return true;
}

bool RegistroSalida::muestra(ClaseLinea clase) const {
    switch (clase) {
        case ClaseLinea::Error:
        case ClaseLinea::Resumen:
            return true;
        case ClaseLinea::Progreso:
            return nivel_ != NivelRegistro::Silencioso;
        case ClaseLinea::Elemento:
            return nivel_ == NivelRegistro::Detallado;
    }
    // Reached only by a value outside the enum, which stays hidden.
    return false;
}

bool RegistroSalida::linea(const std::string& texto, ClaseLinea clase) {
    if (!muestra(clase)) {
        return false;
    }
    escribir(texto_visible(texto));
    return true;
}

void RegistroSalida::elemento(const std::string& accion, const std::string& ruta) {
    // At the normal level a daemon names the item and a single run does not; the silent level
    // hides it in both.
    const bool mostrar =
        nivel_ == NivelRegistro::Detallado || (demonio_ && nivel_ == NivelRegistro::Normal);
    if (mostrar) {
        // The action stays an English word in both languages' lines, so that
        // a script can grep the journal whatever the language.
        escribir(texto_visible(tr("registro_elemento", {{"accion", accion}, {"ruta", ruta}})));
    }
}

void RegistroSalida::error(const std::string& texto) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    // The hook runs with mutex_ held, and std::mutex is not recursive: a hook that logged through
    // this object would block forever.
    if (antes_) {
        antes_();
    }
    std::cerr << texto_visible(texto) << std::endl;
    if (archivo_ != nullptr) {
        std::fprintf(archivo_, "%s %s\n", hora_iso8601_actual().c_str(),
                     texto_visible(texto).c_str());
        std::fflush(archivo_);
    }
}

// The text goes to the terminal unchanged, so the caller supplies its line ends. In the file each
// line gets the same stamp: "a\nb\n" gives two lines, and the final break adds no empty third one
// because `inicio` then equals the size.
void RegistroSalida::resumen(const std::string& texto) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (antes_) {
        antes_();
    }
    std::cout << texto;
    std::cout.flush();
    if (archivo_ != nullptr) {
        const std::string marca = hora_iso8601_actual();
        std::size_t inicio = 0;
        while (inicio < texto.size()) {
            std::size_t fin = texto.find('\n', inicio);
            if (fin == std::string::npos) {
                fin = texto.size();
            }
            std::fprintf(archivo_, "%s %s\n", marca.c_str(),
                         texto.substr(inicio, fin - inicio).c_str());
            inicio = fin + 1;
        }
        std::fflush(archivo_);
    }
}

// Expects text whose control characters are already visible; linea() and elemento() see to that
// before calling.
void RegistroSalida::escribir(const std::string& texto) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    if (antes_) {
        antes_();
    }
    if (demonio_) {
        std::cout << "[" << QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString()
                  << "] ";
    }
    std::cout << texto << std::endl;
    if (archivo_ != nullptr) {
        std::fprintf(archivo_, "%s %s\n", hora_iso8601_actual().c_str(), texto.c_str());
        // Flushed after each line, so that the file can be followed live and keeps its last lines
        // if the program dies.
        std::fflush(archivo_);
    }
}
