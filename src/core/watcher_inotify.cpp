// inotify backend of the watcher. inotify is not recursive: every folder gets
// its own watch, added at start for the existing tree and later for each
// folder created or moved in, and renamed or dropped when a folder moves.
#if defined(__linux__)

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/watcher.h"
#include "utils/i18n.h"
#include "utils/rutas.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t MASCARA = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// A move's two halves are queued together, but a read may split them; this is
// how long an unpaired source waits for its destination before it counts as
// moved out of the watched set.
constexpr int ESPERA_PAREJA_MS = 10;

// Files written and not yet closed are remembered so that their close can be
// told apart from the close of a file opened for writing and left untouched.
// A file held open for good (a log) stays in the set; past this many the set
// is dropped, which only costs the close reports of files whose writes were
// already reported.
constexpr std::size_t MAXIMO_ESCRITOS_ABIERTOS = 100000;

std::size_t leer_entero_proc(const char* ruta) {
    std::ifstream archivo(ruta);
    std::size_t valor = 0;
    archivo >> valor;
    return valor;
}

struct MovimientoPendiente {
    std::uint32_t cookie = 0;
    std::string ruta;
    bool es_directorio = false;
};

// Everything the watcher thread touches. Shared with the controller side so a
// thread that does not end in time can be left running safely.
class EstadoInotify {
  public:
    explicit EstadoInotify(ContextoObservador contexto) : ctx_(std::move(contexto)) {
        fd_inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        fd_parada_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~EstadoInotify() {
        if (fd_inotify_ >= 0) {
            ::close(fd_inotify_);
        }
        if (fd_parada_ >= 0) {
            ::close(fd_parada_);
        }
    }

    bool valido() const { return fd_inotify_ >= 0 && fd_parada_ >= 0; }

    void programar(const std::string& raiz) {
        raices_.push_back(raiz);
        vigilar_arbol(raiz, false);
    }

    void ejecutar() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            en_marcha_ = true;
        }
        for (const std::string& raiz : raices_perdidas_) {
            ctx_.gestor->reportar_sin_filtro(raiz);
        }
        raices_perdidas_.clear();

        pollfd fds[2] = {{fd_inotify_, POLLIN, 0}, {fd_parada_, POLLIN, 0}};
        while (true) {
            int listos = ::poll(fds, 2, -1);
            if (listos < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[1].revents != 0) {
                break;
            }
            if (fds[0].revents & POLLIN) {
                leer_lote();
            } else if (fds[0].revents != 0) {
                break;
            }
        }

