// ReadDirectoryChangesW backend of the watcher: one recursive watch per sync
// folder, all served by one thread through overlapped reads.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/watcher.h"
#include "utils/i18n.h"
#include "utils/rutas.h"
#include "utils/texto.h"

namespace {

// Opens a handle per folder and starts a first read at once, so changes queue up before the thread
// runs. The thread sleeps on the stop event and the reads' events, turns the records of a finished
// read into calls on the manager, then issues the next read on the same buffer. Lost records turn
// into a report of the whole folder. Folders have to be added before the start, because the list
// of events is built once. The controller and the thread share the state object, which lives until
// the last of them lets go.
constexpr DWORD FILTRO = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                         FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;
// In bytes. Larger buffers make the call fail on network folders.
constexpr DWORD TAMANO_BUFFER = 64 * 1024;

// Takes a count of UTF-16 units, since names in the records have no terminator. The first call
// measures and the second writes: the 3 units of "año" give n = 4 bytes.
std::string a_utf8(const wchar_t* texto, int longitud) {
    if (longitud <= 0) {
        return std::string();
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, texto, longitud, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, texto, longitud, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// The system writes into the OVERLAPPED and the buffer while a read is pending, so neither may
// move; that is why these are held by pointer and not by value in the vector.
struct Vigilancia {
    std::string raiz;
    HANDLE directorio = INVALID_HANDLE_VALUE;
    OVERLAPPED solapado{};
    // DWORD-aligned, as the call requires.
    std::vector<DWORD> buffer = std::vector<DWORD>(TAMANO_BUFFER / sizeof(DWORD));
    // Old name of a rename, kept here and not in the parsing loop so that it survives when the new
    // name comes in the next batch.
    std::string origen_pendiente;
};

class EstadoWin {
  public:
    explicit EstadoWin(ContextoObservador contexto) : ctx_(std::move(contexto)) {
        // Manual reset, and nothing resets it: a stop asked for before the thread reaches its wait
        // is still seen.
        parada_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    ~EstadoWin() {
        for (auto& v : vigilancias_) {
            if (v->directorio != INVALID_HANDLE_VALUE) {
                CancelIo(v->directorio);
                CloseHandle(v->directorio);
            }
            if (v->solapado.hEvent) {
                CloseHandle(v->solapado.hEvent);
            }
        }
        if (parada_) {
            CloseHandle(parada_);
        }
    }

    bool valido() const { return parada_ != nullptr; }

    // A folder that cannot be opened or read is left out without an error; the caller notices only
    // if none remains, when iniciar returns false.
    void programar(const std::string& raiz) {
        auto v = std::make_unique<Vigilancia>();
        v->raiz = raiz;
        v->directorio =
            CreateFileW(utf8_a_ancho(raiz).c_str(), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (v->directorio == INVALID_HANDLE_VALUE) {
            return;
        }
        v->solapado.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!v->solapado.hEvent || !solicitar(*v)) {
            return;
        }
        vigilancias_.push_back(std::move(v));
    }

    bool alguna() const { return !vigilancias_.empty(); }

    void ejecutar() {
        std::vector<HANDLE> eventos;
        // The stop event goes first because the wait returns the lowest signalled index, so a stop
        // wins over pending changes.
        eventos.push_back(parada_);
        for (auto& v : vigilancias_) {
            eventos.push_back(v->solapado.hEvent);
        }
        while (true) {
            DWORD r = WaitForMultipleObjects(static_cast<DWORD>(eventos.size()), eventos.data(),
                                             FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) {
                break;
            }
            // Slot 0 is the stop event, so r = 2 means vigilancias_[1].
            const std::size_t indice = r - WAIT_OBJECT_0 - 1;
            if (indice >= vigilancias_.size()) {
                break;
            }
            Vigilancia& v = *vigilancias_[indice];
            DWORD bytes = 0;
            BOOL ok = GetOverlappedResult(v.directorio, &v.solapado, &bytes, FALSE);
            ResetEvent(v.solapado.hEvent);
            if (!ok || bytes == 0) {
                // The system dropped the notifications (buffer overflow): the
                // whole folder must be rescanned.
                avisar_desborde(v.raiz);
            } else {
                procesar(v, bytes);
            }
            // Comes after the parsing because the new read overwrites the buffer. Changes made in
            // between are kept by the system for the open handle.
            if (!solicitar(v)) {
                ctx_.gestor->reportar_sin_filtro(v.raiz);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        terminado_ = true;
        fin_.notify_all();
    }

    void pedir_parada() { SetEvent(parada_); }

    // The predicate covers a thread that ended before this call, whose notification nobody was
    // waiting for.
    bool esperar_fin(int espera_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return fin_.wait_for(lock, std::chrono::milliseconds(espera_ms),
                             [this] { return terminado_; });
    }

  private:
    bool solicitar(Vigilancia& v) {
        return ReadDirectoryChangesW(v.directorio, v.buffer.data(), TAMANO_BUFFER, TRUE, FILTRO,
                                     nullptr, &v.solapado, nullptr) != 0;
    }

    void avisar_desborde(const std::string& raiz) {
        if (!desborde_avisado_ && ctx_.registro) {
            // Set before the call so a callback that throws is not tried again. The message is
            // logged once for all folders, while the report below goes out on every loss.
            desborde_avisado_ = true;
            try {
                ctx_.registro(traducir("observador_notificaciones_perdidas", {{"carpeta", raiz}}));
            } catch (...) {
            }
        }
        ctx_.gestor->reportar_sin_filtro(raiz);
    }

    void procesar(Vigilancia& v, DWORD bytes) {
        const char* base = reinterpret_cast<const char*>(v.buffer.data());
        DWORD desplazamiento = 0;
        while (desplazamiento < bytes) {
            const auto* info =
                reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + desplazamiento);
            // FileNameLength is in bytes: 6 means 3 units.
            const std::string relativa =
                a_utf8(info->FileName, static_cast<int>(info->FileNameLength / sizeof(wchar_t)));
            const std::string ruta = unir_ruta(v.raiz, relativa);
            switch (info->Action) {
                case FILE_ACTION_ADDED:
                    // The records do not tell files from folders, so the directory flag is false
                    // throughout.
                    ctx_.gestor->on_created({ruta, "", false});
                    break;
                case FILE_ACTION_REMOVED:
                    ctx_.gestor->on_deleted({ruta, "", false});
                    break;
                case FILE_ACTION_MODIFIED:
                    ctx_.gestor->on_modified({ruta, "", false});
                    break;
                case FILE_ACTION_RENAMED_OLD_NAME:
                    v.origen_pendiente = ruta;
                    break;
                case FILE_ACTION_RENAMED_NEW_NAME:
                    // Without a remembered old name, the new path goes out as the source with an
                    // empty destination.
                    ctx_.gestor->on_moved({v.origen_pendiente.empty() ? ruta : v.origen_pendiente,
                                           v.origen_pendiente.empty() ? "" : ruta, false});
                    v.origen_pendiente.clear();
                    break;
                default:
                    break;
            }
            if (info->NextEntryOffset == 0) {
                break;
            }
            desplazamiento += info->NextEntryOffset;
        }
    }

    ContextoObservador ctx_;
    HANDLE parada_ = nullptr;
    std::vector<std::unique_ptr<Vigilancia>> vigilancias_;
    bool desborde_avisado_ = false;
    // Guards terminado_ alone.
    std::mutex mutex_;
    std::condition_variable fin_;
    bool terminado_ = false;
};

class ObservadorWin : public Observador {
  public:
    explicit ObservadorWin(std::shared_ptr<EstadoWin> estado) : estado_(std::move(estado)) {}
    ~ObservadorWin() override { detener(2000); }

    void programar(const std::string& carpeta) override { estado_->programar(carpeta); }

    bool iniciar() override {
        if (!estado_->alguna()) {
            return false;
        }
        if (!hilo_.joinable()) {
            // The thread holds its own reference, so a detached one never outlives its state.
            std::shared_ptr<EstadoWin> estado = estado_;
            hilo_ = std::thread([estado] { estado->ejecutar(); });
        }
        return true;
    }

    // Waits at most espera_ms. Either branch leaves hilo_ not joinable, so a second call, such as
    // the destructor's, does nothing.
    void detener(int espera_ms) override {
        if (!hilo_.joinable()) {
            return;
        }
        estado_->pedir_parada();
        if (estado_->esperar_fin(espera_ms)) {
            hilo_.join();
        } else {
            hilo_.detach();
        }
    }

  private:
    std::shared_ptr<EstadoWin> estado_;
    std::thread hilo_;
};

}  // namespace

std::unique_ptr<Observador> crear_observador(ContextoObservador contexto) {
    auto estado = std::make_shared<EstadoWin>(std::move(contexto));
    // Fails only when the stop event could not be created; no folder has been opened yet.
    if (!estado->valido()) {
        return nullptr;
    }
    return std::make_unique<ObservadorWin>(std::move(estado));
}

bool notificaciones_disponibles() {
    return true;
}
