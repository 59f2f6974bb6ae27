#include "app/AutostartEntry.h"
#include "app/ShellSupport.h"
#include "app/SingleInstance.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

TEST(Autostart, RoundTripInATemporaryConfigFolder)
{
    QTemporaryDir config;
    AutostartEntry entry(config.path(), QStringLiteral("/opt/Velka App/bin/velka"));
    EXPECT_EQ(entry.path(), config.path() + QStringLiteral("/autostart/com.velka.Velka.desktop"));
    EXPECT_EQ(entry.status(), LaunchAtLoginState::disabled);

    entry.registerItem();
    EXPECT_EQ(entry.status(), LaunchAtLoginState::enabled);
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Velka App/bin/velka\" --autostart\n"));
    file.close();

    // Switched off by the desktop's own autostart settings.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_EQ(entry.status(), LaunchAtLoginState::disabled);

    entry.unregisterItem();
    EXPECT_FALSE(QFile::exists(entry.path()));
    EXPECT_EQ(entry.status(), LaunchAtLoginState::disabled);
    entry.unregisterItem(); // nothing to remove is not an error
}

TEST(Autostart, ExecArgumentsAreQuotedAndEscaped)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/velka", "/usr/bin/velka"},
        {"/home/a b/velka", "\"/home/a b/velka\""},
        {"/tmp/100%/velka", "/tmp/100%%/velka"},
        {"/tmp/$x/velka", "\"/tmp/\\$x/velka\""},
        {"/tmp/q\"/velka", "\"/tmp/q\\\"/velka\""},
    };
    for (const auto& [path, quoted] : cases) {
        EXPECT_EQ(AutostartEntry::quotedExecArgument(QString::fromUtf8(path)), QString::fromUtf8(quoted)) << path;
    }
    // In the file the backslashes of the quoting are doubled once more.
    EXPECT_TRUE(AutostartEntry::content(QStringLiteral("/tmp/$x/velka")).contains("Exec=\"/tmp/\\\\$x/velka\" --autostart"));
}

