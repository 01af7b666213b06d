/*
 * Checks the sample Drive at two levels. The first test runs the emulator inside the test process,
 * fills it with the demo data, points the program at it and goes from sign-in to profile, quota
 * and folder listings. The second starts the emulator as a separate program, reads its API address
 * from the printed output and sends one authorised request over HTTP. Both expect the same account
 * name and the same 15 GiB limit, so a change to the demo data has to be matched here.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <string>

#include "drive_demo.h"
#include "services/drive_service.h"
#include "services/http.h"
#include "support/entorno_prueba.h"
#include "support/navegador_prueba.h"

namespace {

// The 64-bit type matters once this is multiplied: 15 * GIB is 16,106,127,360, which does not fit
// in 32 bits.
constexpr std::int64_t GIB = std::int64_t{1024} * 1024 * 1024;

// A set makes the comparison independent of listing order. Repeated names collapse into one, so
// this cannot show duplicates, and an element without a name counts as an empty string.
std::set<std::string> nombres(const std::vector<nlohmann::json>& elementos) {
    std::set<std::string> salida;
    for (const auto& elemento : elementos) {
        salida.insert(elemento.value("name", std::string()));
    }
    return salida;
}

}  // namespace

// The demo Drive as the program meets it: signed in through the real loopback
// flow, then profile, quota and folders through the program's own Drive layer.
TEST(DriveDemo, SeIniciaSesionYSeRecorreComoUnDriveReal) {
    QTemporaryDir temporal;
    ASSERT_TRUE(temporal.isValid());
    const std::string raiz = temporal.path().toStdString();
    EntornoPrueba entorno;
    entorno.poner("LOCALAPPDATA", raiz + "/local");
    entorno.poner("VELMOLARK_ALMACEN_CLAVE", "archivo");
    for (const char* variable :
         {"VELMOLARK_GOOGLE_API_URL", "VELMOLARK_GOOGLE_AUTH_URL", "VELMOLARK_GOOGLE_TOKEN_URL"}) {
        entorno.quitar(variable);  // put back as they were when the test ends
    }

    emulador::EmuladorDrive drive(emulador::opciones_demo());
    EXPECT_GT(emulador::sembrar_drive_demo(drive.almacen()), 15u);
    drive.iniciar();
    emulador::apuntar_programa_a(drive);

    // Both paths lie in the new temporary directory, so no token from an earlier run can be found
    // and autenticar() has to go through the browser.
    ServicioGoogleDrive servicio(raiz + "/credentials.json", raiz + "/token.pickle");
    servicio.limite_navegador = std::chrono::seconds(20);
    NavegadorPrueba navegador;
    auto credenciales = servicio.autenticar();
    // Wait for the simulated browser to finish before its list of opened addresses is read below.
    navegador.esperar();
    ASSERT_TRUE(credenciales);
    EXPECT_TRUE(servicio.esta_autenticado());
    ASSERT_EQ(navegador.direcciones_abiertas().size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this tests that the opened
    // address starts with the authorisation URL; its query string may vary.
    EXPECT_EQ(navegador.direcciones_abiertas()[0].rfind(drive.url_autorizacion(), 0), 0u);

    auto cliente = servicio.construir_cliente(credenciales);
    ASSERT_TRUE(cliente);
    const nlohmann::json perfil = servicio.obtener_perfil_y_almacenamiento(cliente.get());
    EXPECT_EQ(perfil.value("nombre", ""), "Lucía Fernández");
    EXPECT_EQ(perfil.value("correo", ""), "lucia.fernandez@example.com");
    EXPECT_EQ(perfil.value("limite_bytes", std::int64_t{0}), 15 * GIB);
    // Neither empty nor full: a quota bar with something to show.
    const std::int64_t uso = perfil.value("uso_bytes", std::int64_t{0});
    EXPECT_GT(uso, 6 * GIB);
    EXPECT_LT(uso, 7 * GIB);

    const auto en_raiz = servicio.listar_archivos_y_carpetas(*cliente, "root");
    const std::set<std::string> esperados = {"Documentos",
                                             "Fotos",
                                             "Proyectos",
                                             "Copias de seguridad",
                                             "Lista de la compra.txt",
                                             "Manual de bienvenida.pdf"};
    EXPECT_EQ(nombres(en_raiz), esperados);
    const auto documentos = std::find_if(en_raiz.begin(), en_raiz.end(), [](const auto& e) {
        return e.value("name", "") == "Documentos";
    });
    // Stops the test here if the folder is not listed, because the next line dereferences the
    // iterator.
    ASSERT_NE(documentos, en_raiz.end());
    const auto dentro = servicio.listar_archivos_y_carpetas(*cliente, documentos->value("id", ""));
    EXPECT_EQ(nombres(dentro).count("Informes"), 1u);
    EXPECT_EQ(nombres(dentro).count("Presupuesto 2026.xlsx"), 1u);

    // A first backup goes into the empty folder like into any other.
    const std::string copias = servicio.obtener_o_crear_carpeta(*cliente, "Copias de seguridad");
    EXPECT_TRUE(servicio.listar_archivos_y_carpetas(*cliente, copias).empty());
}

// The program form that ./run.sh --demo starts.
TEST(DriveDemo, ElProgramaArrancaConElDriveDeEjemplo) {
    QProcess programa;
    programa.setProcessChannelMode(QProcess::MergedChannels);
    programa.start(VELMOLARK_BINARY_DIR "/tools/drive_emulator/velmolark-drive-emulator",
                   {"--demo", "--port", "0", "--token", "token-demo"});
    ASSERT_TRUE(programa.waitForStarted(10000));
    std::string salida;
    // Output arrives in pieces of any size, so it is gathered until the ready message is complete.
    // waitForReadyRead gives false after ten quiet seconds or when the process ends, which also
    // leaves the loop.
    while (salida.find("Drive de ejemplo precargado") == std::string::npos &&
           programa.waitForReadyRead(10000)) {
        salida += programa.readAll().toStdString();
    }
    const std::size_t pos = salida.find("VELMOLARK_GOOGLE_API_URL=");
    ASSERT_NE(pos, std::string::npos) << salida;
    // 25 is the length of "VELMOLARK_GOOGLE_API_URL=", so the text kept runs from just after the
    // equals sign up to the end of that line.
    const std::string url = salida.substr(pos + 25, salida.find('\n', pos) - pos - 25);
    {
        ClienteHttp http;
        PeticionHttp peticion;
        peticion.url = url + "/drive/v3/about?fields=user,storageQuota";
        peticion.cabeceras = {{"Authorization", "Bearer token-demo"}};
        const RespuestaHttp respuesta = http.enviar(peticion);
        ASSERT_EQ(respuesta.estado, 200) << respuesta.cuerpo;
        const auto acerca = nlohmann::json::parse(respuesta.cuerpo);
        EXPECT_EQ(acerca["user"]["displayName"], "Lucía Fernández");
        // The limit travels as a decimal string in the JSON, here "16106127360", hence the
        // comparison with text and not with a number.
        EXPECT_EQ(acerca["storageQuota"]["limit"], std::to_string(15 * GIB));
    }
    // terminate() asks the process to end, which on Unix means SIGTERM, and an exit code of 0 is
    // expected in answer to it.
    programa.terminate();
    ASSERT_TRUE(programa.waitForFinished(10000));
    EXPECT_EQ(programa.exitCode(), 0);
}
