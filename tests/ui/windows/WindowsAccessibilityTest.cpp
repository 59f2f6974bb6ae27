// The Settings, Setup and feedback windows shown for real on a private X server, with a private D-Bus
// session and the accessibility bus, driven through their accessible controls.

#include "support/input/XvfbServer.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class WindowsAccessibilityTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsAccessibilityTest, Scenario)
{
    velka::test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    ASSERT_FALSE(dbusRunSession.isEmpty()) << "dbus-run-session is missing (package dbus)";

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(dbusRunSession, {QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                                   QStringLiteral(VELKA_ATSPI_SCENARIOS), QString::fromLatin1(GetParam()),
                                   QStringLiteral(VELKA_UI_HARNESS)});
    ASSERT_TRUE(process.waitForStarted(10000));
    const bool finished = process.waitForFinished(150000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    ASSERT_TRUE(finished) << "the scenario did not finish\n" << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SettingsSetupFeedback, WindowsAccessibilityTest,
                         ::testing::Values("settings_tabs", "setup_start_dictating", "feedback_draft"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
