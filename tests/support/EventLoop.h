#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace velka::test {

// Runs one pass of the event loop, sleeping until an event arrives or `tick` passes. A wait that
// went round the event loop without sleeping would keep a core busy for as long as it waits, and
// on a loaded machine that core is taken from the very processes and threads the test waits for.
inline void passEventLoop(std::chrono::milliseconds tick = std::chrono::milliseconds(10))
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(tick);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace velka::test
