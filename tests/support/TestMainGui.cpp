#include <QApplication>

#include <gtest/gtest.h>

// For tests that need a GUI application (clipboard, windows). ctest sets QT_QPA_PLATFORM=offscreen
// unless the test asks for a real display.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
