// The `velka` executable as a process: under its own X server, session bus and XDG folders.

#include "VelkaSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

#ifdef VELKA_EXECUTABLE

TEST_F(VelkaSession, StartsListensAndQuitsCleanlyOnSigterm)
{
    QProcess& velka = launch();
    ASSERT_TRUE(waitForLine(velka, "[Hotkey] listener running"));
    ASSERT_TRUE(waitForLine(velka, "[App] started"));
    // The first launch writes the preferences and the autostart entry.
    EXPECT_TRUE(QFile::exists(path("config") + QStringLiteral("/Velka/defaults.json")));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(path("config") + QStringLiteral("/autostart/com.velka.Velka.desktop")); }));

    velka.terminate(); // SIGTERM
    ASSERT_TRUE(waitForEnd(velka));
    EXPECT_EQ(velka.exitCode(), 0);
    EXPECT_TRUE(output[&velka].contains("[App] stopped"));
}

TEST_F(VelkaSession, ASecondLaunchRevealsTheFirstAndExits)
{
    QProcess& first = launch();
    ASSERT_TRUE(waitForLine(first, "[App] started"));

    QProcess& second = launch();
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(output[&second].contains("already running"));
    EXPECT_TRUE(waitForLine(first, "another launch asked for the main window", 1, kPatience));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(VelkaSession, ALaunchWithHistoryAsksTheFirstForTheHistoryWindow)
{
    QProcess& first = launch();
    ASSERT_TRUE(waitForLine(first, "[App] started"));

    QProcess& second = launch({QStringLiteral("--history")});
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForLine(first, "another launch asked for the History window", 1, kPatience));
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
    ASSERT_TRUE(waitForLine(first, "[App] started"));

    QProcess& next = launch({QStringLiteral("--relaunch-after"), QString::number(first.processId())});
    QDeadlineTimer pause(1500ms);
    waitUntil([&] { return pause.hasExpired(); }, 2s);
    EXPECT_EQ(next.state(), QProcess::Running) << "it must wait, not exit as a second launch";
    EXPECT_FALSE(output[&next].contains("[App] started"));

    first.terminate();
    ASSERT_TRUE(waitForEnd(first));
    ASSERT_TRUE(waitForLine(next, "[App] started"));
    EXPECT_FALSE(output[&next].contains("already running"));
    next.terminate();
    ASSERT_TRUE(waitForEnd(next));
    EXPECT_EQ(next.exitCode(), 0);
}

// A login launch stays in the tray: the Setup window does not open by itself.
TEST_F(VelkaSession, ALoginLaunchOpensNoSetup)
{
    QProcess& velka = launch({QStringLiteral("--autostart")});
    ASSERT_TRUE(waitForLine(velka, "[App] started"));
    QDeadlineTimer pause(1000ms);
    waitUntil([&] { return pause.hasExpired(); }, 2s);
    output[&velka] += velka.readAll();
    EXPECT_FALSE(output[&velka].contains("opening Setup"));
    velka.terminate();
    ASSERT_TRUE(waitForEnd(velka));
}

// Whether `pid` has an OpenGL driver of Mesa's in memory (the gallium megadriver, or LLVM that
// llvmpipe brings).
bool mapsOpenGlDriver(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = maps.readAll();
    return text.contains("_dri.so") || text.contains("libgallium") || text.contains("libLLVM");
}

// On Xvfb OpenGL runs on a software rasteriser: a launch without any variable draws its windows
// (the main window and Setup open at a first launch) without loading it. The user's variable
// still wins, here asking for Qt's own OpenGL path.
TEST_F(VelkaSession, TheDefaultLaunchDrawsWithoutOpenGlOnASoftwareRasteriserAndTheVariableWins)
{
    struct Case {
        const char* what;
        std::optional<QString> variable;
        QByteArray logged;
        bool driverLoaded;
    };
    const std::vector<Case> cases = {
        {"no variable", std::nullopt, "[App] windows drawn by the software renderer", false},
        {"QT_QUICK_BACKEND=rhi", QStringLiteral("rhi"), "[App] windows drawn by Qt's default renderer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsetEnvironment = {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QSG_RHI_BACKEND")};
        extraEnvironment.clear();
        if (c.variable) {
            unsetEnvironment.clear();
            extraEnvironment.insert(QStringLiteral("QT_QUICK_BACKEND"), *c.variable);
        }
        QProcess& velka = launch();
        ASSERT_TRUE(waitForLine(velka, "[App] started"));
        EXPECT_TRUE(output[&velka].contains(c.logged)) << output[&velka].toStdString();
        // The OpenGL path loads its driver on the first frame: where it is expected, it is waited
        // for as long as drawing may take; where it is not, the windows have drawn well within 8 s
        // (on a machine slow enough to draw later, a late load would go unseen, never be a false
        // failure).
        const bool loaded = waitUntil([&] { return mapsOpenGlDriver(velka.processId()); },
                                      c.driverLoaded ? kPatience : std::chrono::milliseconds(8s));
        EXPECT_EQ(loaded, c.driverLoaded);
        velka.terminate();
        ASSERT_TRUE(waitForEnd(velka));
        EXPECT_EQ(velka.exitCode(), 0);
        // The next launch starts as the first one did.
        QDir(path("config")).removeRecursively();
        QDir().mkpath(path("config"));
    }
}

#endif

} // namespace
} // namespace velka::test
