#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace emulador {

// Kinds of request, as bits: one request can be of several kinds (a
// multipart upload that creates a file is both Crear and Subida).
enum TipoPeticion : unsigned {
    LISTAR = 1u << 0,      // files.list
    OBTENER = 1u << 1,     // files.get (metadata or content)
    CREAR = 1u << 2,       // files.create, with or without content
    ACTUALIZAR = 1u << 3,  // files.update, with or without content
    SUBIDA = 1u << 4,      // anything below /upload: initiations and chunks
    ACERCA = 1u << 5,      // about.get
    TOKEN = 1u << 6,       // the OAuth token endpoint
    AUTORIZAR = 1u << 7,   // the OAuth authorization endpoint
    BORRAR = 1u << 8,      // files.delete
    COPIAR = 1u << 9,      // files.copy
    CUALQUIERA = ~0u,
};

// "list", "get", "create", "update", "upload", "about", "token", "auth",
// "delete", "copy", "any"; absent for an unknown name.
std::optional<unsigned> tipo_por_nombre(const std::string& nombre);
std::string nombres_de_tipos(unsigned tipos);

// How an answer is lost after the work is done. A server that dies or a
// network that drops the connection mostly leaves the client with nothing at
// all; a client meets that on a kept-alive connection as "the connection died
// before the answer", which HTTP clients (libcurl among them) silently answer
// by sending the same request again on a new connection.
enum class FormaCorte {
    // Headers that promise a body, then the close: a broken transfer the
    // client cannot take for a stale connection.
    CUERPO_INCOMPLETO,
    // The close, without a single byte of the answer.
    SIN_RESPUESTA,
};

struct FalloInyectado {
    int estado = 0;
    std::string razon;  // empty: Google's usual reason for the status
};

// Faults that tests or the command line arm. Thread-safe; every decision
// consumes what it uses, so "the next N requests" counts requests as they
// arrive, whatever thread serves them.
class InyectorFallos {
  public:
    // The next `veces` requests of any of `tipos` answer `estado`, after
    // `saltar` such requests have been served normally.
    void fallar_siguientes(unsigned tipos, int estado, int veces = 1, std::string razon = "",
                           int saltar = 0);
    // Each request of `tipos` fails with probability `probabilidad`, with a
    // status drawn from `estados` (default 429, 403 userRateLimitExceeded,
    // 500, 503); reproducible for a given seed.
    void fallar_al_azar(double probabilidad, std::uint32_t semilla,
                        std::vector<int> estados = {429, 403, 500, 503},
                        unsigned tipos = LISTAR | OBTENER | CREAR | ACTUALIZAR | SUBIDA | ACERCA |
                                         BORRAR | COPIAR);
    // The next `veces` requests of `tipos` (after `saltar` served normally)
    // are carried out, then the connection is closed before the answer is
    // complete, in the given form.
    void cortar_tras_aplicar(unsigned tipos, int veces = 1, int saltar = 0,
                             FormaCorte forma = FormaCorte::CUERPO_INCOMPLETO);
    // Each request of `tipos` that succeeds is, with probability
    // `probabilidad`, carried out and then cut off the same way; reproducible
    // for a given seed.
    void cortar_al_azar(unsigned tipos, double probabilidad, std::uint32_t semilla,
                        FormaCorte forma = FormaCorte::CUERPO_INCOMPLETO);
    void establecer_retardo(std::chrono::milliseconds retardo);
    // The next `veces` requests of `tipos` (after `saltar` served normally)
    // wait, before anything else is decided for them, until
    // `soltar_retenidas` lets them go: a test keeps a request in flight for
    // exactly as long as it needs, with no timing. `limpiar` and stopping the
    // emulator let them go too.
    void retener_siguientes(unsigned tipos, int veces = 1, int saltar = 0);
    // Lets every held request go on and drops the holds not yet used.
    void soltar_retenidas();
    int retenidas_en_espera() const;
    void limpiar();

    // Applies one command-line fault description:
    //   KIND:STATUS[:COUNT[:REASON]]   e.g. list:503:2, get:403:1:insufficientFilePermissions
    //   random:PROBABILITY[:SEED]      e.g. random:0.05:42
    //   drop:KIND[:COUNT]              e.g. drop:create
    //   randomdrop:KIND:PROBABILITY[:SEED]  e.g. randomdrop:create:0.05:7
    //   silentdrop:KIND[:COUNT], randomsilentdrop:KIND:PROBABILITY[:SEED]
    //     the same, closing without a byte of the answer
    // Raises std::invalid_argument for anything else.
    void aplicar_especificacion(const std::string& especificacion);

    // Decisions taken by the server for one request.
    std::optional<FalloInyectado> decidir_fallo(unsigned tipos);
    std::optional<FormaCorte> decidir_corte(unsigned tipos);
    // Blocks while the request is held.
    void esperar_si_retenida(unsigned tipos);
    std::chrono::milliseconds retardo() const;

  private:
    struct Regla {
        unsigned tipos;
        FalloInyectado fallo;
        int restantes;
        int saltar;
    };
    struct Corte {
        unsigned tipos;
        int restantes;
        int saltar;
        FormaCorte forma;
    };

    struct Retencion {
        unsigned tipos;
        int restantes;
        int saltar;
    };

    mutable std::mutex mutex_;
    std::condition_variable liberadas_;
    std::vector<Retencion> retenciones_;
    int retenidas_ = 0;
    unsigned ronda_liberacion_ = 0;
    std::vector<Regla> reglas_;
    std::vector<Corte> cortes_;
    double probabilidad_ = 0.0;
    double probabilidad_corte_ = 0.0;
    unsigned tipos_corte_azar_ = 0;
    FormaCorte forma_corte_azar_ = FormaCorte::CUERPO_INCOMPLETO;
    std::mt19937 generador_cortes_;
    unsigned tipos_azar_ = 0;
    std::vector<int> estados_azar_;
    std::mt19937 generador_;
    std::chrono::milliseconds retardo_{0};
};

}  // namespace emulador
