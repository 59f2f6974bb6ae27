// The `velka` executable as a process: under its own X server, session bus and XDG folders.

#include "support/RunTask.h"
#include "support/input/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

#ifdef VELKA_EXECUTABLE

// A private session: X server, D-Bus session bus and empty XDG folders.
class VelkaSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xvfb.start()) {
            GTEST_SKIP() << xvfb.error().toStdString();
        }
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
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
        bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                         QStringLiteral("--address=unix:path=") + path("runtime") + QStringLiteral("/bus")});
        ASSERT_TRUE(bus.waitForStarted(3000));
        ASSERT_TRUE(waitUntil([&] {
            QFile file(addressFile);
            if (file.open(QIODevice::ReadOnly)) {
                busAddress = QString::fromUtf8(file.readLine()).trimmed();
            }
            return !busAddress.isEmpty();
        }, 5s));
        ASSERT_FALSE(busAddress.isEmpty());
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
                process->waitForFinished(3000);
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
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(3000);
        }
    }

    QString path(const char* folder) const { return home.path() + QLatin1Char('/') + QString::fromLatin1(folder); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.velka.Velka.*.debug=false"));
        return env;
    }

    QProcess& launch(const QStringList& arguments = {})
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VELKA_EXECUTABLE), arguments);
        return process;
    }

    // Reads the process's output until `text` appears.
    bool waitForLine(QProcess& process, const QByteArray& text, std::chrono::milliseconds limit = 20s)
    {
        QByteArray& seen = output[&process];
        return waitUntil([&] {
            seen += process.readAll();
            return seen.contains(text);
        }, limit);
    }

    XvfbServer xvfb;
    QTemporaryDir home;
    QProcess bus;
    QString busAddress;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::map<QProcess*, QByteArray> output;
};

TEST_F(VelkaSession, StartsListensAndQuitsCleanlyOnSigterm)
{
    QProcess& velka = launch();
    ASSERT_TRUE(waitForLine(velka, "[Hotkey] listener running")) << output[&velka].toStdString();
    ASSERT_TRUE(waitForLine(velka, "[App] started")) << output[&velka].toStdString();
    // The first launch writes the preferences and the autostart entry.
    EXPECT_TRUE(QFile::exists(path("config") + QStringLiteral("/Velka/defaults.json")));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(path("config") + QStringLiteral("/autostart/com.velka.Velka.desktop")); }, 5s));

    velka.terminate(); // SIGTERM
    ASSERT_TRUE(velka.waitForFinished(10000));
    EXPECT_EQ(velka.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velka.exitCode(), 0);
    output[&velka] += velka.readAll();
    EXPECT_TRUE(output[&velka].contains("[App] stopped"));
}

TEST_F(VelkaSession, ASecondLaunchRevealsTheFirstAndExits)
{
    QProcess& first = launch();
    ASSERT_TRUE(waitForLine(first, "[App] started")) << output[&first].toStdString();

    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("already running"));
    EXPECT_TRUE(waitForLine(first, "another launch asked for the main window", 5s));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(VelkaSession, ALaunchWithHistoryAsksTheFirstForTheHistoryWindow)
{
    QProcess& first = launch();
    ASSERT_TRUE(waitForLine(first, "[App] started")) << output[&first].toStdString();

    QProcess& second = launch({QStringLiteral("--history")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForLine(first, "another launch asked for the History window", 5s));
    QDeadlineTimer pause(1000ms);
    waitUntil([&] { return pause.hasExpired(); }, 2s);
    output[&first] += first.readAll();
    EXPECT_FALSE(output[&first].contains("cannot load")) << output[&first].toStdString();
    EXPECT_FALSE(output[&first].contains("cannot show")) << output[&first].toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The relaunched process waits for its predecessor to end, then becomes the one instance.
TEST_F(VelkaSession, ARelaunchTakesOverOnceThePredecessorEnds)
{
    QProcess& first = launch();
    ASSERT_TRUE(waitForLine(first, "[App] started")) << output[&first].toStdString();

    QProcess& next = launch({QStringLiteral("--relaunch-after"), QString::number(first.processId())});
    QDeadlineTimer pause(1500ms);
    waitUntil([&] { return pause.hasExpired(); }, 2s);
    EXPECT_EQ(next.state(), QProcess::Running) << "it must wait, not exit as a second launch";
    EXPECT_FALSE(output[&next].contains("[App] started"));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(waitForLine(next, "[App] started")) << output[&next].toStdString();
    EXPECT_FALSE(output[&next].contains("already running"));
    next.terminate();
    ASSERT_TRUE(next.waitForFinished(10000));
    EXPECT_EQ(next.exitCode(), 0);
}

// A login launch stays in the tray: the Setup window does not open by itself.
TEST_F(VelkaSession, ALoginLaunchOpensNoSetup)
{
    QProcess& velka = launch({QStringLiteral("--autostart")});
    ASSERT_TRUE(waitForLine(velka, "[App] started")) << output[&velka].toStdString();
    QDeadlineTimer pause(1000ms);
    waitUntil([&] { return pause.hasExpired(); }, 2s);
    output[&velka] += velka.readAll();
    EXPECT_FALSE(output[&velka].contains("opening Setup"));
    velka.terminate();
    ASSERT_TRUE(velka.waitForFinished(10000));
}

#endif

} // namespace
} // namespace velka::test
