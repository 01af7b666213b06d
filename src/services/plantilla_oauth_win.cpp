#include "services/plantilla_oauth.h"

#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "user32.lib")
#endif

#include <chrono>
#include <thread>

void cerrar_pestana_navegador_windows() {
    try {
        // Give the browser time to render the page and keep the focus.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        constexpr BYTE TECLA_CONTROL = 17;  // VK_CONTROL
        constexpr BYTE TECLA_W = 87;        // 'W'
        keybd_event(TECLA_CONTROL, 0, 0, 0);
        keybd_event(TECLA_W, 0, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        keybd_event(TECLA_W, 0, KEYEVENTF_KEYUP, 0);
        keybd_event(TECLA_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    } catch (...) {
        // The page closes itself as well; nothing else to do.
    }
}
