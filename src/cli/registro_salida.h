#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The log of `sync` and `watch`: what a run says, filtered by the level the
// user chose, on the terminal and optionally appended to a file.

enum class NivelRegistro {
    Silencioso,  // -q: errors and the closing summary
    Normal,      // progress and summary, no line per item
    Detallado,   // -v: also one line per item written to Drive
};

// What a line is about, which decides the levels that show it.
enum class ClaseLinea {
    Error,     // something failed or was kept back: always shown
    Resumen,   // the outcome of a run: always shown
    Progreso,  // how the run goes
    Elemento,  // one item: shown at the detailed level only
};

// The class of a line the engine or the run controller wrote. Their lines
// begin with a bracketed tag; the tags of failures and of per-item work are
// listed here and nowhere else.
ClaseLinea clasificar_linea(const std::string& linea);

// The level and log file options shared by `sync` and `watch`.
struct OpcionesRegistro {
    NivelRegistro nivel = NivelRegistro::Normal;
    std::string archivo;
};

// Takes `-q`/`--quiet`, `-v`/`--verbose` and `--log-file FILE` at argv[i]
// (advancing `i` past a value). False when argv[i] is none of them; true with
// `error` set when it is one but cannot be used (a missing value, -q with -v).
bool interpretar_opcion_registro(int argc, char** argv, int& i, OpcionesRegistro& opciones,
                                 std::string& error);

class RegistroSalida {
  public:
    // A daemon's log (`watch`) puts the time of day before each terminal line
    // and names every item it writes at the default level already: its
    // journal is where a user looks for what went up. Lines in the file
    // always carry the full date and offset.
    RegistroSalida(NivelRegistro nivel, bool demonio);
    ~RegistroSalida();
    RegistroSalida(const RegistroSalida&) = delete;
    RegistroSalida& operator=(const RegistroSalida&) = delete;

    // Opens the log file for appending, private to the user. False with the
    // reason in `error`.
    bool abrir_archivo(const std::string& ruta, std::string& error);

    NivelRegistro nivel() const { return nivel_; }
    bool muestra(ClaseLinea clase) const;

    // Called from the engine's threads and the main one alike. Control
    // characters in `texto` are made visible. Returns whether it was shown.
    bool linea(const std::string& texto, ClaseLinea clase);
    bool linea(const std::string& texto) { return linea(texto, clasificar_linea(texto)); }
    // One item written to Drive (see WorkerThread::elemento_escrito).
    void elemento(const std::string& accion, const std::string& ruta);
    // A failure or refusal: standard error whatever the level, the file too.
    void error(const std::string& texto);
    // Text that goes out whatever the level (the closing summary): the
    // terminal as it is, the file too.
    void resumen(const std::string& texto);

    // Runs before a line reaches the terminal (the progress bar wipes itself).
    void antes_de_escribir(std::function<void()> funcion) { antes_ = std::move(funcion); }

  private:
    void escribir(const std::string& texto);

    NivelRegistro nivel_;
    bool demonio_;
    std::mutex mutex_;
    std::FILE* archivo_ = nullptr;
    std::function<void()> antes_;
};
