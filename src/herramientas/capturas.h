#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;
class VentanaPrincipal;

// The screens velmolark-capturas photographs. Each part of the interface
// adds its screens through one function of its own (a capturas_*.cpp file)
// listed once in capturas.cpp; the tool runs every screen in both themes and
// both languages.

struct Captura {
    QImage imagen;
    // Where the screen's own content lies in the picture, for the blank
    // test (a tab inside the whole window); empty means the whole picture.
    QRect contenido;
};

struct Pantalla {
    // File name stem, e.g. "pestana_consola".
    QString nombre;
    // Brings the screen up on the window as it stands (theme and language
    // already set), photographs it and closes anything it opened.
    std::function<Captura(VentanaPrincipal&)> capturar;
    // A state only a signed-in user can reach (a run): not rendered in the
    // set without an account.
    bool solo_con_cuenta = false;
};

using RegistroPantallas = void (*)(std::vector<Pantalla>&);

// Lays out and paints a widget offscreen as it would be on screen.
QImage fotografiar(QWidget* widget);

// Until no thread of the window's registry runs (at most `limite_ms`), with
// what they reported delivered.
void esperar_hilos(VentanaPrincipal& ventana, int limite_ms);

// Signs in to the demo Drive as a user does (the browser played in-process);
// true once signed in. And the sign-out after.
bool iniciar_sesion_demo(VentanaPrincipal& ventana);
void cerrar_sesion_demo(VentanaPrincipal& ventana);
// Closes the notice a sign-in opened.
void cerrar_aviso_conectado(VentanaPrincipal& ventana);

// The window with one tab selected; the tab's area is the content.
Captura capturar_pestana(VentanaPrincipal& ventana, int indice);

// Each part's screens.
void pantallas_ventana(std::vector<Pantalla>& pantallas);
void pantallas_actualizacion(std::vector<Pantalla>& pantallas);
void pantallas_cuenta(std::vector<Pantalla>& pantallas);
void pantallas_carpetas(std::vector<Pantalla>& pantallas);
void pantallas_ejecuciones(std::vector<Pantalla>& pantallas);
void pantallas_explorador_cuentas(std::vector<Pantalla>& pantallas);
