#pragma once

#include <string>

#include <nlohmann/json.hpp>

struct ConsultaPerfil;

// `status --json`: one object whose keys and values are fixed English words
// and typed values (booleans, whole numbers, ISO 8601 times with offset,
// null for what is absent), the same in both languages. The man page lists
// the schema; a change to a key or a type raises `schema_version`.
class InformeEstado {
  public:
    static constexpr int VERSION_ESQUEMA = 1;

    struct Datos {
        std::string directorio;
        bool autenticado = false;
        std::string ruta_credencial;
        // Where sign-ins get their Google client, and whether it can work.
        std::string origen_cliente;
        bool cliente_usable = false;
        const ConsultaPerfil* perfil = nullptr;
    };

    static nlohmann::ordered_json construir(const Datos& datos);

    // The word for a folder's last outcome as the results file stores it
    // ("con_fallos" → "failed_items").
    static std::string resultado_en_ingles(const std::string& estado);
};
