#pragma once

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <functional>

namespace velka::test {

// Runs the event loop until `done` holds or `limitMs` passes; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return done();
}

// Hidden entries (staging folders) directly in `folder`.
inline QStringList hiddenEntries(const QString& folder)
{
    QStringList hidden;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith(u'.')) {
            hidden.append(name);
        }
    }
    return hidden;
}

} // namespace velka::test
