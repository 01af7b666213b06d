#include "cli/sistema_cli.h"

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "utils/texto.h"

namespace {

struct LecturaPendiente {
    std::mutex mutex;
    std::condition_variable lista;
    bool terminada = false;
    std::optional<std::string> linea;
};

}  // namespace

std::optional<std::string> leer_linea_con_limite(std::chrono::milliseconds limite) {
    // A console handle cannot be waited on for a whole line: the line is read
    // on a thread of its own, left behind when the time is up (the sign-in
    // then fails and the program ends).
    auto lectura = std::make_shared<LecturaPendiente>();
    std::thread([lectura] {
        std::optional<std::string> linea;
        std::string texto;
        while (std::getline(std::cin, texto)) {
            if (texto.find_first_not_of(" \t\r") != std::string::npos) {
                linea = texto;
                break;
            }
        }
        std::lock_guard<std::mutex> bloqueo(lectura->mutex);
        lectura->linea = std::move(linea);
        lectura->terminada = true;
        lectura->lista.notify_all();
    }).detach();
    std::unique_lock<std::mutex> bloqueo(lectura->mutex);
    if (!lectura->lista.wait_for(bloqueo, limite, [&] { return lectura->terminada; })) {
        return std::nullopt;
    }
    return lectura->linea;
}

std::FILE* abrir_para_anadir_privado(const std::string& ruta) {
    // The user's profile folders already keep others out.
    return ::_wfopen(utf8_a_ancho(ruta).c_str(), L"a");
}
