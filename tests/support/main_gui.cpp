#include <gtest/gtest.h>

#include "ui/aplicacion.h"

// Widget tests need a QApplication; ctest sets QT_QPA_PLATFORM=offscreen. It
// is the program's own application class, so events are delivered as in the
// program.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    AplicacionVelmoLark app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
