#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The XML side of WebDAV (RFC 4918): the PROPFIND bodies the provider sends
// and the readers of the multistatus answers. Pure functions, no I/O.

// A PROPFIND body asking for the given DAV: properties, in this order.
std::string cuerpo_propfind(const std::vector<std::string>& propiedades);

struct PropiedadesPerfilDav {
    std::optional<std::int64_t> usados;
    std::optional<std::int64_t> disponibles;
    std::string nombre_visible;
};

// Quota and display name from a Depth 0 answer. Elements are matched on their
// local name whatever their namespace; quota values that are not plain digits
// (servers write negative numbers for unknown or unlimited) are ignored. What
// was read before a malformed part is kept.
PropiedadesPerfilDav leer_propiedades_perfil(const std::string& xml);

struct RecursoDav {
    std::string href;  // as sent, still percent-encoded
    bool es_coleccion = false;
    std::string nombre_visible;
};

// Every DAV:response of a multistatus answer, in document order. A malformed
// document gives the responses read before the fault.
std::vector<RecursoDav> leer_multistatus(const std::string& xml);
