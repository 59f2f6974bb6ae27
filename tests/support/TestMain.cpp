#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test binary runs inside a Qt event loop so coroutines, timers and sockets work.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