TEST(Autostart, AFolderThatCannotBeWrittenReportsTheFailure)
{
    QTemporaryDir config;
    QFile blocker(config.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    AutostartEntry entry(config.path(), QStringLiteral("/usr/bin/velka"));
    try {
        entry.registerItem();
        FAIL() << "expected a failure";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Couldn't write the autostart entry."));
    }
}

TEST(Autostart, ExecProgramReadsTheFirstArgumentOfTheMainGroup)
{
    for (const QString& program : {QStringLiteral("/usr/bin/velka"), QStringLiteral("/home/a b/velka"),
                                   QStringLiteral("/tmp/$x/velka"), QStringLiteral("/tmp/100%/velka")}) {
        EXPECT_EQ(AutostartEntry::execProgram(AutostartEntry::content(program)), program);
    }
    EXPECT_EQ(AutostartEntry::execProgram("[Desktop Action x]\nExec=other\n[Desktop Entry]\nExec=velka --autostart\n"),
              QStringLiteral("velka"));
    EXPECT_EQ(AutostartEntry::execProgram("[Desktop Entry]\nName=Velka\n"), QString());
}

// At start an enabled entry whose program is gone is rewritten for the running executable; an
// installed executable also takes over an entry that names another program. A disabled entry and
// one whose program still starts (for a build run from elsewhere) stay as they are.
TEST(Autostart, AnEntryWhoseProgramIsGoneIsRewrittenAtStart)
{
    QTemporaryDir dir;
    const QString existing = dir.path() + QStringLiteral("/old build/velka");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(existing).absolutePath()));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString gone = dir.path() + QStringLiteral("/deleted build/velka");
    const QString build = dir.path() + QStringLiteral("/build/src/app/velka");
    const QString installed = QStringLiteral("/usr/bin/velka");

    struct Case {
        const char* name;
        QString entryProgram;
        bool hidden;
        QString running;
        bool rewritten;
    };
    const Case cases[] = {
        {"program gone, build run", gone, false, build, true},
        {"program gone, installed run", gone, false, installed, true},
        {"bare name not on the path", QStringLiteral("velka-not-on-this-path"), false, build, true},
        {"program exists, build run", existing, false, build, false},
        {"program exists, installed run", existing, false, installed, true},
        {"already the installed program", installed, false, installed, false},
        {"bare name on the path", QStringLiteral("sh"), false, build, false},
        {"switched off, program gone", gone, true, build, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        AutostartEntry entry(config.path(), c.running);
        ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/autostart")));
        QByteArray text = AutostartEntry::content(c.entryProgram);
        if (c.hidden) {
            text += "Hidden=true\n";
        }
        {
            QFile file(entry.path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        EXPECT_EQ(entry.repairAtStart(), c.rewritten);
        QFile file(entry.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        EXPECT_EQ(after, c.rewritten ? AutostartEntry::content(c.running) : text);
    }
    // No entry: nothing is written.
    QTemporaryDir config;
    AutostartEntry entry(config.path(), build);
    EXPECT_FALSE(entry.repairAtStart());
    EXPECT_FALSE(QFile::exists(entry.path()));
}

TEST(ShellArgumentsParse, FlagsAndThePredecessor)
{
    const auto a = ShellArguments::parse({QStringLiteral("velka"), QStringLiteral("--autostart")});
    EXPECT_TRUE(a.autostart);
    EXPECT_FALSE(a.relaunchAfter);
    const auto b = ShellArguments::parse({QStringLiteral("velka"), QStringLiteral("--relaunch-after"), QStringLiteral("4242")});
    EXPECT_EQ(b.relaunchAfter, 4242);
    const auto c = ShellArguments::parse({QStringLiteral("velka"), QStringLiteral("--relaunch-after"), QStringLiteral("-3")});
    EXPECT_FALSE(c.relaunchAfter);
    const auto d = ShellArguments::parse({QStringLiteral("velka"), QStringLiteral("--relaunch-after")});
    EXPECT_FALSE(d.relaunchAfter);
    EXPECT_FALSE(d.openHistoryWindow);
    const auto e = ShellArguments::parse({QStringLiteral("velka"), QStringLiteral("--history")});
    EXPECT_TRUE(e.openHistoryWindow);
    EXPECT_FALSE(e.autostart);
}

TEST(LoginLaunch, DecidedOnce)
{
    LoginItemLaunchCoordinator coordinator;
    coordinator.configure(true);
    coordinator.configure(false);
    EXPECT_TRUE(coordinator.wasLaunchedAtLoginItem());
    EXPECT_TRUE(coordinator.didConfigure());
}

TEST(SingleInstance, TheSecondGuardAsksTheFirstToReveal)
{
    QTemporaryDir runtime;
    SingleInstanceGuard first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy reveals(&first, &SingleInstanceGuard::revealRequested);

    SingleInstanceGuard second(runtime.path());
    EXPECT_FALSE(second.acquire());
    bool told = false;
    // The first guard answers on this thread's event loop: connect from a helper socket.
    QLocalSocket socket;
    socket.connectToServer(second.socketPath());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("reveal\n");
    told = waitUntil([&] { return reveals.count() == 1; });
    EXPECT_TRUE(told);
}

TEST(SingleInstance, EachRequestReachesItsOwnSignalAndUnknownLinesNone)
{
    QTemporaryDir runtime;
    SingleInstanceGuard first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy reveals(&first, &SingleInstanceGuard::revealRequested);
    QSignalSpy histories(&first, &SingleInstanceGuard::historyWindowRequested);
    for (const QByteArray& line : {QByteArray("history\n"), QByteArray("bogus\n"), QByteArray("history")}) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(line);
        socket.flush();
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(histories.count(), 1);
    EXPECT_EQ(reveals.count(), 0);
}

TEST(SingleInstance, DictationCommandsReachTheRunningInstance)
{
    QTemporaryDir runtime;
    SingleInstanceGuard first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QList<DictationCommand> received;
    QObject::connect(&first, &SingleInstanceGuard::dictationCommandRequested,
                     [&](DictationCommand command) { received << command; });
    const std::pair<const char*, DictationCommand> cases[] = {
        {"--toggle", DictationCommand::toggle},
        {"--start", DictationCommand::start},
        {"--stop", DictationCommand::stop},
        {"--cancel", DictationCommand::cancel},
    };
    QList<DictationCommand> expected;
    for (const auto& [argument, command] : cases) {
        const ShellArguments arguments =
            ShellArguments::parse({QStringLiteral("velka"), QString::fromLatin1(argument)});
        ASSERT_EQ(arguments.dictationCommand, command) << argument;
        // What a later launch writes: the line of its request.
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        const QByteArray line = QByteArray(argument + 2) + '\n';
        socket.write(line);
        socket.flush();
        expected << command;
        EXPECT_TRUE(waitUntil([&] { return received.size() == expected.size(); })) << argument;
    }
    EXPECT_EQ(received, expected);
}

TEST(SingleInstance, ALockLeftByAnEndedProcessIsTakenOver)
{
    QTemporaryDir runtime;
    {
        QFile stale(runtime.path() + QStringLiteral("/com.velka.Velka.lock"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // A process id that does not exist, on this machine.
        stale.write("999999\nvelka\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    SingleInstanceGuard guard(runtime.path());
    EXPECT_TRUE(guard.acquire());
}

TEST(Relaunch, WaitingForAnEndedProcessReturnsAtOnce)
{
    EXPECT_TRUE(waitForProcessExit(999999, 100));
    EXPECT_FALSE(waitForProcessExit(QCoreApplication::applicationPid(), 50));
}

TEST(TrayAppearanceTable, TooltipAndBadgeFollowTheModel)
{
    FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    struct Case {
        const char* name;
        std::function<void(AppModel&)> arrange;
        bool needsSetup;
        QString tooltip;
        QString value;
    };
    const QList<Case> cases = {
        {"ready", [](AppModel&) {}, false, QStringLiteral("Ready"), QStringLiteral("Ready")},
        {"toast shows its own text",
         [](AppModel& m) { m.setDictationStatus(DictationStatus::toast(DictationToastKind::info, QStringLiteral("Hi"))); },
         false, QStringLiteral("Hi"), QStringLiteral("Ready")},
        {"error hides its text", [](AppModel& m) { m.setDictationStatus(DictationStatus::error(QStringLiteral("boom"))); },
         false, QStringLiteral("Dictation failed"), QStringLiteral("Ready")},
        {"starting", [](AppModel& m) { m.setDictationStatus(DictationStatus::starting(QStringLiteral("x"))); }, false,
         QStringLiteral("Starting\u2026"), QStringLiteral("Ready")},
        {"local-only without a model", [](AppModel& m) {
             m.setDictationStatus(DictationStatus::idle());
             m.setLocalOnlyMode(true);
         }, true, QStringLiteral("Finish Setup to enable dictation."), QStringLiteral("Setup required")},
        {"recording wins", [](AppModel& m) { m.setIsRecording(true); }, true, QStringLiteral("Recording\u2026"),
         QStringLiteral("Recording")},
        {"microphone missing", [](AppModel& m) {
             m.setIsRecording(false);
             m.setMicrophonePermission(PermissionState::denied);
         }, true, QStringLiteral("Allow Microphone to start dictating."), QStringLiteral("Setup required")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*model);
        const TrayAppearance appearance = TrayAppearance::of(*model);
        EXPECT_EQ(appearance.needsSetup, c.needsSetup);
        EXPECT_EQ(appearance.tooltip, c.tooltip);
        EXPECT_EQ(appearance.accessibleValue, c.value);
        EXPECT_FALSE(appearance.icon().isNull());
    }
}

// The tray shows the application's icon (its blue tile), and a red microphone while recording.
TEST(TrayAppearanceIcon, TheApplicationIconUnlessRecording)
{
    TrayAppearance appearance;
    const QColor idle = appearance.icon().pixmap(32, 32).toImage().pixelColor(16, 4);
    EXPECT_GT(idle.blue(), 150);
    EXPECT_GT(idle.blue(), idle.red() + 50);
    appearance.recording = true;
    const QColor recording = appearance.icon().pixmap(32, 32).toImage().pixelColor(16, 4);
    EXPECT_GT(recording.red(), recording.blue() + 50);
}

// The tray icon changes at every dictation. A look drawn again would be a new icon, whose
// renderings Qt's pixmap cache keeps beside the earlier ones: the same look must come back as the
// same icon, so a thousand dictations leave what one left.
TEST(TrayAppearanceIcon, EachLookIsDrawnOnce)
{
    std::map<std::pair<bool, bool>, qint64> keys;
    for (int round = 0; round < 3; ++round) {
        for (const bool recording : {false, true}) {
            for (const bool needsSetup : {false, true}) {
                TrayAppearance appearance;
                appearance.recording = recording;
                appearance.needsSetup = needsSetup;
                const QIcon icon = appearance.icon();
                // What the tray asks of it.
                EXPECT_FALSE(icon.pixmap(22, 22).isNull());
                const auto [it, first] = keys.emplace(std::make_pair(recording, needsSetup), icon.cacheKey());
                EXPECT_TRUE(first ? round == 0 : it->second == icon.cacheKey())
                    << "recording " << recording << ", needs setup " << needsSetup << ", round " << round;
            }
        }
    }
    std::set<qint64> distinct;
    for (const auto& [look, key] : keys) {
        distinct.insert(key);
    }
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(DesktopSettings, KnownDesktopsHaveAPage)
{
    EXPECT_EQ(LinuxDesktopSettingsOpener::command(QStringLiteral("ubuntu:GNOME"), PermissionKind::microphone),
              (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("sound")}));
    EXPECT_EQ(LinuxDesktopSettingsOpener::command(QStringLiteral("KDE"), PermissionKind::accessibility),
              (QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcm_access")}));
    EXPECT_FALSE(LinuxDesktopSettingsOpener::command(QStringLiteral("XFCE"), PermissionKind::accessibility));
    EXPECT_FALSE(LinuxDesktopSettingsOpener::command(QString(), PermissionKind::microphone));
}

} // namespace
} // namespace velka::test
