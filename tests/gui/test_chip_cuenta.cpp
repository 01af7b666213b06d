/*
 * Exercises the account chip as a widget on its own, with no window, service or network around it.
 * Account data goes in through actualizar_estado as JSON, and the outcome is read from the child
 * widgets, the tooltip, the style sheets and two signals. The tests share no chip, so nothing
 * carries over between them. Inside the linking and clicking tests the order of steps matters,
 * because the chip keeps its last state. Children are found by object name, so those names are
 * part of what the tests depend on.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/components/chip_estado_cuenta.h"
#include "ui/styles.h"

namespace {

QString texto_chip(const ChipEstadoCuenta& chip) {
    return chip.findChild<QLabel*>(QStringLiteral("TextoChip"))->text();
}

// Gives null when no child has this name, which is why the first test asserts on the pointer
// before reading the button.
QPushButton* boton_conectar(const ChipEstadoCuenta& chip) {
    return chip.findChild<QPushButton*>(QStringLiteral("BotonConectarChip"));
}

// Expected both on a new chip and after unlinking: the two situations must be indistinguishable to
// the user.
const char* const NO_VINCULADA =
    "No hay ninguna cuenta de Google vinculada.\n"
    "Haz clic en Conectar para sincronizar con Google Drive";

}  // namespace

TEST(ChipCuenta, EmpiezaSinCuenta) {
    ChipEstadoCuenta chip;
    EXPECT_EQ(chip.objectName(), QStringLiteral("ChipEstadoCuenta"));
    EXPECT_FALSE(chip.cuenta_activa());
    EXPECT_EQ(chip.height(), 32);
    EXPECT_EQ(texto_chip(chip), QStringLiteral("Sin cuenta Google"));
    ASSERT_NE(boton_conectar(chip), nullptr);
    EXPECT_EQ(boton_conectar(chip)->text(), QStringLiteral("Conectar"));
    // The chip is never shown in this test, so isVisible would be false whatever the button's
    // state. isHidden reports the button's own setting.
    EXPECT_FALSE(boton_conectar(chip)->isHidden());
    EXPECT_EQ(chip.toolTip(), QString::fromUtf8(NO_VINCULADA));
}

// The text is the mail if there is one, else the name, else a fixed fallback; an empty mail counts
// as none. Up to 28 characters pass whole. A longer text keeps its first 25 and gains three dots,
// so 29 characters come out as 28.
TEST(ChipCuenta, TextoMostradoYRecorte) {
    struct Caso {
        const char* nombre_caso;
        nlohmann::json datos;
        QString esperado;
    };
    const std::string correo45 = "maria.fernanda.lopez.garcia@empresa-grande.es";
    // Keeps the case name true if the address is edited. It is plain ASCII, so bytes and
    // characters are the same number.
    ASSERT_EQ(correo45.size(), 45u);
    const Caso casos[] = {
        {"correo de 45",
         {{"nombre", "María"}, {"correo", correo45}},
         QStringLiteral("maria.fernanda.lopez.garc...")},
        {"correo de 28",
         {{"correo", "exactamente28@caracteres.com"}},
         QStringLiteral("exactamente28@caracteres.com")},
        {"correo de 29",
         {{"correo", "usuario.de.pruebas@correo.com"}},
         QStringLiteral("usuario.de.pruebas@correo...")},
        {"sin correo", {{"nombre", "Ana Pérez"}}, QStringLiteral("Ana Pérez")},
        {"correo vacío y sin nombre", {{"correo", ""}}, QStringLiteral("Usuario Google")},
        {"sin datos", nullptr, QStringLiteral("Usuario Google")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre_caso);
        ChipEstadoCuenta chip;
        chip.actualizar_estado(true, caso.datos);
        EXPECT_EQ(texto_chip(chip), caso.esperado);
        // Guards the table rather than the chip: an expected text above 28 would contradict the
        // limit being tested.
        EXPECT_LE(caso.esperado.size(), 28);
    }

    // Characters, not UTF-16 units: 30 emoji become 25 and "...".
    QString emojis;
    // Each emoji needs a surrogate pair, so 30 of them are 60 units. Cutting after 25 units would
    // split the thirteenth pair and leave half a character.
    for (int i = 0; i < 30; ++i) {
        emojis += QString::fromUcs4(U"\U0001F600", 1);
    }
    const QString recortado = ChipEstadoCuenta::recortar_texto(emojis);
    EXPECT_EQ(recortado.toUcs4().size(), 28);
    EXPECT_TRUE(recortado.endsWith(QStringLiteral("...")));
    // 28 emoji are 56 units and must come back untouched, so the decision to cut counts characters
    // too, not only the cut itself.
    EXPECT_EQ(ChipEstadoCuenta::recortar_texto(emojis.left(28 * 2)), emojis.left(28 * 2));
}

// The storage line depends on the limit: zero, null or missing leaves it out. Sizes step by 1024,
// so 5368709120 bytes read 5.00 GB. A limit given as text is accepted, and missing usage reads as
// zero. Without a mail its line stays, but empty.
TEST(ChipCuenta, AvisoConYSinAlmacenamiento) {
    struct Caso {
        const char* nombre_caso;
        nlohmann::json datos;
        QString esperado;
    };
    const Caso casos[] = {
        {"con límite",
         {{"nombre", "Ana"},
          {"correo", "ana@x.es"},
          {"uso_bytes", 5368709120LL},
          {"limite_bytes", 16106127360LL}},
         QStringLiteral("Google Drive Conectado:\nAna\nana@x.es\n"
                        "Almacenamiento: 5.00 GB de 15.00 GB\n"
                        "Haz clic para gestionar en Ajustes")},
        {"límite como texto, sin uso",
         {{"nombre", "Ana"}, {"correo", "ana@x.es"}, {"limite_bytes", "1073741824"}},
         QStringLiteral("Google Drive Conectado:\nAna\nana@x.es\n"
                        "Almacenamiento: 0.00 B de 1.00 GB\n"
                        "Haz clic para gestionar en Ajustes")},
        {"límite 0",
         {{"nombre", "Ana"}, {"correo", "ana@x.es"}, {"uso_bytes", 10}, {"limite_bytes", 0}},
         QStringLiteral(
             "Google Drive Conectado:\nAna\nana@x.es\nHaz clic para gestionar en Ajustes")},
        {"límite nulo (sin límite)",
         {{"nombre", "Ana"}, {"correo", "ana@x.es"}, {"limite_bytes", nullptr}},
         QStringLiteral(
             "Google Drive Conectado:\nAna\nana@x.es\nHaz clic para gestionar en Ajustes")},
        {"sin nada", nlohmann::json::object(),
         QStringLiteral("Google Drive Conectado:\nUsuario Google\n\n"
                        "Haz clic para gestionar en Ajustes")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre_caso);
        ChipEstadoCuenta chip;
        chip.actualizar_estado(true, caso.datos);
        // Holds for the empty object as well: the flag passed in decides whether the chip is
        // linked, not the data.
        EXPECT_TRUE(chip.cuenta_activa());
        EXPECT_EQ(chip.toolTip(), caso.esperado);
        EXPECT_TRUE(boton_conectar(chip)->isHidden());
    }
}

TEST(ChipCuenta, VincularYDesvincular) {
    ChipEstadoCuenta chip;
    const nlohmann::json datos = {{"nombre", "Ana"}, {"correo", "ana@x.es"}};
    chip.actualizar_estado(true, datos);
    const QString estilo_vinculado = chip.styleSheet();
    EXPECT_TRUE(estilo_vinculado.contains(color_tema(QStringLiteral("exito_fondo"))));
    EXPECT_TRUE(chip.findChild<QLabel*>(QStringLiteral("PuntoChip"))
                    ->styleSheet()
                    .contains(color_tema(QStringLiteral("texto_exito"))));
    chip.actualizar_estado(true, datos);  // the same call twice changes nothing
    EXPECT_EQ(chip.styleSheet(), estilo_vinculado);
    EXPECT_EQ(texto_chip(chip), QStringLiteral("ana@x.es"));

    // Called without data. The text, tooltip and colours of the linked state must all be replaced,
    // not just the flag.
    chip.actualizar_estado(false);
    EXPECT_FALSE(chip.cuenta_activa());
    EXPECT_EQ(texto_chip(chip), QStringLiteral("Sin cuenta Google"));
    EXPECT_EQ(chip.toolTip(), QString::fromUtf8(NO_VINCULADA));
    EXPECT_FALSE(boton_conectar(chip)->isHidden());
    // The unlinked colours are written out here, while the linked ones above are looked up with
    // color_tema, so a change to these has to be made in both places.
    EXPECT_TRUE(chip.styleSheet().contains(QStringLiteral("#ffffff")));
    EXPECT_TRUE(chip.findChild<QLabel*>(QStringLiteral("PuntoChip"))
                    ->styleSheet()
                    .contains(QStringLiteral("#d97706")));
}

TEST(ChipCuenta, ClicsSegunEstado) {
    ChipEstadoCuenta chip;
    chip.show();
    QSignalSpy conectar(&chip, &ChipEstadoCuenta::clic_conectar);
    QSignalSpy perfil(&chip, &ChipEstadoCuenta::clic_perfil);
    auto* texto = chip.findChild<QLabel*>(QStringLiteral("TextoChip"));

    // A left click on the label must count as a click on the chip, since the label covers part of
    // it.
    QTest::mouseClick(texto, Qt::LeftButton);
    EXPECT_EQ(conectar.count(), 1);
    QTest::mouseClick(&chip, Qt::RightButton);
    QTest::mouseClick(texto, Qt::MiddleButton);
    EXPECT_EQ(conectar.count(), 1);
    // The button takes its own press: one signal, not two.
    QTest::mouseClick(boton_conectar(chip), Qt::LeftButton);
    EXPECT_EQ(conectar.count(), 2);
    EXPECT_EQ(perfil.count(), 0);

    // From here the same click has another meaning: two left clicks bring perfil to 2, the right
    // click adds nothing, and conectar stays at the 2 it had reached.
    chip.actualizar_estado(true, {{"correo", "ana@x.es"}});
    QTest::mouseClick(&chip, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseClick(texto, Qt::LeftButton);
    QTest::mouseClick(texto, Qt::RightButton);
    EXPECT_EQ(perfil.count(), 2);
    EXPECT_EQ(conectar.count(), 2);
}
