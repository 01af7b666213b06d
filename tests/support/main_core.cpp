#include <gtest/gtest.h>
#include <QCoreApplication>

// Tests of the core run with a QCoreApplication so that queued signals,
// timers and QThread-based workers behave as in the headless front end.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
