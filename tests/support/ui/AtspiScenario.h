#pragma once

// Runs one scenario of an accessibility script against a harness application: a private X server,
// a private D-Bus session with the accessibility bus, and the script driving the windows through
// their accessible controls. Fails the current test with the script's output when it does.

#include "support/HelperProcess.h"
#include "support/input/XvfbServer.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace velka::test {

// The environment of a private D-Bus session (started with dbus-run-session) on `display`. The
// accessibility bus launcher puts its socket under XDG_RUNTIME_DIR, or under ~/.cache/at-spi when
// that is unset, where sessions running side by side would take each other's bus; `runtimeDir`
// gives this session a folder of its own.
inline QProcessEnvironment privateSessionEnvironment(const QString& display, const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    return env;
}

inline void runAtspiScenario(const QString& script, const char* scenario, const QString& harness)
{
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    ASSERT_FALSE(dbusRunSession.isEmpty()) << "dbus-run-session is missing (package dbus)";

    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid()) << runtimeDir.errorString().toStdString();

    QProcess process;
    QProcessEnvironment env = privateSessionEnvironment(xvfb.display(), runtimeDir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The script's output joins the test's as it comes: a scenario that ctest ends at its timeout
    // still shows how far it got and what it was waiting for.
    QByteArray output;
    const auto passOn = [&] {
        const QByteArray chunk = process.readAll();
        output += chunk;
        std::cerr << chunk.toStdString() << std::flush;
    };
    QObject::connect(&process, &QProcess::readyRead, passOn);
    startHelper(process, dbusRunSession,
                {QStringLiteral("--"), QStringLiteral("/usr/bin/python3"), script, QString::fromLatin1(scenario), harness});
    // However long the scenario takes: each of its waits lasts while what it waits for runs.
    const QString failure = waitForExit({process, QStringLiteral("the accessibility scenario ") + QString::fromLatin1(scenario)});
    passOn();
    // The script's report of a failure runs from its "FAILED:" line to its end.
    const qsizetype reported = output.startsWith("FAILED:") ? 0 : output.indexOf("\nFAILED:");
    const QByteArray reason = reported < 0 ? QByteArrayLiteral("(its output is above)") : output.mid(reported).trimmed();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n" << reason.toStdString();
}

} // namespace velka::test
