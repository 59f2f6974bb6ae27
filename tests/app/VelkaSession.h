#pragma once

// The `velka` executable as a process in a private session: its own X server, D-Bus session bus
// and empty XDG folders. Shared by the process tests of this folder.

#include "support/HelperProcess.h"
#include "support/RunTask.h"
#include "support/SessionEnvironment.h"
#include "support/input/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velka::test {

#ifdef VELKA_EXECUTABLE

// Skips the test where the session cannot be had, unless `mustRun` says the test must never be
// skipped: then it fails.
#define VELKA_SESSION_UNAVAILABLE(reason)                                                                              \
    do {                                                                                                               \
        if (mustRun) {                                                                                                 \
            FAIL() << (reason);                                                                                        \
        } else {                                                                                                       \
            GTEST_SKIP() << (reason);                                                                                  \
        }                                                                                                              \
    } while (0)

// A private session: X server, D-Bus session bus and empty XDG folders.
class VelkaSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        if (!xvfb.start()) {
            VELKA_SESSION_UNAVAILABLE(xvfb.error().toStdString());
        }
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty()) {
            VELKA_SESSION_UNAVAILABLE("dbus-daemon is not installed");
        }
        for (const char* folder : {"config", "data", "cache", "runtime"}) {
            QDir(home.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The bus and the services it starts write to files: a pipe nobody reads could fill up and
        // stall them.
        const QString addressFile = home.path() + QStringLiteral("/bus-address");
        bus.setStandardOutputFile(addressFile);
        // The services the bus starts (the accessibility bus among them) take its environment:
        // it must be the session's, or they would share folders with other sessions.
        bus.setProcessEnvironment(environment());
        bus.setStandardErrorFile(home.path() + QStringLiteral("/bus.log"));
        startHelper(bus, dbus,
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:path=") + path("runtime") + QStringLiteral("/bus")});
        const QString failure = waitWhileRunning(
            {bus, QStringLiteral("dbus-daemon"), home.path() + QStringLiteral("/bus.log")},
            QStringLiteral("to print its address"), [&] {
                // A whole line: the bus may be writing it right now.
                QFile file(addressFile);
                const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                if (text.contains('\n')) {
                    busAddress = QString::fromUtf8(text.left(text.indexOf('\n'))).trimmed();
                }
                return !busAddress.isEmpty();
            });
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void TearDown() override
    {
        for (auto& process : processes) {
            if (HasFailure()) {
                std::cerr << "---- velka state " << int(process->state()) << " pid " << process->processId() << " error "
                          << process->errorString().toStdString() << "\n";
            }
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(-1);
            }
            if (HasFailure()) {
                output[process.get()] += process->readAll();
                std::cerr << "---- velka output\n" << output[process.get()].toStdString() << "----\n";
            }
        }
        if (HasFailure()) {
            QFile log(home.path() + QStringLiteral("/bus.log"));
            if (log.open(QIODevice::ReadOnly)) {
                std::cerr << "---- bus log\n" << log.readAll().toStdString() << "----\n";
            }
        }
        stopHelper(bus);
    }

    QString path(const char* folder) const { return home.path() + QLatin1Char('/') + QString::fromLatin1(folder); }

    // The session's environment: every process of the session (the bus's services included)
    // runs in it. `extraEnvironment` is applied last.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = sessionEnvironment(xvfb.display(), busAddress, home.path());
        // Xvfb has no GPU: OpenGL would run on llvmpipe, whose threads load the machine and make
        // every window slow to draw and to close (a window's end waits for its render thread).
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.velka.Velka.*.debug=false"));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it) {
            env.insert(it.key(), it.value());
        }
        for (const QString& name : unsetEnvironment) {
            env.remove(name);
        }
        return env;
    }

    QProcess& launch(const QStringList& arguments = {})
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        startHelper(process, QStringLiteral(VELKA_EXECUTABLE), arguments);
        return process;
    }

    // Reads the process's output until `text` appears `times` times in all, for as long as the
    // process runs: velka coming up on a loaded machine takes what it takes. `limit` is for what
    // the process is asked to do once it runs, which a fault may keep from ever happening: the
    // wait then fails with what the process wrote.
    ::testing::AssertionResult waitForLine(QProcess& process, const QByteArray& text, int times = 1,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        QByteArray& seen = output[&process];
        const QDeadlineTimer deadline = limit ? QDeadlineTimer(*limit) : QDeadlineTimer(QDeadlineTimer::Forever);
        const QString failure = waitWhileRunning({process, QStringLiteral("velka")},
                                                 QStringLiteral("to write \"%1\"").arg(QString::fromUtf8(text)), [&] {
                                                     seen += process.readAll();
                                                     return seen.count(text) >= times || deadline.hasExpired();
                                                 });
        if (seen.count(text) >= times) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
            << (failure.isEmpty() ? QStringLiteral("velka had not written \"%1\" %2 times after %3 s")
                                        .arg(QString::fromUtf8(text))
                                        .arg(times)
                                        .arg(limit ? limit->count() / 1000 : 0)
                                  : failure)
                   .toStdString()
            << "\n---- velka's output\n" << seen.right(4000).toStdString() << "\n----";
    }

    // Waits for the process to end by itself or after being asked to: a process asked to quit that
    // does not is a fault, which ctest's timeout reports.
    ::testing::AssertionResult waitForEnd(QProcess& process)
    {
        const QString failure = waitForExit({process, QStringLiteral("velka")}, QStringLiteral("to end"));
        output[&process] += process.readAll();
        if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << failure.toStdString() << "\n---- velka's output\n"
                                             << output[&process].right(4000).toStdString() << "\n----";
    }

    bool mustRun = false;
    QHash<QString, QString> extraEnvironment;
    // Removed last (QT_QUICK_BACKEND for a launch as a user makes it).
    QStringList unsetEnvironment;
    XvfbServer xvfb;
    QTemporaryDir home;
    QProcess bus;
    QString busAddress;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::map<QProcess*, QByteArray> output;
};

#endif

} // namespace velka::test
