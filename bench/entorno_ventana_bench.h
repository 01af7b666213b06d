#pragma once

#include <functional>
#include <string>
#include <vector>

#include "emulador_drive.h"

// What a benchmark of the main window needs: a data directory of its own, the
// Drive emulator with the program pointed at it, and a stored credential, so
// the window starts signed in. Everything goes when it is destroyed.
class EntornoVentanaBench {
  public:
    explicit EntornoVentanaBench(const std::string& nombre);
    ~EntornoVentanaBench();
    EntornoVentanaBench(const EntornoVentanaBench&) = delete;
    EntornoVentanaBench& operator=(const EntornoVentanaBench&) = delete;

    // False (with the reason on stderr) when the credential could not be saved.
    bool listo() const { return listo_; }
    const std::string& base() const { return base_; }
    emulador::EmuladorDrive& drive() { return drive_; }

  private:
    static emulador::OpcionesEmulador opciones();

    std::string base_;
    emulador::EmuladorDrive drive_;
    bool listo_ = false;
};

// Runs the event loop until the condition holds; false after `limite_ms`.
bool procesar_hasta(const std::function<bool()>& condicion, int limite_ms = 60000);
void procesar_durante(int ms);

// Median, 95th and 99th percentile and maximum of a set of timings.
struct Cifras {
    double mediana = 0;
    double p95 = 0;
    double p99 = 0;
    double maximo = 0;
};
Cifras cifras(std::vector<double> valores);
