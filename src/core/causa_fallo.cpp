/*
 * Turns a caught exception into one cause, and a cause into translated text, a stable code word or
 * a verdict on stopping uploads. Classification goes by the exception's dynamic type and, for an
 * HTTP error, by its reason before its status. Both directions of the code words search one table,
 * so a word written out reads back as the same cause.
 */
#include "core/causa_fallo.h"

#include "services/http.h"
#include "services/ritmo_escrituras.h"
#include "utils/i18n.h"

// Needs the exception by reference: a sliced copy loses its derived type and gives `Otra`.
// `DiscoLleno` and `GuardadoLocal` are never returned here.
CausaFallo clasificar_causa(const std::exception& fallo) {
    if (dynamic_cast<const ErrorArchivoLocal*>(&fallo) != nullptr) {
        return CausaFallo::ArchivoIlegible;
    }
    if (const auto* http = dynamic_cast<const ErrorHttp*>(&fallo)) {
        const std::string razon = http->razon();
        // Reasons go before statuses: a full Drive answers 403, which the status test below would
        // turn into `PermisoDenegado`.
        if (razon == "storageQuotaExceeded") {
            return CausaFallo::DriveLleno;
        }
        if (razon == "dailyLimitExceeded" || razon == "uploadLimitExceeded") {
            return CausaFallo::LimiteDiario;
        }
        if (RitmoEscrituras::es_respuesta_de_limite(static_cast<int>(http->estado()),
                                                    http->cuerpo())) {
            return CausaFallo::Ritmo;
        }
        if (http->estado() == 401 || http->estado() == 403) {
            return CausaFallo::PermisoDenegado;
        }
        if (http->estado() >= 500) {
            return CausaFallo::Servidor;
        }
        return CausaFallo::Otra;
    }
    if (dynamic_cast<const ErrorRed*>(&fallo) != nullptr) {
        return CausaFallo::Red;
    }
    return CausaFallo::Otra;
}

QString describir_causa(CausaFallo causa) {
    switch (causa) {
        case CausaFallo::DriveLleno:
            return _t("causa_drive_lleno");
        case CausaFallo::LimiteDiario:
            return _t("causa_limite_diario");
        case CausaFallo::Ritmo:
            return _t("causa_ritmo");
        case CausaFallo::PermisoDenegado:
            return _t("causa_permiso");
        case CausaFallo::ArchivoIlegible:
            return _t("causa_archivo");
        case CausaFallo::Red:
            return _t("causa_red");
        case CausaFallo::Servidor:
            return _t("causa_servidor");
        case CausaFallo::DiscoLleno:
            return _t("causa_disco_lleno");
        case CausaFallo::GuardadoLocal:
            return _t("causa_guardado_local");
        case CausaFallo::Otra:
            // `Otra` shares the final return; with no default label, compilers can warn about a
            // cause without a case.
            break;
    }
    return _t("causa_otra");
}

namespace {

struct CodigoCausa {
    CausaFallo causa;
    const char* codigo;
};

// A cause without a row here is written as "other" and reads back as `Otra`.
constexpr CodigoCausa CODIGOS[] = {
    {CausaFallo::Otra, "other"},
    {CausaFallo::DriveLleno, "drive_full"},
    {CausaFallo::LimiteDiario, "daily_limit"},
    {CausaFallo::Ritmo, "rate_limited"},
    {CausaFallo::PermisoDenegado, "permission_denied"},
    {CausaFallo::ArchivoIlegible, "file_unreadable"},
    {CausaFallo::Red, "network"},
    {CausaFallo::Servidor, "server_error"},
    {CausaFallo::DiscoLleno, "local_disk_full"},
    {CausaFallo::GuardadoLocal, "local_write_failed"},
};

}  // namespace

const char* codigo_causa(CausaFallo causa) {
    for (const CodigoCausa& entrada : CODIGOS) {
        if (entrada.causa == causa) {
            return entrada.codigo;
        }
    }
    return "other";
}

// The match is exact, case included: "Network" gives `Otra`.
CausaFallo causa_desde_codigo(const std::string& codigo) {
    for (const CodigoCausa& entrada : CODIGOS) {
        if (codigo == entrada.codigo) {
            return entrada.causa;
        }
    }
    return CausaFallo::Otra;
}

bool detiene_las_subidas(CausaFallo causa) {
    return causa == CausaFallo::DriveLleno || causa == CausaFallo::LimiteDiario;
}
