/*
 * Feeds hostile and borderline numbers to the code that reads JSON files and server replies, then
 * checks what each reader falls back to. The basic conversions, of integers and of RFC 3339 times,
 * answer with an empty optional when a value does not fit. The layers above choose their own
 * fallback: a credential counts as expired, a token reply is rejected whole, a storage figure
 * becomes zero or is left out. Most cases sit in tables whose failing row is printed with its
 * input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "services/credenciales.h"
#include "services/drive_service.h"
#include "services/proveedores/utilidades_proveedor.h"
#include "utils/numeros_json.h"

// Numbers read from files and servers: a value out of range makes its field
// invalid, never a wrapped or undefined number.

TEST(NumerosExternos, EnteroEnRango) {
    struct Caso {
        const char* json;
        std::optional<std::int64_t> esperado;
    };
    // An integer may be written as a real as long as it has no fraction, so 4096.0 gives 4096 and
    // 1.5 gives nothing. Strings, booleans and null are not converted. 9223372036854775808 is one
    // above the largest signed value and would turn negative if it were simply cast.
    const Caso casos[] = {
        {"0", 0},
        {"42", 42},
        {"-7", std::nullopt},  // below the range of this table (0 and up)
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e19", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9.223372036854775807e18", std::nullopt},  // rounds to 2^63
        {"4096.0", 4096},
        {"1.5", std::nullopt},
        {"true", std::nullopt},
        {"\"12\"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& caso : casos) {
        // The second argument is the lowest value accepted, which is why -7 fails here although it
        // fits the type. With no upper bound given, the largest 64-bit value still passes.
        EXPECT_EQ(entero_en_rango(nlohmann::json::parse(caso.json), 0), caso.esperado) << caso.json;
    }
    // JSON text has no way to write NaN or infinity, so these two go straight to the conversion
    // that takes a double.
    EXPECT_FALSE(entero_desde_real(std::nan(""), 0, 10));
    EXPECT_FALSE(entero_desde_real(std::numeric_limits<double>::infinity(), 0, 10));
}

TEST(NumerosExternos, HorasRfc3339) {
    struct Caso {
        const char* texto;
        std::optional<std::int64_t> esperado;
    };
    // The offset is subtracted to reach UTC: 14:00+02:00 and 10:30-01:30 are both 12:00Z, hence
    // the same 1797336000. Fractions of a second are dropped. The range applies after the offset:
    // 9999-12-31T23:59:59-00:01 has valid fields but lands 59 seconds into year 10000. Since -1 is
    // a real instant, one second before 1970, failure needs the empty optional and not a special
    // number.
    const Caso casos[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-15T12:00:00Z", 1797336000},
        {"2026-12-15T12:00:00.123456Z", 1797336000},
        {"2026-12-15t12:00:00z", 1797336000},
        {"2026-12-15 12:00:00", 1797336000},
        {"2026-12-15T14:00:00+02:00", 1797336000},
        {"2026-12-15T10:30:00-01:30", 1797336000},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"0001-01-01T00:00:00Z", EPOCH_MINIMO_RFC3339},
        {"9999-12-31T23:59:59Z", EPOCH_MAXIMO_RFC3339},
        {"1969-12-31T23:59:59Z", -1},
        // Out of range or malformed: no instant at all.
        {"-2147483648-01-01T00:00:00Z", std::nullopt},
        {"2147483647-01-01T00:00:00Z", std::nullopt},
        {"2026-12-15T12:00:nanZ", std::nullopt},
        {"2026-12-15T12:00:00+999999999:00", std::nullopt},
        {"2026-12-15T12:00:00+24:00", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2026-12-15T24:00:00Z", std::nullopt},
        {"2026-12-15T12:60:00Z", std::nullopt},
        {"2026-12-15T12:00:00.Z", std::nullopt},
        {"2026-12-15T12:00:00Zx", std::nullopt},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
        {"0000-12-31T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(leer_rfc3339(caso.texto), caso.esperado) << caso.texto;
    }
    // Writing an instant and reading it back must give the same number, at both ends of the range
    // and on each side of zero.
    for (std::int64_t instante : {EPOCH_MINIMO_RFC3339, std::int64_t{-1}, std::int64_t{0},
                                  std::int64_t{1797336000}, EPOCH_MAXIMO_RFC3339}) {
        EXPECT_EQ(leer_rfc3339(formatear_rfc3339(instante)), instante);
    }
    // An instant that does not fit in four-digit years is written as an empty string, which the
    // reader above in turn refuses.
    EXPECT_EQ(formatear_rfc3339(EPOCH_MAXIMO_RFC3339 + 1), "");
    EXPECT_EQ(formatear_rfc3339(std::numeric_limits<std::int64_t>::min()), "");
}

TEST(NumerosExternos, CaducidadIlegibleCuentaComoPasada) {
    // The year has seven digits, so the expiry cannot be read, yet the credential itself still
    // loads with its tokens.
    auto leido = DatosCredencial::desde_json(
        nlohmann::json{{"token", "t"}, {"refresh_token", "r"}, {"expiry", "9999999-01-01"}});
    // Stops the test here, because dereferencing an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(leido);
    Credenciales credenciales(*leido);
    EXPECT_TRUE(credenciales.expirado()) << "renewed rather than trusted for ever";
    // An expiry that cannot be written is stored as unknown, not as garbage.
    DatosCredencial lejano;
    lejano.token = "t";
    lejano.expiry = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(lejano.a_json()["expiry"].is_null());
}

TEST(NumerosExternos, RespuestaDelServidorDeTokens) {
    struct Caso {
        const char* cuerpo;
        bool valida;
        std::optional<std::int64_t> vida;
    };
    // A missing or null expires_in is accepted and leaves the lifetime unknown, but one that is
    // present and unusable rejects the whole reply, even with a good access_token. The upper limit
    // lies below the 64-bit maximum: 2147483647 passes and 9223372036854775807 does not. Text such
    // as "3600" is not read as a number here, unlike the storage figures further down.
    const Caso casos[] = {
        {R"({"access_token": "a", "expires_in": 3599})", true, 3599},
        {R"({"access_token": "a", "expires_in": 3599.0, "scope": "s", "refresh_token": "r"})", true,
         3599},
        {R"({"access_token": "a"})", true, std::nullopt},
        {R"({"access_token": "a", "expires_in": null})", true, std::nullopt},
        {R"({"access_token": "a", "expires_in": 2147483647})", true, 2147483647},
        {R"({"access_token": "a", "expires_in": 1e300})", false, std::nullopt},
        {R"({"access_token": "a", "expires_in": 9223372036854775807})", false, std::nullopt},
        {R"({"access_token": "a", "expires_in": -1})", false, std::nullopt},
        {R"({"access_token": "a", "expires_in": "3600"})", false, std::nullopt},
        {R"({"access_token": "a", "refresh_token": 5})", false, std::nullopt},
        {R"({"access_token": ""})", false, std::nullopt},
        {R"({"token": "a"})", false, std::nullopt},
        {R"(["access_token"])", false, std::nullopt},
        {"no es json", false, std::nullopt},
    };
    for (const auto& caso : casos) {
        auto leida = leer_respuesta_token(caso.cuerpo);
        EXPECT_EQ(leida.has_value(), caso.valida) << caso.cuerpo;
        if (leida) {
            EXPECT_EQ(leida->expires_in, caso.vida) << caso.cuerpo;
        }
    }
}

TEST(NumerosExternos, SoloUnRechazoDeLaConcesionBorraLaCredencial) {
    struct Caso {
        long estado;
        const char* cuerpo;
        bool rechazo;
    };
    // Status and body must agree. The same invalid_grant is a refusal with 400 but not with 500,
    // and a 400 whose body is a proxy's HTML or names invalid_request is not one either.
    const Caso casos[] = {
        {400, R"({"error": "invalid_grant"})", true},
        {401, R"({"error": "invalid_grant", "error_description": "Token has been revoked."})",
         true},
        {401, R"({"error": "invalid_client"})", true},
        {400, R"({"error": "unauthorized_client"})", true},
        {400, R"({"error": "invalid_request"})", false},
        {400, "<html>proxy</html>", false},
        {401, "", false},
        {500, R"({"error": "invalid_grant"})", false},
        {503, R"({"error": "backendError"})", false},
        {429, R"({"error": "rate_limit_exceeded"})", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(es_rechazo_de_concesion(caso.estado, caso.cuerpo), caso.rechazo)
            << caso.estado << " " << caso.cuerpo;
    }
}

TEST(NumerosExternos, CuotasFueraDeRango) {
    // The two figures fail differently: an unusable limit leaves its key out of the profile, while
    // an unusable usage is stored as 0.
    const auto perfil = perfil_desde_respuesta_about(nlohmann::json::parse(
        R"({"user": {"displayName": "Ana"},
            "storageQuota": {"limit": 1e300, "usageInDrive": "99999999999999999999"}})"));
    EXPECT_FALSE(perfil.contains("limite_bytes"));
    EXPECT_EQ(perfil["uso_bytes"], 0);
    // Both spellings are accepted, digits in a string and a plain number.
    const auto normal = perfil_desde_respuesta_about(nlohmann::json::parse(
        R"({"storageQuota": {"limit": "16106127360", "usageInDrive": 1024}})"));
    EXPECT_EQ(normal["limite_bytes"], 16106127360LL);
    EXPECT_EQ(normal["uso_bytes"], 1024);
    EXPECT_EQ(perfil_desde_respuesta_about(nlohmann::json::parse(
                  R"({"storageQuota": {"usageInDrive": "-5"}})"))["uso_bytes"],
              0);

    // The providers' readers fall back the same way.
    const auto cuota = nlohmann::json::parse(R"({"used": 1e300, "total": 2048, "left": -1})");
    // A negative count is as invalid as one too large, so both -1 and 1e300 read as 0.
    EXPECT_EQ(bytes_json(cuota, "used"), 0);
    EXPECT_EQ(bytes_json(cuota, "total"), 2048);
    EXPECT_EQ(bytes_json(cuota, "left"), 0);
    // The third argument is what comes back when the field cannot be used, so 1e300 gives 7.
    EXPECT_EQ(entero_json(cuota, "used", 7), 7);
}