        std::lock_guard<std::mutex> lock(mutex_);
        terminado_ = true;
        fin_.notify_all();
    }

    void pedir_parada() {
        std::uint64_t uno = 1;
        [[maybe_unused]] ssize_t escrito = ::write(fd_parada_, &uno, sizeof(uno));
    }

    bool esperar_fin(int espera_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return fin_.wait_for(lock, std::chrono::milliseconds(espera_ms),
                             [this] { return terminado_; });
    }

  private:
    bool excluida(const std::string& carpeta) const {
        return carpeta_ignorada_por_observador(carpeta) || (ctx_.excluir && ctx_.excluir(carpeta));
    }

    std::string raiz_de(const std::string& ruta) const {
        std::string mejor;
        for (const std::string& raiz : raices_) {
            if (ruta_dentro_de(ruta, raiz) && raiz.size() > mejor.size()) {
                mejor = raiz;
            }
        }
        return mejor.empty() ? ruta : mejor;
    }

    // False only when the watch limit stops us; other failures (a folder
    // removed meanwhile, no permission) skip the folder.
    bool vigilar(const std::string& carpeta) {
        int wd = -1;
        if (ctx_.limite_vigilancias != 0 && vigilancias_ >= ctx_.limite_vigilancias) {
            errno = ENOSPC;
        } else {
            wd = inotify_add_watch(fd_inotify_, carpeta.c_str(), MASCARA);
        }
        if (wd < 0) {
            if (errno == ENOSPC) {
                avisar_limite(carpeta);
                return false;
            }
            return true;
        }
        auto existente = rutas_por_wd_.find(wd);
        if (existente != rutas_por_wd_.end()) {
            wd_por_ruta_.erase(existente->second);
        } else {
            ++vigilancias_;
        }
        rutas_por_wd_[wd] = carpeta;
        wd_por_ruta_[carpeta] = wd;
        return true;
    }

    // Watches a folder and its subtree. For a folder that appeared while
    // running, what it already holds is reported too: files may land in it
    // before its watch exists.
    void vigilar_arbol(const std::string& carpeta, bool reportar_contenido) {
        if (excluida(carpeta) || !vigilar(carpeta)) {
            return;
        }
        std::error_code ec;
        fs::recursive_directory_iterator it(fs::u8path(carpeta),
                                            fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string ruta = it->path().u8string();
            std::error_code ec_tipo;
            const bool es_directorio =
                it->symlink_status(ec_tipo).type() == fs::file_type::directory;
            if (es_directorio) {
                if (excluida(ruta)) {
                    it.disable_recursion_pending();
                } else if (!vigilar(ruta)) {
                    return;
                }
            }
            if (reportar_contenido) {
                ctx_.gestor->on_created({ruta, "", es_directorio});
            }
        }
    }

    void quitar_arbol(const std::string& carpeta) {
        for (auto it = wd_por_ruta_.lower_bound(carpeta); it != wd_por_ruta_.end();) {
            if (!ruta_dentro_de(it->first, carpeta)) {
                if (it->first.compare(0, carpeta.size(), carpeta) != 0) {
                    break;
                }
                ++it;
                continue;
            }
            inotify_rm_watch(fd_inotify_, it->second);
            rutas_por_wd_.erase(it->second);
            it = wd_por_ruta_.erase(it);
            --vigilancias_;
        }
    }

    // A folder moved inside the watched set keeps its watches (they follow the
    // inode); only the paths they stand for change.
    void renombrar_arbol(const std::string& origen, const std::string& destino) {
        std::vector<std::pair<std::string, int>> movidas;
        for (auto it = wd_por_ruta_.lower_bound(origen); it != wd_por_ruta_.end();) {
            if (it->first.compare(0, origen.size(), origen) != 0) {
                break;
            }
            if (ruta_dentro_de(it->first, origen)) {
                movidas.emplace_back(destino + it->first.substr(origen.size()), it->second);
                it = wd_por_ruta_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [ruta, wd] : movidas) {
            wd_por_ruta_[ruta] = wd;
            rutas_por_wd_[wd] = ruta;
        }
    }

    void avisar_limite(const std::string& carpeta) {
        const std::string raiz = raiz_de(carpeta);
        if (!limite_avisado_) {
            limite_avisado_ = true;
            std::size_t limite = ctx_.limite_vigilancias != 0
                                     ? ctx_.limite_vigilancias
                                     : leer_entero_proc("/proc/sys/fs/inotify/max_user_watches");
            registrar(traducir("observador_limite_vigilancias",
                               {{"limite", limite},
                                {"carpeta", carpeta},
                                {"sugerido", std::max<std::size_t>(limite * 2, 524288)}}));
        }
        reportar_raiz(raiz);
    }

    void avisar_desborde() {
        escritos_sin_cerrar_.clear();
        if (!desborde_avisado_) {
            desborde_avisado_ = true;
            std::size_t limite = leer_entero_proc("/proc/sys/fs/inotify/max_queued_events");
            registrar(traducir(
                "observador_cola_desbordada",
                {{"limite", limite}, {"sugerido", std::max<std::size_t>(limite * 4, 65536)}}));
        }
        for (const std::string& raiz : raices_) {
            reportar_raiz(raiz);
        }
        // Folders created while events were lost have no watch yet.
        for (const std::string& raiz : raices_) {
            vigilar_arbol(raiz, false);
        }
    }

    void reportar_raiz(const std::string& raiz) {
        if (en_marcha_) {
            ctx_.gestor->reportar_sin_filtro(raiz);
        } else if (std::find(raices_perdidas_.begin(), raices_perdidas_.end(), raiz) ==
                   raices_perdidas_.end()) {
            raices_perdidas_.push_back(raiz);
        }
    }

    void registrar(const std::string& linea) {
        if (ctx_.registro) {
            try {
                ctx_.registro(linea);
            } catch (...) {
            }
        }
    }

    void cerrar_movimiento_pendiente() {
        if (!pendiente_) {
            return;
        }
        MovimientoPendiente movido = std::move(*pendiente_);
        pendiente_.reset();
        ctx_.gestor->on_deleted({movido.ruta, "", movido.es_directorio});
        if (movido.es_directorio) {
            quitar_arbol(movido.ruta);
        }
    }

    void leer_lote() {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t leidos = ::read(fd_inotify_, buffer, sizeof(buffer));
        if (leidos <= 0) {
            return;
        }
        // A burst of writes to one file gives many identical reports in a row;
        // one per batch is enough for the queue.
        std::string ultima_modificacion;

        for (char* p = buffer; p < buffer + leidos;) {
            const inotify_event* evento = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + evento->len;

            if (evento->mask & IN_Q_OVERFLOW) {
                cerrar_movimiento_pendiente();
                avisar_desborde();
                continue;
            }
            // An unpaired move source is settled first: settling it may drop
            // the watches of a folder that left the watched set.
            if (pendiente_ &&
                !((evento->mask & IN_MOVED_TO) && evento->cookie == pendiente_->cookie)) {
                cerrar_movimiento_pendiente();
            }
            auto carpeta = rutas_por_wd_.find(evento->wd);
            if (evento->mask & IN_IGNORED) {
                if (carpeta != rutas_por_wd_.end()) {
                    wd_por_ruta_.erase(carpeta->second);
                    rutas_por_wd_.erase(carpeta);
                    --vigilancias_;
                }
                continue;
            }
            if (carpeta == rutas_por_wd_.end()) {
                continue;
            }
            // Copies: handling the event may change the maps.
            const std::string dir = carpeta->second;
            const bool con_nombre = evento->len > 0 && evento->name[0] != '\0';
            const std::string ruta = con_nombre ? unir_ruta(dir, evento->name) : dir;
            const bool es_directorio = (evento->mask & IN_ISDIR) != 0;

            if (!(evento->mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE))) {
                ultima_modificacion.clear();
            }
            if (con_nombre && !es_directorio && !recordar_escritura(evento->mask, ruta)) {
                continue;
            }

            if (evento->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The parent reports what happens to other folders; a sync
                // folder's own parent is not watched.
                if (std::find(raices_.begin(), raices_.end(), dir) != raices_.end()) {
                    ctx_.gestor->on_deleted({dir, "", true});
                }
            } else if (!con_nombre) {
                // Changes to a watched folder itself arrive through its parent.
            } else if (evento->mask & IN_MOVED_FROM) {
                pendiente_ = MovimientoPendiente{evento->cookie, ruta, es_directorio};
            } else if (evento->mask & IN_MOVED_TO) {
                manejar_llegada(ruta, es_directorio);
            } else if (evento->mask & IN_CREATE) {
                ctx_.gestor->on_created({ruta, "", es_directorio});
                if (es_directorio) {
                    vigilar_arbol(ruta, true);
                }
            } else if (evento->mask & IN_DELETE) {
                ctx_.gestor->on_deleted({ruta, "", es_directorio});
            } else if (ruta != ultima_modificacion) {
                ultima_modificacion = ruta;
                ctx_.gestor->on_modified({ruta, "", es_directorio});
            }
        }

        if (pendiente_) {
            pollfd fd{fd_inotify_, POLLIN, 0};
            if (::poll(&fd, 1, ESPERA_PAREJA_MS) <= 0) {
                cerrar_movimiento_pendiente();
            }
        }
    }

    // Keeps track of files written since they were opened. False for a close
    // after writing that wrote nothing: opening a file for writing and
    // closing it (as an in-use test may do) changes nothing, and reporting it
    // would start a run that triggers the next one.
    bool recordar_escritura(std::uint32_t mascara, const std::string& ruta) {
        if (mascara & IN_MODIFY) {
            if (escritos_sin_cerrar_.size() >= MAXIMO_ESCRITOS_ABIERTOS) {
                escritos_sin_cerrar_.clear();
            }
            escritos_sin_cerrar_.insert(ruta);
        }
        if (mascara & IN_CLOSE_WRITE) {
            return escritos_sin_cerrar_.erase(ruta) != 0 || (mascara & IN_MODIFY);
        }
        if (mascara & (IN_DELETE | IN_MOVED_FROM)) {
            escritos_sin_cerrar_.erase(ruta);
        }
        return true;
    }

    void manejar_llegada(const std::string& ruta, bool es_directorio) {
        if (!pendiente_) {
            ctx_.gestor->on_created({ruta, "", es_directorio});
            if (es_directorio) {
                vigilar_arbol(ruta, true);
            }
            return;
        }
        MovimientoPendiente origen = std::move(*pendiente_);
        pendiente_.reset();
        ctx_.gestor->on_moved({origen.ruta, ruta, es_directorio});
        if (!es_directorio) {
            return;
        }
        if (excluida(ruta)) {
            quitar_arbol(origen.ruta);
        } else if (wd_por_ruta_.count(origen.ruta) != 0) {
            renombrar_arbol(origen.ruta, ruta);
        } else {
            vigilar_arbol(ruta, true);
        }
    }

    ContextoObservador ctx_;
    int fd_inotify_ = -1;
    int fd_parada_ = -1;
    std::vector<std::string> raices_;
    std::unordered_map<int, std::string> rutas_por_wd_;
    // Ordered so a folder's subtree is one contiguous range.
    std::map<std::string, int> wd_por_ruta_;
    std::size_t vigilancias_ = 0;
    std::optional<MovimientoPendiente> pendiente_;
    bool limite_avisado_ = false;
    bool desborde_avisado_ = false;
    std::vector<std::string> raices_perdidas_;
    bool en_marcha_ = false;
    std::unordered_set<std::string> escritos_sin_cerrar_;

    std::mutex mutex_;
    std::condition_variable fin_;
    bool terminado_ = false;
};

