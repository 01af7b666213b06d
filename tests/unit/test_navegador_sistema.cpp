/*
 * Checks the filter that decides which addresses may be handed to the browser: http and https pass
 * in either letter case, while other schemes, bare names, an empty string and a scheme with
 * nothing after it are refused.
 */
#include <gtest/gtest.h>

#include "services/proveedores/navegador_sistema.h"

TEST(NavegadorSistema, SoloDireccionesWeb) {
    struct Caso {
        const char* url;
        bool abre;
    };
    const Caso casos[] = {
        {"https://microsoft.com/devicelogin", true},
        {"http://127.0.0.1:8080/authorize?x=1", true},
        {"HTTPS://www.dropbox.com/oauth2/authorize", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"calc.exe", false},
        {"smb://servidor/recurso", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(es_direccion_web(caso.url), caso.abre) << caso.url;
    }
    // Refused before anything is started.
    EXPECT_FALSE(abrir_en_navegador("file:///etc/passwd"));
}
