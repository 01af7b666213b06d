#pragma once

#include <QString>

#include <exception>
#include <string>

// What a person can act on when an item could not be brought to Drive: the
// plain cause beside the technical detail.
enum class CausaFallo {
    Otra,             // the detail says it
    DriveLleno,       // 403 storageQuotaExceeded: free space or buy more
    LimiteDiario,     // Google's daily limit: wait until tomorrow
    Ritmo,            // rate limited, still after every retry
    PermisoDenegado,  // Drive refuses this account the folder or file
    ArchivoIlegible,  // the local file could not be read (gone, in use, no permission)
    Red,              // no answer from Google
    Servidor,         // Google failed (5xx), still after every retry
    DiscoLleno,       // this computer's disk has no room for the program's own files
    GuardadoLocal,    // the program's own files could not be written for another reason
};

CausaFallo clasificar_causa(const std::exception& fallo);

// The cause in the active language.
QString describir_causa(CausaFallo causa);

// A stable word for records and scripts ("drive_full", "network", ...), and
// back; an unknown word is `Otra`.
const char* codigo_causa(CausaFallo causa);
CausaFallo causa_desde_codigo(const std::string& codigo);

// After this, every further upload of the run would fail the same way.
bool detiene_las_subidas(CausaFallo causa);