class ObservadorInotify : public Observador {
  public:
    explicit ObservadorInotify(std::shared_ptr<EstadoInotify> estado)
        : estado_(std::move(estado)) {}

    ~ObservadorInotify() override { detener(2000); }

    void programar(const std::string& carpeta) override { estado_->programar(carpeta); }

    bool iniciar() override {
        if (hilo_.joinable()) {
            return true;
        }
        std::shared_ptr<EstadoInotify> estado = estado_;
        hilo_ = std::thread([estado] { estado->ejecutar(); });
        return true;
    }

    void detener(int espera_ms) override {
        if (!hilo_.joinable()) {
            return;
        }
        estado_->pedir_parada();
        if (estado_->esperar_fin(espera_ms)) {
            hilo_.join();
        } else {
            // Stuck in the callback: it keeps its own reference to the state.
            hilo_.detach();
        }
    }

  private:
    std::shared_ptr<EstadoInotify> estado_;
    std::thread hilo_;
};

}  // namespace

std::unique_ptr<Observador> crear_observador(ContextoObservador contexto) {
    CallbackRegistro registro = contexto.registro;
    auto estado = std::make_shared<EstadoInotify>(std::move(contexto));
    if (!estado->valido()) {
        if (registro) {
            registro(traducir("observador_sin_inotify", {{"detalle", std::strerror(errno)}}));
        }
        return nullptr;
    }
    return std::make_unique<ObservadorInotify>(std::move(estado));
}

bool notificaciones_disponibles() {
    static const bool disponible = [] {
        int fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0) {
            return errno != ENOSYS;
        }
        ::close(fd);
        return true;
    }();
    return disponible;
}

#endif
